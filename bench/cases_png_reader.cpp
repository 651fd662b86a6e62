// The PNG reader against stock stb_image and against the floor of the work:
// libdeflate inflating the file's IDAT data into memory already touched. Only
// non-interlaced 8-bit pictures count towards the goals.
#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cases.h"
#include "harness.h"
#include "heap_counter.h"
#include "imagelib/core/allocator.h"
#include "imagelib/decode/reader.h"
#include "peers.h"

namespace imagelib::decode {
// A const object at namespace scope has internal linkage by default; `extern` makes this name
// refer to the reader defined in the library.
extern const Reader kPngReader;
}

namespace bench {
namespace {

// The cast comes before the shift so that a top byte of 128 or more does not shift into the sign
// bit of an int. Bytes 0, 0, 1, 0 give 256.
uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A PNG's IDAT data joined, and what its header says.
struct PngData {
    // PNG may split one zlib stream over several IDAT chunks at arbitrary points, so the bodies
    // have to be joined before libdeflate can inflate them in one call.
    std::vector<uint8_t> idat;
    int depth = 0;
    bool interlaced = false;
    std::size_t filteredBytes = 0;  // what the data inflates to
};

// Walks the chunks without checking CRCs and collects only what IHDR and IDAT hold.
PngData Gather(const std::vector<uint8_t>& file) {
    PngData d;
    int channels = 0;
    uint32_t width = 0, height = 0;
    // Starts after the 8-byte signature. The 12 is what a chunk takes besides its body: 4 bytes of
    // length, 4 of type and 4 of CRC.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = BigEndian32(&file[at]);
        // A chunk that claims more than the file has ends the walk; what was gathered up to there
        // is kept.
        if (at + 12 + length > file.size()) break;
        const uint8_t* type = &file[at + 4];
        const uint8_t* body = &file[at + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            width = BigEndian32(body), height = BigEndian32(body + 4);
            // In the IHDR body the width is at 0, the height at 4, the depth at 8, the colour type
            // at 9 and the interlace method at 12.
            d.depth = body[8], d.interlaced = body[12] != 0;
            const int colour = body[9];
            // Type 3 stores one palette index per pixel. In the others bit 2 means three colour
            // samples and bit 4 adds alpha: type 0 gives 1, type 2 gives 3, type 4 gives 2 and
            // type 6 gives 4.
            channels = colour == 3 ? 1 : (colour & 2 ? 3 : 1) + (colour & 4 ? 1 : 0);
        }
        if (std::memcmp(type, "IDAT", 4) == 0) d.idat.insert(d.idat.end(), body, body + length);
        at += std::size_t(length) + 12;
    }
    // Each row is rounded up to whole bytes and preceded by one filter byte. For one pass of 100 ×
    // 50 RGB at 8 bits that is 300 × 50 + 50 = 15050; a row of 10 one-bit pixels takes 2 bytes
    // plus its filter byte.
    d.filteredBytes = (std::size_t(width) * channels * d.depth + 7) / 8 * height + height;
    return d;
}

// Fresh rows for every decode from the library's allocator, as an image buffer's
// are, with the room asked for.
class FreshRows final : public imagelib::decode::ImageTarget {
public:
    // The block came from the library's allocator, so it goes back through `Release`, not `free`
    // or `delete`.
    ~FreshRows() { imagelib::Release(block_); }
    // Four bytes per pixel, with the pitch rounded up to a multiple of 16: a width of 5 needs 20
    // bytes and gets 32. One object serves one call, since the destructor frees only the block
    // held last.
    uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t room,
                          std::size_t* roomGiven) override {
        *pitch = (width * 4 + 15) / 16 * 16;
        // Reports exactly the room asked for; the pointer may be null when the caller does not
        // want to know.
        if (roomGiven != nullptr) *roomGiven = room;
        bytes_ = std::size_t(height) * *pitch + 50 + room;
        block_ = static_cast<uint8_t*>(imagelib::Allocate(bytes_));
        return block_;
    }
    // Stays 0 until the reader has asked for rows.
    std::size_t Bytes() const { return bytes_; }

private:
    uint8_t* block_ = nullptr;
    std::size_t bytes_ = 0;
};

bool ReadWithReader(const Picture& p, std::size_t* blockBytes = nullptr) {
    // Local to the call, so every timed read pays for getting and releasing its rows block, and no
    // read gets memory from an earlier object.
    FreshRows rows;
    const imagelib::decode::Bytes bytes(p.bytes.data(), p.bytes.size());
    imagelib::decode::PictureInfo info;
    const auto& reader = imagelib::decode::kPngReader;
    // `info` has to succeed first, because it fills the `PictureInfo` that `decode` is then given.
    if (reader.info(bytes, info).status != imagelib::decode::ReadStatus::Decoded) return false;
    const auto outcome = reader.decode(bytes, info, rows);
    // Written once `decode` has run, whatever its outcome; a refusal by `info` leaves the caller's
    // value alone.
    if (blockBytes != nullptr) *blockBytes = rows.Bytes();
    return outcome.status == imagelib::decode::ReadStatus::Decoded;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

// Does the gathering and allocating up front and returns only the inflate, so that nothing else
// falls into the measured time.
std::function<void()> PngFloor(const Picture& p) {
    struct Floor {
        PngData data;
        std::vector<uint8_t> touched;
        std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater{
            libdeflate_alloc_decompressor()};
    };
    // Shared because `std::function` needs a copyable callable and `Floor` holds a unique_ptr.
    // Copies of the function therefore use the same buffer and decompressor.
    auto floor = std::make_shared<Floor>();
    floor->data = Gather(p.bytes);
    // `resize` writes zeros over the whole buffer, so its pages are already mapped when the timed
    // inflate writes to them.
    floor->touched.resize(floor->data.filteredBytes);
    return [floor] {
        std::size_t written = 0;
        libdeflate_zlib_decompress(floor->inflater.get(), floor->data.idat.data(),
                                   floor->data.idat.size(), floor->touched.data(),
                                   floor->touched.size(), &written);
    };
}

void BenchPngReader(const std::vector<Picture>& corpus, const Settings& s, Report& report) {
    auto& out = report.Details();
    out << "## PNG reader\n\nThe decode layer's PNG reader into fresh rows, over stock stb_image "
           "(`stbi_load_from_memory`, 4 channels) and over the floor: libdeflate inflating the "
           "file's joined IDAT data into memory already touched. *Peak* is the reader's heap at "
           "its peak over its rows block and the compressed data.\n\n"
        << TableHead({"Picture", "MP", "depth", "interlaced", "vs stb_image", "vs floor",
                      "peak / (rows + data)"});
    std::vector<double> versusStb, versusFloor, peaks;
    for (const Picture& p : corpus) {
        if (p.kind != Kind::Png) continue;
        // Needed here for the depth, the interlace flag and the size of the compressed data;
        // `PngFloor` gathers its own copy.
        const PngData data = Gather(p.bytes);
        // An untimed trial: a picture the reader refuses gets a message and no row.
        if (!ReadWithReader(p)) {
            std::fprintf(stderr, "%s: the PNG reader refuses it\n", p.name.c_str());
            continue;
        }
        std::fprintf(stderr, "PNG reader on %s\n", p.name.c_str());
        const std::function<void()> floor = PngFloor(p);
        const std::vector<double> t =
            MedianSeconds({{"reader", [&] { ReadWithReader(p); }},
                           {"stb_image", [&] { peers::StbLoad(p.bytes.data(), p.bytes.size()); }},
                           {"floor", floor}},
                          s.rounds);
        std::size_t block = 0;
        const std::size_t above = HeapPeakOnNewThread([&] { ReadWithReader(p, &block); });
        // The least a decode can hold is its rows and the compressed input. A peak of 70 MB over a
        // 48 MB block and 20 MB of data gives 1.03.
        const double peak = double(above) / double(block + data.idat.size());
        // Other depths and interlaced pictures still get a table row but stay out of the medians
        // and goals.
        const bool counts = data.depth == 8 && !data.interlaced;
        if (counts) {
            versusStb.push_back(t[0] / t[1]);
            versusFloor.push_back(t[0] / t[2]);
            peaks.push_back(peak);
        }
        out << "| " << p.name << " | " << Fixed(double(p.width) * p.height / 1e6, 1) << " | "
            << data.depth << " | " << (data.interlaced ? "yes" : "no") << " | "
            << Fixed(t[0] / t[1]) << " | " << Fixed(t[0] / t[2]) << " | " << Fixed(peak) << " |\n";
    }
    out << "\n";
    // Without a picture that counts there is nothing to judge, and `worst` would dereference the
    // end of an empty vector.
    if (versusStb.empty()) return;
    const auto worst = [](const std::vector<double>& v) {
        return Fixed(*std::max_element(v.begin(), v.end()));
    };
    // The two time goals are judged by these medians, with the worst picture shown beside them.
    const double stb = Median(versusStb), floor = Median(versusFloor), peak = Median(peaks);
    report.Goal({"PNG reader", "reader / stock stb_image, 8-bit non-interlaced", "≤ 0.30", stb,
                 worst(versusStb), stb <= 0.30});
    report.Goal({"PNG reader", "reader / floor (libdeflate inflate), 8-bit non-interlaced",
                 "≤ 1.50", floor, worst(versusFloor), floor <= 1.50});
    // Unlike the time goals this one passes only if the worst picture does, though the value
    // reported is the median.
    report.Goal({"PNG reader", "peak heap / (rows + compressed data)", "≤ 1.05", peak, worst(peaks),
                 *std::max_element(peaks.begin(), peaks.end()) <= 1.05});
}

}  // namespace bench
