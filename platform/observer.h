#pragma once
// What the machine tells those who watch it from outside (the report of a run, a test's
// bookkeeping): the blocks freed, the video modes set, the end of the run. The machine keeps no
// record of these itself.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/time.h"

namespace pc {

// A block the program freed, DOS memory or XMS.
struct FreeEvent {
    enum class Kind { kDos, kXms } kind;
    uint16_t id;  // segment or handle
};

// Called on the program's thread.
class MachineObserver {
  public:
    virtual ~MachineObserver() = default;
    virtual void BlockFreed(const FreeEvent& /*block*/) {}
    // The BIOS set a video mode at machine time t; `textBefore` is the text screen as it was
    // just before, row by row (a mode set clears it).
    virtual void VideoModeSet(uint8_t /*mode*/, Time /*t*/,
                              const std::vector<std::string>& /*textBefore*/) {}
    // The machine's part of the run is over: its timer thread has stopped and the sinks have
    // everything. `fault` is what stopped an interrupt handler on that thread, if anything did.
    virtual void Finished(int /*exitCode*/, const std::string& /*fault*/) {}
};

// The observers of one machine, each told in the order they were added.
class ObserverList final : public MachineObserver {
  public:
    void Add(MachineObserver* observer) { list_.push_back(observer); }
    bool Empty() const { return list_.empty(); }

    void BlockFreed(const FreeEvent& block) override {
        for (MachineObserver* o : list_) o->BlockFreed(block);
    }
    void VideoModeSet(uint8_t mode, Time t, const std::vector<std::string>& textBefore) override {
        for (MachineObserver* o : list_) o->VideoModeSet(mode, t, textBefore);
    }
    void Finished(int exitCode, const std::string& fault) override {
        for (MachineObserver* o : list_) o->Finished(exitCode, fault);
    }

  private:
    std::vector<MachineObserver*> list_;
};

}  // namespace pc
