#pragma once
// What the host sees of the screen: the frame sinks, told of every video mode set and handed a
// snapshot of the frame buffer through the DAC at each vertical retrace in mode 13h and at each
// capture's chosen machine time.
#include <cstdint>
#include <vector>

#include "platform/time.h"
#include "platform/vga.h"

namespace pc {

// Receives the pictures. Frame() is called on the machine's timer thread in real time, so
// implementations that hand data to another thread do their own locking.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void VideoMode(uint8_t /*mode*/, Time /*time*/) {}
    virtual void Frame(const FrameSnapshot& frame) = 0;
    virtual void Finish() {}
};

// The frame sinks of one machine, each told in the order they were added.
class FrameSinks final : public FrameSink {
  public:
    void Add(FrameSink* sink) { list_.push_back(sink); }
    bool Empty() const { return list_.empty(); }

    void VideoMode(uint8_t mode, Time time) override {
        for (FrameSink* sink : list_) sink->VideoMode(mode, time);
    }
    void Frame(const FrameSnapshot& frame) override {
        for (FrameSink* sink : list_) sink->Frame(frame);
    }
    void Finish() override {
        for (FrameSink* sink : list_) sink->Finish();
    }

  private:
    std::vector<FrameSink*> list_;
};

}  // namespace pc
