/*
 * Compares two names in a single pass, digit runs by value and other bytes with ASCII case folded,
 * and falls back to plain byte order only when that pass finds no difference.
 */
#include "viewer/name_order.h"

#include <cstddef>

namespace viewer {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

unsigned char FoldCase(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The run of digits at `at`, without its leading zeros; `at` moves past the run.
std::string_view DigitRun(std::string_view text, std::size_t& at) {
    // Stops before the last digit of the run, so "000" yields "0" rather than an empty run.
    while (at < text.size() && text[at] == '0' && at + 1 < text.size() && IsDigit(text[at + 1]))
        ++at;
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return text.substr(start, at - start);
}

// -1, 0 or 1 as in the natural order alone.
int CompareNatural(std::string_view left, std::string_view right) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (IsDigit(left[i]) && IsDigit(right[j])) {
            const std::string_view a = DigitRun(left, i);
            const std::string_view b = DigitRun(right, j);
            // Without leading zeros the longer run is the larger number, and equal lengths compare
            // as text. No conversion to an integer means that long runs cannot overflow.
            if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
            if (const int order = a.compare(b); order != 0) return order < 0 ? -1 : 1;
            continue;
        }
        const unsigned char a = FoldCase(left[i++]);
        const unsigned char b = FoldCase(right[j++]);
        if (a != b) return a < b ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter comes first.
    if (i < left.size()) return 1;
    if (j < right.size()) return -1;
    return 0;
}

}  // namespace

bool NameOrderLess(std::string_view left, std::string_view right) {
    const int order = CompareNatural(left, right);
    // "a01" and "a1" tie in the natural order; their bytes put "a01" first.
    return order != 0 ? order < 0 : left < right;
}

}  // namespace viewer
