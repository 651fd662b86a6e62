// The screen: OpenScreen's argument checks, the initial framebuffer, ReadScreen,
// CloseScreen, and the key wait on the console (pipes, end of input, a terminal).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "imagelib/core/allocator.h"
#include "platform/console_key.h"
#include "platform/screen.h"
#include "platform/window.h"
#include "support/graphics_support.h"

using namespace graphics_test;

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// How far past its timeout a wait may end on a busy machine. A unit error (a
// second for a millisecond) or a wait for ever goes far beyond it.
constexpr double kWaitSlackMs = 1000;

// Measures on the steady clock, so a change of the system time during the call can't distort the
// result. The difference converts to fractional milliseconds on return, which keeps waits under a
// millisecond from reading as zero.
template <typename Call>
Milliseconds TimeOf(Call call) {
    const auto start = Clock::now();
    call();
    return Clock::now() - start;
}

// A wait of timeoutMs lasted that long (less the rounding to whole milliseconds)
// and not much longer.
void ExpectWaitLasted(Milliseconds took, int32_t timeoutMs) {
    // A timeout of 120 passes from 119 ms up to, but not including, 1120 ms. For a timeout of 0
    // the lower bound is -1, so only the upper one can fail.
    EXPECT_GE(took.count(), timeoutMs - 1.0) << "timeout " << timeoutMs << " ms";
    EXPECT_LT(took.count(), timeoutMs + kWaitSlackMs) << "timeout " << timeoutMs << " ms";
}

// The pixel size a screen got, found through the smallest pitch ReadScreen takes.
int32_t ScreenBpp(int32_t width, int32_t height) {
    // Sized for four bytes a pixel, the widest pitch tried, so a successful read stays inside the
    // buffer whichever pitch is taken.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(width) * height * 4);
    for (int32_t bpp : {1, 2, 4})
        if (ReadScreen(buffer.data(), width * bpp) == 0) return bpp;
    // No pitch was taken, which the tests read as "no screen is open". The sizes must be larger
    // than ascending order can confuse: 1, 2, 4 are tried upwards because ReadScreen also takes a
    // pitch wider than a row. A 16-bit screen 8 wide refuses pitch 8 and takes 16, giving 2.
    return 0;
}

TEST(OpenScreen, ChecksSizesAndDepth) {
    struct Case {
        int32_t width, height, depth, pages, result, bpp;
    };
    // Depths up to 8 are stored in one byte, 15 and 16 in two, 24 and 32 in four. Page counts of
    // 0, -3 and 5 are accepted like 1. The refused rows expect 0 bytes a pixel, meaning that the
    // failed call left no screen behind.
    const Case cases[] = {
        {8, 4, 1, 1, 0, 1},  {8, 4, 2, 1, 0, 1},   {8, 4, 4, 1, 0, 1},   {8, 4, 8, 1, 0, 1},
        {8, 4, 15, 1, 0, 2}, {8, 4, 16, 1, 0, 2},  {8, 4, 24, 1, 0, 4},  {8, 4, 32, 1, 0, 4},
        {8, 4, 32, 0, 0, 4}, {8, 4, 32, -3, 0, 4}, {8, 4, 32, 5, 0, 4},  {1, 1, 32, 1, 0, 4},
        {0, 4, 32, 1, 1, 0}, {8, 0, 32, 1, 1, 0},  {-8, 4, 32, 1, 1, 0}, {8, -4, 32, 1, 1, 0},
        {8, 4, 0, 1, 1, 0},  {8, 4, 3, 1, 1, 0},   {8, 4, 12, 1, 1, 0},  {8, 4, 17, 1, 1, 0},
        {8, 4, 31, 1, 1, 0}, {8, 4, 33, 1, 1, 0},  {8, 4, -32, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " x " << c.depth
                                          << ", " << c.pages << " pages");
        EXPECT_EQ(OpenScreen(c.width, c.height, c.depth, c.pages, 0, 0), c.result);
        // Refused sizes are replaced by 1, because ScreenBpp makes a buffer from them: a width of
        // -8 converted to size_t would ask for an enormous one.
        EXPECT_EQ(ScreenBpp(c.width > 0 ? c.width : 1, c.height > 0 ? c.height : 1), c.bpp);
        // Runs after refused rows too, and keeps a screen from one row from answering ScreenBpp in
        // the next.
        CloseScreen();
    }
}

TEST(OpenScreen, FramebufferTooLargeOrUnallocatableIsOutOfMemory) {
    // 65536 x 65536 pixels of four bytes are 2^34 bytes, and even the pixel count, 2^32, wraps to
    // 0 in 32 bits. The size has to be worked out in a wider type to be refused here.
    EXPECT_EQ(OpenScreen(65536, 65536, 32, 1, 0, 0), 4);
    imagelib::FailAllocationsAfter(0);
    EXPECT_EQ(OpenScreen(16, 16, 32, 1, 0, 0), 4);
    // Ends the simulated failure before anything else allocates; left on, it would reach into the
    // tests that follow.
    imagelib::FailAllocationsAfter(-1);
    // The 1024 bytes and the pitch of 64 fit a 16 x 16 screen of four bytes a pixel exactly, so
    // the refusal can only come from there being no screen.
    EXPECT_EQ(ReadScreen(std::vector<uint8_t>(1024).data(), 64), 1) << "no screen after a failure";
}

TEST(OpenScreen, PixelsStartBlack) {
    // Black is not zero at four bytes a pixel: the top byte starts as 0xFF. The two smaller sizes
    // have no such byte and start as plain zeros.
    for (const auto& [depth, bpp, black] :
         {std::tuple{32, 4, 0xFF000000u}, std::tuple{24, 4, 0xFF000000u}, std::tuple{16, 2, 0u},
          std::tuple{8, 1, 0u}}) {
        ScopedScreen screen(5, 3, depth);
        for (uint32_t pixel : ScreenPixels(5, 3, bpp)) EXPECT_EQ(pixel, black) << "depth " << depth;
    }
}

TEST(OpenScreen, OpeningAgainReplacesTheScreen) {
    ScopedScreen first(4, 4, 8);
    // There is no CloseScreen before this call, so it is OpenScreen itself that must let go of the
    // 4 x 4 screen. Size, depth and contents are then checked against the new one.
    ASSERT_EQ(OpenScreen(6, 2, 32, 1, 0, 0), 0);
    EXPECT_EQ(ScreenBpp(6, 2), 4);
    EXPECT_EQ(ScreenPixels(6, 2, 4), std::vector<uint32_t>(12, 0xFF000000u));
}

TEST(ReadScreen, KeepsTheGapsOfAWiderPitchAndRefusesBadArguments) {
    ScopedScreen screen(3, 2, 16);
    // A row holds 3 pixels of 2 bytes, so a pitch of 10 leaves 4 bytes over. The 0xAB filling
    // shows whether ReadScreen wrote into them.
    std::vector<uint8_t> buffer(2 * 10, 0xAB);
    ASSERT_EQ(ReadScreen(buffer.data(), 10), 0);
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(buffer[row * 10 + i], i < 6 ? 0 : 0xAB) << "row " << row << " byte " << i;
    }
    EXPECT_EQ(ReadScreen(nullptr, 6), 1);
    // One byte less than the 6 a row needs; the next call has the right amount with the wrong
    // sign.
    EXPECT_EQ(ReadScreen(buffer.data(), 5), 1);
    EXPECT_EQ(ReadScreen(buffer.data(), -6), 1);
}

TEST(CloseScreen, LeavesNoScreenAndAllowsANewOne) {
    ASSERT_EQ(OpenScreen(4, 4, 32, 1, 0, 0), 0);
    CloseScreen();
    CloseScreen();  // a second close does nothing
    std::vector<uint8_t> buffer(64);
    EXPECT_EQ(ReadScreen(buffer.data(), 16), 1);
    // The depth of 32 is given outright, yet the image is still refused: CreateImage needs an open
    // screen in any case.
    EXPECT_EQ(CreateImage(1, 1, 0, 32, 0), nullptr);
    ScopedScreen again(4, 4, 32);
    // The same buffer and pitch that were refused above now work, so the earlier refusal was about
    // the missing screen and not the arguments.
    EXPECT_EQ(ReadScreen(buffer.data(), 16), 0);
}

TEST(ResizeScreen, GivesABlackFramebufferOfTheNewSizeAndKeepsTheDepth) {
    EXPECT_EQ(ResizeScreen(4, 4), 1) << "no screen";
    ScopedScreen screen(4, 3, 16);
    // Made while the screen is open, as CreateImage requires. Painting it over the whole screen
    // gives the old framebuffer contents that can be told from a fresh black one.
    std::unique_ptr<ImageHeader, ImageDeleter> white(CreateImage(4, 3, 0xFFFFFF, 0, 0));
    ASSERT_EQ(PutImage(nullptr, 0, 0, white.get(), kWholeImage, kWholeImage, kWholeImage,
                       kWholeImage, PutMode::Opaque),
              0);
    EXPECT_EQ(ResizeScreen(0, 5), 1);
    EXPECT_EQ(ResizeScreen(5, -1), 1);
    EXPECT_EQ(ResizeScreen(65536, 65536), 4);
    // 0xFFFF is white in 16 bits. All three refused resizes, including the one that ran out of
    // memory, must leave both the old size and the old pixels in place.
    EXPECT_EQ(ScreenPixels(4, 3, 2), std::vector<uint32_t>(12, 0xFFFF)) << "kept after a failure";
    ASSERT_EQ(ResizeScreen(7, 2), 0);
    EXPECT_EQ(ScreenBpp(7, 2), 2);
    // Zeros throughout show that the white pixels were not carried over into the new framebuffer.
    EXPECT_EQ(ScreenPixels(7, 2, 2), std::vector<uint32_t>(14, 0u));
    // Drawing is clipped to the new size.
    ASSERT_EQ(PutImage(nullptr, 5, 0, white.get(), kWholeImage, kWholeImage, kWholeImage,
                       kWholeImage, PutMode::Opaque),
              0);
    // The image is 4 x 3 and starts at column 5 of a 7 x 2 screen, so only columns 5 and 6 fit.
    // The loop looks at the top row, the first 7 values.
    const std::vector<uint32_t> pixels = ScreenPixels(7, 2, 2);
    for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(pixels[x], x >= 5 ? 0xFFFFu : 0u) << "x " << x;
    platform::Screen* open = platform::CurrentScreen();
    ASSERT_NE(open, nullptr);
    // The platform functions are called directly here, so the test holds the facility's lock
    // itself while it takes the rows.
    std::lock_guard<std::mutex> guard(platform::FacilityLock());
    const platform::RowRange dirty = platform::TakeDirtyRows(*open);
    EXPECT_EQ(dirty.top, 0);
    // Row ranges include their last row: 0 to 1 is the full height of 2.
    EXPECT_EQ(dirty.bottom, 1) << "the window shows every row again";
}

TEST(SetScreenTitle, HandsTheTitleToTheWindowOnce) {
    EXPECT_EQ(SetScreenTitle("no screen"), 1);
    ScopedScreen screen(2, 2, 32);
    EXPECT_EQ(SetScreenTitle(nullptr), 1);
    EXPECT_EQ(SetScreenTitle("first"), 0);
    // Replaces "first" before anyone has taken it, so the window is handed only the newest title.
    // The characters beyond ASCII must come through unchanged as UTF-8.
    EXPECT_EQ(SetScreenTitle("photo \u2014 3 \u00D7 2"), 0);
    std::lock_guard<std::mutex> guard(platform::FacilityLock());
    platform::Screen& open = *platform::CurrentScreen();
    EXPECT_EQ(platform::TakeNewTitle(open), std::optional<std::string>("photo \u2014 3 \u00D7 2"));
    // Taking a title also clears it; an empty result tells the window that there is nothing to
    // update.
    EXPECT_EQ(platform::TakeNewTitle(open), std::nullopt);
}

TEST(GetUsableDisplaySize, NoDisplayToAskLeavesTheNumbers) {
    // The tests run with SDL's dummy driver (or the headless backend): no display.
    int32_t width = -7;
    int32_t height = -7;
    // The -7 set beforehand is no size a display could have, so finding it afterwards shows that
    // the failed call wrote to neither number.
    EXPECT_EQ(GetUsableDisplaySize(&width, &height), 1);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -7);
    EXPECT_EQ(GetUsableDisplaySize(nullptr, nullptr), 1);
}

TEST(ScreenPresentation, ConvertsEveryPixelSizeToXRGB) {
    struct Case {
        int32_t bpp;
        uint32_t stored, shown;
    };
    // Four-byte pixels lose their top byte, and one-byte pixels become grey. Two-byte pixels hold
    // 5, 6 and 5 bits, widened so that the largest value reaches 255: 0x0821 has a 1 in each
    // channel, which becomes 8, 4 and 8, while 0xFFFF becomes full white.
    const Case cases[] = {
        {4, 0xFF123456u, 0x123456}, {4, 0x00FFFFFFu, 0xFFFFFF}, {2, 0xF800, 0xFF0000},
        {2, 0x07E0, 0x00FF00},      {2, 0x001F, 0x0000FF},      {2, 0xFFFF, 0xFFFFFF},
        {2, 0x0821, 0x080408},      {1, 0x00, 0x000000},        {1, 0x80, 0x808080},
        {1, 0xFF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        uint8_t pixels[8] = {};  // a 1 × 2 screen; row 1 is converted
        // The pitch equals the pixel size on a screen one pixel wide, so this offset is the start
        // of row 1. Row 0 stays zero and would show up as black if the wrong row were converted.
        graphics_test::PutPixelValue(pixels + c.bpp, c.bpp, c.stored);
        platform::Screen screen;
        screen.width = 1;
        screen.height = 2;
        screen.bpp = c.bpp;
        screen.pitch = c.bpp;
        screen.pixels = pixels;
        uint32_t shown = 0xDEADBEEF;
        // There is room for one output pixel only, so the first row of the range has to land at
        // the start of the output, not at its own row number.
        platform::ConvertRowsToXRGB(screen, platform::RowRange{1, 1}, &shown, 4);
        EXPECT_EQ(shown, c.shown) << "bpp " << c.bpp << ", stored 0x" << std::hex << c.stored;
    }
}

TEST(ScreenPresentation, JoinedDirtyRowsCoverBothRanges) {
    using platform::RowRange;
    struct Case {
        RowRange first, second, joined;
    };
    // Joining gives one range from the smallest top to the largest bottom, so a gap is filled in:
    // 0 to 1 with 4 to 6 becomes 0 to 6. A default range is empty and changes nothing, whereas 5
    // to 5 is one row.
    const Case cases[] = {
        {{2, 5}, {0, 1}, {0, 5}}, {{0, 1}, {4, 6}, {0, 6}}, {{1, 8}, {3, 4}, {1, 8}},
        {{3, 4}, {1, 8}, {1, 8}}, {{2, 5}, {}, {2, 5}},     {{}, {2, 5}, {2, 5}},
        {{5, 5}, {5, 5}, {5, 5}}, {{0, 3}, {2, 7}, {0, 7}}, {{2, 7}, {0, 3}, {0, 7}},
    };
    for (const Case& c : cases) {
        platform::Screen screen;
        platform::MarkRowsDirty(screen, c.first);
        platform::MarkRowsDirty(screen, c.second);
        const RowRange rows = platform::TakeDirtyRows(screen);
        EXPECT_EQ(std::pair(rows.top, rows.bottom), std::pair(c.joined.top, c.joined.bottom))
            << c.first.top << ".." << c.first.bottom << " joined by " << c.second.top << ".."
            << c.second.bottom;
        EXPECT_TRUE(platform::TakeDirtyRows(screen).Empty()) << "taken rows are clean";
    }
}

// ---- The window's key queue -----------------------------------------------

struct TimedKey {
    int32_t key = 0;
    Milliseconds took{};
};

// WaitWindowKey on a thread of its own. A wait still going after `limit` fails the
// test and is ended with a key, so that a wait for ever does not hang the suite.
TimedKey WaitWindowKeyWithin(platform::Screen& screen, int32_t timeoutMs, Milliseconds limit) {
    // The async launch policy forces a real thread; a deferred call would not start until get(),
    // and the time limit below would watch nothing.
    auto wait = std::async(std::launch::async, [&screen, timeoutMs] {
        TimedKey result;
        result.took = TimeOf([&] { result.key = platform::WaitWindowKey(screen, timeoutMs); });
        return result;
    });
    if (wait.wait_for(limit) == std::future_status::timeout) {
        ADD_FAILURE() << "WaitWindowKey(" << timeoutMs << ") still waits after " << limit.count()
                      << " ms";
        // Without a key to wake it, an endless wait would block get() below. -2 is not a key these
        // tests expect, so the caller's own check fails as well.
        platform::RaiseKey(screen, -2);
    }
    return wait.get();
}

TEST(WindowKey, TimesOutPromptlyWithNoKey) {
    // A plain Screen is enough, without OpenScreen: the keys are queued in the object handed to
    // the wait.
    platform::Screen screen;
    for (int32_t timeout : {0, 1, 30, 120}) {
        const TimedKey got =
            WaitWindowKeyWithin(screen, timeout, Milliseconds(timeout + kWaitSlackMs));
        EXPECT_EQ(got.key, -1) << "timeout " << timeout;
        ExpectWaitLasted(got.took, timeout);
    }
}

TEST(WindowKey, EachWaitTakesTheNextKeyQueuedBeforeOrDuringIt) {
    platform::Screen screen;
    for (char c : std::string("hello")) platform::RaiseKey(screen, c);
    // Takes four of the five keys and leaves the 'o' for the next check. With a timeout of 0, each
    // of these must already be in the queue.
    for (char c : std::string("hell")) {
        const TimedKey got = WaitWindowKeyWithin(screen, 0, Milliseconds(kWaitSlackMs));
        EXPECT_EQ(got.key, c);
    }
    // A timeout of -1 sets no limit, so only the waiting key can end this call.
    const TimedKey queued = WaitWindowKeyWithin(screen, -1, Milliseconds(kWaitSlackMs));
    EXPECT_EQ(queued.key, 'o');
    EXPECT_LT(queued.took.count(), 40) << "a key queued before the wait ends it at once";
    EXPECT_EQ(WaitWindowKeyWithin(screen, 0, Milliseconds(kWaitSlackMs)).key, -1);

    std::thread typist([&screen] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::RaiseKey(screen, 'x');
    });
    const TimedKey during = WaitWindowKeyWithin(screen, 5000, Milliseconds(5000 + kWaitSlackMs));
    // Joined before the checks and before the screen goes out of scope, as the thread refers to
    // it, and destroying a thread still joinable would end the program.
    typist.join();
    EXPECT_EQ(during.key, 'x');
    // At most 1050 ms, far below the timeout of 5000, so it was the key that ended the wait and
    // not the clock.
    EXPECT_LT(during.took.count(), 50 + kWaitSlackMs);
}

TEST(WindowKey, QueueKeepsSixtyFourKeysInOrderAndDropsTheRest) {
    platform::KeyQueue queue;
    // Codes 0 to 63 are taken and 64 to 69 refused; a full queue drops the new key and keeps the
    // older ones.
    for (int32_t code = 0; code < 70; ++code)
        EXPECT_EQ(queue.Push(code), code < platform::KeyQueue::kCapacity) << code;
    // Removing 40 of the 64 makes room for exactly the 40 pushed next, and the push after those
    // must fail again.
    for (int32_t code = 0; code < 40; ++code) EXPECT_EQ(queue.Pop(), code);
    for (int32_t code = 100; code < 140; ++code) EXPECT_TRUE(queue.Push(code)) << code;
    EXPECT_FALSE(queue.Push(140)) << "full again";
    // 24 left from the first run, then the 40 new ones, across the ring's end.
    for (int32_t code = 40; code < 64; ++code) EXPECT_EQ(queue.Pop(), code);
    for (int32_t code = 100; code < 140; ++code) EXPECT_EQ(queue.Pop(), code);
    EXPECT_EQ(queue.Pop(), std::nullopt);
}

// ---- The console key ------------------------------------------------------

class Pipe {
public:
    // A constructor can't use the ASSERT macros, which return from the function, so a failed
    // pipe() is only recorded.
    Pipe() { EXPECT_EQ(pipe(fds_), 0); }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    // The object owns both descriptors; a copy would close them a second time.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int ReadEnd() const { return fds_[0]; }
    int WriteEnd() const { return fds_[1]; }
    void Write(const std::string& bytes) {
        if (bytes.empty()) return;
        // Expects the whole string to go in with one write, which holds for the few bytes used
        // here even when nobody is reading yet.
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void CloseWrite() { Close(fds_[1]); }
    void CloseRead() { Close(fds_[0]); }

private:
    static void Close(int& fd) {
        if (fd >= 0) close(fd);
        // Marks the end as closed, so the destructor can follow an explicit CloseRead or
        // CloseWrite without closing a number that may since belong to another file.
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

TEST(ConsoleKey, PipeGivesOneByteAtATimeThenEndOfInput) {
    Pipe input;
    // The last byte has its top bit set and must come back as 255; read through a signed char it
    // would turn negative and could be mistaken for a result code.
    input.Write("a\n\xff");
    input.CloseWrite();
    EXPECT_EQ(platform::WaitConsoleKey(input.ReadEnd(), -1), 'a');
    EXPECT_EQ(platform::WaitConsoleKey(input.ReadEnd(), -1), '\n');
    EXPECT_EQ(platform::WaitConsoleKey(input.ReadEnd(), -1), 0xFF);
    EXPECT_EQ(platform::WaitConsoleKey(input.ReadEnd(), -1), platform::kConsoleEndOfInput);
    // The end of input is lasting, and it takes precedence over a timeout of 0.
    EXPECT_EQ(platform::WaitConsoleKey(input.ReadEnd(), 0), platform::kConsoleEndOfInput);
}

TEST(ConsoleKey, TimesOutWhileTheWriterStaysSilent) {
    // The write end stays open in this object, which is what makes the pipe silent rather than
    // ended.
    Pipe input;
    for (int32_t timeout : {0, 1, 30, 120}) {
        int32_t key = 0;
        const Milliseconds took =
            TimeOf([&] { key = platform::WaitConsoleKey(input.ReadEnd(), timeout); });
        EXPECT_EQ(key, platform::kConsoleTimedOut);
        ExpectWaitLasted(took, timeout);
    }
    input.Write("z");
    EXPECT_EQ(platform::WaitConsoleKey(input.ReadEnd(), 30), 'z');
}

TEST(ConsoleKey, ClosedOrInvalidDescriptorEndsTheWait) {
    // poll() ignores a negative descriptor, so an unlimited wait on one would never return; it has
    // to be treated as the end of input.
    EXPECT_EQ(platform::WaitConsoleKey(-1, -1), platform::kConsoleEndOfInput);
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform::WaitConsoleKey(fd, -1), platform::kConsoleEndOfInput);
    close(fd);
}

TEST(ConsoleKey, TerminalGivesOneKeyWithoutEnterAndIsRestored) {
    int master = -1, slave = -1;
    // The test types on the master side, while the slave side is the terminal that the console
    // wait reads.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u) << "a new terminal reads whole lines";

    // Typed during the wait, no Enter: one key, not echoed. An arrow key's escape
    // sequence counts as one key. (Input typed ahead may be echoed before the
    // wait begins, so only input typed during it is checked.)
    std::thread typist([master] {
        // Gives the wait below time to begin and leave line mode before the bytes arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(write(master, "\x1b[A", 3), 3);
    });
    EXPECT_EQ(platform::WaitConsoleKey(slave, 5000), 0x1B);
    typist.join();
    // Nothing may be left of the three-byte sequence: a remaining '[' would be returned here as a
    // key of its own.
    EXPECT_EQ(platform::WaitConsoleKey(slave, 50), platform::kConsoleTimedOut);
    // Echoed characters would come back on the master side, so nothing to read there means that
    // nothing was echoed.
    pollfd echo{master, POLLIN, 0};
    EXPECT_EQ(poll(&echo, 1, 0), 0);
    // A key typed ahead (in line mode) is there at once, still without Enter.
    ASSERT_EQ(write(master, "x", 1), 1);
    EXPECT_EQ(platform::WaitConsoleKey(slave, 5000), 'x');

    // Compares the local flags, which hold line mode and echo, and the two values that govern
    // reads outside line mode, with those saved before the first wait.
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    close(slave);
    close(master);
}

// ---- The facility in a child process ----------------------------------------

struct ChildRun {
    int exitCode = -1;   // -1: the child did not exit normally
    std::string output;  // everything it wrote to stdout and stderr
};

// Runs body in a forked child with stdin reading `input` (the writer stays open
// when keepOpen) and stdout and stderr captured; body's result is the exit code.
ChildRun RunChild(const std::string& input, bool keepOpen, const std::function<int()>& body) {
    // Both pipes exist before the fork, so parent and child each hold all four ends and must close
    // those that would keep a reader from seeing the end.
    Pipe in, out;
    const pid_t pid = fork();
    if (pid == 0) {
        // The alarm signal kills the child, which is then not a normal exit, and the exit code
        // stays -1.
        alarm(20);  // a hang fails the test instead of stalling it
        dup2(in.ReadEnd(), STDIN_FILENO);
        dup2(out.WriteEnd(), STDOUT_FILENO);
        dup2(out.WriteEnd(), STDERR_FILENO);
        // As long as the child held its own copy of this write end, its stdin would never come to
        // an end.
        in.CloseWrite();
        out.CloseRead();
        const int code = body();
        // _exit skips both the flushing of stdio buffers and the exit handlers inherited from the
        // test program, so the output is flushed by hand first.
        std::fflush(nullptr);
        _exit(code);
    }
    in.Write(input);
    // When kept open, the write end lasts until this function returns, after the child has been
    // waited for.
    if (!keepOpen) in.CloseWrite();
    // The parent's copy has to go, or the read loop below would never get its 0. Reading comes
    // before waitpid so that a child with much output can't block on a full pipe.
    out.CloseWrite();
    ChildRun run;
    char chunk[256];
    ssize_t got;
    while ((got = read(out.ReadEnd(), chunk, sizeof chunk)) > 0) run.output.append(chunk, got);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// WaitKey's result shifted into an exit code: -1 becomes 0.
int WaitKeyCode(int32_t timeout) {
    // An exit status keeps eight bits, so this works for keys up to 254; 'k', 107, arrives as 108.
    return WaitKey(timeout) + 1;
}

TEST(WaitKey, WithoutScreenTakesOneByteFromAPipe) {
    const ChildRun run = RunChild("kq", false, [] { return WaitKeyCode(-1); });
    EXPECT_EQ(run.exitCode, 'k' + 1);
}

TEST(WaitKey, EndOfInputEndsTheWait) {
    const ChildRun run = RunChild("", false, [] { return WaitKeyCode(-1); });
    EXPECT_EQ(run.exitCode, 0) << "-1: no key";
}

TEST(WaitKey, TimesOutOnASilentConsole) {
    ChildRun run;
    // The time includes starting and collecting the child, which the slack has to cover.
    const Milliseconds took =
        TimeOf([&] { run = RunChild("", true, [] { return WaitKeyCode(60); }); });
    EXPECT_EQ(run.exitCode, 0);
    ExpectWaitLasted(took, 60);
}

TEST(WaitKey, ScreenWithoutKeysWaitsOnTheConsole) {
    const ChildRun withKey = RunChild("s", false, [] {
        // 255 stands for a screen that failed to open and differs from both results expected
        // below, 's' + 1 and 0.
        if (OpenScreen(16, 16, 32, 1, 0, 0) != 0) return 255;
        return WaitKeyCode(-1);
    });
    EXPECT_EQ(withKey.exitCode, 's' + 1);
    const ChildRun atEnd = RunChild("", false, [] {
        if (OpenScreen(16, 16, 32, 1, 0, 0) != 0) return 255;
        return WaitKeyCode(-1);
    });
    EXPECT_EQ(atEnd.exitCode, 0);
}

TEST(EndProgram, ClosesTheScreenAndExitsWithTheCode) {
    // The lambda has no return statement, so its int result is spelled out; otherwise it would not
    // fit RunChild's function type.
    const ChildRun run = RunChild("", false, []() -> int {
        std::atexit([] { std::fputs("atexit ran", stdout); });
        OpenScreen(8, 8, 32, 1, 0, 0);
        EndProgram(42);
    });
    EXPECT_EQ(run.exitCode, 42);
    // The handler's text appears only if EndProgram leaves by the ordinary exit path, with
    // handlers run and stdout flushed.
    EXPECT_EQ(run.output, "atexit ran");
}

TEST(OpenScreen, WithoutAnyDisplayOpensNothingAndPrintsNothing) {
    // A child process keeps the changed environment away from the other tests.
    const ChildRun run = RunChild("", false, [] {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("XDG_RUNTIME_DIR");
        const int opened = OpenScreen(512, 288, 32, 1, 0, 0);
        const bool noImage = CreateImage(4, 4, 0, 32, 0) == nullptr;
        // Packs two answers into one exit code: the tens are OpenScreen's result, the units are 1
        // when CreateImage gave nothing. A refusal with no screen gives 11, and an open screen
        // with an image gives 0.
        return opened * 10 + (noImage ? 1 : 0);
    });
    if (IMAGELIB_TEST_HEADLESS_BACKEND) {
        EXPECT_EQ(run.exitCode, 0) << "the headless build always has its framebuffer";
    } else {
        EXPECT_EQ(run.exitCode, 11) << "OpenScreen 1, and so no screen for CreateImage";
    }
    // stderr is captured as well, so a complaint printed there would also fail the test.
    EXPECT_EQ(run.output, "");
}

}  // namespace
