#include "imagelib/decode/colour_transform.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "imagelib/core/run_on_threads.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define IMAGELIB_X86 1
#else
#define IMAGELIB_X86 0
#endif

namespace imagelib::decode {
namespace {

using Kind = ColourSource::Kind;

// B, G, R with the fourth byte skipped (kept); grey taken from the first byte of
// four (a grey picture's rows hold B = G = R); C, M, Y, K inverted.
constexpr cmsUInt32Number kBgraFormat = TYPE_BGRA_8;
constexpr cmsUInt32Number kGreyFormat =
    COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(1);
constexpr cmsUInt32Number kCmykFormat = TYPE_CMYK_8_REV;

struct Profile {
    cmsHPROFILE handle = nullptr;
    explicit Profile(cmsHPROFILE h) : handle(h) {}
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    ~Profile() {
        if (handle != nullptr) cmsCloseProfile(handle);
    }
};

// The sRGB curve.
double SrgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// An RGB matrix-shaper profile whose colorants and curves are sRGB's within what
// 8 bits can tell: converting through it would change nothing.
bool IsSrgbProfile(cmsHPROFILE profile) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile)) return false;
    const Profile srgb(cmsCreate_sRGBProfile());
    if (srgb.handle == nullptr) return false;
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                         cmsSigBlueColorantTag};
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* ours = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[c]));
        const auto* theirs = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.handle, colorants[c]));
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
        if (ours == nullptr || theirs == nullptr || curve == nullptr) return false;
        if (std::fabs(ours->X - theirs->X) > 0.002 || std::fabs(ours->Y - theirs->Y) > 0.002 ||
            std::fabs(ours->Z - theirs->Z) > 0.002)
            return false;
        for (int i = 1; i < 16; ++i) {
            const double v = i / 16.0;
            if (std::fabs(cmsEvalToneCurveFloat(curve, cmsFloat32Number(v)) - SrgbToLinear(v)) >
                0.001)
                return false;
        }
    }
    return true;
}

// PNG's gAMA and cHRM as a profile: the file gamma is the encoding exponent.
cmsHPROFILE ChromaticitiesProfile(const ColourSource& source) {
    const cmsCIExyY white{source.xy[0], source.xy[1], 1.0};
    const cmsCIExyYTRIPLE primaries{{source.xy[2], source.xy[3], 1.0},
                                    {source.xy[4], source.xy[5], 1.0},
                                    {source.xy[6], source.xy[7], 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0 / source.gamma);
    if (curve == nullptr) return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

// nclx code points: BT.709 (1), BT.2020 (9) and Display P3 (12) primaries, all
// with a D65 white; the sRGB (13), BT.709 (1, 6, 14, 15) and linear (8) transfers.
// PQ (16), HLG (18) and the rest stay as stored: their pictures need tone mapping,
// not a conversion.
cmsHPROFILE NclxProfile(const ColourSource& source) {
    static const cmsCIExyY kD65{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries;
    switch (source.primaries) {
        case 1: primaries = {{0.640, 0.330, 1}, {0.300, 0.600, 1}, {0.150, 0.060, 1}}; break;
        case 9: primaries = {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}; break;
        case 12: primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}; break;
        default: return nullptr;
    }
    cmsToneCurve* curve = nullptr;
    switch (source.transfer) {
        case 13: {
            const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
            curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
            break;
        }
        case 1:
        case 6:
        case 14:
        case 15: {
            const cmsFloat64Number bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
            curve = cmsBuildParametricToneCurve(nullptr, 4, bt709);
            break;
        }
        case 8: curve = cmsBuildGamma(nullptr, 1.0); break;
        default: return nullptr;
    }
    if (curve == nullptr) return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&kD65, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

cmsHPROFILE OpenSource(const ColourSource& source) {
    switch (source.kind) {
        case Kind::Icc:
            return cmsOpenProfileFromMem(source.icc.data(), cmsUInt32Number(source.icc.size()));
        case Kind::Chromaticities: return ChromaticitiesProfile(source);
        case Kind::Nclx: return NclxProfile(source);
        case Kind::None:
        case Kind::Srgb: break;
    }
    return nullptr;
}

// The cache's key: the profile's bytes, or the code points' (with the kind first).
struct Key {
    uint8_t* bytes = nullptr;
    std::size_t size = 0;
    uint64_t hash = 0;
};

uint64_t Hash(const uint8_t* bytes, std::size_t size) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// What identifies a source's colours, in a block of its own (null: none). The
// cache keeps its keys for the process, outside the library's heap accounting.
Key KeyOf(const ColourSource& source, cmsUInt32Number format) {
    uint8_t head[sizeof(int) + sizeof(format) + sizeof(source.xy) + sizeof(double) + 4];
    std::size_t size = 0;
    auto put = [&](const void* data, std::size_t count) {
        std::memcpy(head + size, data, count);
        size += count;
    };
    const int kind = int(source.kind);
    put(&kind, sizeof kind);
    put(&format, sizeof format);
    if (source.kind == Kind::Chromaticities) {
        put(source.xy, sizeof source.xy);
        put(&source.gamma, sizeof source.gamma);
    }
    if (source.kind == Kind::Nclx) {
        put(&source.primaries, 2);
        put(&source.transfer, 2);
    }
    const std::size_t extra = source.kind == Kind::Icc ? source.icc.size() : 0;
    Key key;
    key.bytes = static_cast<uint8_t*>(std::malloc(size + extra));
    if (key.bytes == nullptr) return key;
    std::memcpy(key.bytes, head, size);
    if (extra != 0) std::memcpy(key.bytes + size, source.icc.data(), extra);
    key.size = size + extra;
    key.hash = Hash(key.bytes, key.size);
    return key;
}

// An RGB matrix-shaper profile into sRGB, the path lcms2 takes for such profiles
// at its relative colorimetric intent, in tables: each channel's curve to 16-bit
// linear light, one 3 × 3 matrix (the profile's colorants, then sRGB's inverse, both
// in the profile connection space), and sRGB's curve from 16-bit linear light.
struct MatrixShaper {
    uint16_t linear[3][256];
    int32_t matrix[9];           // in units of 1 / 4096
    uint8_t encoded[65536 + 3];  // 3 more: a gather reads 4 bytes from the last one
};

constexpr int kMatrixShift = 12;

bool Invert(const double m[9], double inverse[9]) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (std::fabs(det) < 1e-12) return false;
    inverse[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    inverse[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    inverse[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    inverse[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    inverse[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    inverse[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    inverse[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    inverse[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    inverse[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return true;
}

// The colorants as the columns of a matrix from linear RGB to XYZ; false without them.
bool Colorants(cmsHPROFILE profile, double m[9]) {
    const cmsTagSignature tags[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                    cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
        if (xyz == nullptr) return false;
        m[c] = xyz->X, m[3 + c] = xyz->Y, m[6 + c] = xyz->Z;
    }
    return true;
}

std::unique_ptr<MatrixShaper> BuildMatrixShaper(cmsHPROFILE from) {
    if (cmsGetColorSpace(from) != cmsSigRgbData || !cmsIsMatrixShaper(from)) return nullptr;
    const Profile srgb(cmsCreate_sRGBProfile());
    double source[9], target[9], inverse[9];
    if (srgb.handle == nullptr || !Colorants(from, source) || !Colorants(srgb.handle, target) ||
        !Invert(target, inverse))
        return nullptr;
    auto shaper = std::unique_ptr<MatrixShaper>(new (std::nothrow) MatrixShaper);
    if (!shaper) return nullptr;
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(from, curves[c]));
        if (curve == nullptr) return nullptr;
        for (int v = 0; v < 256; ++v) {
            const double linear = cmsEvalToneCurveFloat(curve, cmsFloat32Number(v / 255.0));
            shaper->linear[c][v] = uint16_t(std::lround(std::clamp(linear, 0.0, 1.0) * 65535));
        }
    }
    for (int row = 0; row < 3; ++row) {
        double magnitude = 0;  // of the row: its three products with 16-bit values add up
        for (int col = 0; col < 3; ++col) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += inverse[3 * row + k] * source[3 * k + col];
            magnitude += std::fabs(sum);
            shaper->matrix[3 * row + col] = int32_t(std::lround(sum * (1 << kMatrixShift)));
        }
        if (magnitude > 7) return nullptr;  // beyond the int32_t range of ShapeRowPlain's sums
    }
    for (int i = 0; i < 65536; ++i) {
        const double v = i / 65535.0;
        const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        shaper->encoded[i] = uint8_t(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
    }
    std::fill(std::end(shaper->encoded) - 3, std::end(shaper->encoded), uint8_t{0});
    return shaper;
}

// One row of B, G, R, A through the tables; alpha untouched.
void ShapeRowPlain(const MatrixShaper& t, uint8_t* row, int32_t width) {
    for (int32_t x = 0; x < width; ++x, row += 4) {
        const int32_t r = t.linear[0][row[2]], g = t.linear[1][row[1]], b = t.linear[2][row[0]];
        const auto out = [&](int i) {
            const int32_t v =
                (t.matrix[i] * r + t.matrix[i + 1] * g + t.matrix[i + 2] * b) >> kMatrixShift;
            return t.encoded[std::clamp(v, 0, 65535)];
        };
        const uint8_t red = out(0), green = out(3), blue = out(6);
        row[0] = blue, row[1] = green, row[2] = red;
    }
}

#if IMAGELIB_X86
#define IMAGELIB_AVX2 __attribute__((target("avx2")))

// A channel's curve for eight pixels: 16-bit entries, gathered as 32-bit words at
// half-word steps and cut to their low half.
IMAGELIB_AVX2 __m256i Curve(const MatrixShaper& t, __m256i pixels, int channel, int shift) {
    const __m256i index = _mm256_add_epi32(
        _mm256_and_si256(_mm256_srli_epi32(pixels, shift), _mm256_set1_epi32(0xFF)),
        _mm256_set1_epi32(channel * 256));
    return _mm256_and_si256(
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.linear), index, 2),
        _mm256_set1_epi32(0xFFFF));
}

// One row of the matrix for eight pixels, then sRGB's encoding of it.
IMAGELIB_AVX2 __m256i Encoded(const MatrixShaper& t, const int32_t* m, __m256i r, __m256i g,
                              __m256i b) {
    __m256i v = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(m[0]), r),
                                                  _mm256_mullo_epi32(_mm256_set1_epi32(m[1]), g)),
                                 _mm256_mullo_epi32(_mm256_set1_epi32(m[2]), b));
    v = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_srai_epi32(v, kMatrixShift), _mm256_setzero_si256()),
        _mm256_set1_epi32(65535));
    return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(t.encoded), v, 1),
                            _mm256_set1_epi32(0xFF));
}

// Eight pixels at a time, as the plain form computes them.
IMAGELIB_AVX2 void ShapeRowAvx2(const MatrixShaper& t, uint8_t* row, int32_t width) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8, row += 32) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        const __m256i r = Curve(t, pixels, 0, 16), g = Curve(t, pixels, 1, 8),
                      b = Curve(t, pixels, 2, 0);
        const __m256i alpha = _mm256_andnot_si256(_mm256_set1_epi32(0xFFFFFF), pixels);
        const __m256i result = _mm256_or_si256(
            _mm256_or_si256(alpha, _mm256_slli_epi32(Encoded(t, t.matrix, r, g, b), 16)),
            _mm256_or_si256(_mm256_slli_epi32(Encoded(t, t.matrix + 3, r, g, b), 8),
                            Encoded(t, t.matrix + 6, r, g, b)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), result);
    }
    ShapeRowPlain(t, row, width - x);
}
#undef IMAGELIB_AVX2

bool HasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}
#endif

void ShapeRow(const MatrixShaper& t, uint8_t* row, int32_t width) {
#if IMAGELIB_X86
    if (HasAvx2()) return ShapeRowAvx2(t, row, width);
#endif
    ShapeRowPlain(t, row, width);
}

// What the cache holds for a source: nothing to do (identity), the tables of a
// matrix-shaper profile, or an lcms2 transform (made with cmsFLAGS_NOCACHE, so that
// it keeps no state between calls and threads may share it).
struct Conversion {
    bool identity = false;
    std::unique_ptr<MatrixShaper> shaper;
    cmsHTRANSFORM transform = nullptr;
    Conversion() = default;
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    ~Conversion() {
        if (transform != nullptr) cmsDeleteTransform(transform);
    }
    bool Usable() const { return identity || shaper || transform != nullptr; }
};
using ConversionPtr = std::shared_ptr<const Conversion>;

// A few conversions, the least recently built one replaced first; a caller keeps
// the one it got alive while it uses it.
class TransformCache {
public:
    // The conversion of the source into sRGB from `format`; null when there is no
    // memory for it.
    ConversionPtr Find(const ColourSource& source, cmsUInt32Number format) {
        Key key = KeyOf(source, format);
        if (key.bytes == nullptr) return nullptr;
        const std::lock_guard<std::mutex> lock(mutex_);
        for (Entry& entry : entries_)
            if (entry.key.bytes != nullptr && entry.key.hash == key.hash &&
                entry.key.size == key.size &&
                std::memcmp(entry.key.bytes, key.bytes, key.size) == 0) {
                std::free(key.bytes);
                return entry.conversion;
            }
        Entry& entry = entries_[next_];
        next_ = (next_ + 1) % kEntries;
        entry.Clear();
        entry.key = key;
        entry.conversion = Build(source, format);
        return entry.conversion;
    }

private:
    static constexpr int kEntries = 8;
    struct Entry {
        Key key;
        ConversionPtr conversion;
        void Clear() {
            std::free(key.bytes);
            *this = Entry{};
        }
    };

    static ConversionPtr Build(const ColourSource& source, cmsUInt32Number format) {
        auto conversion = std::make_shared<Conversion>();
        const Profile from(OpenSource(source));
        if (from.handle == nullptr) return conversion;
        if (format == kBgraFormat && IsSrgbProfile(from.handle)) {
            conversion->identity = true;
            return conversion;
        }
        if (format == kBgraFormat && (conversion->shaper = BuildMatrixShaper(from.handle)))
            return conversion;
        const Profile srgb(cmsCreate_sRGBProfile());
        if (srgb.handle == nullptr) return conversion;
        const cmsUInt32Number input =
            format == kBgraFormat && cmsGetColorSpace(from.handle) == cmsSigGrayData ? kGreyFormat
                                                                                     : format;
        conversion->transform = cmsCreateTransform(from.handle, input, srgb.handle, kBgraFormat,
                                                   INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        return conversion;
    }

    std::mutex mutex_;
    Entry entries_[kEntries];
    int next_ = 0;
};

TransformCache& Cache() {
    // lcms2's complaints about a profile go nowhere: a refused one is left as stored.
    static const bool quiet = (cmsSetLogErrorHandler(nullptr), true);
    (void)quiet;
    static TransformCache cache;  // left for the process: no transform is built twice
    return cache;
}

// The rows in bands, on several threads for a large picture.
void Transform(const Conversion& conversion, uint8_t* rows, int32_t pitch, int32_t width,
               int32_t height) {
    const std::size_t bytes = std::size_t(height) * std::size_t(pitch);
    const std::size_t threads = ThreadsFor(bytes, std::size_t{1} << 20, 16);
    RunOnThreads(threads, [&](std::size_t task) {
        const int32_t first = int32_t(std::size_t(height) * task / threads);
        const int32_t end = int32_t(std::size_t(height) * (task + 1) / threads);
        for (int32_t y = first; y < end; ++y) {
            uint8_t* row = rows + std::ptrdiff_t(y) * pitch;
            if (conversion.shaper)
                ShapeRow(*conversion.shaper, row, width);
            else
                cmsDoTransform(conversion.transform, row, row, cmsUInt32Number(width));
        }
    });
}

}  // namespace

bool ConvertRowsToSrgb(const ColourSource& source, uint8_t* rows, int32_t pitch, int32_t width,
                       int32_t height) {
    if (source.kind == Kind::None || source.kind == Kind::Srgb) return true;
    const ConversionPtr conversion = Cache().Find(source, kBgraFormat);
    if (!conversion || !conversion->Usable()) return false;
    if (!conversion->identity) Transform(*conversion, rows, pitch, width, height);
    return true;
}

bool IsCmykSource(const ColourSource& source) {
    if (source.kind != Kind::Icc || source.icc.size() < 20) return false;
    return std::memcmp(source.icc.data() + 16, "CMYK", 4) == 0;  // the header's colour space
}

bool ConvertCmykRowsToSrgb(const ColourSource& source, uint8_t* rows, int32_t pitch, int32_t width,
                           int32_t height) {
    const ConversionPtr conversion = Cache().Find(source, kCmykFormat);
    if (!conversion || conversion->transform == nullptr) return false;
    Transform(*conversion, rows, pitch, width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows + std::ptrdiff_t(y) * pitch;
        for (int32_t x = 0; x < width; ++x) row[4 * x + 3] = 255;
    }
    return true;
}

}  // namespace imagelib::decode
