#pragma once
// The run without arguments: the embedded picture at (16, 16) in a 512 × 288
// window until a key is pressed; ends the process with code 0.

namespace viewer {

[[noreturn]] void RunEmbedded();

}  // namespace viewer
