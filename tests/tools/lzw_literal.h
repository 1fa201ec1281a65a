#pragma once
// The plainest valid headerless LZW stream for a run of bytes: minimum code size 8, every byte
// a 9-bit literal code, and a clear code often enough that the code size never grows.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace test {

inline std::vector<uint8_t> PackLiteral(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> bits;  // the code stream, least significant bit first
    uint32_t acc = 0;
    int count = 0;
    auto emit = [&](uint32_t code) {
        acc |= code << count;
        count += 9;
        while (count >= 8) {
            bits.push_back(uint8_t(acc));
            acc >>= 8;
            count -= 8;
        }
    };
    emit(256);
    int sinceClear = 0;
    for (uint8_t b : bytes) {
        // The decoder's next free code starts at 258 and grows by one per code after the
        // first: clear before it reaches 512.
        if (sinceClear == 250) {
            emit(256);
            sinceClear = 0;
        }
        emit(b);
        ++sinceClear;
    }
    emit(257);
    if (count > 0) bits.push_back(uint8_t(acc));
    std::vector<uint8_t> out{8};
    for (size_t at = 0; at < bits.size(); at += 255) {
        const size_t n = std::min<size_t>(255, bits.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), bits.begin() + long(at), bits.begin() + long(at + n));
    }
    out.push_back(0);
    return out;
}

}  // namespace test
