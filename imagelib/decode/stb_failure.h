#pragma once
// stb_image's own failure text is per thread and never cleared by stb: a failure
// path that sets none would report the reason of an earlier load.
namespace imagelib::decode {

// Forgets the calling thread's stb_image failure text (defined where stb_image is
// compiled), so that each load starts with no reason.
void ClearStbFailureReason();

}  // namespace imagelib::decode
