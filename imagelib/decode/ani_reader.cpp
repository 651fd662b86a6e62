// Animated cursors (ANI): a RIFF "ACON" file of an "anih" header, optional "rate"
// (each step's time in jiffies, 1/60 s) and "seq " (each step's frame), and a
// "LIST" of type "fram" whose "icon" chunks are ICO or CUR files. As a still
// picture, the first step's frame; as an animation, every step, on a canvas of the
// first frame's size (a frame of another size is drawn at the top left, clipped).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/animation.h"
#include "imagelib/decode/dispatch.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {
namespace {

constexpr const char* kCorruptAni = text::kCorruptAni;
constexpr int32_t kDefaultJiffies = 10;

uint32_t Le32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

struct Ani {
    std::vector<Bytes> frames;   // each an ICO or CUR file
    std::vector<uint32_t> rate;  // per step, jiffies; empty: the header's
    std::vector<uint32_t> seq;   // per step, the frame; empty: the frames in order
    uint32_t steps = 0, jiffies = kDefaultJiffies;

    uint32_t FrameOf(uint32_t step) const { return seq.empty() ? step : seq[step]; }
    int32_t DelayMs(uint32_t step) const {
        const uint64_t j = rate.empty() ? jiffies : rate[step];
        return int32_t(std::min<uint64_t>(j * 1000 / 60, INT32_MAX));
    }
};

bool IsAni(Bytes head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "ACON", 4) == 0;
}

std::vector<uint32_t> Words(Bytes data) {
    std::vector<uint32_t> words(data.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = Le32(&data[i * 4]);
    return words;
}

// The chunks of `data` (a RIFF body), each handed to `each` with its id; a chunk
// cut by the end is cut to what is there.
template <typename Each>
void ForEachChunk(Bytes data, Each each) {
    for (std::size_t at = 0; at + 8 <= data.size();) {
        const std::size_t length = std::min<std::size_t>(Le32(&data[at + 4]), data.size() - at - 8);
        each(&data[at], data.subspan(at + 8, length));
        at += 8 + length + (length & 1);
    }
}

bool Parse(Bytes file, Ani& ani) {
    if (!IsAni(file)) return false;
    bool header = false;
    uint32_t headerSteps = 0;
    try {
        ForEachChunk(file.subspan(12), [&](const uint8_t* id, Bytes data) {
            if (std::memcmp(id, "anih", 4) == 0 && data.size() >= 36) {
                header = true;
                headerSteps = Le32(&data[8]);
                if (Le32(&data[28]) != 0) ani.jiffies = Le32(&data[28]);
            } else if (std::memcmp(id, "rate", 4) == 0) {
                ani.rate = Words(data);
            } else if (std::memcmp(id, "seq ", 4) == 0) {
                ani.seq = Words(data);
            } else if (std::memcmp(id, "LIST", 4) == 0 && data.size() >= 4 &&
                       std::memcmp(data.data(), "fram", 4) == 0) {
                ForEachChunk(data.subspan(4), [&](const uint8_t* inner, Bytes icon) {
                    if (std::memcmp(inner, "icon", 4) == 0) ani.frames.push_back(icon);
                });
            }
        });
    } catch (...) {
        return false;  // no memory for the lists
    }
    if (!header || ani.frames.empty()) return false;
    // The steps: the header's count, as far as the lists (and frames) that give them go.
    ani.steps = headerSteps == 0 ? uint32_t(ani.frames.size()) : headerSteps;
    if (!ani.rate.empty()) ani.steps = std::min<uint32_t>(ani.steps, uint32_t(ani.rate.size()));
    if (!ani.seq.empty())
        ani.steps = std::min<uint32_t>(ani.steps, uint32_t(ani.seq.size()));
    else
        ani.steps = std::min<uint32_t>(ani.steps, uint32_t(ani.frames.size()));
    for (uint32_t step = 0; step < ani.steps; ++step)
        if (ani.FrameOf(step) >= ani.frames.size()) return false;
    return ani.steps > 0;
}

ReadOutcome AniInfo(Bytes bytes, PictureInfo& info) {
    Ani ani;
    if (!Parse(bytes, ani)) return ReadOutcome::Refuse(kCorruptAni);
    return ReadInfo(ani.frames[ani.FrameOf(0)], info);
}

ReadOutcome AniDecode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    Ani ani;
    if (!Parse(bytes, ani)) return ReadOutcome::Refuse(kCorruptAni);
    return DecodeInto(ani.frames[ani.FrameOf(0)], target);
}

// A frame onto the canvas: straight into it at the canvas's size, else through a
// block of its own, clipped.
class FrameOnCanvas final : public ImageTarget {
public:
    FrameOnCanvas(uint8_t* canvas, int32_t pitch, const AnimationInfo& info)
        : canvas_(canvas), pitch_(pitch), info_(info) {}
    ~FrameOnCanvas() { Release(own_); }

    uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t,
                          std::size_t*) override {
        for (int32_t y = 0; y < info_.height; ++y)
            std::memset(canvas_ + std::size_t(y) * pitch_, 0, std::size_t(info_.width) * 4);
        if (width == info_.width && height == info_.height) {
            *pitch = pitch_;
            return canvas_;
        }
        own_ = static_cast<uint8_t*>(Allocate(std::size_t(width) * std::size_t(height) * 4));
        width_ = width, height_ = height;
        *pitch = width * 4;
        return own_;
    }
    void Finish() {
        if (own_ == nullptr) return;
        const int32_t rows = std::min(height_, info_.height);
        const std::size_t bytes = std::size_t(std::min(width_, info_.width)) * 4;
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(canvas_ + std::size_t(y) * pitch_, own_ + std::size_t(y) * width_ * 4,
                        bytes);
    }

private:
    uint8_t* canvas_;
    int32_t pitch_;
    const AnimationInfo& info_;
    uint8_t* own_ = nullptr;
    int32_t width_ = 0, height_ = 0;
};

class AniSource final : public FrameSource {
public:
    AniSource(Ani ani, const PictureInfo& first) : ani_(std::move(ani)) {
        info_ = AnimationInfo{first.width, first.height, 0, int64_t(ani_.steps),
                              uint64_t(first.width) * uint64_t(first.height) * 4};
    }

    ReadOutcome Next(uint8_t* canvas, int32_t pitch, int32_t* delayMs, bool* ended) override {
        *delayMs = 0;
        *ended = step_ == ani_.steps;
        if (*ended) return ReadOutcome::Done();
        FrameOnCanvas target(canvas, pitch, info_);
        const ReadOutcome decoded = DecodeInto(ani_.frames[ani_.FrameOf(step_)], target);
        if (decoded.status != ReadStatus::Decoded) return decoded;
        target.Finish();
        *delayMs = ani_.DelayMs(step_++);
        return ReadOutcome::Done();
    }

private:
    Ani ani_;
    uint32_t step_ = 0;
};

ReadOutcome OpenAni(Bytes bytes, SourcePtr& source) {
    Ani ani;
    if (!Parse(bytes, ani)) return ReadOutcome::Refuse(kCorruptAni);
    PictureInfo first;
    const ReadOutcome info = ReadInfo(ani.frames[ani.FrameOf(0)], first);
    if (info.status != ReadStatus::Decoded) return info;
    source = MakeSource<AniSource>(std::move(ani), first);
    return source ? ReadOutcome::Done() : ReadOutcome::Declined();
}

bool IsAniFile(Bytes bytes) {
    return IsAni(bytes);
}

}  // namespace

// Each frame is held to its own format's budget when it is decoded.
extern const Reader kAniReader = {"ani", IsAni, AniInfo, AniDecode, 0};
extern const AnimationReader kAniAnimationReader{"ani", IsAniFile, OpenAni};

}  // namespace imagelib::decode
