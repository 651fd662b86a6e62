#pragma once
// The graphics facility's results. The calls of platform/graphics.h give them as
// int32_t, with these values; inside, they travel as Result.
#include <cstdint>

namespace platform {

enum class Result : int32_t {
    Ok = 0,
    BadArgument = 1,  // also: no open screen, no window to be had
    NoMemory = 4,
};

// The value a facility call returns.
constexpr int32_t Code(Result result) {
    return static_cast<int32_t>(result);
}

}  // namespace platform
