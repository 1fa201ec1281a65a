#include "formats/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace formats {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    Put32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

uint32_t Get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* pixels,
                               const std::array<uint8_t, 768>& palette8) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    Put32(header, uint32_t(width));
    Put32(header, uint32_t(height));
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit, paletted, no interlace
    Chunk(out, "IHDR", header);
    Chunk(out, "PLTE", std::vector<uint8_t>(palette8.begin(), palette8.end()));

    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (size_t(width) + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), pixels + size_t(y) * size_t(width),
                   pixels + size_t(y + 1) * size_t(width));
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 6);
    packed.resize(size);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", {});
    return out;
}

bool WritePng(const std::string& path, int width, int height, const uint8_t* pixels,
              const std::array<uint8_t, 768>& palette8) {
    return WriteFile(path, EncodePng(width, height, pixels, palette8));
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& pixels,
             std::array<uint8_t, 768>& palette8) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(f);
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x89PNG\r\n\x1A\n", 8) != 0) return false;
    std::vector<uint8_t> packed;
    palette8.fill(0);
    width = height = 0;
    for (size_t pos = 8; pos + 12 <= bytes.size();) {
        const uint32_t length = Get32(&bytes[pos]);
        if (pos + 12 + length > bytes.size()) return false;
        const char* type = reinterpret_cast<const char*>(&bytes[pos + 4]);
        const uint8_t* data = &bytes[pos + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            width = int(Get32(data));
            height = int(Get32(data + 4));
            if (data[8] != 8 || data[9] != 3 || data[12] != 0) return false;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            std::memcpy(palette8.data(), data, std::min<size_t>(length, 768));
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            packed.insert(packed.end(), data, data + length);
        }
        pos += 12 + length;
    }
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> raw(size_t(height) * (size_t(width) + 1));
    uLongf size = uLongf(raw.size());
    if (uncompress(raw.data(), &size, packed.data(), uLong(packed.size())) != Z_OK) return false;
    if (size != raw.size()) return false;
    pixels.assign(size_t(width) * size_t(height), 0);
    std::vector<uint8_t> prev(size_t(width), 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t filter = raw[size_t(y) * (size_t(width) + 1)];
        uint8_t* line = raw.data() + size_t(y) * (size_t(width) + 1) + 1;
        for (int x = 0; x < width; ++x) {
            const int a = x > 0 ? line[x - 1] : 0, b = prev[size_t(x)],
                      c = x > 0 ? prev[size_t(x - 1)] : 0;
            int predicted = 0;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    predicted = (a + b) / 2;
                    break;
                case 4: {
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                              pc = std::abs(p - c);
                    predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default:
                    return false;
            }
            line[x] = uint8_t(line[x] + predicted);
        }
        std::memcpy(pixels.data() + size_t(y) * size_t(width), line, size_t(width));
        std::memcpy(prev.data(), line, size_t(width));
    }
    return true;
}

}  // namespace formats
