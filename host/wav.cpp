#include "host/wav.h"

#include <cstring>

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
}  // namespace

WavWriter::WavWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_) WriteHeader();
}

WavWriter::~WavWriter() {
    Finish();
}

void WavWriter::WriteHeader() {
    uint8_t h[44];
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
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
    std::fseek(file_, 0, SEEK_END);
}

void WavWriter::Samples(int64_t, const int16_t* stereo, size_t frames) {
    if (!file_) return;
    // WAV samples are little-endian, as the host is.
    std::fwrite(stereo, 4, frames, file_);
    frames_ += int64_t(frames);
}

void WavWriter::Finish() {
    if (!file_) return;
    WriteHeader();
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace host
