#include "host/live_show.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "host/capture.h"
#include "host/interrupt.h"
#include "host/live_frames.h"
#include "platform/keyboard.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

int64_t HostNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

constexpr auto kEscRepeat = std::chrono::milliseconds(100);
constexpr int kIdleWait_ms = 50;

struct Presented {
    int64_t host_ns;  // when the present returned: the picture is on the screen
    int64_t retrace;
    pc::Time frameTime;    // the snapshot's machine time
    pc::Time displayedAt;  // the machine time heard (or reached) when it appeared
};

// The machine time the picture should show lead_ns from now: what will be heard then, or the
// present itself when there is no sound.
pc::Time PictureTime(const pc::Machine& machine, const LiveAudio* audio, int64_t lead_ns) {
    const pc::Time now = machine.Now();
    const pc::Time lead = machine.Paused() ? 0 : pc::FromSeconds(double(lead_ns) / 1e9);
    if (!audio) return now + lead;
    if (auto heard = audio->HeardTime(HostNanoseconds() + lead_ns)) {
        return std::min(*heard, now + lead);
    }
    return now + lead - audio->NominalLatency();
}

void WritePresentLog(const std::string& path, const std::vector<Presented>& log) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "# host_ms retrace frame_s displayed_at_s\n");
    for (const Presented& p : log) {
        std::fprintf(f, "%.3f %lld %.6f %.6f\n", double(p.host_ns - log.front().host_ns) / 1e6,
                     static_cast<long long>(p.retrace), pc::ToSeconds(p.frameTime),
                     pc::ToSeconds(p.displayedAt));
    }
    std::fclose(f);
}

// The window's side of a live run, one turn at a time: the user's events, Esc again while the
// show is being ended, the window opened and closed with the machine's mode, and the picture
// for the coming refresh.
class LiveLoop {
  public:
    LiveLoop(MachineLink& link, LiveFrames& frames, const LiveHost& host,
             const LiveOptions& options)
        : link_(link), frames_(frames), host_(host), options_(options) {}

    void Turn() {
        DisplayEvent event;
        for (int wait = timeout_ms_; host_.display.WaitEvent(event, wait); wait = 0) {
            Handle(event);
        }
        if (InterruptRequested()) ending_ = true;
        if (ending_) PressEscAgain();
        FollowTheMode();
        timeout_ms_ = host_.display.IsOpen() ? Present() : kIdleWait_ms;
    }

    void SavePresentLog() const {
        if (!options_.presentLogPath.empty() && !presentLog_.empty()) {
            WritePresentLog(options_.presentLogPath, presentLog_);
        }
    }

  private:
    void Handle(const DisplayEvent& e) {
        switch (e.kind) {
            case DisplayEvent::Kind::kClose:
                closedByUser_ = ending_ = true;
                break;
            case DisplayEvent::Kind::kKeys:
                link_.With([&](pc::Machine& m) {
                    if (!m.RealTime()) return;
                    for (int i = 0; i < e.count; ++i) m.PressKey(e.codes[i]);
                });
                break;
            case DisplayEvent::Kind::kToggleFullscreen:
                host_.display.ToggleFullscreen();
                break;
            case DisplayEvent::Kind::kScreenshot:
                if (haveShown_) Screenshot();
                break;
            case DisplayEvent::Kind::kPause:
                TogglePause();
                break;
            case DisplayEvent::Kind::kRedraw:
                redraw_ = true;
                break;
            case DisplayEvent::Kind::kWake:
                break;
        }
    }

    void Screenshot() {
        const std::string stem = options_.screenshotDir + "/" + StemName("screenshot", shown_.time);
        if (WriteScreenPair(stem, shown_)) {
            host_.note("Screenshot: " + stem + ".png (320 x 200) and " + stem +
                       "_1600x1200.png (4:3)");
        } else {
            host_.note("Could not write the screenshot " + stem + ".png");
        }
    }

    void TogglePause() {
        link_.With([&](pc::Machine& m) {
            if (!m.RealTime()) return;
            paused_ = !paused_;
            m.SetPaused(paused_);
        });
        host_.display.SetTitle(paused_ ? "Quenmar (paused: Pause goes on)" : "Quenmar");
    }

    // Esc counts only once the show's keyboard hook is in: keep pressing it.
    void PressEscAgain() {
        if (Clock::now() - lastEsc_ < kEscRepeat) return;
        link_.With([&](pc::Machine& m) {
            if (!m.RealTime()) return;
            m.SetPaused(false);
            m.PressKey(pc::kScanEsc);
            m.PressKey(pc::kScanEsc | pc::kScanRelease);
        });
        lastEsc_ = Clock::now();
    }

    // The window is there while the machine runs in real time in mode 13h, unless the user
    // closed it or it could not be opened.
    void FollowTheMode() {
        bool realTime = false;
        link_.With([&](pc::Machine& m) { realTime = m.RealTime(); });
        Display& display = host_.display;
        const bool wanted = realTime && frames_.Mode() == 0x13 && !closedByUser_ && !openFailed_;
        if (wanted && !display.IsOpen()) {
            std::string error;
            if (display.Open(options_.window, error)) {
                haveShown_ = false;
                shownRetrace_ = -1;
                paused_ = false;
            } else {
                openFailed_ = true;
                host_.note("No window (" + error + "): the show goes on unseen; Ctrl+C ends it.");
            }
        } else if (!wanted && display.IsOpen()) {
            display.Close();
        }
    }

    // Shows the frame for the coming refresh when it is new (or the window needs it again);
    // the wait before the next turn.
    int Present() {
        // A display with vsync shows a picture at its next refresh, when the present returns:
        // choose the frame for that moment.
        pc::Time target = 0;
        const int64_t lead_ns = int64_t(presentBlocking_ns_);
        if (!link_.With([&](pc::Machine& m) { target = PictureTime(m, host_.audio, lead_ns); })) {
            return kIdleWait_ms;
        }
        const LiveFrames::Pick pick = frames_.Latest(target, shownRetrace_, shown_);
        if (pick.fresh || (redraw_ && haveShown_)) Show();
        if (paused_) return kIdleWait_ms;
        // Sleep until the next snapshot is due; one that is due but not yet scanned out wakes
        // the loop when it comes.
        const double wait_ms = pc::ToSeconds(pick.nextDue - target) * 1000.0;
        return wait_ms <= 0 ? 2 : std::min(kIdleWait_ms, int(std::ceil(wait_ms)));
    }

    void Show() {
        const int64_t before = HostNanoseconds();
        host_.display.Show(shown_);
        const int64_t after = HostNanoseconds();
        presentBlocking_ns_ += (double(after - before) - presentBlocking_ns_) * 0.1;
        shownRetrace_ = shown_.retrace;
        haveShown_ = true;
        redraw_ = false;
        pc::Time displayed = 0;
        if (!options_.presentLogPath.empty() &&
            link_.With([&](pc::Machine& m) { displayed = PictureTime(m, host_.audio, 0); })) {
            presentLog_.push_back({after, shown_.retrace, shown_.time, displayed});
        }
    }

    MachineLink& link_;
    LiveFrames& frames_;
    const LiveHost& host_;
    const LiveOptions& options_;
    pc::FrameSnapshot shown_;
    int64_t shownRetrace_ = -1;
    bool haveShown_ = false, redraw_ = false, paused_ = false;
    bool ending_ = false, closedByUser_ = false, openFailed_ = false;
    Clock::time_point lastEsc_{};
    std::vector<Presented> presentLog_;
    int timeout_ms_ = kIdleWait_ms;
    double presentBlocking_ns_ = 0;  // how long a present waits for the display, on average
};

}  // namespace

pc::RunResult RunLive(const pc::MachineConfig& config, void (*entry)(), pc::RunHooks hooks,
                      const LiveHost& host, const LiveOptions& options) {
    MachineLink link;
    LiveFrames frames(link, [&host] { host.display.Wake(); });
    hooks.frames.push_back(&frames);
    const auto userPrepare = hooks.prepare;
    hooks.prepare = [&](pc::Machine& machine) {
        link.Attach(&machine);
        frames.SetMachine(&machine);
        if (host.audio) host.audio->SetMachine(&machine);
        if (userPrepare) userPrepare(machine);
    };

    // The program on a thread of its own; the window's loop turns on this one until it ends.
    std::atomic<bool> done{false};
    pc::RunResult result;
    std::exception_ptr failure;
    std::thread program([&] {
        try {
            result = pc::RunProgram(config, entry, hooks);
        } catch (...) {
            failure = std::current_exception();
            link.Detach();
        }
        done = true;
        host.display.Wake();
    });
    LiveLoop loop(link, frames, host, options);
    while (!done.load()) loop.Turn();
    program.join();

    host.display.Close();
    loop.SavePresentLog();
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace host
