#pragma once
// The text the calling thread's saves write (SetImageSaveText), one per thread.
#include "imagelib/encode/picture_text_writer.h"

namespace imagelib {

const encode::TextFields& SaveText();

}  // namespace imagelib
