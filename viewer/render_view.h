#pragma once
// The window's pixels for a layout: black, and the part of the picture the
// layout shows composed over the checkerboard.
#include "viewer/layout.h"
#include "viewer/pixels.h"

namespace viewer {

// `picture` at its own size; `scaledDown` the picture at layout.shown, made with
// the area filter, where the layout shows it smaller (otherwise unused: larger
// scales take the nearest pixel). dest: the screen's rows, destPitch bytes apart.
void RenderView(const PixelView& picture, const PixelView& scaledDown, const Layout& layout,
                uint8_t* dest, int32_t destPitch);

}  // namespace viewer
