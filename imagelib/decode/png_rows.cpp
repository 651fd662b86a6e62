#include "imagelib/decode/png_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define IMAGELIB_X86 1
#else
#define IMAGELIB_X86 0
#endif
#if defined(__aarch64__)
#include "imagelib/decode/png_rows_neon.h"
#endif

namespace imagelib::decode {
namespace {

// The values are the filter type numbers PNG stores in front of each row, so that byte can be
// passed on directly. The switches below take whatever is not 0 to 3 as Paeth, so the range has to
// be checked before the call.
enum Filter { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Picks whichever of a (left), b (above) and c (above left) lies nearest to a + b - c. The
// subtraction cancels, so the distance to a is |b - c| and the distance to b is |a - c|. With a =
// 10, b = 20, c = 12 the distances are 8, 2 and 6, so b is returned. Ties go to a, then b, then c;
// another order would decode different pixels.
int Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The reference form: the vector paths have to give the same bytes within the row. It writes
// exactly `count` bytes, but reads up to `bpp` bytes in front of both `cur` and `prior`, and those
// must be zero.
void UnfilterPlain(int filter, int bpp, const uint8_t* raw, const uint8_t* prior, uint8_t* cur,
                   std::size_t count) {
    // From the second pixel on, `left` points at bytes this same call has just written, so the
    // loops must run upwards one byte at a time.
    const uint8_t* left = cur - bpp;  // the pixel before, zeros before the first
    const uint8_t* upLeft = prior - bpp;
    switch (filter) {
        case kNone: std::memcpy(cur, raw, count); break;
        case kSub:
            for (std::size_t i = 0; i < count; ++i) cur[i] = uint8_t(raw[i] + left[i]);
            break;
        case kUp:
            for (std::size_t i = 0; i < count; ++i) cur[i] = uint8_t(raw[i] + prior[i]);
            break;
        // The sum is made in int, which keeps its ninth bit: 200 + 101 = 301 halves to 150, where
        // a byte sum would have wrapped to 45 and given 22.
        case kAverage:
            for (std::size_t i = 0; i < count; ++i)
                cur[i] = uint8_t(raw[i] + ((left[i] + prior[i]) >> 1));
            break;
        default:
            for (std::size_t i = 0; i < count; ++i)
                cur[i] = uint8_t(raw[i] + Paeth(left[i], prior[i], upLeft[i]));
            break;
    }
}

// Takes one byte per sample, so 16-bit samples must be narrowed first. Grey is copied to all three
// colours, and alpha is 255 where the source has none. `s` and `out` must be separate buffers:
// with four channels in place, out[0] would overwrite red before it is read.
void SamplesToBgraPlain(int channels, const uint8_t* s, uint8_t* out, int32_t width) {
    for (int32_t x = 0; x < width; ++x, out += 4, s += channels) {
        switch (channels) {
            case 1: out[0] = out[1] = out[2] = s[0], out[3] = 255; break;
            case 2: out[0] = out[1] = out[2] = s[0], out[3] = s[1]; break;
            case 3: out[0] = s[2], out[1] = s[1], out[2] = s[0], out[3] = 255; break;
            default: out[0] = s[2], out[1] = s[1], out[2] = s[0], out[3] = s[3]; break;
        }
    }
}

#if IMAGELIB_X86
// Per-function targets let these bodies use instructions the rest of the build may not assume.
// Such a function may run only on a processor that has them, which is why the level is tested at
// run time.
#define SSE2 __attribute__((target("sse2")))
#define SSSE3 __attribute__((target("ssse3")))
#define AVX2 __attribute__((target("avx2")))

// Goes through memcpy because the row pointers have no particular alignment and a cast would break
// the aliasing rules.
template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
SSE2 __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
SSE2 void Store16(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// The upper 12 bytes come out zero; the paired Paeth relies on that when it joins pixels of two
// rows.
SSE2 __m128i Load4(const uint8_t* p) {
    return _mm_cvtsi32_si128(Load<int32_t>(p));
}
SSE2 void Store4(uint8_t* p, __m128i v) {
    const int32_t word = _mm_cvtsi128_si32(v);
    std::memcpy(p, &word, 4);
}
// Fills the low half and zeroes the high half.
SSE2 __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
SSE2 void Store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Whole vectors: the row buffers have room past the row for them.
SSE2 void UpSse2(const uint8_t* raw, const uint8_t* prior, uint8_t* cur, std::size_t count) {
    // The last step may run up to 15 bytes past the row, reading `raw` and `prior` and writing
    // `cur`: a count of 20 handles 32 bytes.
    for (std::size_t i = 0; i < count; i += 16)
        Store16(cur + i, _mm_add_epi8(Load16(raw + i), Load16(prior + i)));
}

// Up has no dependency between bytes of a row, so doubling the width is simply less work. The
// overrun grows with it, to as much as 31 bytes: a count of 33 handles 64.
AVX2 void UpAvx2(const uint8_t* raw, const uint8_t* prior, uint8_t* cur, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 32) {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + i));
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prior + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cur + i), _mm256_add_epi8(r, p));
    }
}

// The last pixel of a vector of `bpp`-byte pixels (1, 2, 4 or 8) in every place.
template <int bpp>
SSE2 __m128i LastPixelEverywhere(__m128i v) {
    if constexpr (bpp == 1) {
        // Doubling the high bytes puts byte 15 twice into the top 16-bit word; the two shuffles
        // then copy that word over the upper half and over the whole vector.
        const __m128i high = _mm_unpackhi_epi8(v, v);
        return _mm_shuffle_epi32(_mm_shufflehi_epi16(high, 0xFF), 0xFF);
    } else if constexpr (bpp == 2) {
        return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
    } else if constexpr (bpp == 4) {
        return _mm_shuffle_epi32(v, 0xFF);
    } else {
        return _mm_unpackhi_epi64(v, v);
    }
}

// Sub as a running sum over 16 bytes at a time, for pixel sizes dividing 16: one
// vector of the row, given the sum so far in every pixel; returns the new one.
template <int bpp>
SSE2 inline __m128i SubPrefixStep(const uint8_t* raw, uint8_t* cur, __m128i carry) {
    __m128i x = Load16(raw);
    if constexpr (bpp <= 1) x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
    if constexpr (bpp <= 2) x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    if constexpr (bpp <= 4) x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(_mm_add_epi8(x, _mm_slli_si128(x, 8)), carry);
    Store16(cur, x);
    return LastPixelEverywhere<bpp>(x);
}

// Four quarters of the row at once, so that their chains of latencies overlap;
// each later quarter then takes the sums before it.
template <int bpp>
SSE2 void SubPrefixSse2(const uint8_t* raw, uint8_t* cur, std::size_t count) {
    const std::size_t q = count / 64 * 16;
    __m128i c0 = _mm_setzero_si128(), c1 = c0, c2 = c0, c3 = c0;
    for (std::size_t i = 0; i < q; i += 16) {
        c0 = SubPrefixStep<bpp>(raw + i, cur + i, c0);
        c1 = SubPrefixStep<bpp>(raw + q + i, cur + q + i, c1);
        c2 = SubPrefixStep<bpp>(raw + 2 * q + i, cur + 2 * q + i, c2);
        c3 = SubPrefixStep<bpp>(raw + 3 * q + i, cur + 3 * q + i, c3);
    }
    for (std::size_t i = 4 * q; i < count; i += 16) c3 = SubPrefixStep<bpp>(raw + i, cur + i, c3);
    const __m128i s1 = c0, s2 = _mm_add_epi8(s1, c1), s3 = _mm_add_epi8(s2, c2);
    for (std::size_t i = 0; i < q; i += 16) {
        Store16(cur + q + i, _mm_add_epi8(Load16(cur + q + i), s1));
        Store16(cur + 2 * q + i, _mm_add_epi8(Load16(cur + 2 * q + i), s2));
    }
    for (std::size_t i = 3 * q; i < count; i += 16)
        Store16(cur + i, _mm_add_epi8(Load16(cur + i), s3));
}

// Sub pixel by pixel for 3 and 6 bytes: each store runs a little into the next
// pixel, which its own store then overwrites.
SSE2 void SubPixelsSse2(int bpp, const uint8_t* raw, uint8_t* cur, std::size_t count) {
    // `left` also gathers stray sums in the bytes beyond the pixel. They do no harm, because byte
    // additions never carry into the neighbouring byte.
    __m128i left = _mm_setzero_si128();
    if (bpp == 3) {
        // Must go upwards, so that the spilled byte is replaced by the next store. The last pixel
        // still spills one byte past the row here, and two in the 6-byte form.
        for (std::size_t i = 0; i < count; i += 3)
            Store4(cur + i, left = _mm_add_epi8(Load4(raw + i), left));
    } else {
        for (std::size_t i = 0; i < count; i += 6)
            Store8(cur + i, left = _mm_add_epi8(Load8(raw + i), left));
    }
}

SSE2 void SubSse2(int bpp, const uint8_t* raw, uint8_t* cur, std::size_t count) {
    switch (bpp) {
        case 1: SubPrefixSse2<1>(raw, cur, count); break;
        case 2: SubPrefixSse2<2>(raw, cur, count); break;
        case 4: SubPrefixSse2<4>(raw, cur, count); break;
        case 8: SubPrefixSse2<8>(raw, cur, count); break;
        // 3 and 6 do not divide 16, so a vector would end in the middle of a pixel and have no
        // whole last pixel to carry.
        default: SubPixelsSse2(bpp, raw, cur, count); break;
    }
}

// (a + b) >> 1 per byte: the rounding-up average, less the bit it rounded up.
SSE2 __m128i FloorAverage(__m128i a, __m128i b) {
    // a ^ b has its low bit set exactly when the sum is odd, which is when the average was rounded
    // up. For 5 and 8 the average gives 7, the odd bit takes off 1, and 6 is 13 >> 1.
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Average and Paeth run pixel by pixel (each pixel needs the one before it) with
// 4-byte vectors for 3 and 4 bytes a pixel and 8-byte ones for 6 and 8.
template <bool wide>
SSE2 void AverageSse2(int bpp, const uint8_t* raw, const uint8_t* prior, uint8_t* cur,
                      std::size_t count) {
    __m128i left = _mm_setzero_si128();
    // `wide` has to be true above 4 bytes a pixel, or part of the pixel would be skipped. At 3 and
    // 6 bytes the loads and stores reach one or two bytes beyond the pixel, as in SubPixelsSse2.
    for (std::size_t i = 0; i < count; i += std::size_t(bpp)) {
        const __m128i up = wide ? Load8(prior + i) : Load4(prior + i);
        const __m128i x = wide ? Load8(raw + i) : Load4(raw + i);
        left = _mm_add_epi8(x, FloorAverage(left, up));
        if (wide)
            Store8(cur + i, left);
        else
            Store4(cur + i, left);
    }
}

SSE2 __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Paeth on 16-bit lanes, as thresholds on a (the pixel to the left), which alone
// comes from the chain of latencies; everything that b (above) and c (above left)
// decide is worked out beside it. With d = b - c, the format's rule (pa = |b - c|,
// pb = |a - c|, pc = |a + b - 2c|; a when pa is the least, else b when pb is, else c)
// picks a unless a lies strictly between b and 3c - 2b; there it picks b on b's
// side of (3c - b) / 2 (inclusive), c on the other.
//
// The filter is serial: each pixel waits for the one before it. The single-row form
// runs one pixel a step; the paired form runs two rows staggered by two pixels in one
// vector (the first row's pixel x in the low half, the second row's pixel x - 2 in
// the high half), so that the second row's "above" was made a step before the last.
#define IMAGELIB_PAETH_LANES(name, target, select)                                                 \
    /* The row's next pixel: raw plus the predictor of a, b, c. */                                 \
    target inline __m128i name##Next(__m128i a, __m128i b, __m128i c, __m128i raw) {               \
        const __m128i d = _mm_sub_epi16(b, c), above = _mm_cmpgt_epi16(b, c);                      \
        const __m128i twice = _mm_sub_epi16(_mm_add_epi16(c, c), d),                               \
                      far = _mm_sub_epi16(twice, b);                                               \
        const __m128i lo = _mm_min_epi16(b, far), hi = _mm_max_epi16(b, far);                      \
        /* a > split picks b where b is above c; a <= split picks it where b is below */           \
        const __m128i split = _mm_srai_epi16(_mm_add_epi16(twice, above), 1);                      \
        /* byte sums keep the high bytes 0 */                                                      \
        const __m128i bRaw = _mm_add_epi8(b, raw), cRaw = _mm_add_epi8(c, raw);                    \
        const __m128i past = select(above, bRaw, cRaw), short_ = select(above, cRaw, bRaw);        \
        const __m128i notA = _mm_and_si128(_mm_cmpgt_epi16(a, lo), _mm_cmpgt_epi16(hi, a));        \
        const __m128i bOrC = select(_mm_cmpgt_epi16(a, split), past, short_);                      \
        return select(notA, bOrC, _mm_add_epi8(a, raw));                                           \
    }                                                                                              \
    template <bool wide>                                                                           \
    target void name(const uint8_t* raw, const uint8_t* prior, uint8_t* cur, std::size_t count,    \
                     int bpp) {                                                                    \
        const __m128i zero = _mm_setzero_si128();                                                  \
        __m128i a = zero, c = zero;                                                                \
        for (std::size_t i = 0; i < count; i += std::size_t(bpp)) {                                \
            const __m128i b = _mm_unpacklo_epi8(wide ? Load8(prior + i) : Load4(prior + i), zero); \
            const __m128i x = wide ? Load8(raw + i) : Load4(raw + i);                              \
            /* kept in 16-bit lanes for the next pixel */                                          \
            a = name##Next(a, b, c, _mm_unpacklo_epi8(x, zero));                                   \
            const __m128i out = _mm_packus_epi16(a, a);                                            \
            if (wide)                                                                              \
                Store8(cur + i, out);                                                              \
            else                                                                                   \
                Store4(cur + i, out);                                                              \
            c = b;                                                                                 \
        }                                                                                          \
    }                                                                                              \
    /* Pixels of 3 or 4 bytes, `pixels` of them a row. The lanes before either row      */         \
    /* starts and after the first row ends run on zeros and are not stored.             */         \
    target void name##Pair(const uint8_t* raw0, const uint8_t* raw1, const uint8_t* prior,         \
                           uint8_t* cur0, uint8_t* cur1, std::size_t pixels, std::size_t bpp) {    \
        const __m128i zero = _mm_setzero_si128();                                                  \
        /* a: the step before [row 0 pixel x - 1 | row 1 pixel x - 3]; older: the one before */    \
        __m128i a = zero, older = zero, c = zero;                                                  \
        for (std::size_t x = 0; x < pixels + 2; ++x) {                                             \
            const std::size_t at = x * bpp;                                                        \
            const bool first = x < pixels, second = x >= 2;                                        \
            const __m128i above = first ? Load4(prior + at) : zero;                                \
            const __m128i b = _mm_unpacklo_epi64(_mm_unpacklo_epi8(above, zero), older);           \
            const __m128i raw =                                                                    \
                _mm_unpacklo_epi8(_mm_unpacklo_epi32(first ? Load4(raw0 + at) : zero,              \
                                                     second ? Load4(raw1 + at - 2 * bpp) : zero),  \
                                  zero);                                                           \
            older = a;                                                                             \
            a = name##Next(a, b, c, raw);                                                          \
            const __m128i packed = _mm_packus_epi16(a, a);                                         \
            if (first) Store4(cur0 + at, packed);                                                  \
            if (second) Store4(cur1 + at - 2 * bpp, _mm_srli_si128(packed, 4));                    \
            c = b;                                                                                 \
        }                                                                                          \
    }

#define IMAGELIB_SELECT_SSE2(mask, yes, no) Select(mask, yes, no)
IMAGELIB_PAETH_LANES(PaethSse2, SSE2, IMAGELIB_SELECT_SSE2)
IMAGELIB_PAETH_LANES(PaethSsse3, SSSE3, IMAGELIB_SELECT_SSE2)
// The AVX2 level has SSE4.1's byte blend.
#define IMAGELIB_SELECT_BLEND(mask, yes, no) _mm_blendv_epi8(no, yes, mask)
IMAGELIB_PAETH_LANES(PaethAvx2, AVX2, IMAGELIB_SELECT_BLEND)

// Four rows at once in 256-bit vectors, one pixel a row in each 64-bit slot: slot k
// holds row k's pixel x - 4k, whose "above" is slot k - 1 four steps before.
AVX2 __m256i PaethAvx2Next(__m256i a, __m256i b, __m256i c, __m256i raw) {
    const __m256i d = _mm256_sub_epi16(b, c), above = _mm256_cmpgt_epi16(b, c);
    const __m256i twice = _mm256_sub_epi16(_mm256_add_epi16(c, c), d);
    const __m256i far = _mm256_sub_epi16(twice, b);
    const __m256i lo = _mm256_min_epi16(b, far), hi = _mm256_max_epi16(b, far);
    const __m256i split = _mm256_srai_epi16(_mm256_add_epi16(twice, above), 1);
    const __m256i bRaw = _mm256_add_epi8(b, raw), cRaw = _mm256_add_epi8(c, raw);
    const __m256i past = _mm256_blendv_epi8(cRaw, bRaw, above);
    const __m256i short_ = _mm256_blendv_epi8(bRaw, cRaw, above);
    const __m256i notA = _mm256_and_si256(_mm256_cmpgt_epi16(a, lo), _mm256_cmpgt_epi16(hi, a));
    const __m256i bOrC = _mm256_blendv_epi8(short_, past, _mm256_cmpgt_epi16(a, split));
    return _mm256_blendv_epi8(_mm256_add_epi8(a, raw), bOrC, notA);
}

constexpr std::size_t kQuadRows = 4, kQuadLag = 4;

// The four rows' state: a after the last four steps (slot k's "above" is slot
// k - 1 four steps back, which leaves the chain through the row above four steps
// to run) and c, the last step's "above".
struct QuadState {
    __m256i a1, a2, a3, a4, c;
};

// Each row's filter as masks over its slot: Paeth, a and b kept in the predictor's
// sum (Sub: a; Up: b; Average: both, halved; None: neither).
struct QuadFilters {
    __m256i paeth, keepA, keepB, halve;
};

// Which filters a group of rows has: Paeth alone, any but Average, any.
enum class Mix { kPaethOnly, kNoAverage, kAny };

Mix MixOf(const int* filters, std::size_t rows) {
    const int* end = filters + rows;
    if (std::all_of(filters, end, [](int filter) { return filter == kPaeth; }))
        return Mix::kPaethOnly;
    return std::find(filters, end, int(kAverage)) == end ? Mix::kNoAverage : Mix::kAny;
}

// Each row's next pixel: Paeth's, or raw plus the predictor of a and b for the rows
// that are not Paeth (without Average, the kept one of a and b).
template <Mix mix>
AVX2 inline __m256i MixedAvx2Next(__m256i a, __m256i b, __m256i c, __m256i raw,
                                  const QuadFilters& f) {
    const __m256i paeth = PaethAvx2Next(a, b, c, raw);
    if constexpr (mix == Mix::kPaethOnly) return paeth;
    const __m256i keptA = _mm256_and_si256(a, f.keepA), keptB = _mm256_and_si256(b, f.keepB);
    __m256i predictor = _mm256_or_si256(keptA, keptB);
    if constexpr (mix == Mix::kAny) {
        const __m256i sum = _mm256_add_epi16(keptA, keptB);
        predictor = _mm256_blendv_epi8(sum, _mm256_srli_epi16(sum, 1), f.halve);
    }
    return _mm256_blendv_epi8(_mm256_add_epi8(predictor, raw), paeth, f.paeth);
}

// One step from the row above's pixel (its low 4 bytes) and the raw words in
// 16-bit lanes; returns the step's pixels.
template <Mix mix>
AVX2 inline __m256i QuadAdvance(QuadState& s, __m128i above, __m256i raw, const QuadFilters& f) {
    const __m256i b = _mm256_blend_epi32(_mm256_permute4x64_epi64(s.a4, 0x90),
                                         _mm256_castsi128_si256(_mm_cvtepu8_epi16(above)), 0x03);
    const __m256i a = MixedAvx2Next<mix>(s.a1, b, s.c, raw, f);
    s.a4 = s.a3, s.a3 = s.a2, s.a2 = s.a1, s.a1 = a, s.c = b;
    return a;
}

// One step at the edges: pixel x of row 0, x - 4 of row 1, and so on; rows not yet
// started or already ended take zeros and store nothing (`at` wraps below zero).
template <Mix mix>
AVX2 void QuadAvx2EdgeStep(const uint8_t* const raw[4], const uint8_t* prior, uint8_t* const cur[4],
                           std::size_t pixels, std::size_t bpp, std::size_t x, QuadState& s,
                           const QuadFilters& f) {
    const auto word = [&](std::size_t k) {
        const std::size_t at = x - kQuadLag * k;
        return at < pixels ? Load<int32_t>(raw[k] + at * bpp) : 0;
    };
    __m128i words = _mm_cvtsi32_si128(word(0));
    words = _mm_insert_epi32(words, word(1), 1);
    words = _mm_insert_epi32(words, word(2), 2);
    words = _mm_insert_epi32(words, word(3), 3);
    const __m128i above = x < pixels ? Load4(prior + x * bpp) : _mm_setzero_si128();
    const __m256i a = QuadAdvance<mix>(s, above, _mm256_cvtepu8_epi16(words), f);
    const __m256i packed = _mm256_packus_epi16(a, a);
    const __m128i low = _mm256_castsi256_si128(packed), high = _mm256_extracti128_si256(packed, 1);
    const __m128i slots[kQuadRows] = {low, _mm_srli_si128(low, 4), high, _mm_srli_si128(high, 4)};
    for (std::size_t k = 0; k < kQuadRows; ++k) {
        const std::size_t at = x - kQuadLag * k;
        if (at < pixels) Store4(cur[k] + at * bpp, slots[k]);
    }
}

// Four pixels' words: three-byte pixels spread out, each with a stray fourth byte.
template <int bpp>
AVX2 inline __m128i LoadFourPixels(const uint8_t* p) {
    const __m128i v = Load16(p);
    if constexpr (bpp == 4) return v;
    return _mm_shuffle_epi8(
        v, _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128));
}

template <int bpp>
AVX2 inline void StoreFourPixels(uint8_t* p, __m128i v) {
    if constexpr (bpp == 3)
        v = _mm_shuffle_epi8(
            v, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128));
    Store16(p, v);
}

// Four steps with every row inside: each row's four pixels come in with one load
// and go out with one store, turned between rows and steps by 4 x 4 transposes.
// Three-byte pixels are spread into words on the way in and packed on the way out
// (the store's last 4 bytes are rewritten by the row's next pixels).
template <int bpp, Mix mix>
AVX2 void QuadAvx2Steps(const uint8_t* const raw[4], const uint8_t* prior, uint8_t* const cur[4],
                        std::size_t x, QuadState& s, const QuadFilters& f) {
    __m128i r[kQuadRows];
    for (std::size_t k = 0; k < kQuadRows; ++k)
        r[k] = LoadFourPixels<bpp>(raw[k] + (x - kQuadLag * k) * bpp);
    const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
    const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
    const __m128i steps[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                              _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
    const __m128i above = LoadFourPixels<bpp>(prior + x * bpp);
    __m256i a[4];
    for (int j = 0; j < 4; ++j) {
        const __m128i up = j == 0   ? above
                           : j == 1 ? _mm_srli_si128(above, 4)
                           : j == 2 ? _mm_srli_si128(above, 8)
                                    : _mm_srli_si128(above, 12);
        a[j] = QuadAdvance<mix>(s, up, _mm256_cvtepu8_epi16(steps[j]), f);
    }
    // [row 0 step 0, row 1 step 0, row 0 step 1, row 1 step 1 | rows 2 and 3 alike]
    const __m256i p = _mm256_shuffle_epi32(_mm256_packus_epi16(a[0], a[1]), 0xD8);
    const __m256i q = _mm256_shuffle_epi32(_mm256_packus_epi16(a[2], a[3]), 0xD8);
    const __m256i even = _mm256_unpacklo_epi64(p, q), odd = _mm256_unpackhi_epi64(p, q);
    const __m128i rows[kQuadRows] = {_mm256_castsi256_si128(even), _mm256_castsi256_si128(odd),
                                     _mm256_extracti128_si256(even, 1),
                                     _mm256_extracti128_si256(odd, 1)};
    for (std::size_t k = 0; k < kQuadRows; ++k)
        StoreFourPixels<bpp>(cur[k] + (x - kQuadLag * k) * bpp, rows[k]);
}

template <int bpp, Mix mix>
AVX2 void QuadAvx2(const uint8_t* const raw[4], const uint8_t* prior, uint8_t* const cur[4],
                   std::size_t pixels, const QuadFilters& f) {
    const __m256i zero = _mm256_setzero_si256();
    QuadState s{zero, zero, zero, zero, zero};
    const std::size_t allInside = kQuadLag * (kQuadRows - 1), steps = pixels + allInside;
    std::size_t x = 0;
    for (; x < steps && x < allInside; ++x)
        QuadAvx2EdgeStep<mix>(raw, prior, cur, pixels, bpp, x, s, f);
    for (; x + 4 <= pixels; x += 4) QuadAvx2Steps<bpp, mix>(raw, prior, cur, x, s, f);
    for (; x < steps; ++x) QuadAvx2EdgeStep<mix>(raw, prior, cur, pixels, bpp, x, s, f);
}

// All ones over the slot of each row whose filter is in the set (bit f for filter f).
AVX2 inline __m256i SlotMask(const int filters[4], unsigned set) {
    const auto in = [&](int k) { return int64_t((set >> filters[k]) & 1) * -1; };
    return _mm256_setr_epi64x(in(0), in(1), in(2), in(3));
}

AVX2 void QuadAvx2(const int filters[4], const uint8_t* const raw[4], const uint8_t* prior,
                   uint8_t* const cur[4], std::size_t count, int bpp) {
    const QuadFilters f{
        SlotMask(filters, 1u << kPaeth), SlotMask(filters, 1u << kSub | 1u << kAverage),
        SlotMask(filters, 1u << kUp | 1u << kAverage), SlotMask(filters, 1u << kAverage)};
    const std::size_t pixels = count / std::size_t(bpp);
    const auto run = [&](auto kernel) { kernel(raw, prior, cur, pixels, f); };
    switch (MixOf(filters, kQuadRows)) {
        case Mix::kPaethOnly:
            return bpp == 3 ? run(QuadAvx2<3, Mix::kPaethOnly>) : run(QuadAvx2<4, Mix::kPaethOnly>);
        case Mix::kNoAverage:
            return bpp == 3 ? run(QuadAvx2<3, Mix::kNoAverage>) : run(QuadAvx2<4, Mix::kNoAverage>);
        case Mix::kAny: return bpp == 3 ? run(QuadAvx2<3, Mix::kAny>) : run(QuadAvx2<4, Mix::kAny>);
    }
}

// ---- sixteen rows of one-byte pixels at once, one row a 16-bit lane: lane k holds
// row k's pixel x - 2k, whose "above" is lane k - 1 two steps back.

constexpr std::size_t kByteRows = 16, kByteLag = 2;

struct ByteRowsState {
    __m256i a1, a2, c;
};

// Each lane's filter as masks, as QuadFilters.
AVX2 inline __m256i LaneMask(const int filters[16], unsigned set) {
    alignas(32) int16_t m[kByteRows];
    for (std::size_t k = 0; k < kByteRows; ++k) m[k] = int16_t(-int((set >> filters[k]) & 1));
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
}

// One step: `up`'s word 7 is the row above's pixel x; raw in 16-bit lanes.
template <Mix mix>
AVX2 inline __m256i ByteRowsAdvance(ByteRowsState& s, __m128i up, __m256i raw,
                                    const QuadFilters& f) {
    // lanes moved up by one, lane 0 from `up`
    const __m256i b = _mm256_alignr_epi8(
        s.a2, _mm256_permute2x128_si256(s.a2, _mm256_castsi128_si256(up), 0x02), 14);
    const __m256i a = MixedAvx2Next<mix>(s.a1, b, s.c, raw, f);
    s.a2 = s.a1, s.a1 = a, s.c = b;
    return a;
}

AVX2 inline __m128i ByteAbove(const uint8_t* prior, std::size_t x) {
    return _mm_cvtepu8_epi16(Load8(prior + x - 7));  // the row buffers have 16 bytes in front
}

// One step at the edges: lanes whose rows have not started or have ended take
// zeros and store nothing.
template <Mix mix>
AVX2 void ByteRowsEdgeStep(const uint8_t* const raw[16], const uint8_t* prior,
                           uint8_t* const cur[16], std::size_t count, std::size_t x,
                           ByteRowsState& s, const QuadFilters& f) {
    alignas(32) uint16_t words[kByteRows];
    for (std::size_t k = 0; k < kByteRows; ++k) {
        const std::size_t at = x - kByteLag * k;
        words[k] = at < count ? raw[k][at] : 0;
    }
    const __m128i up = x < count ? ByteAbove(prior, x) : _mm_setzero_si128();
    const __m256i a =
        ByteRowsAdvance<mix>(s, up, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)), f);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), a);
    for (std::size_t k = 0; k < kByteRows; ++k) {
        const std::size_t at = x - kByteLag * k;
        if (at < count) cur[k][at] = uint8_t(words[k]);
    }
}

// 8 x 8 words in each 128-bit half: v[i]'s word j goes to v[j]'s word i.
AVX2 inline void TransposeWords(__m256i v[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi16(v[2 * i], v[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi16(v[2 * i], v[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        u[4 * i] = _mm256_unpacklo_epi32(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm256_unpackhi_epi32(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm256_unpacklo_epi32(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm256_unpackhi_epi32(t[4 * i + 1], t[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        v[2 * i] = _mm256_unpacklo_epi64(u[i], u[i + 4]);
        v[2 * i + 1] = _mm256_unpackhi_epi64(u[i], u[i + 4]);
    }
}

// Sixteen steps with every row inside: rows r and r + 8 share a vector, one in each
// half; two word transposes turn them into the steps' lanes and back.
template <Mix mix>
AVX2 void ByteRowsSteps(const uint8_t* const raw[16], const uint8_t* prior, uint8_t* const cur[16],
                        std::size_t x, ByteRowsState& s, const QuadFilters& f) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i low[8], high[8];
    for (std::size_t r = 0; r < 8; ++r) {
        const __m256i v =
            _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(raw[r] + x - kByteLag * r)),
                                    Load16(raw[r + 8] + x - kByteLag * (r + 8)), 1);
        low[r] = _mm256_unpacklo_epi8(v, zero);
        high[r] = _mm256_unpackhi_epi8(v, zero);
    }
    TransposeWords(low);
    TransposeWords(high);
    for (std::size_t j = 0; j < 8; ++j)
        low[j] = ByteRowsAdvance<mix>(s, ByteAbove(prior, x + j), low[j], f);
    for (std::size_t j = 0; j < 8; ++j)
        high[j] = ByteRowsAdvance<mix>(s, ByteAbove(prior, x + 8 + j), high[j], f);
    TransposeWords(low);
    TransposeWords(high);
    for (std::size_t r = 0; r < 8; ++r) {
        const __m256i bytes = _mm256_packus_epi16(low[r], high[r]);
        Store16(cur[r] + x - kByteLag * r, _mm256_castsi256_si128(bytes));
        Store16(cur[r + 8] + x - kByteLag * (r + 8), _mm256_extracti128_si256(bytes, 1));
    }
}

template <Mix mix>
AVX2 void ByteRowsAvx2(const uint8_t* const raw[16], const uint8_t* prior, uint8_t* const cur[16],
                       std::size_t count, const QuadFilters& f) {
    const __m256i zero = _mm256_setzero_si256();
    ByteRowsState s{zero, zero, zero};
    const std::size_t allInside = kByteLag * (kByteRows - 1), steps = count + allInside;
    std::size_t x = 0;
    for (; x < steps && x < allInside; ++x) ByteRowsEdgeStep<mix>(raw, prior, cur, count, x, s, f);
    for (; x + kByteRows <= count; x += kByteRows) ByteRowsSteps<mix>(raw, prior, cur, x, s, f);
    for (; x < steps; ++x) ByteRowsEdgeStep<mix>(raw, prior, cur, count, x, s, f);
}

AVX2 void ByteRowsAvx2(const int filters[16], const uint8_t* const raw[16], const uint8_t* prior,
                       uint8_t* const cur[16], std::size_t count) {
    const QuadFilters f{
        LaneMask(filters, 1u << kPaeth), LaneMask(filters, 1u << kSub | 1u << kAverage),
        LaneMask(filters, 1u << kUp | 1u << kAverage), LaneMask(filters, 1u << kAverage)};
    switch (MixOf(filters, kByteRows)) {
        case Mix::kPaethOnly: return ByteRowsAvx2<Mix::kPaethOnly>(raw, prior, cur, count, f);
        case Mix::kNoAverage: return ByteRowsAvx2<Mix::kNoAverage>(raw, prior, cur, count, f);
        case Mix::kAny: return ByteRowsAvx2<Mix::kAny>(raw, prior, cur, count, f);
    }
}

#undef IMAGELIB_SELECT_SSE2
#undef IMAGELIB_SELECT_BLEND
#undef IMAGELIB_PAETH_LANES

// Paeth without branches (a photograph's choices are as good as random), for the
// one- and two-byte pixels that vectors do not help.
inline uint8_t PaethSelect(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    // Both candidates are worked out first and then chosen between. The comparisons keep the tie
    // order of Paeth, so this path decodes the same bytes as the others.
    const int bOrC = pb <= pc ? b : c;
    return uint8_t(pa <= pb && pa <= pc ? a : bOrC);
}

// UnfilterVector comes here for Average and Paeth at one or two bytes a pixel, so whatever is not
// Paeth is averaged. It reads in front of the rows just as UnfilterPlain does.
void SerialBytes(int filter, int bpp, const uint8_t* raw, const uint8_t* prior, uint8_t* cur,
                 std::size_t count) {
    const uint8_t* left = cur - bpp;
    const uint8_t* upLeft = prior - bpp;
    if (filter == kPaeth) {
        for (std::size_t i = 0; i < count; ++i)
            cur[i] = uint8_t(raw[i] + PaethSelect(left[i], prior[i], upLeft[i]));
    } else {
        for (std::size_t i = 0; i < count; ++i)
            cur[i] = uint8_t(raw[i] + ((left[i] + prior[i]) >> 1));
    }
}

// One-byte pixels, two rows in one loop: two independent chains of latencies.
void SerialBytePair(int filter, const uint8_t* raw0, const uint8_t* raw1, const uint8_t* prior,
                    uint8_t* cur0, uint8_t* cur1, std::size_t count) {
    // The neighbours live in variables instead of being read back from the rows, so this form
    // needs no zero bytes in front of them.
    int left0 = 0, left1 = 0, upLeft0 = 0;
    if (filter == kPaeth) {
        for (std::size_t i = 0; i < count; ++i) {
            // Row 1's above-left byte is row 0's previous one, so it must be saved before the next
            // line replaces `left0`.
            const int up = prior[i], upLeft1 = left0;
            left0 = uint8_t(raw0[i] + PaethSelect(left0, up, upLeft0));
            // `left0` is now row 0's byte in this column, which is the byte above for row 1.
            left1 = uint8_t(raw1[i] + PaethSelect(left1, left0, upLeft1));
            cur0[i] = uint8_t(left0), cur1[i] = uint8_t(left1), upLeft0 = up;
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            // With 10 above the first column and raw bytes 5 and 2, row 0 becomes 5 + (0 + 10) / 2
            // = 10, and row 1, which has that 10 above it, becomes 2 + (0 + 10) / 2 = 7.
            left0 = uint8_t(raw0[i] + ((left0 + prior[i]) >> 1));
            left1 = uint8_t(raw1[i] + ((left1 + left0) >> 1));
            cur0[i] = uint8_t(left0), cur1[i] = uint8_t(left1);
        }
    }
}

// Both rows must use the same filter, as one value serves for the two. False is returned before
// anything is written, so the caller can still unfilter each row on its own.
bool UnfilterPairVector(PngSimd simd, int filter, int bpp, const uint8_t* raw0, const uint8_t* raw1,
                        const uint8_t* prior, uint8_t* cur0, uint8_t* cur1, std::size_t count) {
    if (bpp == 1 && (filter == kPaeth || filter == kAverage)) {
        SerialBytePair(filter, raw0, raw1, prior, cur0, cur1, count);
        return true;
    }
    // Two pixels of up to 4 bytes, widened to 16 bits a byte, just fill one 128-bit vector; pixels
    // of 6 or 8 bytes leave no space for a second row.
    if (filter != kPaeth || (bpp != 3 && bpp != 4)) return false;
    // The paired form stores the first pixel before its loop starts, so the row must hold at least
    // one.
    const std::size_t pixels = count / std::size_t(bpp);
    if (simd == PngSimd::Avx2)
        PaethAvx2Pair(raw0, raw1, prior, cur0, cur1, pixels, std::size_t(bpp));
    else if (simd == PngSimd::Ssse3)
        PaethSsse3Pair(raw0, raw1, prior, cur0, cur1, pixels, std::size_t(bpp));
    else
        PaethSse2Pair(raw0, raw1, prior, cur0, cur1, pixels, std::size_t(bpp));
    return true;
}

// Expects a level other than Scalar, since whatever is neither Avx2 nor Ssse3 is treated as SSE2.
void UnfilterVector(PngSimd simd, int filter, int bpp, const uint8_t* raw, const uint8_t* prior,
                    uint8_t* cur, std::size_t count) {
    // One- and two-byte pixels gain nothing from vectors in the serial filters.
    const bool serialInVectors = bpp >= 3;
    switch (filter) {
        case kNone: std::memcpy(cur, raw, count); return;
        case kUp:
            simd == PngSimd::Avx2 ? UpAvx2(raw, prior, cur, count) : UpSse2(raw, prior, cur, count);
            return;
        // Every vector level shares the SSE2 form of Sub.
        case kSub: SubSse2(bpp, raw, cur, count); return;
        case kAverage:
            // Leaves the switch for SerialBytes at the end, as the same test under Paeth does.
            if (!serialInVectors) break;
            if (bpp <= 4)
                AverageSse2<false>(bpp, raw, prior, cur, count);
            else
                AverageSse2<true>(bpp, raw, prior, cur, count);
            return;
        default:
            if (!serialInVectors) break;
            if (simd == PngSimd::Avx2) {
                if (bpp <= 4)
                    PaethAvx2<false>(raw, prior, cur, count, bpp);
                else
                    PaethAvx2<true>(raw, prior, cur, count, bpp);
            } else if (simd == PngSimd::Ssse3) {
                if (bpp <= 4)
                    PaethSsse3<false>(raw, prior, cur, count, bpp);
                else
                    PaethSsse3<true>(raw, prior, cur, count, bpp);
            } else {
                if (bpp <= 4)
                    PaethSse2<false>(raw, prior, cur, count, bpp);
                else
                    PaethSse2<true>(raw, prior, cur, count, bpp);
            }
            return;
    }
    SerialBytes(filter, bpp, raw, prior, cur, count);
}

// ---- samples into B, G, R, A: whole vectors, then the plain form for the rest.

SSE2 int32_t GreySse2(const uint8_t* s, uint8_t* out, int32_t width) {
    // x86 stores the low byte first, so the top byte of each 32-bit word is the fourth in memory,
    // alpha.
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    // Runs while 16 whole pixels remain, so nothing is read or written past the row. At width 35
    // it does 32 pixels and returns that count, leaving 3.
    for (; x + 16 <= width; x += 16, s += 16, out += 64) {
        const __m128i g = Load16(s);
        // Two rounds of doubling turn g0, g1, ... into g0 g0, g1 g1, ... and then into four copies
        // of each, one pixel apiece; the alpha mask then sets every fourth byte to 255.
        const __m128i low = _mm_unpacklo_epi8(g, g), high = _mm_unpackhi_epi8(g, g);
        Store16(out, _mm_or_si128(_mm_unpacklo_epi16(low, low), alpha));
        Store16(out + 16, _mm_or_si128(_mm_unpackhi_epi16(low, low), alpha));
        Store16(out + 32, _mm_or_si128(_mm_unpacklo_epi16(high, high), alpha));
        Store16(out + 48, _mm_or_si128(_mm_unpackhi_epi16(high, high), alpha));
    }
    return x;
}

// R, G, B, A to B, G, R, A with shifts: green and alpha stay, red and blue swap.
SSE2 int32_t SwapSse2(const uint8_t* s, uint8_t* out, int32_t width) {
    const __m128i keep = _mm_set1_epi32(int32_t(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4, s += 16, out += 16) {
        // Bytes 10 20 30 40 (hex) load as the word 0x40302010. `keep` leaves 0x40002000, red moves
        // up to 0x00100000 and blue down to 0x30, giving 0x40102030, which is stored as 30 20 10
        // 40.
        const __m128i p = Load16(s);
        const __m128i red = _mm_and_si128(p, low), blue = _mm_and_si128(_mm_srli_epi32(p, 16), low);
        Store16(out,
                _mm_or_si128(_mm_and_si128(p, keep), _mm_or_si128(blue, _mm_slli_epi32(red, 16))));
    }
    return x;
}

SSSE3 int32_t ShuffleSsse3(int channels, const uint8_t* s, uint8_t* out, int32_t width) {
    // Per output pixel: the source bytes of B, G, R, A; -128 gives a zero byte,
    // which the alpha mask then fills.
    const __m128i order =
        channels == 2 ? _mm_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7)
        : channels == 3
            ? _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128)
            : _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    // With 2 or 4 channels alpha comes from the samples through the shuffle, so the mask must add
    // nothing.
    const __m128i alpha =
        channels == 3 ? _mm_set1_epi32(int32_t(0xFF000000u)) : _mm_setzero_si128();
    int32_t x = 0;
    // Each load takes 16 bytes, although four pixels use just 8 at two channels and 12 at three.
    // The last one may therefore read 8 or 4 bytes past the samples, which must be readable; the
    // stores stay within the row.
    for (; x + 4 <= width; x += 4, s += 4 * channels, out += 16)
        Store16(out, _mm_or_si128(_mm_shuffle_epi8(Load16(s), order), alpha));
    return x;
}

// Handles 3 and 4 channels; SamplesToBgraVector keeps grey with alpha away from it.
AVX2 int32_t ShuffleAvx2(int channels, const uint8_t* s, uint8_t* out, int32_t width) {
    // The 256-bit byte shuffle works within each 128-bit half and cannot cross between them, so
    // both halves get the same order.
    const __m256i order = channels == 3
                              ? _mm256_broadcastsi128_si256(_mm_setr_epi8(
                                    2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128))
                              : _mm256_broadcastsi128_si256(_mm_setr_epi8(
                                    2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
    const __m256i alpha =
        channels == 3 ? _mm256_set1_epi32(int32_t(0xFF000000u)) : _mm256_setzero_si256();
    const int step = 4 * channels;  // source bytes of four pixels
    int32_t x = 0;
    for (; x + 8 <= width; x += 8, s += 2 * step, out += 32) {
        // Two separate loads make each half begin on a pixel. One 32-byte load would split at byte
        // 16, inside the sixth pixel when there are three channels (bytes 15 to 17).
        const __m256i p =
            _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(s)), Load16(s + step), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_or_si256(_mm256_shuffle_epi8(p, order), alpha));
    }
    return x;
}

// Palette entries four at a time: one store for four pixels.
SSE2 int32_t PaletteSse2(const uint32_t* table, const uint8_t* i, uint8_t* out, int32_t width) {
    const auto entry = [table](uint8_t index) { return int32_t(table[index]); };
    int32_t x = 0;
    for (; x + 4 <= width; x += 4, i += 4, out += 16)
        Store16(out, _mm_setr_epi32(entry(i[0]), entry(i[1]), entry(i[2]), entry(i[3])));
    return x;
}

// Returns how many pixels from the left are finished; the caller has to convert the rest.
int32_t SamplesToBgraVector(PngSimd simd, int channels, const uint8_t* s, uint8_t* out,
                            int32_t width) {
    if (channels == 1) return GreySse2(s, out, width);
    // The byte shuffle arrived with SSSE3. At this level 2 and 3 channels report 0 pixels done,
    // and the plain loop converts the whole row.
    if (simd == PngSimd::Sse2) return channels == 4 ? SwapSse2(s, out, width) : 0;
    int32_t done = 0;
    if (simd == PngSimd::Avx2 && channels != 2) done = ShuffleAvx2(channels, s, out, width);
    // Takes up a group of four that the eights left over. At width 15 with three channels, AVX2
    // does 8, this does 4, and 3 remain for the plain loop. Processors with AVX2 also have SSSE3.
    return done + ShuffleSsse3(channels, s + done * channels, out + done * 4, width - done);
}
#endif

}  // namespace

PngSimd BestPngSimd() {
#if IMAGELIB_X86
    static const PngSimd best = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return PngSimd::Avx2;
        if (__builtin_cpu_supports("ssse3")) return PngSimd::Ssse3;
        if (__builtin_cpu_supports("sse2")) return PngSimd::Sse2;
        return PngSimd::Scalar;
    }();
    return best;
#elif defined(__aarch64__)
    return PngSimd::Neon;
#else
    return PngSimd::Scalar;
#endif
}

void UnfilterPngRow(PngSimd simd, int filter, int bpp, const uint8_t* raw, const uint8_t* prior,
                    uint8_t* cur, std::size_t count) {
#if IMAGELIB_X86
    if (simd != PngSimd::Scalar) return UnfilterVector(simd, filter, bpp, raw, prior, cur, count);
#elif defined(__aarch64__)
    if (simd == PngSimd::Neon && UnfilterPngRowNeon(filter, bpp, raw, prior, cur, count)) return;
#else
    (void)simd;
#endif
    UnfilterPlain(filter, bpp, raw, prior, cur, count);
}

// `prior` is the row above the first of the two; the second is rebuilt from `cur0` as it is made.
// A true result means both rows are complete.
bool UnfilterPngRowPair(PngSimd simd, int filter, int bpp, const uint8_t* raw0, const uint8_t* raw1,
                        const uint8_t* prior, uint8_t* cur0, uint8_t* cur1, std::size_t count) {
#if IMAGELIB_X86
    if (simd != PngSimd::Scalar)
        return UnfilterPairVector(simd, filter, bpp, raw0, raw1, prior, cur0, cur1, count);
#endif
    (void)simd, (void)filter, (void)bpp, (void)raw0, (void)raw1, (void)prior, (void)cur0,
        (void)cur1, (void)count;
    // No plain paired form exists, so Scalar and other processors end here with the outputs
    // untouched.
    return false;
}

bool UnfilterPngRowQuadMixed(PngSimd simd, const int filters[4], int bpp,
                             const uint8_t* const raw[4], const uint8_t* prior,
                             uint8_t* const cur[4], std::size_t count) {
#if IMAGELIB_X86
    if (simd == PngSimd::Avx2 && (bpp == 3 || bpp == 4)) {
        QuadAvx2(filters, raw, prior, cur, count, bpp);
        return true;
    }
#endif
    (void)simd, (void)filters, (void)bpp, (void)raw, (void)prior, (void)cur, (void)count;
    return false;
}

bool UnfilterPngByteRows16(PngSimd simd, const int filters[16], const uint8_t* const raw[16],
                           const uint8_t* prior, uint8_t* const cur[16], std::size_t count) {
#if IMAGELIB_X86
    if (simd == PngSimd::Avx2) {
        ByteRowsAvx2(filters, raw, prior, cur, count);
        return true;
    }
#endif
    (void)simd, (void)filters, (void)raw, (void)prior, (void)cur, (void)count;
    return false;
}

bool PngQuadPays(const int filters[4]) {
    // Nanoseconds a pixel, in hundredths, for 4-byte pixels in cache: a row of each
    // filter alone (Average and Paeth wait on each pixel's left neighbour) and a
    // row of the four-row form, with and without Average among its rows.
    constexpr int kAlone[5] = {3, 17, 5, 187, 177}, kInQuad = 66, kInQuadWithAverage = 81;
    int alone = 0;
    for (int k = 0; k < 4; ++k) alone += kAlone[filters[k]];
    const bool average = std::find(filters, filters + 4, int(kAverage)) != filters + 4;
    return alone > 4 * (average ? kInQuadWithAverage : kInQuad);
}

bool PngByteRows16Pay(const int filters[16]) {
    // As PngQuadPays, for one-byte pixels; the serial filters alone are as in pairs.
    constexpr int kAlone[5] = {1, 7, 1, 47, 150}, kInSixteen = 25;
    int alone = 0;
    for (int k = 0; k < 16; ++k) alone += kAlone[filters[k]];
    return alone > 16 * kInSixteen;
}

void PngSamplesToBgra(PngSimd simd, int channels, const uint8_t* samples, uint8_t* out,
                      int32_t width) {
    int32_t done = 0;
#if IMAGELIB_X86
    if (simd != PngSimd::Scalar) done = SamplesToBgraVector(simd, channels, samples, out, width);
#elif defined(__aarch64__)
    if (simd == PngSimd::Neon) done = PngSamplesToBgraNeon(channels, samples, out, width);
#else
    (void)simd;
#endif
    SamplesToBgraPlain(channels, samples + std::size_t(done) * channels,
                       out + std::size_t(done) * 4, width - done);
}

void PngPaletteToBgra(const uint32_t* table, const uint8_t* indices, uint8_t* out, int32_t width) {
    int32_t x = 0;
#if IMAGELIB_X86
    if (BestPngSimd() != PngSimd::Scalar) x = PaletteSse2(table, indices, out, width);
#endif
    for (; x < width; ++x) std::memcpy(out + 4 * x, &table[indices[x]], 4);
}

}  // namespace imagelib::decode
