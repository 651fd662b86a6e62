#pragma once
// Keeps a mapped file's readers alive when the file is cut while they read it.
// Reading a page of a mapping that lies past the file's end raises SIGBUS, which
// would end the process. While a guard holds a mapping, a handler (installed once,
// at the first guard) puts zero pages in place of the missing ones, from the page
// read to the mapping's end, and marks the guard cut: the reader goes on over
// zeros and its caller refuses the result. A SIGBUS outside every guarded mapping
// goes to the handler the program had before, or ends the process as it would have.
#include <cstddef>

namespace imagelib::decode {

class SigbusGuard {
public:
    // Guards `size` bytes of a mapping from `begin` (page-aligned). Held() is false
    // when no guard could be had (the handler or a free slot): do not map then.
    SigbusGuard(const void* begin, std::size_t size);
    SigbusGuard(const SigbusGuard&) = delete;
    SigbusGuard& operator=(const SigbusGuard&) = delete;
    ~SigbusGuard();  // before the mapping goes

    bool Held() const { return slot_ >= 0; }
    // Whether a read past the file's end met zero pages.
    bool Cut() const;

private:
    int slot_ = -1;
};

#if defined(_WIN32)
// Windows builds read files whole and map nothing: no guard is ever held.
inline SigbusGuard::SigbusGuard(const void*, std::size_t) {}
inline SigbusGuard::~SigbusGuard() = default;
inline bool SigbusGuard::Cut() const {
    return false;
}
#endif

}  // namespace imagelib::decode
