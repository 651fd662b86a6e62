#pragma once
// Counts the bytes of every live malloc block of the process (the library, its
// decoders and the peers alike), and the peak since the last reset.
#include <cstddef>
#include <functional>

namespace bench {

void ResetHeapPeak();         // the peak starts again from the bytes live now
std::size_t HeapPeakAbove();  // the peak since the reset, minus what was live then

// The peak of `work` run on a thread of its own. The library keeps a thread's last
// large blocks for its next loads; a new thread starts with none kept, so every
// block the work needs is counted.
std::size_t HeapPeakOnNewThread(const std::function<void()>& work);

}  // namespace bench
