#pragma once
// What a run gives out, as the options ask: the DOS console on the terminal (with a recording's
// progress line below it), the PNG captures, the WAV file and the video, all fed by the
// machine's sinks, and after the run the timeline and report files and the closing messages.
// Every sound output hears the machine through the one output stage.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/capture.h"
#include "host/output_stage.h"
#include "host/recorder.h"
#include "host/run_mode.h"
#include "host/settings.h"
#include "host/terminal.h"
#include "host/wav.h"
#include "platform/runner.h"

namespace host {

// Without a window, SIGINT and SIGTERM press Esc at the program's next wait and again every
// tenth of a second; a program that has not ended this much machine time, or host time, later is
// stopped where it is. The show does not read Esc for up to 6 s at the start of the logo's
// runs (the title's fade-in and flashes), so the machine's bound leaves it room; the host's keeps
// the end within a second on a busy machine.
inline constexpr pc::Time kInterruptMachineBound = 8 * pc::kUnitsPerSecond;
inline constexpr int kInterruptHostBound_ms = 900;

class RunOutputs {
  public:
    // showProgress: how far the show has got at a machine time, from 0 to 1 (for the progress
    // line of a recording).
    RunOutputs(const HostOptions& options, const RunMode& mode,
               std::function<double(pc::Time)> showProgress);
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Opens the WAV file and starts the encoder: 0, or the exit code with the message.
    int Open(std::string& error);
    // One more place for the sound (the window's audio device); before Hooks.
    void AddSound(pc::AudioSink* sink) { outputStage_.Add(sink); }
    // The sound of the machine's next run is heard from this frame on (a seek of the window).
    void SoundHeardFrom(int64_t sample) { outputStage_.HearFrom(sample); }
    // A line of the host's own on the terminal.
    void Note(const std::string& line) { terminal_.Note(line); }
    // The machine's sinks and its preparation for the run, which begins now.
    pc::RunHooks Hooks();
    // After the run: the terminal left on a fresh line, the video finished, the files written
    // and what went wrong said; the program's exit code.
    int Finish(const pc::RunResult& result);

  private:
    class HeadlessInterrupt;
    class SoundFrom;

    const HostOptions& options_;
    RunMode mode_;
    std::function<double(pc::Time)> showProgress_;
    TerminalConsole terminal_;
    OutputStage outputStage_;
    PngCaptureSink captures_;
    std::unique_ptr<WavWriter> wav_;
    std::unique_ptr<SoundFrom> wavFrom_;
    std::unique_ptr<VideoRecorder> recorder_;
    std::unique_ptr<HeadlessInterrupt> headlessInterrupt_;
    std::chrono::steady_clock::time_point runStart_;
};

}  // namespace host
