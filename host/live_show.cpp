#include "host/live_show.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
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
// present itself when there is no sound. A paused machine shows the moment it stands at.
pc::Time PictureTime(const pc::Machine& machine, const LiveAudio* audio, int64_t lead_ns) {
    const pc::Time now = machine.Now();
    if (machine.Paused()) return now;
    const pc::Time lead = pc::FromSeconds(double(lead_ns) / 1e9);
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

// m:ss.s
std::string ShowClock(pc::Time t) {
    const int64_t tenths = int64_t(pc::ToSeconds(std::max<pc::Time>(t, 0)) * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

constexpr double kVolumeStep_dB = 2, kVolumeMin_dB = -60, kVolumeMax_dB = 12;
constexpr auto kFlashFor = std::chrono::milliseconds(1500);

const std::vector<std::string> kKeyHelp = {
    "ESC           END THE SHOW",
    "SPACE P PAUSE PAUSE, AGAIN TO GO ON",
    ".             ONE FRAME ON (PAUSED)",
    "< >           10 S BACK / ON",
    "PGUP PGDN     PREVIOUS / NEXT RUN",
    "HOME          THE START",
    "+ - M         VOLUME, MUTE",
    "TAB           TIME, PART, PICTURES/S",
    "ALT+ENTER     FULLSCREEN",
    "F12           SCREENSHOT",
    "F1            THIS HELP",
};

// Between the window's loop and the program's thread: a seek the viewer asked for. The
// program's thread ends the running machine at its next wait (in its main flow) and starts the
// next one there.
class SeekChannel : public pc::PaceHook {
  public:
    void Request(pc::Time target) {
        std::lock_guard lock(mutex_);
        target_ = target;
        pending_ = true;
    }
    // The program's thread, after a run: the seek asked for, if any.
    std::optional<pc::Time> Take() {
        std::lock_guard lock(mutex_);
        if (!pending_) return std::nullopt;
        pending_ = false;
        return target_;
    }
    void SetMachine(const pc::Machine* machine) { machine_ = machine; }
    // Only where the program waits with interrupts enabled: with them masked the main flow
    // holds the timer thread off, which the machine's end must be able to stop.
    void Pace(pc::Time) override {
        std::lock_guard lock(mutex_);
        if (pending_ && machine_ && machine_->InterruptsEnabled()) throw pc::ProgramExit{kEnded};
    }
    static constexpr int kEnded = -2;  // the exit code of a machine a seek ended

  private:
    std::mutex mutex_;
    bool pending_ = false;
    pc::Time target_ = 0;
    const pc::Machine* machine_ = nullptr;
};

// The caller's frame and sound outputs across the machines of one live run: each machine's
// from the moment it is watched on, and finished once, after the last.
class Relay : public pc::FrameSink, public pc::AudioSink {
  public:
    Relay(const pc::RunHooks& hooks, std::function<void(int64_t)> soundHeardFrom)
        : frames_(hooks.frames), audio_(hooks.audio), soundHeardFrom_(std::move(soundHeardFrom)) {}
    void From(pc::Time t) {
        from_ = t;
        const int64_t first = t > 0 ? pc::SampleAtOrAfter(t) : 0;
        // The sound chain that is told where hearing begins takes every frame itself.
        if (soundHeardFrom_) {
            soundHeardFrom_(first);
        } else {
            firstSample_ = first;
        }
    }
    void VideoMode(uint8_t mode, pc::Time time) override {
        for (pc::FrameSink* s : frames_) s->VideoMode(mode, time);
    }
    void Frame(const pc::FrameSnapshot& frame) override {
        if (frame.time < from_) return;
        for (pc::FrameSink* s : frames_) s->Frame(frame);
    }
    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override {
        const int64_t skip = std::max<int64_t>(0, firstSample_ - firstSample);
        if (skip >= int64_t(frames)) return;
        for (pc::AudioSink* s : audio_) {
            s->Samples(firstSample + skip, stereo + 2 * skip, frames - size_t(skip));
        }
    }
    void Finish() override {}
    void FinishAll() {
        for (pc::FrameSink* s : frames_) s->Finish();
        for (pc::AudioSink* s : audio_) s->Finish();
    }

  private:
    std::vector<pc::FrameSink*> frames_;
    std::vector<pc::AudioSink*> audio_;
    std::function<void(int64_t)> soundHeardFrom_;
    pc::Time from_ = 0;
    int64_t firstSample_ = 0;
};

// The window's side of a live run, one turn at a time: the user's events, Esc again while the
// show is being ended, the window opened and closed with the machine's mode, the overlay, and
// the picture for the coming refresh.
class LiveLoop {
  public:
    LiveLoop(MachineLink& link, LiveFrames& frames, SeekChannel& seeks, const LiveHost& host,
             const LiveOptions& options)
        : link_(link), frames_(frames), seeks_(seeks), host_(host), options_(options) {
        volume_dB_ = std::clamp(options.volume_dB, kVolumeMin_dB, kVolumeMax_dB);
        if (host_.audio) host_.audio->SetVolume(volume_dB_, muted_);
    }

    void Turn() {
        DisplayEvent event;
        for (int wait = timeout_ms_; host_.display.WaitEvent(event, wait); wait = 0) {
            Handle(event);
        }
        if (InterruptRequested()) ending_ = true;
        if (ending_) PressEscAgain();
        if (pendingSeek_) TrySeek(*pendingSeek_);
        FollowTheSeek();
        FollowTheMode();
        Reconcile();
        timeout_ms_ = host_.display.IsOpen() ? Present() : kIdleWait_ms;
    }

    // The viewer has ended the show (Esc, closing the window, Ctrl+C): no loop again.
    bool Ended() const { return ending_ || escPressed_; }
    // The program's thread starts another machine (a seek, the show again).
    void NewMachine() { machines_.fetch_add(1); }

    void SavePresentLog() const {
        if (!options_.presentLogPath.empty() && !presentLog_.empty()) {
            WritePresentLog(options_.presentLogPath, presentLog_);
        }
    }

  private:
    using Kind = DisplayEvent::Kind;

    void Handle(const DisplayEvent& e) {
        switch (e.kind) {
            case Kind::kClose:
                closedByUser_ = ending_ = true;
                break;
            case Kind::kKeys:
                PassKeys(e);
                break;
            case Kind::kToggleFullscreen:
                host_.display.ToggleFullscreen();
                break;
            case Kind::kScreenshot:
                if (haveShown_) Screenshot();
                break;
            case Kind::kPause:
                paused_ = !paused_;
                stepping_ = false;
                break;
            case Kind::kStep:
                if (paused_ && !stepping_) {
                    stepping_ = true;
                    stepFrom_ = frames_.Count();
                }
                break;
            case Kind::kVolumeUp:
            case Kind::kVolumeDown:
                volume_dB_ = std::clamp(
                    volume_dB_ + (e.kind == Kind::kVolumeUp ? kVolumeStep_dB : -kVolumeStep_dB),
                    kVolumeMin_dB, kVolumeMax_dB);
                muted_ = false;
                SetVolume();
                break;
            case Kind::kMute:
                muted_ = !muted_;
                SetVolume();
                break;
            case Kind::kToggleInfo:
                info_ = !info_;
                break;
            case Kind::kToggleHelp:
                help_ = !help_;
                break;
            case Kind::kSeekBack:
                TrySeek(SeekKey::kBack);
                break;
            case Kind::kSeekForward:
                TrySeek(SeekKey::kForward);
                break;
            case Kind::kPreviousRun:
                TrySeek(SeekKey::kPreviousRun);
                break;
            case Kind::kNextRun:
                TrySeek(SeekKey::kNextRun);
                break;
            case Kind::kRestart:
                TrySeek(SeekKey::kRestart);
                break;
            case Kind::kRedraw:
                redraw_ = true;
                break;
            case Kind::kWake:
                break;
        }
    }

    // Keys for the machine's keyboard. The show reads Esc, which ends it even while paused.
    void PassKeys(const DisplayEvent& e) {
        const bool esc = std::find(e.codes, e.codes + e.count, pc::kScanEsc) != e.codes + e.count;
        if (esc) {
            escPressed_ = true;
            paused_ = stepping_ = false;
        }
        link_.With([&](pc::Machine& m) {
            if (!m.RealTime()) return;
            if (esc) m.SetPaused(false);
            for (int i = 0; i < e.count; ++i) m.PressKey(e.codes[i]);
        });
    }

    void SetVolume() {
        if (host_.audio) host_.audio->SetVolume(volume_dB_, muted_);
        char text[48];
        std::snprintf(text, sizeof text, "VOLUME %+.0f DB%s", volume_dB_, muted_ ? " (MUTE)" : "");
        Flash(text);
    }

    void Flash(const std::string& text) {
        flash_ = text;
        flashUntil_ = Clock::now() + kFlashFor;
    }

    // The moment being watched: where a seek goes, the picture's, or the machine's before
    // there is one.
    pc::Time Watched() {
        if (seeking_) return seekTarget_;
        if (haveShown_) return shown_.time;
        pc::Time now = 0;
        link_.With([&](pc::Machine& m) { now = m.Now(); });
        return now;
    }

    void TrySeek(SeekKey key) {
        pendingSeek_.reset();
        if (ending_ || escPressed_) return;
        const ShowCourse course = host_.guide.course ? host_.guide.course() : ShowCourse{};
        const std::optional<pc::Time> target = SeekTarget(key, Watched(), course);
        if (!target) {
            // The next run's start comes with the rest of the course.
            if (key == SeekKey::kNextRun && !course.complete) pendingSeek_ = key;
            return;
        }
        seeks_.Request(*target);
        seeking_ = true;
        seekTarget_ = *target;
        seekMachine_ = machines_.load();
        // A seek while paused shows the moment it went to, and stays paused.
        stepping_ = paused_;
        stepFrom_ = 0;
        // The machine lets the seek take it at its next wait: it must not stand still.
        link_.With([&](pc::Machine& m) { m.SetPaused(false); });
        Flash("SEEK TO " + ShowClock(*target));
        host_.note("Seek to " + ShowClock(*target));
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

    // A seek is over once the next machine runs in real time.
    void FollowTheSeek() {
        if (!seeking_ || machines_.load() == seekMachine_) return;
        bool realTime = false;
        link_.With([&](pc::Machine& m) { realTime = m.RealTime(); });
        if (!realTime) return;
        seeking_ = false;
        shownRetrace_ = -1;
    }

    // The machine stands still as the viewer wants: paused, or for a step until its next
    // retrace has been scanned out.
    void Reconcile() {
        if (seeking_) return;
        if (stepping_ && frames_.Count() > stepFrom_) stepping_ = false;
        const bool stand = paused_ && !stepping_ && !ending_;
        link_.With([&](pc::Machine& m) {
            if (m.RealTime() && m.Paused() != stand) m.SetPaused(stand);
        });
        const bool titlePaused = paused_ && !ending_;
        if (titlePaused != titlePaused_) {
            titlePaused_ = titlePaused;
            host_.display.SetTitle(titlePaused ? "Quenmar (paused: Pause goes on)" : "Quenmar");
        }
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
    // closed it or it could not be opened. It stays while a seek runs the next machine ahead,
    // and, with --loop, between one showing and the next.
    void FollowTheMode() {
        bool realTime = false;
        link_.With([&](pc::Machine& m) { realTime = m.RealTime(); });
        Display& display = host_.display;
        const bool keep = display.IsOpen() && (seeking_ || (options_.loop && !Ended()));
        const bool wanted =
            (keep || (realTime && frames_.Mode() == 0x13)) && !closedByUser_ && !openFailed_;
        if (wanted && !display.IsOpen()) {
            std::string error;
            if (display.Open(options_.window, error)) {
                haveShown_ = false;
                shownRetrace_ = -1;
            } else {
                openFailed_ = true;
                host_.note("No window (" + error + "): the show goes on unseen; Ctrl+C ends it.");
            }
        } else if (!wanted && display.IsOpen()) {
            display.Close();
        }
    }

    Overlay MakeOverlay() {
        Overlay o;
        o.paused = paused_ && !ending_;
        if (help_) o.help = kKeyHelp;
        if (info_) {
            const pc::Time t = Watched();
            o.info.push_back(ShowClock(t));
            if (host_.guide.describe) o.info.push_back(host_.guide.describe(t));
            o.info.push_back(std::to_string(fps_) + " FPS");
        }
        if (Clock::now() < flashUntil_) o.info.push_back(flash_);
        return o;
    }

    // Shows the frame for the coming refresh when it is new (or the window needs it again);
    // the wait before the next turn.
    int Present() {
        const Overlay overlay = MakeOverlay();
        const bool overlayChanged = !(overlay == overlay_);
        if (overlayChanged) {
            overlay_ = overlay;
            host_.display.SetOverlay(overlay_);
        }
        // A display with vsync shows a picture at its next refresh, when the present returns:
        // choose the frame for that moment.
        pc::Time target = 0;
        const int64_t lead_ns = int64_t(presentBlocking_ns_);
        const bool machine = !seeking_ && link_.With([&](pc::Machine& m) {
            target = PictureTime(m, host_.audio, lead_ns);
        });
        LiveFrames::Pick pick;
        if (machine) pick = frames_.Latest(target, shownRetrace_, shown_);
        if (pick.fresh || (redraw_ && haveShown_)) {
            Show();
        } else if (overlayChanged) {
            host_.display.Redraw();  // the same picture, the new overlay over it
        }
        if (!machine || paused_ || !overlay_.info.empty()) return kIdleWait_ms / 5;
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
        if (shown_.retrace != shownRetrace_) CountPicture(after);
        shownRetrace_ = shown_.retrace;
        haveShown_ = true;
        redraw_ = false;
        pc::Time displayed = 0;
        if (!options_.presentLogPath.empty() &&
            link_.With([&](pc::Machine& m) { displayed = PictureTime(m, host_.audio, 0); })) {
            presentLog_.push_back({after, shown_.retrace, shown_.time, displayed});
        }
    }

    // The pictures shown in the last second.
    void CountPicture(int64_t at_ns) {
        shownAt_.push_back(at_ns);
        while (!shownAt_.empty() && at_ns - shownAt_.front() > 1'000'000'000) {
            shownAt_.erase(shownAt_.begin());
        }
        fps_ = int(shownAt_.size());
    }

    MachineLink& link_;
    LiveFrames& frames_;
    SeekChannel& seeks_;
    const LiveHost& host_;
    const LiveOptions& options_;
    pc::FrameSnapshot shown_;
    int64_t shownRetrace_ = -1;
    bool haveShown_ = false, redraw_ = false;
    bool paused_ = false, stepping_ = false, titlePaused_ = false;
    int64_t stepFrom_ = 0;
    bool ending_ = false, closedByUser_ = false, openFailed_ = false, escPressed_ = false;
    bool seeking_ = false;
    pc::Time seekTarget_ = 0;
    std::atomic<int64_t> machines_{0};  // started by the program's thread, ever
    int64_t seekMachine_ = 0;           // machines started when the seek was asked for
    std::optional<SeekKey> pendingSeek_;
    double volume_dB_ = 0;
    bool muted_ = false, info_ = false, help_ = false;
    std::string flash_;
    Clock::time_point flashUntil_{};
    Overlay overlay_;
    std::vector<int64_t> shownAt_;
    int fps_ = 0;
    Clock::time_point lastEsc_{};
    std::vector<Presented> presentLog_;
    int timeout_ms_ = kIdleWait_ms;
    double presentBlocking_ns_ = 0;  // how long a present waits for the display, on average
};

}  // namespace

std::optional<pc::Time> SeekTarget(SeekKey key, pc::Time watched, const ShowCourse& course) {
    const std::vector<pc::Time>& starts = course.runStarts;
    switch (key) {
        case SeekKey::kBack:
            return std::max<pc::Time>(0, watched - kSeekStep);
        case SeekKey::kForward:
            if (course.complete && watched + kSeekStep >= course.end) return std::nullopt;
            return watched + kSeekStep;
        case SeekKey::kPreviousRun: {
            // Just after a run's start (2 s) the key goes to the run before.
            const pc::Time before = watched - 2 * pc::kUnitsPerSecond;
            pc::Time target = 0;
            for (pc::Time t : starts) {
                if (t <= before) target = t;
            }
            return target;
        }
        case SeekKey::kNextRun:
            for (pc::Time t : starts) {
                if (t > watched) return t;
            }
            return std::nullopt;
        case SeekKey::kRestart:
            return 0;
    }
    return std::nullopt;
}

pc::RunResult RunLive(const pc::MachineConfig& config, void (*entry)(), pc::RunHooks hooks,
                      const LiveHost& host, const LiveOptions& options) {
    MachineLink link;
    LiveFrames frames(link, [&host] { host.display.Wake(); });
    SeekChannel seeks;
    LiveLoop loop(link, frames, seeks, host, options);

    // The caller's outputs hear every machine through the relay, which finishes them once at
    // the end; the first machine's from where they begin (their own --start), the later ones'
    // from the moment a seek went to.
    Relay relay(hooks, host.soundHeardFrom);
    pc::RunHooks runHooks = hooks;
    runHooks.frames = {&relay, &frames};
    runHooks.audio = {};
    if (!hooks.audio.empty()) runHooks.audio.push_back(&relay);
    runHooks.prepare = [&](pc::Machine& machine) {
        frames.Reset();
        link.Attach(&machine);
        frames.SetMachine(&machine);
        seeks.SetMachine(&machine);
        machine.SetPaceHook(&seeks);
        if (host.audio) host.audio->SetMachine(&machine);
        if (hooks.prepare) hooks.prepare(machine);
    };

    // The program on a thread of its own; the window's loop turns on this one until it ends.
    std::atomic<bool> done{false};
    pc::RunResult result;
    std::exception_ptr failure;
    std::thread program([&] {
        try {
            pc::MachineConfig machine = config;
            for (;;) {
                result = pc::RunProgram(machine, entry, runHooks);
                machine = config;
                if (const std::optional<pc::Time> target = seeks.Take()) {
                    // Virtual time to the moment, real time from there, as --start does.
                    machine.realTime = false;
                    machine.switchToRealTimeAt = *target;
                    relay.From(*target);
                } else if (options.loop && !loop.Ended() && !InterruptRequested()) {
                    machine.realTime = true;
                    machine.switchToRealTimeAt = -1;
                    relay.From(0);
                } else {
                    break;
                }
                loop.NewMachine();
            }
        } catch (...) {
            failure = std::current_exception();
            link.Detach();
        }
        if (host.audio) host.audio->MachineGone();
        done = true;
        host.display.Wake();
    });
    while (!done.load()) loop.Turn();
    program.join();
    relay.FinishAll();

    host.display.Close();
    loop.SavePresentLog();
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace host
