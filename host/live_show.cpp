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

}  // namespace

pc::RunResult RunLive(const pc::MachineConfig& config, void (*entry)(), pc::RunHooks hooks,
                      const LiveHost& host, const LiveOptions& options) {
    Display& display = host.display;
    MachineLink link;
    LiveFrames frames(link, [&display] { display.Wake(); });
    hooks.frames.push_back(&frames);
    const auto userPrepare = hooks.prepare;
    hooks.prepare = [&](pc::Machine& machine) {
        link.Attach(&machine);
        frames.SetMachine(&machine);
        if (host.audio) host.audio->SetMachine(&machine);
        if (userPrepare) userPrepare(machine);
    };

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
        display.Wake();
    });

    pc::FrameSnapshot shown;
    int64_t shownRetrace = -1;
    bool haveShown = false, redraw = false;
    bool ending = false, closedByUser = false, openFailed = false, paused = false;
    Clock::time_point lastEsc{};
    std::vector<Presented> presentLog;
    int timeout_ms = kIdleWait_ms;
    double presentBlocking_ns = 0;  // how long a present waits for the display, on average

    auto handle = [&](const DisplayEvent& e) {
        switch (e.kind) {
            case DisplayEvent::Kind::kClose:
                closedByUser = true;
                ending = true;
                break;
            case DisplayEvent::Kind::kKeys:
                link.With([&](pc::Machine& m) {
                    if (!m.RealTime()) return;
                    for (int i = 0; i < e.count; ++i) m.PressKey(e.codes[i]);
                });
                break;
            case DisplayEvent::Kind::kToggleFullscreen:
                display.ToggleFullscreen();
                break;
            case DisplayEvent::Kind::kScreenshot:
                if (haveShown) {
                    const std::string stem =
                        options.screenshotDir + "/" + StemName("screenshot", shown.time);
                    if (WriteScreenPair(stem, shown)) {
                        host.note("Screenshot: " + stem + ".png (320 x 200) and " + stem +
                                  "_1600x1200.png (4:3)");
                    } else {
                        host.note("Could not write the screenshot " + stem + ".png");
                    }
                }
                break;
            case DisplayEvent::Kind::kPause:
                link.With([&](pc::Machine& m) {
                    if (!m.RealTime()) return;
                    paused = !paused;
                    m.SetPaused(paused);
                });
                display.SetTitle(paused ? "Quenmar (paused: Pause goes on)" : "Quenmar");
                break;
            case DisplayEvent::Kind::kRedraw:
                redraw = true;
                break;
            case DisplayEvent::Kind::kWake:
                break;
        }
    };

    while (!done.load()) {
        DisplayEvent event;
        for (int wait = timeout_ms; display.WaitEvent(event, wait); wait = 0) handle(event);
        if (InterruptRequested()) ending = true;

        if (ending && Clock::now() - lastEsc >= kEscRepeat) {
            // Esc counts only once the show's keyboard hook is in: keep pressing it.
            link.With([&](pc::Machine& m) {
                if (!m.RealTime()) return;
                m.SetPaused(false);
                m.PressKey(pc::kScanEsc);
                m.PressKey(pc::kScanEsc | pc::kScanRelease);
            });
            lastEsc = Clock::now();
        }

        bool realTime = false;
        link.With([&](pc::Machine& m) { realTime = m.RealTime(); });
        const bool wanted = realTime && frames.Mode() == 0x13 && !closedByUser && !openFailed;
        if (wanted && !display.IsOpen()) {
            std::string error;
            if (display.Open(options.window, error)) {
                haveShown = false;
                shownRetrace = -1;
                paused = false;
            } else {
                openFailed = true;
                host.note("No window (" + error + "): the show goes on unseen; Ctrl+C ends it.");
            }
        } else if (!wanted && display.IsOpen()) {
            display.Close();
        }

        timeout_ms = kIdleWait_ms;
        if (!display.IsOpen()) continue;
        // A display with vsync shows a picture at its next refresh, when the present returns:
        // choose the frame for that moment.
        pc::Time target = 0;
        const int64_t lead_ns = int64_t(presentBlocking_ns);
        if (!link.With([&](pc::Machine& m) { target = PictureTime(m, host.audio, lead_ns); })) {
            continue;
        }
        const LiveFrames::Pick pick = frames.Latest(target, shownRetrace, shown);
        if (pick.fresh || (redraw && haveShown)) {
            const int64_t before = HostNanoseconds();
            display.Show(shown);
            const int64_t after = HostNanoseconds();
            presentBlocking_ns += (double(after - before) - presentBlocking_ns) * 0.1;
            shownRetrace = shown.retrace;
            haveShown = true;
            redraw = false;
            pc::Time displayed = 0;
            if (!options.presentLogPath.empty() &&
                link.With([&](pc::Machine& m) { displayed = PictureTime(m, host.audio, 0); })) {
                presentLog.push_back({after, shown.retrace, shown.time, displayed});
            }
        }
        if (!paused) {
            // Sleep until the next snapshot is due; one that is due but not yet scanned out
            // wakes the loop when it comes.
            const double wait_ms = pc::ToSeconds(pick.nextDue - target) * 1000.0;
            timeout_ms = wait_ms <= 0 ? 2 : std::min(kIdleWait_ms, int(std::ceil(wait_ms)));
        }
    }
    program.join();
    display.Close();
    if (!options.presentLogPath.empty() && !presentLog.empty()) {
        WritePresentLog(options.presentLogPath, presentLog);
    }
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace host
