// Base64 against a plain table-driven codec and libb64; LoadRGB565File against
// LoadRGBAFile.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cases.h"
#include "harness.h"
#include "imagelib/imagelib.h"
#include "peers.h"

namespace bench {

// Times two smaller parts of the library against simple yardsticks. BenchBase64 encodes and
// decodes the bytes of one file with three codecs and sets goals on the library's ratios; the
// corpus must not be empty, since it takes the largest file without a check. BenchRgb565 loads
// files as 16-bit and as RGBA images and compares the times. Both read MedianSeconds' results by
// position, in the order in which the contenders are listed.
void BenchBase64(const std::vector<Picture>& corpus, const Settings& s, Report& report) {
    // The largest file of the corpus: compressed bytes, as good as random.
    const Picture& largest = *std::max_element(corpus.begin(), corpus.end(), [](auto& a, auto& b) {
        return a.bytes.size() < b.bytes.size();
    });
    const std::vector<uint8_t>& data = largest.bytes;
    // Made once outside the timing, and used as the input of all three decoders so that they work
    // on the same text.
    const std::string text = Base64Encode(data.data(), int32_t(data.size()));
    const std::size_t n = data.size();
    std::fprintf(stderr, "Base64 on %zu bytes\n", n);

    const std::vector<double> encode =
        MedianSeconds({{"library", [&] { Base64Encode(data.data(), int32_t(n)); }},
                       {"reference", [&] { peers::ReferenceBase64Encode(data.data(), n); }},
                       {"libb64",
                        [&] {
                            // Base64 turns 3 bytes into 4 characters, so twice the input leaves
                            // ample room: 3,000,000 bytes need 4,000,000 characters and get
                            // 6,000,008. The buffer is made inside the timed call, so its cost
                            // counts.
                            std::string out(n * 2 + 8, '\0');
                            peers::B64Encode(data.data(), n, out.data());
                        }}},
                      s.rounds);
    const std::vector<double> decode =
        MedianSeconds({{"library",
                        [&] {
                            int32_t length = 0;
                            std::free(Base64Decode(text, length));
                        }},
                       {"reference",
                        [&] {
                            std::size_t count = 0;
                            std::free(peers::ReferenceBase64Decode(text, &count));
                        }},
                       {"libb64",
                        [&] {
                            // Decoded data takes about three quarters of the text's length, so a
                            // buffer as long as the text is enough.
                            auto* out = static_cast<uint8_t*>(std::malloc(text.size()));
                            peers::B64Decode(text.data(), text.size(), out);
                            std::free(out);
                        }}},
                      s.rounds);

    // Throughput in MB/s (10^6 bytes) of the binary side, for scale; on a shared
    // machine only the ratios of one run compare.
    const auto rate = [n](double seconds) { return Fixed(double(n) / seconds / 1e6, 0); };
    auto& out = report.Details();
    out << "## Base64\n\nThe library's time over the peer's, on the " << Fixed(n / 1048576.0, 1)
        << " MiB of " << largest.name << ", and each one's throughput in MB/s of binary data.\n\n"
        << TableHead({"Direction", "vs reference", "vs libb64", "library MB/s", "reference MB/s",
                      "libb64 MB/s"});
    for (const auto& [name, t] : {std::pair{"encode", encode}, std::pair{"decode", decode}})
        out << "| " << name << " | " << Fixed(t[0] / t[1]) << " | " << Fixed(t[0] / t[2]) << " | "
            << rate(t[0]) << " | " << rate(t[1]) << " | " << rate(t[2]) << " |\n";
    out << "\n";
    for (const auto& [name, t] : {std::pair{"encode", encode}, std::pair{"decode", decode}}) {
        const std::string direction = std::string("Base64 ") + name;
        report.Goal(
            {direction, "time / reference", "≤ 1.50", t[0] / t[1], "–", t[0] / t[1] <= 1.5});
        // Equal times fail here, while the reference goal accepts its limit of 1.50.
        report.Goal({direction, "time / libb64", "< 1.00", t[0] / t[2], "–", t[0] < t[2]});
    }
}

void BenchRgb565(const std::vector<Picture>& corpus, const Settings& s, Report& report) {
    auto& out = report.Details();
    out << "## 16-bit loading (`LoadRGB565File`)\n\nIts time over that of `LoadRGBAFile` on the "
           "same file, on all cores and on one (`SetImageThreads(1)`).\n\n"
        << TableHead({"Picture", "Kind", "vs LoadRGBAFile", "one core vs LoadRGBAFile"});
    std::vector<double> ratios, oneCore;
    for (const Picture& p : corpus) {
        // rfind with position 0 can match just at the start of the name, so this skips names that
        // begin with "photo_".
        if (p.name.rfind("photo_", 0) == 0) continue;  // the photographs
        std::fprintf(stderr, "16-bit loading %s\n", p.name.c_str());
        const std::vector<double> t = MedianSeconds(
            {{"LoadRGB565File", [&] { DestroyImage(LoadRGB565File(p.path.c_str())); }},
             {"LoadRGBAFile", [&] { DestroyImage(LoadRGBAFile(p.path.c_str())); }},
             {"LoadRGB565File, one core",
              [&] {
                  // The setting outlasts the call, so it is put back to 0 before the contender
                  // ends; otherwise later loads would run on one thread too.
                  SetImageThreads(1);
                  DestroyImage(LoadRGB565File(p.path.c_str()));
                  SetImageThreads(0);
              }}},
            s.rounds);
        ratios.push_back(t[0] / t[1]);
        // Divides by the same LoadRGBAFile time as the line above, which was taken without the
        // one-thread setting. With 25 ms on one core against 10 ms, the ratio is 2.50.
        oneCore.push_back(t[2] / t[1]);
        report.Ratio("LoadRGB565File vs LoadRGBAFile", "all cores", ratios.back());
        report.Ratio("LoadRGB565File vs LoadRGBAFile", "one core", oneCore.back());
        out << "| " << p.name << " | " << KindName(p.kind) << " | " << Fixed(ratios.back()) << " | "
            << Fixed(oneCore.back()) << " |\n";
    }
    out << "\n";
    const double ratio = Median(ratios);
    report.Goal({"16-bit loading", "time / LoadRGBAFile", "≤ 1.15", ratio,
                 Fixed(*std::max_element(ratios.begin(), ratios.end())), ratio <= 1.15});
    // Passes whatever the ratio is: the row is there for information and has no limit.
    report.Goal({"16-bit loading, one core", "time / LoadRGBAFile (for reference)", "–",
                 Median(oneCore), Fixed(*std::max_element(oneCore.begin(), oneCore.end())), true});
}

}  // namespace bench
