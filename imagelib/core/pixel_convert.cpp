/*
 * Converts pixel rows between 4-byte, 3-byte and 5-6-5 layouts, and builds BGRA pixels from
 * separate colour planes or CMYK. The red/blue exchange, alpha dropping and 5-6-5 packing go
 * through a table of row functions, picked for the processor on first use and only read
 * afterwards. ForEachRow steps through both buffers by their pitches and hands single rows to the
 * chosen form; the upward shift treats its pixels as one packed run instead. The x86 vector forms
 * convert whole chunks and pass the remainder to a narrower form, ending in the plain one. The
 * remaining conversions loop over their rows or samples directly.
 */
#include "imagelib/core/pixel_convert.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define IMAGELIB_X86 1
#else
#define IMAGELIB_X86 0
#endif
#if defined(__aarch64__)
#include "imagelib/core/pixel_convert_neon.h"
#endif

namespace imagelib {
namespace {

// One row of each conversion. The plain forms serve every processor and finish
// the few pixels that the vector forms leave at a row's end.
using RowFunction = void (*)(uint8_t* dest, const uint8_t* source, int32_t width);

// Exchanging bytes 0 and 2 undoes itself, so the same function serves RGBA to BGRA and the way
// back.
void SwapRedBlueRowPlain(uint8_t* dest, const uint8_t* source, int32_t width) {
    for (int32_t x = 0; x < width; ++x, source += 4, dest += 4) {
        const uint8_t red = source[0], green = source[1], blue = source[2], alpha = source[3];
        dest[0] = blue;  // read first: dest may be source
        dest[1] = green;
        dest[2] = red;
        dest[3] = alpha;
    }
}

// The backward forms of the exchange, for pixels moved up over themselves: the
// last `pixels` pixels before dest and source ends first, then the ones before.
using ShiftFunction = void (*)(uint8_t* destEnd, const uint8_t* sourceEnd, std::size_t pixels);

// Both pointers stand one past the end. With dest above source, going backward overwrites only
// source pixels already moved: with a shift of 16 bytes, pixel i lands where pixel i + 4 was, and
// that one has gone before it.
void ShiftRedBlueBackPlain(uint8_t* destEnd, const uint8_t* sourceEnd, std::size_t pixels) {
    for (; pixels > 0; --pixels) {
        sourceEnd -= 4;
        destEnd -= 4;
        // All four bytes are read before the first write, so a shift of less than one pixel works
        // too, where a pixel partly lands on itself.
        const uint8_t red = sourceEnd[0], green = sourceEnd[1], blue = sourceEnd[2],
                      alpha = sourceEnd[3];
        destEnd[0] = blue;
        destEnd[1] = green;
        destEnd[2] = red;
        destEnd[3] = alpha;
    }
}

// `swap`: whether red and blue change places as the alpha byte is dropped.
template <bool swap>
void ThreeBytesRowPlain(uint8_t* dest, const uint8_t* source, int32_t width) {
    // Source bytes 10, 20, 30, 40 become 30, 20, 10 with `swap` and 10, 20, 30 without. With
    // `swap`, source[0] is read after dest[0] is written, so unlike the 4-byte exchange this one
    // needs dest apart from source.
    for (int32_t x = 0; x < width; ++x, source += 4, dest += 3) {
        dest[0] = source[swap ? 2 : 0];
        dest[1] = source[1];
        dest[2] = source[swap ? 0 : 2];
    }
}

void PackRGB565RowPlain(uint8_t* dest, const uint8_t* source, int32_t width) {
    for (int32_t x = 0; x < width; ++x, source += 4, dest += 2) {
        // The source order is B, G, R, A, hence byte 2 goes first; the alpha byte is ignored.
        const uint16_t word = PackRGB565(source[2], source[1], source[0]);
        // Copying by memcpy lets a row start at an odd address.
        std::memcpy(dest, &word, sizeof word);  // a native word
    }
}

#if IMAGELIB_X86
// Byte orders for pshufb: 0x80 (as -128) writes a zero byte.
__attribute__((target("ssse3"))) __m128i SwapRedBlueOrder() {
    // Each entry names the source byte for that position: every group of four takes its bytes as
    // 2, 1, 0, 3, so alpha stays in place.
    return _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
}

template <bool swap>
__attribute__((target("ssse3"))) __m128i ThreeBytesOrder() {
    // Twelve colour bytes are gathered at the front; the four zeros behind them are not stored by
    // ThreeBytesRowSsse3.
    return swap ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -128, -128, -128, -128)
                : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
}

__attribute__((target("ssse3"))) void SwapRedBlueRowSsse3(uint8_t* dest, const uint8_t* source,
                                                          int32_t width) {
    const __m128i order = SwapRedBlueOrder();
    int32_t x = 0;
    // A chunk is loaded whole before it is stored, which keeps the exchange correct when dest is
    // source.
    for (; x + 4 <= width; x += 4, source += 16, dest += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_shuffle_epi8(pixels, order));
    }
    // Both pointers have moved along with x, so the plain form continues at the first unconverted
    // pixel, with 0 to 3 left.
    SwapRedBlueRowPlain(dest, source, width - x);
}

__attribute__((target("avx2"))) void SwapRedBlueRowAvx2(uint8_t* dest, const uint8_t* source,
                                                        int32_t width) {
    // The 256-bit shuffle works within each 16-byte half, so the same order is repeated in both;
    // four whole pixels fill a half and none straddles the middle.
    const __m256i order = _mm256_broadcastsi128_si256(SwapRedBlueOrder());
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, source += 64, dest += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest), _mm256_shuffle_epi8(a, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 32), _mm256_shuffle_epi8(b, order));
    }
    // The remainder goes down in steps: of 23 pixels, 16 are done here, 4 in the SSSE3 form and 3
    // in the plain one.
    SwapRedBlueRowSsse3(dest, source, width - x);
}

__attribute__((target("ssse3"))) void ShiftRedBlueBackSsse3(uint8_t* destEnd,
                                                            const uint8_t* sourceEnd,
                                                            std::size_t pixels) {
    const __m128i order = SwapRedBlueOrder();
    for (; pixels >= 4; pixels -= 4) {
        // The pointers move down before the load because they mark ends; after the loop they are
        // the ends of the pixels still to move, which lie at the front of the run.
        sourceEnd -= 16;
        destEnd -= 16;
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sourceEnd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destEnd), _mm_shuffle_epi8(chunk, order));
    }
    ShiftRedBlueBackPlain(destEnd, sourceEnd, pixels);
}

// Both halves of a 64-byte chunk are read before either is written.
__attribute__((target("avx2"))) void ShiftRedBlueBackAvx2(uint8_t* destEnd,
                                                          const uint8_t* sourceEnd,
                                                          std::size_t pixels) {
    const __m256i order = _mm256_broadcastsi128_si256(SwapRedBlueOrder());
    for (; pixels >= 16; pixels -= 16) {
        sourceEnd -= 64;
        destEnd -= 64;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sourceEnd));
        // This load must come before the first store. With dest 32 bytes above source, the store
        // to destEnd lands exactly on sourceEnd + 32, the bytes read here.
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sourceEnd + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destEnd), _mm256_shuffle_epi8(a, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destEnd + 32),
                            _mm256_shuffle_epi8(b, order));
    }
    ShiftRedBlueBackSsse3(destEnd, sourceEnd, pixels);
}

// Four pixels give twelve bytes, stored as 8 + 4 so that nothing past the row's
// width × 3 bytes is written.
template <bool swap>
__attribute__((target("ssse3"))) void ThreeBytesRowSsse3(uint8_t* dest, const uint8_t* source,
                                                         int32_t width) {
    const __m128i order = ThreeBytesOrder<swap>();
    int32_t x = 0;
    // Four source pixels fill the 16-byte load exactly, so nothing beyond the row is read either.
    for (; x + 4 <= width; x += 4, source += 16, dest += 12) {
        const __m128i bytes =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)), order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), bytes);
        // Shifting right by 8 bytes brings result bytes 8 to 11 to the bottom, where they can be
        // taken out as one 32-bit value.
        const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
        std::memcpy(dest + 8, &last, 4);
    }
    ThreeBytesRowPlain<swap>(dest, source, width - x);
}

// 5-6-5 from each 32-bit B, G, R, A pixel: red's top 5 bits to 11..15, green's
// top 6 to 5..10, blue's top 5 to 0..4. Eight pixels give eight words (SSE2).
__attribute__((target("sse2"))) __m128i PackRGB565Four(__m128i pixels) {
    // Read as a little-endian word, a pixel has blue in bits 0 to 7, green in 8 to 15 and red in
    // 16 to 23. For blue 0x10, green 0x80 and red 0xFF the three masked parts are 0x0002, 0x0400
    // and 0xF800, together 0xFC02.
    const __m128i red = _mm_and_si128(_mm_srli_epi32(pixels, 8), _mm_set1_epi32(0xF800));
    const __m128i green = _mm_and_si128(_mm_srli_epi32(pixels, 5), _mm_set1_epi32(0x07E0));
    const __m128i blue = _mm_and_si128(_mm_srli_epi32(pixels, 3), _mm_set1_epi32(0x001F));
    // Biased by -0x8000 so that the signed 32-to-16 pack keeps every word.
    return _mm_sub_epi32(_mm_or_si128(red, _mm_or_si128(green, blue)), _mm_set1_epi32(0x8000));
}

__attribute__((target("sse2"))) void PackRGB565RowSse2(uint8_t* dest, const uint8_t* source,
                                                       int32_t width) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8, source += 32, dest += 16) {
        const __m128i low =
            PackRGB565Four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)));
        const __m128i high =
            PackRGB565Four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16)));
        // Takes the bias off again. 0xFC02 enters the pack as 0x7C02, which fits a signed 16-bit
        // value, and the wrapping addition restores 0xFC02; without the bias the pack would have
        // clamped it to 0x7FFF.
        const __m128i words = _mm_add_epi16(_mm_packs_epi32(low, high), _mm_set1_epi16(-0x8000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), words);
    }
    PackRGB565RowPlain(dest, source, width - x);
}

#endif

#if defined(__aarch64__)
// The NEON forms, finishing each row with the plain form.
void SwapRedBlueRowNeon(uint8_t* dest, const uint8_t* source, int32_t width) {
    neon::SwapRedBlueRow(dest, source, width, SwapRedBlueRowPlain);
}
void ShiftRedBlueBackNeon(uint8_t* destEnd, const uint8_t* sourceEnd, std::size_t pixels) {
    neon::ShiftRedBlueBack(destEnd, sourceEnd, pixels, ShiftRedBlueBackPlain);
}
template <bool swap>
void ThreeBytesRowNeon(uint8_t* dest, const uint8_t* source, int32_t width) {
    // The flag and the plain form must carry the same `swap`, or the pixels finished by the plain
    // form would have another byte order than the rest of the row.
    neon::ThreeBytesRow(swap, dest, source, width, ThreeBytesRowPlain<swap>);
}
void PackRGB565RowNeon(uint8_t* dest, const uint8_t* source, int32_t width) {
    neon::PackRGB565Row(dest, source, width, PackRGB565RowPlain);
}
#endif

// The plain forms are the defaults, so an entry for which no faster form is chosen can still be
// called.
struct RowFunctions {
    RowFunction swapRedBlue = SwapRedBlueRowPlain;
    RowFunction toRGB = ThreeBytesRowPlain<true>;
    RowFunction dropAlpha = ThreeBytesRowPlain<false>;
    RowFunction packRGB565 = PackRGB565RowPlain;
    ShiftFunction shiftRedBlueBack = ShiftRedBlueBackPlain;
};

// The best forms this processor runs, chosen once.
RowFunctions ChooseRowFunctions() {
    RowFunctions f;
#if IMAGELIB_X86
    // Fills in the processor data that __builtin_cpu_supports reads; a conversion called from a
    // static initialiser may come here before the runtime has done so.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) f.packRGB565 = PackRGB565RowSse2;
    if (__builtin_cpu_supports("ssse3")) {
        f.swapRedBlue = SwapRedBlueRowSsse3;
        f.toRGB = ThreeBytesRowSsse3<true>;
        f.dropAlpha = ThreeBytesRowSsse3<false>;
        f.shiftRedBlueBack = ShiftRedBlueBackSsse3;
    }
    // Tested after SSSE3 so that its two forms replace the ones just set. The other entries have
    // no AVX2 form and keep theirs. The AVX2 forms call the SSSE3 ones for their remainders, which
    // is sound because AVX2 processors also have SSSE3.
    if (__builtin_cpu_supports("avx2")) {
        f.swapRedBlue = SwapRedBlueRowAvx2;
        f.shiftRedBlueBack = ShiftRedBlueBackAvx2;
    }
#elif defined(__aarch64__)
    f.swapRedBlue = SwapRedBlueRowNeon;
    f.toRGB = ThreeBytesRowNeon<true>;
    f.dropAlpha = ThreeBytesRowNeon<false>;
    f.packRGB565 = PackRGB565RowNeon;
    f.shiftRedBlueBack = ShiftRedBlueBackNeon;
#endif
    return f;
}

const RowFunctions& Rows() {
    // A function-local static is initialised once even when several threads make the first call
    // together, so later calls need no lock.
    static const RowFunctions functions = ChooseRowFunctions();
    return functions;
}

// Pitches count bytes and are signed, so a negative one walks a buffer upward. Bytes between the
// end of a row and the next pitch step are not converted. A height below 1 does nothing.
void ForEachRow(RowFunction row, uint8_t* dest, const uint8_t* source, int32_t destPitch,
                int32_t sourcePitch, int32_t width, int32_t height) {
    if (width < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        row(dest, source, width);
        source += sourcePitch;
        dest += destPitch;
    }
}

}  // namespace

void CopyRGBAToBGRA(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                    int32_t width, int32_t height) {
    ForEachRow(Rows().swapRedBlue, dest, source, destPitch, sourcePitch, width, height);
}

void SwapRedBlueInPlace(uint8_t* rows, int32_t pitch, int32_t width, int32_t height) {
    // The same pointer and pitch serve as dest and source, which relies on the row form reading
    // pixels before it writes over them.
    ForEachRow(Rows().swapRedBlue, rows, rows, pitch, pitch, width, height);
}

// The parameters match PixelMove, so this can be the `move` given to AdoptPixelsAsImageBlock.
// There is no pitch: the pixels must be packed, with no padding between rows.
void ShiftRGBAToBGRAUp(uint8_t* dest, const uint8_t* source, std::size_t pixels) {
    // The backward forms take ends, so both starts are moved on by 4 bytes a pixel: 400 bytes for
    // 100 pixels.
    Rows().shiftRedBlueBack(dest + 4 * pixels, source + 4 * pixels, pixels);
}

void CopyBGRAToRGB(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                   int32_t width, int32_t height) {
    ForEachRow(Rows().toRGB, dest, source, destPitch, sourcePitch, width, height);
}

void CopyDroppingAlpha(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                       int32_t width, int32_t height) {
    ForEachRow(Rows().dropAlpha, dest, source, destPitch, sourcePitch, width, height);
}

// The width here is in bytes, not pixels, so any pixel format can be copied. Rows go through
// memcpy, so a dest row must not overlap its source row.
void CopyRows(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
              int32_t rowBytes, int32_t height) {
    // Without this check a negative count would turn into a huge size in the cast below.
    if (rowBytes < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(dest, source, std::size_t(rowBytes));
        source += sourcePitch;
        dest += destPitch;
    }
}

void PackBGRAToRGB565(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                      int32_t width, int32_t height) {
    ForEachRow(Rows().packRGB565, dest, source, destPitch, sourcePitch, width, height);
}

namespace {
// Gives ink × black / 255 rounded to the nearest integer, without a division. For 200 and 100: t =
// 20128, t >> 8 = 78, and 20206 >> 8 = 78, where the exact quotient is 78.43. Two values of 255
// give 255.
uint8_t InkTimesBlack(uint8_t ink, uint8_t black) {
    const unsigned t = unsigned{ink} * black + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}
}  // namespace

namespace {
// The pixels from `x` on of one row, one at a time.
void InterleaveRowPlain(uint8_t* dest, const uint8_t* red, const uint8_t* green,
                        const uint8_t* blue, const uint8_t* alpha, int32_t x, int32_t width) {
    // The pointers stay at the row's start and x indexes them, so the loop can begin wherever
    // InterleaveRowVector stopped.
    for (; x < width; ++x) {
        dest[4 * x] = blue[x];
        dest[4 * x + 1] = green[x];
        dest[4 * x + 2] = red[x];
        dest[4 * x + 3] = alpha != nullptr ? alpha[x] : 255;
    }
}

// Sixteen pixels at a time (SSE2 is every x86-64 processor's); returns where the
// plain form takes over.
int32_t InterleaveRowVector(uint8_t* dest, const uint8_t* red, const uint8_t* green,
                            const uint8_t* blue, const uint8_t* alpha, int32_t width) {
    // Returned as 0 when the build has no SSE2, which leaves the whole row to the plain form. This
    // choice is made at compile time, not through the table of row functions.
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    for (; x + 16 <= width; x += 16) {
        const auto load = [x](const uint8_t* plane) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + x));
        };
        const __m128i b = load(blue), g = load(green), r = load(red);
        const __m128i a = alpha != nullptr ? load(alpha) : opaque;
        // Two rounds of interleaving build the pixels: bytes first, giving b0 g0 b1 g1 and r0 a0
        // r1 a1, then 16-bit pairs, giving b0 g0 r0 a0. The low halves hold pixels 0 to 7 and the
        // high halves 8 to 15, so the four stores below are in pixel order.
        const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
        const __m128i raLow = _mm_unpacklo_epi8(r, a), raHigh = _mm_unpackhi_epi8(r, a);
        auto* out = reinterpret_cast<__m128i*>(dest + 4 * std::size_t(x));
        _mm_storeu_si128(out, _mm_unpacklo_epi16(bgLow, raLow));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bgLow, raLow));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
    }
#else
    (void)dest, (void)red, (void)green, (void)blue, (void)alpha, (void)width;
#endif
    return x;
}
}  // namespace

void InterleavePlanesToBGRA(uint8_t* dest, int32_t destPitch, ColourPlanes planes, int32_t width,
                            int32_t height) {
    // A plane without samples gives a null row. Only alpha may be such a plane, as the row forms
    // read the other three unconditionally; a missing alpha becomes 255.
    const auto row = [](const ColourPlane& plane, int32_t y) {
        return plane.samples == nullptr ? nullptr : plane.samples + std::ptrdiff_t{y} * plane.pitch;
    };
    for (int32_t y = 0; y < height; ++y, dest += destPitch) {
        const uint8_t *red = row(planes.red, y), *green = row(planes.green, y),
                      *blue = row(planes.blue, y), *alpha = row(planes.alpha, y);
        const int32_t x = InterleaveRowVector(dest, red, green, blue, alpha, width);
        InterleaveRowPlain(dest, red, green, blue, alpha, x, width);
    }
}

// The multiplication treats the stored values as inverted inks, 255 meaning none: four bytes of
// 255 come out white, and a k of 0 gives black whatever the others hold.
void CmykToBGRAInPlace(uint8_t* rows, int32_t pitch, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y, rows += pitch)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = rows + std::size_t(x) * 4;
            // All four are read first because the results go into the same bytes: p[0] receives
            // blue before the cyan value that was there is used for red.
            const uint8_t c = p[0], m = p[1], yellow = p[2], k = p[3];
            p[0] = InkTimesBlack(yellow, k);
            p[1] = InkTimesBlack(m, k);
            p[2] = InkTimesBlack(c, k);
            p[3] = 255;
        }
}

// Keeps the high byte and cuts off the low one without rounding: 0x80FF becomes 0x80.
void ReduceSamplesTo8Bits(uint8_t* dest, const uint16_t* source, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) dest[i] = static_cast<uint8_t>(source[i] >> 8);
}

void CopyRGB565ToRGB(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                     int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y, dest += destPitch, source += sourcePitch) {
        for (int32_t x = 0; x < width; ++x) {
            uint16_t word;  // a native word
            std::memcpy(&word, source + 2 * x, 2);
            const Rgb8 rgb = WidenRGB565(word);
            // The output order is red, green, blue, the same as CopyBGRAToRGB gives.
            dest[3 * x] = rgb.red;
            dest[3 * x + 1] = rgb.green;
            dest[3 * x + 2] = rgb.blue;
        }
    }
}

// One source byte makes three equal dest bytes, so a row of 5 samples fills 15 bytes. The rows
// must not overlap: writing the first pixel would already cover the next two samples.
void CopyGreyToRGB(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                   int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y, dest += destPitch, source += sourcePitch)
        for (int32_t x = 0; x < width; ++x)
            dest[3 * x] = dest[3 * x + 1] = dest[3 * x + 2] = source[x];
}

}  // namespace imagelib
