#pragma once
// Pictures larger than the window shown smaller: the size that fits, and the
// area filter that makes the smaller picture.
#include "viewer/pixels.h"

namespace viewer {

// The picture's size when it fits into bound; otherwise the largest size of the
// same proportions that does (each side at least 1). Never larger than picture.
Size FitSize(Size picture, Size bound);

// The picture at target size (each side at most the source's): every target
// pixel is the mean of the source area it covers, each source pixel weighted by
// the part of it inside that area and by its alpha, so that the colour of
// transparent pixels does not bleed into their neighbours.
PixelBlock AreaDownscale(const PixelView& source, Size target);

}  // namespace viewer
