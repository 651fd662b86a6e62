#pragma once
// An image buffer owned for a scope.
#include <memory>

#include "imagelib/imagelib.h"

namespace test_support {

struct ImageDeleter {
    void operator()(ImageHeader* image) const { DestroyImage(image); }
};
using Image = std::unique_ptr<ImageHeader, ImageDeleter>;

}  // namespace test_support
