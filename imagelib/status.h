#pragma once
// The status message through which the load and PNG save calls say how their last
// call ended, one per thread. It only ever points at texts of static lifetime.

#include <cstdint>

namespace imagelib {

// Each reporting call starts with its "... initialized" text, replaces it with
// its own failure text or the decoder's, and leaves it alone on success.
void SetStatus(const char* text);

// The save calls' results: -1 when the file is written, 0 when it is not.
inline constexpr int32_t kSaved = -1;
inline constexpr int32_t kSaveFailed = 0;

// A save call's refusal: its text becomes the status, and the call gives kSaveFailed.
inline int32_t SaveFailed(const char* text) {
    SetStatus(text);
    return kSaveFailed;
}

}  // namespace imagelib
