#include "host/wav.h"

#include <cstring>

#include "host/interrupt.h"

namespace host {

namespace {
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, uint16_t(v));
    Put16(p + 2, uint16_t(v >> 16));
}
constexpr size_t kHeaderBytes = 44;
}  // namespace

WavWriter::WavWriter(const std::string& path) {
    if (file_.Open(path)) WriteHeader();
}

void WavWriter::WriteHeader() {
    uint8_t h[kHeaderBytes];
    const uint32_t data = uint32_t(frames_ * 4);
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, 2);  // stereo
    Put32(h + 24, 44100);
    Put32(h + 28, 44100 * 4);
    Put16(h + 32, 4);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, data);
    // At the start the header is simply the first bytes; at the end it is written over them,
    // which a device or a FIFO written directly cannot take (its header keeps length 0).
    if (frames_ == 0) {
        file_.Write(h, sizeof h);
    } else if (!file_.Where().temporary.empty()) {
        file_.WriteAt(0, h, sizeof h);
    }
}

void WavWriter::Samples(int64_t, const int16_t* stereo, size_t frames) {
    if (!file_.IsOpen() || file_.Failed()) return;
    // WAV samples are little-endian, as the host is.
    if (!file_.Write(stereo, frames * 4)) {
        RequestStop();  // the rest of the run would be for nothing
        return;
    }
    frames_ += int64_t(frames);
}

void WavWriter::Finish() {
    if (!file_.IsOpen() || finished_) return;
    finished_ = true;
    if (frames_ > 0) WriteHeader();
}

bool WavWriter::Commit() {
    Finish();
    if (frames_ == 0 && !file_.Failed()) {
        error_ = "nothing to write to " + file_.Where().target +
                 ": the run made no sound from its start on";
        file_.Abandon();
        return false;
    }
    const bool whole = !InterruptRequested();
    if (!file_.Commit(whole)) return false;
    if (whole || file_.KeptAs() == file_.Where().path) return true;
    error_ = "the run was cut short: its sound so far is in " + file_.KeptAs();
    return false;
}

}  // namespace host
