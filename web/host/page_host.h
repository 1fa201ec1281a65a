#pragma once
// The host of the emulated PC in a web page. The machine runs in virtual time on the page's
// main thread; the page's sound is the clock. Where the program waits (the pace hook) the host
// hands over the keys the page collected and asks the page whether the machine is far enough
// ahead of what is heard; if so the program's stack is unwound and the browser runs until the
// sound has caught up. The pictures go to a ring of snapshots, from which the page shows the
// one whose time is being heard; the sound goes to the page as the card renders it.
//
// A run starts at a machine time (or at the start of one of the show's runs of its parts):
// before it the machine runs unseen and unheard, as fast as the page lets it, the way the
// desktop's --start reaches its moment. A seek ends the run in progress where the program
// waits (it throws Seek) and a fresh machine runs to the new target.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/machine.h"

namespace web {

// Where the page's picture and sound begin.
struct Start {
    pc::Time time = 0;  // a machine time
    int run = -1;       // or, when >= 0, the start of this run of the show (counted from 0)
};

// Thrown from the pace hook: the page asked for another moment of the show.
struct Seek {
    Start target;
};

class PageHost : public pc::FrameSink,
                 public pc::AudioSink,
                 public pc::ConsoleSink,
                 public pc::PaceHook {
  public:
    static constexpr int kSlots = 16;  // 228 ms of retraces: more than the machine runs ahead

    PageHost();
    // A fresh machine for a run that the page sees and hears from `start` on.
    void Begin(pc::Machine& machine, Start start);

    // The picture of a slot as 320 x 200 RGBA bytes, each colour through the DAC's 6 bits.
    const uint8_t* Rgba(int slot);

    void VideoMode(uint8_t mode, pc::Time time) override;
    void Frame(const pc::FrameSnapshot& frame) override;
    // The sound after the host's output stage.
    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override;
    void Cleared() override { consoleChanged_ = true; }
    void Put(int, int, char) override { consoleChanged_ = true; }
    void Scrolled() override { consoleChanged_ = true; }
    void Flush() override;
    void Pace(pc::Time now) override;

  private:
    static constexpr pc::Time kNotYet = std::numeric_limits<pc::Time>::max();
    // Forwards the program's new trace lines to the page and finds the run the page starts at.
    void FollowLog();

    pc::Machine* machine_ = nullptr;
    Start start_;
    pc::Time liveFrom_ = kNotYet;  // the machine time the page sees and hears from
    size_t logLines_ = 0;          // trace lines already forwarded
    int runs_ = 0;                 // runs of parts started so far
    bool consoleChanged_ = false;
    std::unique_ptr<std::array<pc::FrameSnapshot, kSlots>> slots_;
    int nextSlot_ = 0;
    std::array<uint8_t, 4 * pc::kScreenBytes> rgba_{};
};

}  // namespace web
