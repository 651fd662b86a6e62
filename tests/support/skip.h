// Skipping a test: only for a reason listed in tests/skip_reasons.txt, by its
// name, IMAGELIB_SKIP(NOT_ROOT). make check lists every skip and fails on a skip
// whose text is not listed there.
#pragma once

#include <gtest/gtest.h>

#include "support/skip_reasons.h"

#define IMAGELIB_SKIP(name) GTEST_SKIP() << IMAGELIB_SKIP_REASON_##name
