#include "web/host/page_host.h"

#include <algorithm>
#include <string>

#include "web/host/page_link.h"

namespace web {

PageHost::PageHost() : slots_(std::make_unique<std::array<pc::FrameSnapshot, kSlots>>()) {}

void PageHost::Begin(pc::Machine& machine, Start start) {
    machine_ = &machine;
    start_ = start;
    logLines_ = 0;
    runs_ = 0;
    consoleChanged_ = true;
    liveFrom_ = start.run >= 0 ? kNotYet : start.time;
    if (liveFrom_ != kNotYet) PageLiveFrom(pc::ToSeconds(liveFrom_));
}

const uint8_t* PageHost::Rgba(int slot) {
    const pc::FrameSnapshot& frame = (*slots_)[size_t(std::clamp(slot, 0, kSlots - 1))];
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const uint8_t* colour = &frame.dac[3 * size_t(frame.pixels[i])];
        for (size_t k = 0; k < 3; ++k) rgba_[4 * i + k] = pc::DacTo8Bit(colour[k]);
        rgba_[4 * i + 3] = 255;
    }
    return rgba_.data();
}

void PageHost::FollowLog() {
    const std::vector<pc::Machine::LogLine>& log = machine_->LogLines();
    for (; logLines_ < log.size(); ++logLines_) {
        const pc::Machine::LogLine& line = log[logLines_];
        if (line.text.rfind("start ", 0) == 0 && runs_++ == start_.run) {
            liveFrom_ = line.time;
            PageLiveFrom(pc::ToSeconds(liveFrom_));
        }
        PageLog(line.text.c_str(), pc::ToSeconds(line.time));
    }
}

void PageHost::VideoMode(uint8_t mode, pc::Time time) {
    // Every change goes to the page, also those before the run is seen: the page shows the
    // mode of the moment it shows.
    PageVideoMode(mode, pc::ToSeconds(time));
}

void PageHost::Frame(const pc::FrameSnapshot& frame) {
    FollowLog();
    if (frame.time < liveFrom_) return;
    (*slots_)[size_t(nextSlot_)] = frame;
    PageFrame(nextSlot_, double(frame.retrace), pc::ToSeconds(frame.time));
    nextSlot_ = (nextSlot_ + 1) % kSlots;
}

void PageHost::Samples(int64_t firstSample, const int16_t* stereo, size_t frames) {
    FollowLog();
    if (liveFrom_ == kNotYet) return;
    const int64_t skip = std::max<int64_t>(0, pc::SampleAtOrAfter(liveFrom_) - firstSample);
    if (skip >= int64_t(frames)) return;
    PageSamples(double(firstSample + skip), stereo + 2 * skip, int(frames - size_t(skip)));
}

void PageHost::Flush() {
    if (!consoleChanged_) return;
    consoleChanged_ = false;
    std::string text;
    for (const std::string& row : machine_->Con().Rows()) text += row + "\n";
    PageConsole(text.c_str(), pc::ToSeconds(machine_->Now()));
}

void PageHost::Pace(pc::Time now) {
    FollowLog();
    Flush();
    const double seconds = pc::ToSeconds(now);
    const bool live = now >= liveFrom_;
    // Keys and seeks are taken again after every wait: the machine goes on from the moment it
    // waited at, with what the page collected meanwhile.
    for (;;) {
        for (int code; (code = PageTakeKey()) >= 0;) machine_->PressKey(uint8_t(code));
        double target = 0;
        int run = -1;
        switch (PageTakeSeek(&target, &run)) {
            case 1:
                throw Seek{{pc::FromSeconds(target), -1}};
            case 2:
                throw Seek{{0, run}};
            default:
                break;
        }
        if (!PageMustWait(seconds, live)) return;
        PageWait(seconds, live);
    }
}

}  // namespace web
