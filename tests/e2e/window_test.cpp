// The real program in a real window, on an X server of the test's own (Xvfb): the window shows
// the machine's retrace snapshots scaled to 4:3, Esc at a chosen moment ends the show cleanly,
// closing the window or Ctrl+C end it the same way, the host's keys do what they say, and the
// terminal is left as it was found.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/png.h"
#include "host/osd.h"
#include "host/sharp_scaling.h"
#include "tests/support/paths.h"

// Xlib's macros (None, Bool, Status) would clash with the test framework's names: last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// --- an X server of our own --------------------------------------------------------------------

class XServer {
  public:
    bool Start() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd",   "3",         "-screen",
                                         "0",    "1920x1440x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            pid_ = -1;
            return false;
        }
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return false;
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        // Windows come and go while the test looks at them: a request about one that has
        // just gone fails quietly instead of ending the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        return display_ != nullptr;
    }
    ~XServer() {
        if (display_) XCloseDisplay(display_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Name() const { return name_; }
    Display* Dpy() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// The program's window: the top-level window named "Quenmar" that is mapped.
Window FindWindow(Display* dpy, Window parent) {
    Window root, up, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(dpy, children[i], &name) && name &&
            std::string(name).rfind("Quenmar", 0) == 0 &&
            XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable) {
            found = children[i];
        }
        if (name) XFree(name);
        if (!found) found = FindWindow(dpy, children[i]);
    }
    if (children) XFree(children);
    return found;
}

Window WaitForWindow(Display* dpy, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (Window w = FindWindow(dpy, DefaultRootWindow(dpy))) return w;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

// From now on the server tells this connection of every window mapped on the screen.
void WatchMappedWindows(Display* dpy) {
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
}

// The windows mapped since the watch began or since the last count.
int CountMappedWindows(Display* dpy) {
    XSync(dpy, False);
    int mapped = 0;
    while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        mapped += e.type == MapNotify;
    }
    return mapped;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
};

Picture Grab(Display* dpy, Window w) {
    Picture p;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return p;
    XImage* image =
        XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return p;
    p.w = a.width;
    p.h = a.height;
    p.rgb.resize(size_t(p.w) * size_t(p.h));
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            p.rgb[size_t(y * p.w + x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    return p;
}

void CloseWindow(Display* dpy, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XFlush(dpy);
}

// A key as the keyboard sends it, through the XTEST extension (loaded at run time: only its
// library is needed, not its headers).
bool PressKey(Display* dpy, Window w, KeySym key) {
    using Fake = int (*)(Display*, unsigned int, Bool, unsigned long);
    static Fake fake = [] {
        void* lib = ::dlopen("libXtst.so.6", RTLD_NOW);
        return lib ? reinterpret_cast<Fake>(::dlsym(lib, "XTestFakeKeyEvent")) : nullptr;
    }();
    if (!fake) return false;
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    const unsigned int code = XKeysymToKeycode(dpy, key);
    fake(dpy, code, True, 0);
    fake(dpy, code, False, 0);
    XFlush(dpy);
    return true;
}

// --- the program under a terminal of its own ----------------------------------------------------

class Program {
  public:
    void Start(const std::vector<std::string>& options, const std::string& display,
               const std::map<std::string, std::string>& env = {}) {
        started_ = Clock::now();
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (::chdir(test::BuildDir().c_str()) != 0) ::_exit(126);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::unsetenv("WAYLAND_DISPLAY");
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            std::vector<std::string> args{"./quenmar.exe"};
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::tcgetattr(master_, &before_);
        reader_ = std::thread([this] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(mutex_);
                output_.append(buffer, size_t(n));
            }
        });
    }
    // The exit status, or -1 when the program is still running after the timeout (it is
    // killed then).
    int Wait(std::chrono::seconds timeout) {
        int status = 0;
        const auto end = Clock::now() + timeout;
        pid_t done = 0;
        while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < end) {
            std::this_thread::sleep_for(10ms);
        }
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        ended_ = Clock::now();
        ::tcgetattr(master_, &after_);
        reader_.join();
        ::close(master_);
        if (done == 0) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    // Processes still in the program's session (its terminal's) after it ended: none should
    // be left behind.
    int LeftBehind() const {
        int n = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string text;
            if (!std::getline(stat, text)) continue;
            const auto close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(text.substr(close + 2));
            std::string state;
            long ppid = 0, group = 0, session = 0;
            if (fields >> state >> ppid >> group >> session && session == pid_) ++n;
        }
        return n;
    }
    std::string Output() {
        std::lock_guard lock(mutex_);
        return output_;
    }
    // The terminal's modes are as they were, and the output ends on a fresh line.
    void ExpectTerminalRestored() {
        EXPECT_EQ(before_.c_lflag, after_.c_lflag);
        EXPECT_EQ(before_.c_iflag, after_.c_iflag);
        EXPECT_EQ(before_.c_oflag, after_.c_oflag);
        const std::string out = Output();
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n') << out;
    }
    double Seconds() const { return std::chrono::duration<double>(ended_ - started_).count(); }

  private:
    pid_t pid_ = -1;
    int master_ = -1;
    termios before_{}, after_{};
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
    Clock::time_point started_, ended_;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The machine's report: every vector back as found, the timer at the BIOS rate, text mode,
// no block held.
void ExpectCleanShutdown(const std::string& report) {
    std::istringstream lines(report);
    std::string line;
    int vectors = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("vector ", 0) == 0) {
            ++vectors;
            std::istringstream w(line);
            std::string v, n, s, start, e, end;
            w >> v >> n >> s >> start >> e >> end;
            EXPECT_EQ(start, end) << line;
        }
    }
    EXPECT_EQ(vectors, 3);
    EXPECT_NE(report.find("exit 0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("timer divisor 65536"), std::string::npos) << report;
    EXPECT_NE(report.find("video mode 03h"), std::string::npos) << report;
    EXPECT_NE(report.find("dos blocks held 0"), std::string::npos) << report;
    EXPECT_NE(report.find("xms blocks held 0"), std::string::npos) << report;
}

// The headless frames of a run: retrace number -> 320 x 200 RGB.
std::map<int64_t, std::vector<uint32_t>> LoadFrames(const fs::path& dir) {
    std::map<int64_t, std::vector<uint32_t>> frames;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame_", 0) != 0) continue;
        int w, h;
        std::vector<uint8_t> pixels;
        std::array<uint8_t, 768> palette;
        if (!formats::ReadPng(entry.path().string(), w, h, pixels, palette)) continue;
        std::vector<uint32_t> rgb(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint8_t* c = &palette[size_t(pixels[i]) * 3];
            rgb[i] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        }
        frames[std::stoll(name.substr(6))] = std::move(rgb);
    }
    return frames;
}

// The retrace whose frame, drawn as the window draws it, the picture is (-1: none). With an
// exact 5 x 6 layout the match is exact; otherwise channels may differ by the filter's
// rounding.
int64_t MatchFrame(const Picture& grab, const std::map<int64_t, std::vector<uint32_t>>& frames,
                   int tolerance, const std::vector<host::Rect>& skip = {},
                   int64_t from = INT64_MIN) {
    const host::ScreenLayout layout = host::LayoutFor(grab.w, grab.h, false);
    const host::Rect& t = layout.target;
    // Pixels under the host's on-screen display are left out.
    auto skipped = [&](int x, int y) {
        for (const host::Rect& r : skip) {
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
        }
        return false;
    };
    auto close = [&](uint32_t a, uint32_t b) {
        for (int s = 0; s <= 16; s += 8) {
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
        }
        return true;
    };
    for (auto it = frames.lower_bound(from); it != frames.end(); ++it) {
        const auto& [retrace, rgb] = *it;
        // A quick look at a few pixels' centres first.
        bool maybe = true;
        for (int i = 0; i < 64 && maybe; ++i) {
            const int sx = (i * 37) % 320, sy = (i * 53) % 200;
            const int x = t.x + (2 * sx + 1) * t.w / 640, y = t.y + (2 * sy + 1) * t.h / 400;
            if (skipped(x, y)) continue;
            maybe = close(grab.rgb[size_t(y * grab.w + x)], rgb[size_t(sy * 320 + sx)]);
        }
        if (!maybe) continue;
        const std::vector<uint32_t> expected = host::ScaleReference(rgb, layout);
        bool same = true;
        for (int y = 0; y < t.h && same; ++y) {
            for (int x = 0; x < t.w && same; ++x) {
                if (skipped(x + t.x, y + t.y)) continue;
                same = close(grab.rgb[size_t((y + t.y) * grab.w + x + t.x)],
                             expected[size_t(y * t.w + x)]);
            }
        }
        // Outside the picture: black borders.
        for (int y = 0; y < grab.h && same; y += 3) {
            for (int x = 0; x < grab.w && same; x += 3) {
                if (x >= t.x && x < t.x + t.w && y >= t.y && y < t.y + t.h) continue;
                same = grab.rgb[size_t(y * grab.w + x)] == 0;
            }
        }
        if (same) return retrace;
    }
    return -1;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server.Start()) GTEST_SKIP() << "no Xvfb";
        dir = fs::temp_directory_path() /
              ("quenmar_window_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // The part running when the show ended, and why it ended.
    std::string EndReason() const {
        const std::string timeline = ReadFile(Path("timeline.txt"));
        const auto at = timeline.find(" end ");
        if (at == std::string::npos) return "";
        return timeline.substr(at + 5, timeline.find(' ', at + 5) - at - 5);
    }

    XServer server;
    fs::path dir;
    Program program;
};

TEST_F(WindowTest, EscAtAChosenMomentAfterTheWindowShowedTheMachinesFrames) {
    fs::create_directories(dir / "frames");
    program.Start({"--window", "--window-size", "1600x1200", "--key", "5:esc", "--frames",
                   Path("frames"), "--report", Path("report.txt"), "--timeline",
                   Path("timeline.txt"), "--present-log", Path("present.txt")},
                  server.Name());
    const Window w = WaitForWindow(server.Dpy(), 5000ms);
    ASSERT_NE(w, 0u) << program.Output();
    std::vector<Picture> grabs;
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(800ms);
        grabs.push_back(Grab(server.Dpy(), w));
    }
    EXPECT_EQ(program.Wait(20s), 0) << program.Output();
    program.ExpectTerminalRestored();
    ExpectCleanShutdown(ReadFile(Path("report.txt")));
    EXPECT_EQ(EndReason(), "esc");
    EXPECT_FALSE(WaitForWindow(server.Dpy(), 100ms)) << "the window went with text mode";

    // Each grab is one of the retraces the machine scanned out, 5 x 6 pixels to a pixel.
    const auto frames = LoadFrames(dir / "frames");
    ASSERT_GT(frames.size(), 100u);
    int64_t previous = -1;
    for (const Picture& g : grabs) {
        ASSERT_EQ(g.w, 1600);
        ASSERT_EQ(g.h, 1200);
        const int64_t retrace = MatchFrame(g, frames, 0);
        EXPECT_GT(retrace, previous) << "a retrace's frame, later than the one before";
        previous = retrace;
    }

    // How the pictures were paced: printed for the record, checked only for order.
    std::ifstream log(Path("present.txt"));
    std::vector<double> at;
    std::vector<int64_t> retraces;
    for (std::string line; std::getline(log, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        double ms;
        int64_t r;
        f >> ms >> r;
        at.push_back(ms);
        retraces.push_back(r);
    }
    ASSERT_GT(at.size(), 50u);
    std::vector<double> intervals;
    std::map<int64_t, int> steps;
    for (size_t i = 1; i < at.size(); ++i) {
        intervals.push_back(at[i] - at[i - 1]);
        ASSERT_GT(retraces[i], retraces[i - 1]) << "each retrace shown once at most, in order";
        ++steps[retraces[i] - retraces[i - 1]];
    }
    std::sort(intervals.begin(), intervals.end());
    auto pct = [&](double p) { return intervals[size_t(p * double(intervals.size() - 1))]; };
    std::printf("presents %zu, intervals ms: p5 %.2f p50 %.2f p95 %.2f max %.2f; retrace steps:",
                at.size(), pct(0.05), pct(0.5), pct(0.95), intervals.back());
    for (const auto& [step, n] : steps) std::printf(" %lldx%d", static_cast<long long>(step), n);
    std::printf("\n");
}

TEST_F(WindowTest, AnyWindowSizeShowsTheFrameAtFourToThreeWithoutBlur) {
    fs::create_directories(dir / "frames");
    program.Start(
        {"--window", "--window-size", "1000x700", "--key", "5:esc", "--frames", Path("frames")},
        server.Name());
    const Window w = WaitForWindow(server.Dpy(), 5000ms);
    ASSERT_NE(w, 0u) << program.Output();
    std::this_thread::sleep_for(1200ms);
    const Picture grab = Grab(server.Dpy(), w);
    EXPECT_EQ(program.Wait(20s), 0) << program.Output();
    ASSERT_EQ(grab.w, 1000);
    ASSERT_EQ(grab.h, 700);
    EXPECT_GE(MatchFrame(grab, LoadFrames(dir / "frames"), 2), 0)
        << "the picture is a frame scaled sharply to 933 x 700 between black borders";
}

TEST_F(WindowTest, ClosingTheWindowEndsTheShowAsEscDoes) {
    WatchMappedWindows(server.Dpy());
    program.Start({"--window", "--window-size", "640x480", "--report", Path("report.txt"),
                   "--timeline", Path("timeline.txt")},
                  server.Name());
    const Window w = WaitForWindow(server.Dpy(), 5000ms);
    ASSERT_NE(w, 0u) << program.Output();
    std::this_thread::sleep_for(1500ms);
    // The window that appears is the one that stays (none shown and replaced): the close goes
    // to it.
    EXPECT_EQ(CountMappedWindows(server.Dpy()), 1);
    CloseWindow(server.Dpy(), w);
    EXPECT_EQ(program.Wait(10s), 0) << program.Output();
    program.ExpectTerminalRestored();
    ExpectCleanShutdown(ReadFile(Path("report.txt")));
    EXPECT_EQ(EndReason(), "esc");
    EXPECT_LT(program.Seconds(), 6.0) << "ended at the close, not at the end of the show";
}

TEST_F(WindowTest, CtrlCEndsTheShowAsEscDoesAndASecondOneAtOnce) {
    program.Start({"--window", "--window-size", "640x480", "--report", Path("report.txt"),
                   "--timeline", Path("timeline.txt")},
                  server.Name());
    ASSERT_NE(WaitForWindow(server.Dpy(), 5000ms), 0u) << program.Output();
    std::this_thread::sleep_for(1000ms);
    program.Signal(SIGINT);
    EXPECT_EQ(program.Wait(10s), 130)
        << "ended by the signal, through the show's shutdown" << program.Output();
    program.ExpectTerminalRestored();
    ExpectCleanShutdown(ReadFile(Path("report.txt")));
    EXPECT_EQ(EndReason(), "esc");

    // While the show runs ahead to its start (virtual time, a second or more) Esc cannot be
    // pressed yet: the second Ctrl+C ends the program at once.
    Program again;
    again.Start({"--window", "--window-size", "640x480", "--start", "2:30"}, server.Name());
    std::this_thread::sleep_for(200ms);
    again.Signal(SIGINT);
    std::this_thread::sleep_for(100ms);  // two signals at once would count as one
    again.Signal(SIGINT);
    EXPECT_EQ(again.Wait(10s), 130);
    EXPECT_LT(again.Seconds(), 1.0);
    again.ExpectTerminalRestored();
}

TEST_F(WindowTest, TheHostsKeysScreenshotAndPauseAndEscReachesTheShow) {
    const std::string shots = Path("shots");
    fs::create_directories(shots);
    // The screenshots go to the folder the program was started from: the build directory,
    // cleaned up below.
    program.Start({"--window", "--window-size", "640x480", "--timeline", Path("timeline.txt"),
                   "--present-log", Path("present.txt")},
                  server.Name());
    const Window w = WaitForWindow(server.Dpy(), 5000ms);
    ASSERT_NE(w, 0u) << program.Output();
    std::this_thread::sleep_for(800ms);
    if (!PressKey(server.Dpy(), w, XK_F12)) GTEST_SKIP() << "no XTEST";
    std::this_thread::sleep_for(300ms);
    PressKey(server.Dpy(), w, XK_Pause);
    std::this_thread::sleep_for(700ms);
    PressKey(server.Dpy(), w, XK_Pause);
    std::this_thread::sleep_for(300ms);
    PressKey(server.Dpy(), w, XK_Escape);
    EXPECT_EQ(program.Wait(10s), 0) << program.Output();
    EXPECT_EQ(EndReason(), "esc");

    // F12: both forms of the picture, named on the terminal by their absolute paths, in the
    // folder the program was started from.
    const std::string out = program.Output();
    const auto at = out.find("Screenshot: ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string smallPath = out.substr(at + 12, out.find(".png", at) + 4 - at - 12);
    const std::string bigPath = smallPath.substr(0, smallPath.size() - 4) + "_1600x1200.png";
    ASSERT_EQ(smallPath.front(), '/') << smallPath;
    EXPECT_TRUE(fs::equivalent(fs::path(smallPath).parent_path(), fs::current_path())) << smallPath;
    int w1, h1, w2, h2;
    std::vector<uint8_t> p1, p2;
    std::array<uint8_t, 768> c1, c2;
    EXPECT_TRUE(formats::ReadPng(smallPath, w1, h1, p1, c1));
    EXPECT_TRUE(formats::ReadPng(bigPath, w2, h2, p2, c2));
    EXPECT_EQ(w1 * 10 + h1, 320 * 10 + 200);
    EXPECT_EQ(w2 * 10 + h2, 1600 * 10 + 1200);
    fs::remove(smallPath);
    fs::remove(bigPath);

    // Pause: the longest stretch without a new picture, and the retraces go on from there.
    std::ifstream log(Path("present.txt"));
    double last = 0, gap = 0;
    int64_t lastRetrace = 0, step = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        double ms;
        int64_t r;
        f >> ms >> r;
        if (ms - last > gap) {
            gap = ms - last;
            step = r - lastRetrace;
        }
        last = ms;
        lastRetrace = r;
    }
    EXPECT_GT(gap, 500.0);
    EXPECT_LE(step, 3) << "the machine stood still while paused";
}

// --- the viewer's keys ---------------------------------------------------------------------------

// A WAV file's stereo frames, one 32-bit word each.
std::vector<uint32_t> WavFrames(const std::string& path) {
    const std::string bytes = ReadFile(path);
    std::vector<uint32_t> frames(bytes.size() > 44 ? (bytes.size() - 44) / 4 : 0);
    if (!frames.empty()) std::memcpy(frames.data(), bytes.data() + 44, frames.size() * 4);
    return frames;
}

// How many frames from a on and b on are the same.
size_t SameRun(const std::vector<uint32_t>& x, size_t a, const std::vector<uint32_t>& y, size_t b) {
    size_t n = 0;
    while (a + n < x.size() && b + n < y.size() && x[a + n] == y[b + n]) ++n;
    return n;
}

int64_t SampleAt(double seconds) {
    return int64_t(std::ceil(seconds * 44100 - 1e-6));
}

// The run starts of a --timeline file, in seconds.
std::vector<double> RunStarts(const std::string& timeline) {
    std::vector<double> starts;
    std::istringstream in(timeline);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        double t;
        std::string kind;
        if (f >> t >> kind && kind == "start") starts.push_back(t);
    }
    return starts;
}

// The "Seek to m:ss.s" notes on the terminal, in seconds.
std::vector<double> SeekNotes(const std::string& out) {
    std::vector<double> notes;
    for (size_t at = 0; (at = out.find("Seek to ", at)) != std::string::npos; at += 8) {
        int m = 0;
        double sec = 0;
        if (std::sscanf(out.c_str() + at + 8, "%d:%lf", &m, &sec) == 2)
            notes.push_back(m * 60 + sec);
    }
    return notes;
}

TEST_F(WindowTest, SeeksBackAndForthGoOnAsARunStartedThereWouldInSoundAndPicture) {
    // The show as a straight run gives it, to beyond every moment the seeks reach.
    fs::create_directories(dir / "straight");
    Program straight;
    straight.Start({"--headless", "--gus", "--quiet", "--wav", Path("straight.wav"), "--frames",
                    Path("straight"), "--key", "36:esc", "--timeline", Path("straight.txt")},
                   server.Name(), {{"ULTRASND", "240,3,3,5,5"}});
    ASSERT_EQ(straight.Wait(120s), 0) << straight.Output();

    fs::create_directories(dir / "frames");
    program.Start({"--window", "--gus", "--window-size", "640x480", "--wav", Path("window.wav"),
                   "--frames", Path("frames"), "--timeline", Path("timeline.txt")},
                  server.Name(),
                  {{"ULTRASND", "240,3,3,5,5"},
                   {"SDL_AUDIODRIVER", "disk"},
                   {"SDL_DISKAUDIOFILE", Path("device.raw")}});
    const Window w = WaitForWindow(server.Dpy(), 5000ms);
    ASSERT_NE(w, 0u) << program.Output();
    std::this_thread::sleep_for(1500ms);
    // On 10 s, back 10 s, the next run (the second), Page Up just after its start (the run
    // before: the first), the start, the next run again.
    for (KeySym key : {XK_Right, XK_Left, XK_Next, XK_Prior, XK_Home, XK_Next}) {
        if (!PressKey(server.Dpy(), w, key)) GTEST_SKIP() << "no XTEST";
        std::this_thread::sleep_for(1500ms);
    }
    PressKey(server.Dpy(), w, XK_Escape);
    EXPECT_EQ(program.Wait(20s), 0) << program.Output();
    EXPECT_EQ(program.LeftBehind(), 0) << "the scout ended with the program";
    const std::string timeline = ReadFile(Path("timeline.txt"));
    EXPECT_NE(timeline.find(" end esc "), std::string::npos) << timeline;

    const std::vector<double> notes = SeekNotes(program.Output());
    ASSERT_EQ(notes.size(), 6u) << program.Output();
    const std::vector<double> starts = RunStarts(ReadFile(Path("straight.txt")));
    ASSERT_GE(starts.size(), 2u);
    EXPECT_NEAR(notes[0], 11.5, 1.5);
    EXPECT_NEAR(notes[1], notes[0] + 1.5 - 10, 1.0);
    EXPECT_NEAR(notes[2], starts[1], 0.1);
    EXPECT_NEAR(notes[3], starts[0], 0.1);
    EXPECT_EQ(notes[4], 0);
    EXPECT_NEAR(notes[5], starts[1], 0.1);

    // The window's sound file holds what was watched, stretch after stretch. Each stretch that
    // begins once the show runs its parts (the start-up before them runs in real time as in any
    // run from the start, at the host's pace) is the straight run's sound from the moment the
    // seek went to, sample for sample: found by a piece half a second in, then followed both
    // ways.
    const std::vector<uint32_t> straightSound = WavFrames(Path("straight.wav"));
    const std::vector<uint32_t> watched = WavFrames(Path("window.wav"));
    ASSERT_GT(watched.size(), 44100u * 8);
    struct Stretch {
        int note;
        double exact;  // the seek's moment where it is known to the sample, else -1
    };
    for (const Stretch st :
         {Stretch{0, -1}, Stretch{1, -1}, Stretch{2, starts[1]}, Stretch{5, starts[1]}}) {
        const double target = st.exact >= 0 ? st.exact : notes[size_t(st.note)];
        const size_t probe = size_t(SampleAt(target)) + 22050;
        ASSERT_LT(probe + 1024, straightSound.size());
        size_t found = 0;
        for (size_t p = 0; p + 1024 < watched.size() && !found; ++p) {
            if (SameRun(watched, p, straightSound, probe) >= 1024) found = p;
        }
        ASSERT_NE(found, 0u) << "the stretch after the seek to " << target << " s";
        size_t back = 0;
        while (back < found && back < probe &&
               watched[found - back - 1] == straightSound[probe - back - 1]) {
            ++back;
        }
        const size_t length = back + SameRun(watched, found, straightSound, probe);
        EXPECT_GT(length, 44100u * 8 / 10) << "the stretch from " << target << " s";
        if (st.exact >= 0) {
            EXPECT_NEAR(double(probe - back), double(SampleAt(target)), 1)
                << "a seek to a run's start begins on its first sample";
        }
    }

    // Every picture the machines scanned out after those seeks is one the straight run drew
    // (the start-up's aside, as the sound): that retrace's, or in real time, where the program
    // may finish a frame a little before or after the retrace, a neighbour's.
    const auto frames = LoadFrames(dir / "frames");
    const auto straightFrames = LoadFrames(dir / "straight");
    int compared = 0, same = 0;
    std::vector<double> apart;  // the share of pixels unlike the closest of those frames
    for (const auto& [retrace, rgb] : frames) {
        if (double(retrace) / 70.086 < 2.9) continue;
        ++compared;
        size_t fewest = rgb.size();
        for (int64_t r = retrace - 2; r <= retrace + 2; ++r) {
            const auto it = straightFrames.find(r);
            if (it == straightFrames.end()) continue;
            size_t differ = 0;
            for (size_t i = 0; i < rgb.size(); ++i) differ += it->second[i] != rgb[i];
            if (r == retrace && differ == 0) ++same;
            fewest = std::min(fewest, differ);
        }
        apart.push_back(double(fewest) / double(rgb.size()));
    }
    ASSERT_GT(compared, 200);
    std::sort(apart.begin(), apart.end());
    std::printf(
        "frames compared %d, the straight run's of that retrace %d; pixels unlike the "
        "closest within two retraces: median %.4f, p95 %.4f, max %.4f\n",
        compared, same, apart[apart.size() / 2], apart[apart.size() * 95 / 100], apart.back());
    EXPECT_EQ(apart[apart.size() / 2], 0.0);
}

// The pictures presented, from a --present-log file: (host ms, retrace).
std::vector<std::pair<double, int64_t>> Presents(const std::string& path) {
    std::vector<std::pair<double, int64_t>> out;
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        double ms;
        int64_t r;
        if (f >> ms >> r) out.emplace_back(ms, r);
    }
    return out;
}

// How many pixels of the rectangle are white, and how many are none too bright (a dark
// backing over the picture).
std::pair<int, int> WhiteAndDark(const Picture& p, const host::Rect& r) {
    int white = 0, dark = 0;
    for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
            const uint32_t c = p.rgb[size_t(y * p.w + x)];
            white += c == 0xFFFFFF;
            dark += ((c >> 16) & 0xFF) <= 0x40 && ((c >> 8) & 0xFF) <= 0x40 && (c & 0xFF) <= 0x40;
        }
    }
    return {white, dark};
}

TEST_F(WindowTest, PauseKeysStepAndTheOnScreenDisplayOverThePictureOnly) {
    fs::create_directories(dir / "frames");
    program.Start({"--window", "--window-size", "1600x1200", "--frames", Path("frames"),
                   "--timeline", Path("timeline.txt"), "--present-log", Path("present.txt")},
                  server.Name());
    const Window w = WaitForWindow(server.Dpy(), 5000ms);
    ASSERT_NE(w, 0u) << program.Output();
    std::this_thread::sleep_for(1500ms);
    if (!PressKey(server.Dpy(), w, XK_space)) GTEST_SKIP() << "no XTEST";
    std::this_thread::sleep_for(400ms);
    const Picture paused = Grab(server.Dpy(), w);
    PressKey(server.Dpy(), w, XK_Tab);
    std::this_thread::sleep_for(300ms);
    const Picture info = Grab(server.Dpy(), w);
    PressKey(server.Dpy(), w, XK_F12);
    PressKey(server.Dpy(), w, XK_Tab);
    PressKey(server.Dpy(), w, XK_F1);
    std::this_thread::sleep_for(300ms);
    const Picture help = Grab(server.Dpy(), w);
    PressKey(server.Dpy(), w, XK_F1);
    std::this_thread::sleep_for(300ms);
    PressKey(server.Dpy(), w, XK_period);
    std::this_thread::sleep_for(400ms);
    const Picture stepped = Grab(server.Dpy(), w);
    std::this_thread::sleep_for(400ms);
    const Picture still = Grab(server.Dpy(), w);
    PressKey(server.Dpy(), w, XK_p);  // on again
    std::this_thread::sleep_for(700ms);
    PressKey(server.Dpy(), w, XK_Pause);
    std::this_thread::sleep_for(300ms);
    PressKey(server.Dpy(), w, XK_Escape);  // ends the show while paused
    EXPECT_EQ(program.Wait(10s), 0) << program.Output();
    EXPECT_EQ(EndReason(), "esc");

    // The paused marker, white letters on a dark backing, and the picture around it is the
    // frame shown, untouched.
    const auto frames = LoadFrames(dir / "frames");
    host::Overlay marker;
    marker.paused = true;
    const std::vector<host::OsdRect> rects = host::LayoutOverlay(marker, 1600, 1200);
    ASSERT_GT(rects.size(), 10u);
    const host::Rect backing = rects[0].rect;
    EXPECT_EQ(host::OsdScale(1200), 5) << "whole pixels of the font";
    for (size_t i = 1; i < rects.size(); ++i) {
        EXPECT_EQ(WhiteAndDark(paused, rects[i].rect).first, rects[i].rect.w * rects[i].rect.h);
    }
    EXPECT_GE(MatchFrame(paused, frames, 0, {backing}), 0);
    EXPECT_LT(MatchFrame(paused, frames, 0), 0) << "the marker is over the picture";

    // Tab: the time, the part and the pictures per second at the top left; F1: the keys in
    // the middle.
    const auto [infoWhite, infoDark] = WhiteAndDark(info, {20, 20, 300, 100});
    EXPECT_GT(infoWhite, 500);
    EXPECT_GT(infoDark, 5000);
    EXPECT_EQ(WhiteAndDark(paused, {20, 20, 300, 100}).first, 0);
    const auto [helpWhite, helpDark] = WhiteAndDark(help, {400, 400, 800, 400});
    EXPECT_GT(helpWhite, 5000);
    EXPECT_GT(helpDark, 20000);

    // F12 with the display on: the screenshot is the machine's frame, without it.
    const std::string out = program.Output();
    const auto at = out.find("Screenshot: ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string shot = out.substr(at + 12, out.find(".png", at) + 4 - at - 12);
    int sw, sh;
    std::vector<uint8_t> pixels;
    std::array<uint8_t, 768> palette;
    ASSERT_TRUE(formats::ReadPng(shot, sw, sh, pixels, palette));
    fs::remove(shot);
    fs::remove(shot.substr(0, shot.size() - 4) + "_1600x1200.png");
    std::vector<uint32_t> shotRgb(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* c = &palette[size_t(pixels[i]) * 3];
        shotRgb[i] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [&](const auto& f) { return f.second == shotRgb; }));

    // '.': one frame on, then still again; the pictures went on after P. (The show may leave
    // its picture as it was for a retrace, so the step's picture is looked for from the one
    // after the paused one on, and the still one from the step's on.)
    const int64_t pausedAt = MatchFrame(paused, frames, 0, {backing});
    ASSERT_GE(pausedAt, 0);
    const int64_t steppedTo = MatchFrame(stepped, frames, 0, {backing}, pausedAt + 1);
    EXPECT_GT(steppedTo, pausedAt);
    EXPECT_LE(steppedTo, pausedAt + 2) << "a frame on, not more";
    EXPECT_EQ(MatchFrame(still, frames, 0, {backing}, steppedTo), steppedTo);
    const auto presents = Presents(Path("present.txt"));
    ASSERT_FALSE(presents.empty());
    EXPECT_GT(presents.back().second, steppedTo + 20) << "P went on";
}

// A stereo frame at a gain in 65536ths, as the window's sound applies it.
uint32_t AtGain(uint32_t frame, int32_t gainQ16) {
    uint32_t out = 0;
    for (int half = 0; half < 2; ++half) {
        const int16_t x = int16_t(frame >> (16 * half));
        const int64_t y =
            std::clamp<int64_t>((int64_t(x) * gainQ16 + (1 << 15)) >> 16, -32768, 32767);
        out |= uint32_t(uint16_t(int16_t(y))) << (16 * half);
    }
    return out;
}

int32_t GainQ16(double dB) {
    return int32_t(std::lround(std::pow(10.0, dB / 20.0) * 65536.0));
}

TEST_F(WindowTest, VolumeStepsAndMuteInTheDevicesSoundOnlyFromTheConfigFileOn) {
    fs::create_directories(dir / "config" / "quenmar");
    std::ofstream(dir / "config" / "quenmar" / "quenmar.conf") << "# quieter\nvolume = -12\n";
    program.Start({"--window", "--gus", "--window-size", "640x480", "--wav", Path("window.wav")},
                  server.Name(),
                  {{"ULTRASND", "240,3,3,5,5"},
                   {"XDG_CONFIG_HOME", Path("config")},
                   {"SDL_AUDIODRIVER", "disk"},
                   {"SDL_DISKAUDIOFILE", Path("device.raw")}});
    const Window w = WaitForWindow(server.Dpy(), 5000ms);
    ASSERT_NE(w, 0u) << program.Output();
    std::this_thread::sleep_for(2000ms);
    // -12 dB, three steps up to -6, mute, -6 again, a step down to -8.
    for (int i = 0; i < 3; ++i) {
        if (!PressKey(server.Dpy(), w, XK_equal)) GTEST_SKIP() << "no XTEST";  // + without Shift
        std::this_thread::sleep_for(50ms);
    }
    for (KeySym key : {XK_m, XK_m, XK_minus}) {
        std::this_thread::sleep_for(1500ms);
        PressKey(server.Dpy(), w, key);
    }
    std::this_thread::sleep_for(1500ms);
    PressKey(server.Dpy(), w, XK_Escape);
    EXPECT_EQ(program.Wait(10s), 0) << program.Output();

    // The device's sound, piece by piece, against the machine's (the WAV, which the volume
    // never changes): which gain makes the one of the other, sample for sample.
    const std::vector<uint32_t> machine = WavFrames(Path("window.wav"));
    const std::string raw = ReadFile(Path("device.raw"));
    std::vector<uint32_t> device(raw.size() / 4);
    std::memcpy(device.data(), raw.data(), device.size() * 4);
    ASSERT_GT(device.size(), 44100u * 6);
    const double levels[] = {-12, -10, -8, -6};
    constexpr size_t kStride = 2756, kCheck = 512;  // a 16th of a second, a piece of it
    std::vector<double> heard;  // the gain of each piece where the machine sounds; -999 muted
    int64_t offset = -1;        // device index - machine index
    for (size_t p = 0; p + kCheck <= device.size(); p += kStride) {
        auto loud = [&](int64_t o) {
            if (int64_t(p) - o < 0 || size_t(int64_t(p) - o) + kCheck > machine.size()) return 0;
            int n = 0;
            for (size_t i = 0; i < kCheck; ++i) {
                n += std::abs(int16_t(machine[size_t(int64_t(p) - o) + i])) > 256;
            }
            return n;
        };
        auto matches = [&](int64_t o, int32_t g) {
            if (int64_t(p) - o < 0 || size_t(int64_t(p) - o) + kCheck > machine.size())
                return false;
            for (size_t i = 0; i < kCheck; ++i) {
                if (device[p + i] != AtGain(machine[size_t(int64_t(p) - o) + i], g)) return false;
            }
            return true;
        };
        // Near the last offset first (the device's clock drifts; a ring run dry starts again
        // after some silence), then anywhere before.
        bool found = false;
        for (int pass = 0; pass < 2 && !found; ++pass) {
            if (pass == 0 && offset < 0) continue;
            const int64_t lo = pass == 0 ? offset - 8000 : 0;
            const int64_t hi = pass == 0 ? offset + 8000 : int64_t(p);
            for (double dB : levels) {
                const int32_t g = GainQ16(dB);
                for (int64_t o = std::max<int64_t>(lo, 0); o <= hi && !found; ++o) {
                    if (matches(o, g) && loud(o) > 64) {
                        offset = o;
                        found = true;
                        heard.push_back(dB);
                    }
                }
                if (found) break;
            }
        }
        // Muted: silence where the machine sounds.
        if (!found && offset >= 0 && loud(offset) > 256 &&
            std::all_of(device.begin() + long(p), device.begin() + long(p + kCheck),
                        [](uint32_t f) { return f == 0; })) {
            heard.push_back(-999);
        }
    }
    // The levels heard for a second or so each, in order.
    std::vector<double> steps;
    for (size_t i = 0; i < heard.size();) {
        size_t j = i;
        while (j < heard.size() && heard[j] == heard[i]) ++j;
        if (j - i >= 4) steps.push_back(heard[i]);
        i = j;
    }
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    EXPECT_EQ(steps, (std::vector<double>{-12, -6, -999, -6, -8}))
        << ::testing::PrintToString(heard);
}

TEST_F(WindowTest, LoopPlaysTheShowAgainOnAFreshMachineInTheSameWindowUntilEsc) {
    WatchMappedWindows(server.Dpy());
    program.Start({"--window", "--loop", "--window-size", "640x480", "--start", "3:34",
                   "--present-log", Path("present.txt"), "--timeline", Path("timeline.txt")},
                  server.Name());
    const Window w = WaitForWindow(server.Dpy(), 8000ms);
    ASSERT_NE(w, 0u) << program.Output();
    // The show's last two seconds, its end, the start-up of the next showing, its first part.
    std::this_thread::sleep_for(7000ms);
    if (!PressKey(server.Dpy(), w, XK_Escape)) GTEST_SKIP() << "no XTEST";
    EXPECT_EQ(program.Wait(10s), 0) << program.Output();
    EXPECT_EQ(CountMappedWindows(server.Dpy()), 1) << "one window all along";
    EXPECT_EQ(program.LeftBehind(), 0);
    EXPECT_EQ(EndReason(), "esc") << "the second showing, ended by Esc in its first part";

    const auto presents = Presents(Path("present.txt"));
    ASSERT_FALSE(presents.empty());
    const auto again = std::adjacent_find(presents.begin(), presents.end(),
                                          [](auto& a, auto& b) { return b.second < a.second; });
    ASSERT_NE(again, presents.end()) << "the retraces began again";
    EXPECT_GT(again->second, int64_t(214 * 70)) << "the first showing went to its end";
    EXPECT_LT(presents.back().second, int64_t(10 * 70));
}

}  // namespace
