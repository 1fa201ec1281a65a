#include "tools/lib/lzw_encoder.h"

#include <stdexcept>

namespace tools {

namespace {

constexpr int kMaxCodeSize = 12;
constexpr uint16_t kLastCode = 4095;  // the dictionary holds at most 4,095 codes (0..4,094)
constexpr int kSubBlockBytes = 255;

// Codes packed least significant bit first, cut into sub-blocks.
class CodeWriter {
  public:
    explicit CodeWriter(std::vector<uint8_t>& out) : out_(out) {}

    void Put(uint16_t code, int size) {
        bits_ |= uint32_t(code) << count_;
        count_ += size;
        while (count_ >= 8) {
            Byte(uint8_t(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }

    void Finish() {
        if (count_ > 0) Byte(uint8_t(bits_));
        Flush();
        out_.push_back(0);  // the zero-length terminator
    }

  private:
    void Byte(uint8_t b) {
        block_.push_back(b);
        if (block_.size() == kSubBlockBytes) Flush();
    }
    void Flush() {
        if (block_.empty()) return;
        out_.push_back(uint8_t(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }

    std::vector<uint8_t>& out_;
    std::vector<uint8_t> block_;
    uint32_t bits_ = 0;
    int count_ = 0;
};

void PutWord(std::vector<uint8_t>& out, int value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

}  // namespace

std::vector<uint8_t> EncodeImageData(std::span<const uint8_t> values, int minCodeSize) {
    if (minCodeSize < 2 || minCodeSize > 8) throw std::invalid_argument("minimum code size 2..8");
    const uint16_t clearCode = uint16_t(1u << minCodeSize);
    const uint16_t endCode = uint16_t(clearCode + 1);
    const uint16_t firstFree = uint16_t(clearCode + 2);
    const int roots = 1 << minCodeSize;

    std::vector<uint8_t> out{uint8_t(minCodeSize)};
    CodeWriter writer(out);
    // child[code * roots + byte]: the code of string(code) + byte, 0 when not yet defined (no
    // defined code is 0: they start at firstFree).
    std::vector<uint16_t> child(size_t(kLastCode + 1) * roots, 0);
    int codeSize = minCodeSize + 1;
    uint16_t nextCode = firstFree;

    auto reset = [&] {
        std::fill(child.begin(), child.end(), 0);
        codeSize = minCodeSize + 1;
        nextCode = firstFree;
    };
    // After each code the decoder defines its entry and widens its codes when its next free
    // code reaches 2^codeSize; the encoder's next code is the decoder's next free code then.
    auto emit = [&](uint16_t code) {
        writer.Put(code, codeSize);
        if (nextCode >= (1u << codeSize) && codeSize < kMaxCodeSize) ++codeSize;
    };

    writer.Put(clearCode, codeSize);
    if (!values.empty()) {
        uint16_t current = values[0];
        if (current >= roots) throw std::invalid_argument("value out of range for the code size");
        for (size_t i = 1; i < values.size(); ++i) {
            const uint8_t byte = values[i];
            if (byte >= roots) throw std::invalid_argument("value out of range for the code size");
            const uint16_t known = child[size_t(current) * roots + byte];
            if (known != 0) {
                current = known;
                continue;
            }
            emit(current);
            if (nextCode == kLastCode) {
                writer.Put(clearCode, codeSize);
                reset();
            } else {
                child[size_t(current) * roots + byte] = nextCode++;
            }
            current = byte;
        }
        emit(current);
    }
    writer.Put(endCode, codeSize);
    writer.Finish();
    return out;
}

std::vector<uint8_t> EncodeHeaderlessStream(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out = EncodeImageData(bytes, 8);
    out.push_back(0x3B);
    return out;
}

std::vector<uint8_t> EncodeGif(const GifPicture& p) {
    const int colours = 1 << p.bitsPerPixel;
    if (p.bitsPerPixel < 2 || p.bitsPerPixel > 8)
        throw std::invalid_argument("2..8 bits per pixel");
    if (p.colours.size() != size_t(colours) * 3) throw std::invalid_argument("colour table size");
    if (p.pixels.size() != size_t(p.width) * p.height) throw std::invalid_argument("pixel count");

    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    PutWord(out, p.width);
    PutWord(out, p.height);
    // Global colour table present, colour resolution and table size both bitsPerPixel.
    out.push_back(uint8_t(0x80 | ((p.bitsPerPixel - 1) << 4) | (p.bitsPerPixel - 1)));
    out.push_back(p.background);
    out.push_back(0);  // pixel aspect: not given
    out.insert(out.end(), p.colours.begin(), p.colours.end());
    out.push_back(0x2C);  // image separator
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, p.width);
    PutWord(out, p.height);
    out.push_back(0);  // no local colour table, not interlaced
    const std::vector<uint8_t> data = EncodeImageData(p.pixels, p.bitsPerPixel);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0x3B);
    return out;
}

}  // namespace tools
