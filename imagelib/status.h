#pragma once
// The status message through which the load and PNG save calls say how their last
// call ended, one per thread. It only ever points at texts of static lifetime.

namespace imagelib {

// Each reporting call starts with its "... initialized" text, replaces it with
// its own failure text or the decoder's, and leaves it alone on success.
void SetStatus(const char* text);

}  // namespace imagelib
