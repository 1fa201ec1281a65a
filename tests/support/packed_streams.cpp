#include "tests/support/packed_streams.h"

#include <gif_lib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/palette.h"
#include "platform/pc.h"
#include "resources/lzw.h"
#include "show/reset.h"
#include "tests/support/show_run.h"

namespace test {

std::vector<uint8_t> CodeStream::Pack() const {
    const uint16_t clear = uint16_t(1u << minCodeSize), end = uint16_t(clear + 1);
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0, width = minCodeSize + 1;
    uint32_t nextFree = clear + 2u;
    bool fresh = true;  // no previous code yet: the next code defines nothing
    for (uint16_t code : codes) {
        bits |= uint32_t(code) << count;
        count += width;
        while (count >= 8) {
            bytes.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
        if (code == clear) {
            width = minCodeSize + 1;
            nextFree = clear + 2u;
            fresh = true;
        } else if (code != end) {
            if (!fresh) ++nextFree;
            fresh = false;
            if (nextFree >= (1u << width) && width < 12) ++width;
        }
    }
    if (count > 0) bytes.push_back(uint8_t(bits));
    std::vector<uint8_t> out{uint8_t(minCodeSize)};
    for (size_t at = 0; at < bytes.size(); at += size_t(subBlockBytes)) {
        const size_t n = std::min(bytes.size() - at, size_t(subBlockBytes));
        out.push_back(uint8_t(n));
        out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
    }
    if (terminator) out.push_back(0);
    return out;
}

namespace {

void PutWord(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    const size_t n = std::min(size_t(length), r->bytes->size() - r->at);
    std::memcpy(buffer, r->bytes->data() + r->at, n);
    r->at += n;
    return int(n);
}

int WriteToMemory(GifFileType* gif, const GifByteType* buffer, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), buffer, buffer + length);
    return length;
}

std::string TempPath() {
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            ("quenmar-lzw-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
        .string();
}

}  // namespace

std::vector<uint8_t> GifAround(const std::vector<uint8_t>& imageData, int bpp, int width,
                               int height, const std::vector<uint8_t>& colours,
                               uint8_t background) {
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(uint8_t(0x80 | ((bpp - 1) << 4) | (bpp - 1)));
    out.push_back(background);
    out.push_back(0);
    std::vector<uint8_t> table = colours;
    table.resize(size_t(3) << bpp, 0);
    out.insert(out.end(), table.begin(), table.end());
    out.push_back(0x2C);
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(0);
    out.insert(out.end(), imageData.begin(), imageData.end());
    out.push_back(0x3B);
    return out;
}

std::vector<uint8_t> GiflibEncode(int width, int height, int bpp,
                                  const std::vector<uint8_t>& colours,
                                  const std::vector<uint8_t>& pixels, uint8_t background) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToMemory, &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    std::vector<GifColorType> table(size_t(1) << bpp);
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]};
    }
    ColorMapObject* map = GifMakeMapObject(1 << bpp, table.data());
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, width, height, bpp, background, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y) {
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(pixels.data() + size_t(y) * width),
                         width) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("EGif failed");
    return out;
}

GiflibPicture GiflibDecode(const std::vector<uint8_t>& file) {
    GiflibPicture p;
    MemoryReader reader{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (!gif) {
        p.error = GifErrorString(error);
        return p;
    }
    GifRecordType record;
    bool image = false;
    while (!image && DGifGetRecordType(gif, &record) == GIF_OK) {
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) break;
            p.width = gif->Image.Width;
            p.height = gif->Image.Height;
            p.pixels.resize(size_t(p.width) * p.height);
            image = true;
            for (int y = 0; y < p.height && image; ++y) {
                image = DGifGetLine(gif, p.pixels.data() + size_t(y) * p.width, p.width) == GIF_OK;
            }
        } else if (record == TERMINATE_RECORD_TYPE) {
            break;
        }
    }
    p.ok = image;
    if (!image) p.error = GifErrorString(gif->Error);
    p.background = uint8_t(gif->SBackGroundColor);
    if (gif->SColorMap) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType c = gif->SColorMap->Colors[i];
            p.colours.insert(p.colours.end(), {c.Red, c.Green, c.Blue});
        }
    }
    DGifCloseFile(gif, &error);
    return p;
}

GiflibPicture GiflibDecodeStream(const std::vector<uint8_t>& stream, size_t bytes) {
    // The stream ends in 0x3B, which is the GIF trailer already.
    std::vector<uint8_t> data(stream.begin(), stream.end() - 1);
    std::vector<uint8_t> grey(768);
    for (int i = 0; i < 768; ++i) grey[size_t(i)] = uint8_t(i / 3);
    const std::vector<uint8_t> gif = GifAround(data, 8, int(bytes), 1, grey, 0);
    return GiflibDecode(gif);
}

Unpacked UnpackInMachine(const std::vector<uint8_t>& file, const UnpackCall& call) {
    const std::string dir = TempPath();
    std::filesystem::create_directories(dir);
    if (call.hostFile.empty()) {
        std::ofstream(dir + "/packed.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    } else {
        std::filesystem::create_symlink(call.hostFile, dir + "/packed.bin");
    }

    constexpr uint16_t kGuardParagraphs = 16;
    Unpacked u;
    pc::MachineConfig config = ShowConfig();
    config.currentDirectory = dir;
    uint8_t* block = nullptr;
    auto collect = [&u, &block] {
        uint8_t* target = block + kGuardParagraphs * 16;
        u.target.assign(target, target + 65536);
        u.palette.assign(picturePalette, picturePalette + 768);
        u.openFiles = pc::CurrentMachine().Files().OpenCount();
        u.guardsIntact = true;
        for (int i = 0; i < kGuardParagraphs * 16; ++i) {
            u.guardsIntact &= block[i] == 0xEE && target[65536 + i] == 0xEE;
        }
    };
    const pc::RunResult run = RunBare(config, [&] {
        ResetShowState();
        const pc::DosMemoryResult r = pc::DosAllocate(4096 + 2 * kGuardParagraphs);
        if (r.error) throw std::runtime_error("no memory for the target");
        block = pc::Seg(r.segment);
        std::memset(block, 0xEE, (4096 + 2 * kGuardParagraphs) * 16);
        const uint16_t seg = uint16_t(r.segment + kGuardParagraphs);
        std::memset(pc::Seg(seg), call.prefill, 65536);
        std::memset(picturePalette, call.palettePrefill, 768);
        try {
            for (int i = 0; i < call.times; ++i) {
                pictureHasHeader = call.header ? 1 : 0;
                (call.reference ? UnpackPictureReference : UnpackPicture)(call.name, call.position,
                                                                          call.row, seg);
            }
        } catch (const pc::ProgramExit&) {
            collect();  // a run-time error: what did the decoder leave?
            throw;
        }
        collect();
    });
    u.exitCode = run.report.exitCode;
    for (const std::string& row : run.report.consoleRows) {
        if (!row.empty()) u.console += row + "\n";
    }
    std::filesystem::remove_all(dir);
    return u;
}

}  // namespace test
