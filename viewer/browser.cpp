#include "viewer/browser.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "imagelib/imagelib.h"
#include "viewer/area_scale.h"
#include "viewer/compose.h"
#include "viewer/file_list.h"
#include "viewer/keys.h"
#include "viewer/layout.h"
#include "viewer/navigation.h"
#include "viewer/picture.h"
#include "viewer/title.h"

namespace viewer {
namespace {

constexpr int32_t kScreenDepth = 32;
constexpr uint32_t kBlack = 0xFF000000u;
// The bound for a screen without a display to ask (SDL_VIDEODRIVER=dummy).
constexpr Size kFallbackBound{1920, 1080};
// How long a picture that failed stays in the title before the viewer moves on.
constexpr int32_t kFailurePauseMs = 1500;
// Animation frames of no delay or of one hundredth of a second stay this long, as
// browsers show them.
constexpr int32_t kDefaultFrameDelayMs = 100;
constexpr int32_t kShortestFrameDelayMs = 20;
constexpr int32_t kNoTimeLimit = -1;

Size DisplayBound() {
    Size bound;
    if (GetUsableDisplaySize(&bound.width, &bound.height) != 0) return kFallbackBound;
    return bound;
}

PixelView ViewOf(const ImageHeader* image) {
    PixelView view;
    void* pixels = nullptr;
    GetImageInfo(image, &view.width, &view.height, nullptr, &view.pitch, &pixels, nullptr);
    view.pixels = static_cast<const uint8_t*>(pixels);
    return view;
}

int32_t FrameDelay(int32_t delayMs) {
    return delayMs <= 10 ? kDefaultFrameDelayMs : std::max(delayMs, kShortestFrameDelayMs);
}

// What the composed view shows: it is made again when any of these changes.
struct ViewKey {
    int32_t index = -1;
    std::size_t frame = 0;
    bool actualSize = false;
    bool operator==(const ViewKey&) const = default;
};

class Browser {
public:
    explicit Browser(std::vector<std::string> paths)
        : paths_(std::move(paths)), failed_(paths_.size(), false), bound_(DisplayBound()) {}

    bool Run() {
        for (;;) {
            if (!LoadCurrent()) {
                if (!HandleFailure()) break;
                continue;
            }
            Show();
            const int32_t key = WaitKey(AnimationPlaying() ? CurrentDelay() : kNoTimeLimit);
            if (key < 0) {
                if (!AnimationPlaying()) break;  // the console's input ended
                NextFrame();
                continue;
            }
            if (!Apply(CommandForKey(key, {layout_.scrollable, Animating()}))) break;
        }
        return !anyFailed_;
    }

private:
    int32_t Count() const { return static_cast<int32_t>(paths_.size()); }
    const std::string& Path() const { return paths_[static_cast<std::size_t>(index_)]; }

    // Loads the picture at index_ unless it is the one held; false when it fails.
    bool LoadCurrent() {
        if (picture_ && loadedIndex_ == index_) return true;
        picture_.reset();
        LoadResult result = LoadPicture(Path());
        if (!result.picture) {
            failed_[static_cast<std::size_t>(index_)] = true;
            anyFailed_ = true;
            status_ = result.status;
            return false;
        }
        picture_ = std::move(result.picture);
        loadedIndex_ = index_;
        loopsPlayed_ = 0;
        paused_ = false;
        finished_ = false;
        scroll_ = {};
        return true;
    }

    // Reports the failure, holds it in the title a moment, and moves on; false
    // when the run ends (a quit key, or nothing left to show).
    bool HandleFailure() {
        std::fprintf(stderr, "viewer: %s: %s\n", Path().c_str(), status_.c_str());
        const std::string title = FailureTitle(FileName(Path()), status_, index_ + 1, Count());
        if (EnsureScreen(layout_.screen.width > 0 ? layout_.screen : kMinimumWindow)) {
            ClearScreen();
            SetScreenTitle(title.c_str());
            const int32_t key = WaitKey(kFailurePauseMs);
            if (key >= 0) {
                const Command command = CommandForKey(key, {});
                if (command == Command::Quit) return false;
                if (Move(command)) return true;
            }
        } else {
            std::printf("%s\n", title.c_str());
            std::fflush(stdout);
        }
        std::optional<int32_t> next = Seek(failed_, index_ + direction_, direction_);
        if (!next) next = Seek(failed_, index_ - direction_, -direction_);
        if (!next) return false;
        index_ = *next;
        return true;
    }

    // A screen of `size`: opened the first time (false, for good, when none can
    // be had), resized after.
    bool EnsureScreen(Size size) {
        if (screenFailed_) return false;
        if (!screenOpen_) {
            screenOpen_ = OpenScreen(size.width, size.height, kScreenDepth, 1, 0, 0) == 0;
            screenFailed_ = !screenOpen_;
        } else if (!(size == screenSize_) && ResizeScreen(size.width, size.height) != 0) {
            return false;
        }
        if (screenOpen_) screenSize_ = size;
        return screenOpen_;
    }

    void ClearScreen() {
        ImagePtr black(CreateImage(screenSize_.width, screenSize_.height, kBlack, kScreenDepth, 0));
        PutImage(nullptr, 0, 0, black.get(), kWholeImage, kWholeImage, kWholeImage, kWholeImage,
                 PutMode::Opaque);
    }

    // Lays the picture out, draws its frame and titles the window.
    void Show() {
        const PixelView frame = picture_->Frame();
        layout_ = PlanLayout({frame.width, frame.height}, bound_, actualSize_);
        scroll_ = Scroll(scroll_, 0, 0, layout_);
        const std::string title =
            PictureTitle({FileName(Path()), frame.width, frame.height, picture_->format, index_ + 1,
                          Count(), Animating() && paused_});
        if (!EnsureScreen(layout_.screen)) {
            if (shownIndex_ != index_) std::printf("%s\n", title.c_str());
            std::fflush(stdout);
            shownIndex_ = index_;
            return;
        }
        shownIndex_ = index_;
        if (title != title_) SetScreenTitle(title.c_str());
        title_ = title;
        const ViewKey key{index_, picture_->FrameNumber(), actualSize_};
        if (!view_ || !(key == viewKey_))
            Draw(frame);
        else
            Present();
        viewKey_ = key;
    }

    // The frame composed over the checkerboard: the whole picture when it
    // scrolls, else the screen with the (scaled) picture centred.
    void Draw(const PixelView& frame) {
        const Size viewSize = layout_.scrollable ? layout_.shown : layout_.screen;
        ImagePtr view(CreateImage(viewSize.width, viewSize.height, kBlack, kScreenDepth, 0));
        if (!view) return;
        PixelView target = ViewOf(view.get());
        auto* dest = const_cast<uint8_t*>(target.Row(layout_.scrollable ? 0 : layout_.at.y)) +
                     int64_t{layout_.scrollable ? 0 : layout_.at.x} * 4;
        if (layout_.scaled) {
            const PixelBlock scaled = AreaDownscale(frame, layout_.shown);
            ComposeOverCheckerboard(scaled.View(), dest, target.pitch);
        } else {
            ComposeOverCheckerboard(frame, dest, target.pitch);
        }
        view_ = std::move(view);
        Present();
    }

    void Present() {
        if (!layout_.scrollable) {
            PutImage(nullptr, 0, 0, view_.get(), kWholeImage, kWholeImage, kWholeImage, kWholeImage,
                     PutMode::Opaque);
            return;
        }
        PutImage(nullptr, 0, 0, view_.get(), scroll_.x, scroll_.y,
                 scroll_.x + layout_.screen.width - 1, scroll_.y + layout_.screen.height - 1,
                 PutMode::Opaque);
    }

    bool Animating() const { return screenOpen_ && picture_ && picture_->Animated() && !finished_; }
    bool AnimationPlaying() const { return Animating() && !paused_; }
    int32_t CurrentDelay() const { return FrameDelay(picture_->DelayMs()); }

    // The last frame stays once the animation has played as often as it says.
    void NextFrame() {
        const int32_t loops = picture_->LoopCount();
        const bool lastPlay = loops > 0 && loopsPlayed_ + 1 >= loops;
        switch (picture_->Advance(!lastPlay)) {
            case Picture::Step::Next: break;
            case Picture::Step::Again: ++loopsPlayed_; break;
            case Picture::Step::Stopped: finished_ = true; break;
        }
    }

    // Goes to another picture for a turning command; false for any other.
    bool Move(Command command) {
        std::optional<int32_t> target;
        switch (command) {
            case Command::Next: target = Seek(failed_, index_ + 1, 1), direction_ = 1; break;
            case Command::Previous: target = Seek(failed_, index_ - 1, -1), direction_ = -1; break;
            case Command::First: target = Seek(failed_, 0, 1), direction_ = 1; break;
            case Command::Last: target = Seek(failed_, Count() - 1, -1), direction_ = -1; break;
            default: return false;
        }
        if (target) index_ = *target;
        return true;
    }

    // Carries out a command on the picture shown; false when the run ends.
    bool Apply(Command command) {
        const int32_t stepX = ScrollStep(layout_.screen.width);
        const int32_t stepY = ScrollStep(layout_.screen.height);
        switch (command) {
            case Command::Quit: return false;
            case Command::ToggleActualSize: actualSize_ = !actualSize_, scroll_ = {}; break;
            case Command::TogglePause: paused_ = !paused_; break;
            case Command::ScrollLeft: ScrollBy(-stepX, 0); break;
            case Command::ScrollRight: ScrollBy(stepX, 0); break;
            case Command::ScrollUp: ScrollBy(0, -stepY); break;
            case Command::ScrollDown: ScrollBy(0, stepY); break;
            default: Move(command); break;
        }
        return true;
    }

    void ScrollBy(int32_t dx, int32_t dy) { scroll_ = Scroll(scroll_, dx, dy, layout_); }

    std::vector<std::string> paths_;
    std::vector<bool> failed_;
    Size bound_;
    int32_t index_ = 0;
    int32_t direction_ = 1;
    bool anyFailed_ = false;
    std::string status_;  // of the picture that failed last

    std::optional<Picture> picture_;
    int32_t loadedIndex_ = -1;
    int32_t shownIndex_ = -1;
    int32_t loopsPlayed_ = 0;
    bool paused_ = false;
    bool finished_ = false;

    bool actualSize_ = false;
    Layout layout_;
    Point scroll_;
    ImagePtr view_;
    ViewKey viewKey_;
    std::string title_;

    bool screenOpen_ = false;
    bool screenFailed_ = false;
    Size screenSize_;
};

}  // namespace

int RunBrowser(const std::vector<std::string>& arguments) {
    FileList list = ListPictures(arguments);
    for (const std::string& problem : list.problems)
        std::fprintf(stderr, "viewer: %s\n", problem.c_str());
    if (list.paths.empty()) {
        std::fprintf(stderr, "viewer: no pictures to show\n");
        return 1;
    }
    const bool allShown = Browser(std::move(list.paths)).Run();
    return allShown && list.problems.empty() ? 0 : 1;
}

}  // namespace viewer
