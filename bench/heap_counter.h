#pragma once
// Counts the bytes of every live malloc block of the process (the library, its
// decoders and the peers alike), and the peak since the last reset.
#include <cstddef>

namespace bench {

void ResetHeapPeak();         // the peak starts again from the bytes live now
std::size_t HeapPeakAbove();  // the peak since the reset, minus what was live then

}  // namespace bench
