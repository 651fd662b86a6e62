/*
 * Turns one row of image bytes into a PNG filter type byte followed by the filtered bytes.
 * FilterPngRow totals the cost of all five filters, takes the cheapest and writes the row under
 * it; FilterPngRowAs goes straight to the writing. Both split the row into a plain head, a body of
 * whole vectors and a plain tail, and WriteFiltered needs those bounds to agree with the kernels.
 * The kernel source is included once for each x86 instruction set, after the helpers of that
 * namespace. The detected processor level is the only state kept between calls.
 */
#include "imagelib/encode/png_filter.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define IMAGELIB_X86 1
#else
#define IMAGELIB_X86 0
#endif
#if defined(__aarch64__)
#include "imagelib/encode/png_filter_neon.h"
#endif

namespace imagelib::encode {
namespace {

constexpr int kFilters = 5;
// The values serve both as indexes into the sums and as the type byte put before the row.
enum Filter { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 15 the distances are 5, 5 and 0, so c is the prediction.
uint8_t PaethPredict(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// The cast wraps modulo 256, which a decoder undoes by adding: x = 3 with a = 5 gives 254. Any
// filter above 3 is handled as Paeth.
uint8_t Residual(int filter, int x, int a, int b, int c) {
    switch (filter) {
        case kNone: return uint8_t(x);
        case kSub: return uint8_t(x - a);
        case kUp: return uint8_t(x - b);
        case kAverage: return uint8_t(x - ((a + b) >> 1));
        default: return uint8_t(x - PaethPredict(a, b, c));
    }
}

// Distance from zero of the byte read as signed: 255 counts 1, 128 counts 128.
int Magnitude(uint8_t v) {
    return v < 128 ? v : 256 - v;
}

// The neighbours of byte i: left, up and upper left, zero outside the picture.
struct Neighbours {
    // Held as int so that a + b and a + b - 2c do not wrap at 256.
    int a, b, c;
};

Neighbours Around(const uint8_t* row, const uint8_t* prior, std::size_t bpp, std::size_t i) {
    const bool left = i >= bpp;
    return {left ? row[i - bpp] : 0, prior != nullptr ? prior[i] : 0,
            prior != nullptr && left ? prior[i - bpp] : 0};
}

// Adds to the sums without clearing them, so head, body and tail can be totalled by separate
// calls.
void SumPlain(const uint8_t* row, const uint8_t* prior, std::size_t bpp, std::size_t from,
              std::size_t to, uint64_t* sums) {
    for (std::size_t i = from; i < to; ++i) {
        const Neighbours n = Around(row, prior, bpp, i);
        for (int f = 0; f < kFilters; ++f)
            sums[f] += uint64_t(Magnitude(Residual(f, row[i], n.a, n.b, n.c)));
    }
}

// Neighbours come from the unfiltered row, never from out, so ranges can be written independently;
// out must not overlap row or prior.
void WritePlain(int filter, const uint8_t* row, const uint8_t* prior, std::size_t bpp,
                std::size_t from, std::size_t to, uint8_t* out) {
    for (std::size_t i = from; i < to; ++i) {
        const Neighbours n = Around(row, prior, bpp, i);
        out[i] = Residual(filter, row[i], n.a, n.b, n.c);
    }
}

#if IMAGELIB_X86
namespace sse2 {
// Lets these functions use the instruction set while the rest of the file is built for the
// baseline processor. The kernels must run only after BestFilterSimd's kind of check.
#define IMAGELIB_TARGET __attribute__((target("sse2")))
using Vec = __m128i;
constexpr std::size_t kVectorBytes = 16;
IMAGELIB_TARGET inline Vec Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const Vec*>(p));
}
IMAGELIB_TARGET inline void Store(uint8_t* p, Vec v) {
    _mm_storeu_si128(reinterpret_cast<Vec*>(p), v);
}
IMAGELIB_TARGET inline Vec Zero() {
    return _mm_setzero_si128();
}
IMAGELIB_TARGET inline Vec Ones() {
    return _mm_set1_epi8(1);
}
IMAGELIB_TARGET inline Vec Sub(Vec x, Vec y) {
    return _mm_sub_epi8(x, y);
}
IMAGELIB_TARGET inline Vec SubSat(Vec x, Vec y) {
    return _mm_subs_epu8(x, y);
}
IMAGELIB_TARGET inline Vec AddSat(Vec x, Vec y) {
    return _mm_adds_epu8(x, y);
}
IMAGELIB_TARGET inline Vec MinU(Vec x, Vec y) {
    return _mm_min_epu8(x, y);
}
// Rounds up, unlike Residual's average, which rounds down: 3 and 4 give 4 here and 3 there.
IMAGELIB_TARGET inline Vec AverageUp(Vec x, Vec y) {
    return _mm_avg_epu8(x, y);
}
IMAGELIB_TARGET inline Vec And(Vec x, Vec y) {
    return _mm_and_si128(x, y);
}
IMAGELIB_TARGET inline Vec Or(Vec x, Vec y) {
    return _mm_or_si128(x, y);
}
IMAGELIB_TARGET inline Vec Xor(Vec x, Vec y) {
    return _mm_xor_si128(x, y);
}
IMAGELIB_TARGET inline Vec Equal(Vec x, Vec y) {
    return _mm_cmpeq_epi8(x, y);
}
// Blends bit by bit, so each mask byte must be 0 or 255, as Equal produces.
IMAGELIB_TARGET inline Vec Select(Vec mask, Vec yes, Vec no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
// Differences from zero are the bytes themselves; each 64-bit lane receives the sum of its eight
// bytes, at most 2040.
IMAGELIB_TARGET inline Vec SumBytes(Vec v) {
    return _mm_sad_epu8(v, _mm_setzero_si128());
}
IMAGELIB_TARGET inline Vec Add64(Vec x, Vec y) {
    return _mm_add_epi64(x, y);
}
IMAGELIB_TARGET inline uint64_t Total(Vec v) {
    uint64_t lanes[2];
    std::memcpy(lanes, &v, sizeof lanes);
    return lanes[0] + lanes[1];
}
#include "imagelib/encode/png_filter_kernels.inc"
#undef IMAGELIB_TARGET
}  // namespace sse2

namespace avx2 {
#define IMAGELIB_TARGET __attribute__((target("avx2")))
using Vec = __m256i;
constexpr std::size_t kVectorBytes = 32;
IMAGELIB_TARGET inline Vec Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p));
}
IMAGELIB_TARGET inline void Store(uint8_t* p, Vec v) {
    _mm256_storeu_si256(reinterpret_cast<Vec*>(p), v);
}
IMAGELIB_TARGET inline Vec Zero() {
    return _mm256_setzero_si256();
}
IMAGELIB_TARGET inline Vec Ones() {
    return _mm256_set1_epi8(1);
}
IMAGELIB_TARGET inline Vec Sub(Vec x, Vec y) {
    return _mm256_sub_epi8(x, y);
}
IMAGELIB_TARGET inline Vec SubSat(Vec x, Vec y) {
    return _mm256_subs_epu8(x, y);
}
IMAGELIB_TARGET inline Vec AddSat(Vec x, Vec y) {
    return _mm256_adds_epu8(x, y);
}
IMAGELIB_TARGET inline Vec MinU(Vec x, Vec y) {
    return _mm256_min_epu8(x, y);
}
IMAGELIB_TARGET inline Vec AverageUp(Vec x, Vec y) {
    return _mm256_avg_epu8(x, y);
}
IMAGELIB_TARGET inline Vec And(Vec x, Vec y) {
    return _mm256_and_si256(x, y);
}
IMAGELIB_TARGET inline Vec Or(Vec x, Vec y) {
    return _mm256_or_si256(x, y);
}
IMAGELIB_TARGET inline Vec Xor(Vec x, Vec y) {
    return _mm256_xor_si256(x, y);
}
IMAGELIB_TARGET inline Vec Equal(Vec x, Vec y) {
    return _mm256_cmpeq_epi8(x, y);
}
// Chooses by the top bit of each mask byte, which matches the SSE2 form as long as masks are 0 or
// 255.
IMAGELIB_TARGET inline Vec Select(Vec mask, Vec yes, Vec no) {
    return _mm256_blendv_epi8(no, yes, mask);
}
IMAGELIB_TARGET inline Vec SumBytes(Vec v) {
    return _mm256_sad_epu8(v, _mm256_setzero_si256());
}
IMAGELIB_TARGET inline Vec Add64(Vec x, Vec y) {
    return _mm256_add_epi64(x, y);
}
IMAGELIB_TARGET inline uint64_t Total(Vec v) {
    uint64_t lanes[4];
    std::memcpy(lanes, &v, sizeof lanes);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
#include "imagelib/encode/png_filter_kernels.inc"
#undef IMAGELIB_TARGET
}  // namespace avx2
#endif

// The strict comparison keeps the lower type on a tie: sums 9, 4, 4, 7, 5 give 1.
int LeastSum(const uint64_t* sums) {
    int best = 0;
    for (int f = 1; f < kFilters; ++f)
        if (sums[f] < sums[best]) best = f;
    return best;
}

// The filter type and the row's bytes under `filter`: [0, headEnd) and
// [bodyEnd, rowBytes) plainly, [headEnd, bodyEnd) by vectors (none where
// bodyEnd is 0). `simd` picks among the x86 kernels; AArch64 has one set.
void WriteFiltered([[maybe_unused]] FilterSimd simd, int filter, const uint8_t* row,
                   const uint8_t* prior, std::size_t step, std::size_t rowBytes,
                   std::size_t headEnd, std::size_t bodyEnd, uint8_t* out) {
    out[0] = uint8_t(filter);
    uint8_t* filtered = out + 1;
    // Unfiltered bytes need no neighbours, so the whole row is copied whatever the bounds are.
    if (filter == kNone) {
        std::memcpy(filtered, row, rowBytes);
        return;
    }
    WritePlain(filter, row, prior, step, 0, headEnd, filtered);
    // Without a body headEnd is rowBytes, so the row is already complete.
    if (bodyEnd == 0) return;
#if IMAGELIB_X86
    // Scalar does not get this far, because both callers leave bodyEnd at 0 for it.
    if (simd == FilterSimd::Avx2)
        avx2::WriteBody(filter, row, prior, step, bodyEnd, filtered);
    else
        sse2::WriteBody(filter, row, prior, step, bodyEnd, filtered);
#elif defined(__aarch64__)
    neon::WriteBody(filter, row, prior, step, bodyEnd, filtered);
#endif
    WritePlain(filter, row, prior, step, bodyEnd, rowBytes, filtered);
}

}  // namespace

FilterSimd BestFilterSimd() {
#if IMAGELIB_X86
    // Detection runs once, on the first call; initialisation of a local static is thread-safe.
    static const FilterSimd best = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return FilterSimd::Avx2;
        // Checked as well because a 32-bit x86 processor may lack SSE2.
        if (__builtin_cpu_supports("sse2")) return FilterSimd::Sse2;
        return FilterSimd::Scalar;
    }();
    return best;
#elif defined(__aarch64__)
    return FilterSimd::Neon;
#else
    return FilterSimd::Scalar;
#endif
}

void FilterPngRow(FilterSimd simd, const uint8_t* row, const uint8_t* prior, int bpp,
                  std::size_t rowBytes, uint8_t* out) {
    const std::size_t step = std::size_t(bpp);
    uint64_t sums[kFilters] = {};
    // The vectors take bytes [step, bodyEnd); the plain form the rest (the first
    // row has no row above to load).
    std::size_t bodyEnd = 0;
#if IMAGELIB_X86
    if (simd != FilterSimd::Scalar && prior != nullptr && rowBytes > step)
        bodyEnd = simd == FilterSimd::Avx2 ? avx2::SumBody(row, prior, step, rowBytes, sums)
                                           : sse2::SumBody(row, prior, step, rowBytes, sums);
#elif defined(__aarch64__)
    if (simd == FilterSimd::Neon && prior != nullptr && rowBytes > step)
        bodyEnd = neon::SumBody(row, prior, step, rowBytes, sums);
#else
    (void)simd;
#endif
    // The first pixel has no left neighbour, and loading one would read before the row, so the
    // body starts at step.
    const std::size_t headEnd = bodyEnd == 0 ? rowBytes : step;
    SumPlain(row, prior, step, 0, headEnd, sums);
    if (bodyEnd != 0) SumPlain(row, prior, step, bodyEnd, rowBytes, sums);

    // The bounds used for summing are passed on, so writing covers the same body.
    WriteFiltered(simd, LeastSum(sums), row, prior, step, rowBytes, headEnd, bodyEnd, out);
}

void FilterPngRowAs(FilterSimd simd, int filter, const uint8_t* row, const uint8_t* prior, int bpp,
                    std::size_t rowBytes, uint8_t* out) {
    const std::size_t step = std::size_t(bpp);
    // The vector bodies take whole vectors from byte `step` on, as SumBody's.
    std::size_t bodyEnd = 0;
#if IMAGELIB_X86
    // The last condition also keeps the unsigned rowBytes - step from wrapping.
    if (simd != FilterSimd::Scalar && prior != nullptr && rowBytes > step) {
        // Must equal kVectorBytes of the chosen namespace.
        const std::size_t vector = simd == FilterSimd::Avx2 ? 32 : 16;
        // With step 3, 100 bytes and AVX2, 97 / 32 * 32 = 96 puts bodyEnd at 99 and leaves one
        // byte to the tail. A row too short for a vector gives bodyEnd = step: an empty body, with
        // the rest done plainly.
        bodyEnd = step + (rowBytes - step) / vector * vector;
    }
#elif defined(__aarch64__)
    if (simd == FilterSimd::Neon && prior != nullptr && rowBytes > step)
        bodyEnd = step + (rowBytes - step) / 16 * 16;
#endif
    const std::size_t headEnd = bodyEnd == 0 ? rowBytes : step;
    WriteFiltered(simd, filter, row, prior, step, rowBytes, headEnd, bodyEnd, out);
}

}  // namespace imagelib::encode
