#pragma once
// The machine's sound on its way to the audio device in real time. The machine's timer thread
// pushes samples as the sound card renders them; the device's callback takes them out of a
// lock-free ring (one writer, one reader). The ring's fill is held near a small target: the
// device's clock and the host's drift apart slowly, so now and then one sample is dropped or
// repeated, and after a stall the backlog is skipped. The reader also tells which machine time
// is being heard, so the picture can be shown in step with it.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/machine.h"

namespace host {

class LiveAudio : public pc::AudioSink {
  public:
    // deviceFrames: the frames the device asks for at a time (its buffer).
    explicit LiveAudio(int deviceFrames = 512);

    // Only the sound of a machine that runs in real time is played (with --start the machine
    // first runs ahead in virtual time, unheard).
    void SetMachine(const pc::Machine* machine) {
        machine_ = machine;
        heardFloor_.store(0, std::memory_order_relaxed);
    }
    // The last machine is gone (it may no longer be asked): what the output stage plays after
    // it, its settle tail, is heard when that machine's last sound was.
    void MachineGone() { machine_ = nullptr; }
    void SetDeviceFrames(int frames);
    // The window's own volume, applied as the device takes the samples (never to the machine
    // or to the files): a gain in dB, and mute.
    void SetVolume(double dB, bool muted);

    // The machine's side.
    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override;

    // The device's side: fills `frames` stereo frames at host time hostNs.
    void Fill(int16_t* stereo, int frames, int64_t hostNs);

    // The machine time being heard at host time hostNs, never less than it said before;
    // nothing before the first sound or when the device has gone quiet for long.
    std::optional<pc::Time> HeardTime(int64_t hostNs) const;
    // The latency a playing device adds, for the time before it reports.
    pc::Time NominalLatency() const;

    int64_t Buffered() const { return int64_t(write_.load() - read_.load()); }
    int64_t Underruns() const { return underruns_.load(); }
    int64_t Adjustments() const { return adjustments_.load(); }
    int TargetFill() const { return target_; }
    // The gain Fill applies, in 65536ths.
    int32_t GainQ16() const { return gainQ16_.load(std::memory_order_relaxed); }

  private:
    static constexpr int kCapacity = 1 << 16;  // frames, 1.5 s
    const pc::Machine* machine_ = nullptr;
    bool lastHeard_ = false;                    // the machine's last sound was played
    std::vector<uint32_t> ring_;                // one stereo frame per entry
    std::atomic<uint64_t> write_{0}, read_{0};  // frames written and taken, ever
    std::atomic<int64_t> base_{0};              // sample index of ring frame 0
    int64_t expectedNext_ = -1;                 // writer: index of the next frame it writes
    // Ring position of the last jump in the sample indices (another machine, a seek): what was
    // handed before it tells nothing of what the new machine's sound is heard at.
    std::atomic<uint64_t> jumpAt_{0};
    std::atomic<int32_t> gainQ16_{1 << 16};

    // Reader state.
    int deviceFrames_;
    int target_;
    bool playing_ = false;  // false: priming, silence until the target fill is reached
    double averageFill_ = 0;
    std::atomic<int64_t> underruns_{0}, adjustments_{0};

    // What the reader last handed to the device, published with a sequence count.
    mutable std::atomic<uint32_t> seq_{0};
    std::atomic<int64_t> handedHostNs_{-1};
    std::atomic<int64_t> handedIndex_{0};  // machine sample index of the buffer's first frame
    std::atomic<int64_t> handedCount_{0};
    std::atomic<uint64_t> handedRing_{0};         // ring position of the buffer's first frame
    mutable std::atomic<int64_t> heardFloor_{0};  // the most HeardTime has said, in frames
};

}  // namespace host
