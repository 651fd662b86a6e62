#include "viewer/browser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

#include "imagelib/imagelib.h"
#include "viewer/area_scale.h"
#include "viewer/file_list.h"
#include "viewer/keys.h"
#include "viewer/layout.h"
#include "viewer/navigation.h"
#include "viewer/picture.h"
#include "viewer/picture_cache.h"
#include "viewer/render_view.h"
#include "viewer/rotate.h"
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
// Window sizes asked for and not yet seen coming back as resizes.
constexpr std::size_t kRequestsRemembered = 8;

Size DisplayBound() {
    Size bound;
    if (GetUsableDisplaySize(&bound.width, &bound.height) != 0) return kFallbackBound;
    return bound;
}

int32_t FrameDelay(int32_t delayMs) {
    return delayMs <= 10 ? kDefaultFrameDelayMs : std::max(delayMs, kShortestFrameDelayMs);
}

// A picture made from a frame, kept while the frame and what was made stay the same.
struct Derived {
    struct Key {
        uint64_t shown = 0;  // which showing of a picture (Browser::shownSerial_)
        std::size_t frame = 0;
        int32_t quarters = 0;
        Size size;
        bool operator==(const Key&) const = default;
    };
    Key key;
    PixelBlock block;
};

class Browser {
public:
    explicit Browser(std::vector<std::string> paths)
        : paths_(std::move(paths)),
          failed_(paths_.size(), false),
          bound_(DisplayBound()),
          full_(new std::atomic<bool>[paths_.size()]()),
          cache_(Count(), [this](int32_t index) {
              const Size box = full_[std::size_t(index)] ? Size{} : bound_;
              return std::make_shared<LoadResult>(LoadPicture(paths_[std::size_t(index)], box));
          }) {}

    bool Run() {
        for (;;) {
            if (!LoadCurrent()) {
                if (!HandleFailure()) break;
                continue;
            }
            Show();
            ScreenEvent event{};
            if (WaitScreenEvent(AnimationPlaying() ? CurrentDelay() : kNoTimeLimit, &event) == 0) {
                if (!AnimationPlaying()) break;  // the console's input ended
                NextFrame();
                continue;
            }
            if (!Handle(event)) break;
        }
        return !anyFailed_;
    }

private:
    int32_t Count() const { return static_cast<int32_t>(paths_.size()); }
    const std::string& Path() const { return paths_[static_cast<std::size_t>(index_)]; }

    // Takes the picture at index_ from the cache unless it is the one held; false
    // when it fails.
    bool LoadCurrent() {
        if (picture_ && loadedIndex_ == index_) return true;
        picture_.reset();  // let go before the cache loads: at most three held
        LoadedPicture result = cache_.Get(index_, direction_);
        if (!result->picture) {
            failed_[static_cast<std::size_t>(index_)] = true;
            anyFailed_ = true;
            status_ = result->status;
            return false;
        }
        picture_ = std::move(result);
        loadedIndex_ = index_;
        ++shownSerial_;
        loopsPlayed_ = 0;
        paused_ = false;
        finished_ = false;
        offset_ = {};
        quarters_ = 0;
        if (zoom_ != 1.0) zoom_ = kFit;  // 1:1 stays on for the next picture, as a mode
        AskWindow();
        return true;
    }

    // Reports the failure, holds it in the title a moment, and moves on; false
    // when the run ends (a quit key, or nothing left to show).
    bool HandleFailure() {
        std::fprintf(stderr, "viewer: %s: %s\n", Path().c_str(), status_.c_str());
        const std::string title = FailureTitle(FileName(Path()), status_, index_ + 1, Count());
        if (EnsureScreen(screenOpen_ ? screenSize_ : kMinimumWindow)) {
            ClearScreen();
            SetScreenTitle(title.c_str());
            ScreenEvent event{};
            if (WaitScreenEvent(kFailurePauseMs, &event) == 1 && event.type == kEventKey) {
                const Command command = CommandForKey(event.key, {});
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
            // OpenScreen answers 0 for success. screenFailed_ keeps a failed opening from being
            // repeated on each pass; a failed resize leaves screenSize_ as it was, so it is tried
            // again next time.
            screenOpen_ = OpenScreen(size.width, size.height, kScreenDepth, 1, 0, 0) == 0;
            screenFailed_ = !screenOpen_;
        } else if (!(size == screenSize_) && ResizeScreen(size.width, size.height) != 0) {
            return false;
        }
        if (screenOpen_) screenSize_ = size;
        return screenOpen_;
    }

    // The window the picture asks for, unless the user or fullscreen decides it.
    void AskWindow() {
        if (fullscreen_ || userSized_) {
            EnsureScreen(screenOpen_ ? screenSize_ : WindowFor(FullShown(), bound_, zoom_ == 1.0));
            return;
        }
        const Size size = WindowFor(FullShown(), bound_, zoom_ == 1.0);
        if (!(size == screenSize_)) {
            asked_.push_back(size);
            if (asked_.size() > kRequestsRemembered) asked_.pop_front();
        }
        EnsureScreen(size);
    }

    // The window's new size: an echo of a size asked for, or one the user or a
    // window manager chose, which the screen then takes.
    void Resized(Size size) {
        const auto asked = std::find(asked_.begin(), asked_.end(), size);
        if (asked != asked_.end()) {
            const bool latest = asked + 1 == asked_.end();
            asked_.erase(asked_.begin(), asked + 1);
            if (!latest) return;  // an older request, overtaken by a newer one
        } else if (!fullscreen_) {
            userSized_ = true;
        }
        EnsureScreen(size);
    }

    void ClearScreen() {
        ImagePtr black(CreateImage(screenSize_.width, screenSize_.height, kBlack, kScreenDepth, 0));
        PutImage(nullptr, 0, 0, black.get(), kWholeImage, kWholeImage, kWholeImage, kWholeImage,
                 PutMode::Opaque);
    }

    Picture& Current() const { return *picture_->picture; }

    // The frame as the view shows it: turned by quarters_.
    PixelView Oriented() {
        const PixelView frame = Current().Frame();
        if (quarters_ == 0) return frame;
        const Derived::Key key{shownSerial_, Current().FrameNumber(), quarters_, {}};
        if (!(rotated_.key == key)) rotated_ = {key, RotateQuarters(frame, quarters_)};
        return rotated_.block.View();
    }

    Size Shown() {
        const PixelView frame = Current().Frame();
        return RotatedSize({frame.width, frame.height}, quarters_);
    }

    // The oriented frame at the layout's size, made with the area filter.
    PixelView ScaledDown(const PixelView& oriented) {
        if (layout_.scale >= 1.0) return {};
        const Derived::Key key{shownSerial_, Current().FrameNumber(), quarters_, layout_.shown};
        if (!(scaled_.key == key)) scaled_ = {key, AreaDownscale(oriented, layout_.shown)};
        return scaled_.block.View();
    }

    // How many of the picture's own pixels one loaded pixel stands for: above 1
    // for a picture loaded into the display's box.
    double Ratio() const {
        return double(Current().fullSize.width) / std::max(1, Current().Frame().width);
    }

    // The scale against the picture's own size, which zoom_ and the title speak of.
    double FullScale() const { return layout_.scale / Ratio(); }

    int32_t ZoomPercent() const {
        return zoom_ == kFit ? 0 : static_cast<int32_t>(std::lround(FullScale() * 100));
    }

    Size FullShown() const { return RotatedSize(Current().fullSize, quarters_); }

    // A picture loaded into the box, shown larger than loaded (1:1, zoomed in), is
    // loaded again at full resolution, once; the view stays as it is. Should that
    // fail (no memory for it, say), the smaller picture stays.
    bool LoadFullResolution() {
        std::atomic<bool>& full = full_[std::size_t(index_)];
        if (!Current().reduced || layout_.scale <= 1.0 || full) return false;
        full = true;
        cache_.Forget(index_);
        LoadedPicture result = cache_.Get(index_, direction_);
        if (!result->picture) return false;
        picture_ = std::move(result);
        ++shownSerial_;
        return true;
    }

    // Lays the picture out, draws its frame and titles the window.
    void Show() {
        const PixelView oriented = Oriented();
        const double zoom = zoom_ == kFit ? kFit : zoom_ * Ratio();
        layout_ = PlanLayout({oriented.width, oriented.height}, screenOpen_ ? screenSize_ : bound_,
                             zoom, offset_);
        offset_ = layout_.offset;
        if (LoadFullResolution()) return Show();
        const Size full = Current().fullSize;
        const std::string title =
            PictureTitle({FileName(Path()), full.width, full.height, Current().format, index_ + 1,
                          Count(), Animating() && paused_, ZoomPercent()});
        if (!screenOpen_) {
            if (shownIndex_ != index_) std::printf("%s\n", title.c_str());
            std::fflush(stdout);
            shownIndex_ = index_;
            return;
        }
        shownIndex_ = index_;
        if (title != title_) SetScreenTitle(title.c_str());
        title_ = title;
        ImagePtr view(CreateImage(screenSize_.width, screenSize_.height, kBlack, kScreenDepth, 0));
        if (!view) return;
        const PixelView target = ViewOf(view.get());
        RenderView(oriented, ScaledDown(oriented), layout_, const_cast<uint8_t*>(target.pixels),
                   target.pitch);
        PutImage(nullptr, 0, 0, view.get(), kWholeImage, kWholeImage, kWholeImage, kWholeImage,
                 PutMode::Opaque);
    }

    bool Animating() const { return screenOpen_ && picture_ && Current().Animated() && !finished_; }
    bool AnimationPlaying() const { return Animating() && !paused_; }
    int32_t CurrentDelay() const { return FrameDelay(Current().DelayMs()); }

    // The last frame stays once the animation has played as often as it says.
    void NextFrame() {
        const int32_t loops = Current().LoopCount();
        const bool lastPlay = loops > 0 && loopsPlayed_ + 1 >= loops;
        switch (Current().Advance(!lastPlay)) {
            case Picture::Step::Next: break;
            case Picture::Step::Again: ++loopsPlayed_; break;
            case Picture::Step::Stopped: finished_ = true; break;
        }
    }

    // Goes to another picture for a turning command; false for any other.
    bool Move(Command command) {
        std::optional<int32_t> target;
        switch (command) {
            // direction_ is set even when Seek finds no target and index_ stays: it tells
            // HandleFailure which way to go on if a picture fails.
            case Command::Next: target = Seek(failed_, index_ + 1, 1), direction_ = 1; break;
            case Command::Previous: target = Seek(failed_, index_ - 1, -1), direction_ = -1; break;
            case Command::First: target = Seek(failed_, 0, 1), direction_ = 1; break;
            case Command::Last: target = Seek(failed_, Count() - 1, -1), direction_ = -1; break;
            default: return false;
        }
        if (target) index_ = *target;
        return true;
    }

    // An event while a picture is shown; false when the run ends.
    bool Handle(const ScreenEvent& event) {
        switch (event.type) {
            case kEventKey:
                return Apply(CommandForKey(event.key, {layout_.scrollable, Animating()}));
            case kEventResize: Resized({event.x, event.y}); break;
            case kEventWheel:
                ZoomTo(ZoomStep(layout_.scale, event.wheel), {event.x, event.y});
                break;
            case kEventButtonDown:
                dragFrom_ = {event.x, event.y};
                dragOffset_ = offset_;
                break;
            case kEventPointerMove:
                if (dragFrom_)
                    offset_ = Scroll(dragOffset_, dragFrom_->x - event.x, dragFrom_->y - event.y,
                                     layout_);
                break;
            case kEventButtonUp: dragFrom_.reset(); break;
            default: break;
        }
        return true;
    }

    // To `scale` against the picture's own size.
    void ZoomTo(double scale, Point anchor) {
        layout_ = ZoomAround(Shown(), layout_, scale * Ratio(), anchor);
        zoom_ = scale;
        offset_ = layout_.offset;
    }

    Point Centre() const { return {layout_.screen.width / 2, layout_.screen.height / 2}; }

    void Turn(int32_t quarters) {
        quarters_ = NormalQuarters(quarters_ + quarters);
        offset_ = {};
        userSized_ = false;  // the window takes the turned shape
        AskWindow();
    }

    // Carries out a command on the picture shown; false when the run ends.
    bool Apply(Command command) {
        const int32_t stepX = ScrollStep(layout_.screen.width);
        const int32_t stepY = ScrollStep(layout_.screen.height);
        switch (command) {
            case Command::Quit: return false;
            case Command::ToggleActualSize:
                zoom_ = zoom_ == 1.0 ? kFit : 1.0;
                offset_ = {};
                AskWindow();
                break;
            case Command::Fit: zoom_ = kFit, offset_ = {}; break;
            case Command::ZoomIn: ZoomTo(ZoomStep(FullScale(), 1), Centre()); break;
            case Command::ZoomOut: ZoomTo(ZoomStep(FullScale(), -1), Centre()); break;
            case Command::ToggleFullscreen: ToggleFullscreen(); break;
            case Command::RotateClockwise: Turn(1); break;
            case Command::RotateAnticlockwise: Turn(-1); break;
            case Command::TogglePause: paused_ = !paused_; break;
            case Command::ScrollLeft: ScrollBy(-stepX, 0); break;
            case Command::ScrollRight: ScrollBy(stepX, 0); break;
            case Command::ScrollUp: ScrollBy(0, -stepY); break;
            case Command::ScrollDown: ScrollBy(0, stepY); break;
            default: Move(command); break;
        }
        return true;
    }

    void ToggleFullscreen() {
        if (!screenOpen_) return;
        fullscreen_ = !fullscreen_;
        SetScreenFullscreen(fullscreen_ ? 1 : 0);
        if (!fullscreen_) userSized_ = false;
    }

    void ScrollBy(int32_t dx, int32_t dy) { offset_ = Scroll(offset_, dx, dy, layout_); }

    std::vector<std::string> paths_;
    std::vector<bool> failed_;
    Size bound_;
    int32_t index_ = 0;
    int32_t direction_ = 1;
    bool anyFailed_ = false;
    std::string status_;                         // of the picture that failed last
    std::unique_ptr<std::atomic<bool>[]> full_;  // loaded at full resolution, by index
    PictureCache cache_;

    LoadedPicture picture_;
    int32_t loadedIndex_ = -1;
    uint64_t shownSerial_ = 0;
    int32_t shownIndex_ = -1;
    int32_t loopsPlayed_ = 0;
    bool paused_ = false;
    bool finished_ = false;

    double zoom_ = kFit;
    int32_t quarters_ = 0;
    Point offset_;
    Layout layout_;
    Derived rotated_;
    Derived scaled_;
    std::optional<Point> dragFrom_;
    Point dragOffset_;
    std::string title_;

    bool screenOpen_ = false;
    bool screenFailed_ = false;
    bool fullscreen_ = false;
    bool userSized_ = false;
    std::deque<Size> asked_;
    Size screenSize_;
};

}  // namespace

int RunBrowser(const std::vector<std::string>& arguments, bool recursive) {
    FileList list = ListPictures(arguments, recursive);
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
