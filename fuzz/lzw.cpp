// Fuzzes the LZW decoder: each input is a packed file (its first byte chooses the form and the
// start row), decoded by UnpackPicture and by the plain reference decoder on one machine.
// Both must end the same way with the same bytes and colours, no write may land beside the
// 64 KB target, and no file may stay open; the sanitizers watch the tables.
#include "resources/lzw.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/palette.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "show/reset.h"

namespace {

constexpr uint16_t kGuardParagraphs = 16;
constexpr uint8_t kGuard = 0xEE;

struct Harness {
    std::string directory;
    std::unique_ptr<pc::Machine> machine;
    uint16_t block = 0;  // guard, 64 KB target, guard

    Harness() {
        directory = (std::filesystem::temp_directory_path() /
                     ("quenmar-fuzz-" + std::to_string(::getpid())))
                        .string();
        std::filesystem::create_directories(directory);
        pc::MachineConfig config;
        config.currentDirectory = directory;
        machine = std::make_unique<pc::Machine>(config);
        pc::SetCurrentMachine(machine.get());
        ResetShowState();
        block = pc::DosAllocate(4096 + 2 * kGuardParagraphs).segment;
    }
    ~Harness() { std::filesystem::remove_all(directory); }

    uint8_t* Block() { return pc::Seg(block); }
    uint16_t Target() const { return uint16_t(block + kGuardParagraphs); }

    struct Outcome {
        int exitCode = 0;
        std::vector<uint8_t> target, colours;
    };

    Outcome Decode(bool header, uint16_t row, bool reference) {
        std::memset(Block(), kGuard, (4096 + 2 * kGuardParagraphs) * 16);
        std::memset(picturePalette, 0x55, 768);
        Outcome o;
        try {
            pictureHasHeader = header ? 1 : 0;
            (reference ? UnpackPictureReference : UnpackPicture)("packed.bin", 0, row, Target());
        } catch (const pc::ProgramExit& exit) {
            o.exitCode = exit.code;
        }
        const uint8_t* target = pc::Seg(Target());
        for (int i = 0; i < kGuardParagraphs * 16; ++i) {
            if (Block()[i] != kGuard || target[65536 + i] != kGuard) {
                std::fprintf(stderr, "a write beside the target\n");
                std::abort();
            }
        }
        if (machine->Files().OpenCount() != 0) {
            std::fprintf(stderr, "the decoder left its file open\n");
            std::abort();
        }
        o.target.assign(target, target + 65536);
        o.colours.assign(picturePalette, picturePalette + 768);
        return o;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size == 0) return 0;
    const bool header = data[0] & 1;
    const uint16_t row = (data[0] & 2) ? uint16_t(data[0] >> 2) * 4 : 0;  // mostly row 0
    std::ofstream(harness.directory + "/packed.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    const Harness::Outcome fast = harness.Decode(header, row, false);
    const Harness::Outcome plain = harness.Decode(header, row, true);
    if (fast.exitCode != plain.exitCode || fast.target != plain.target ||
        fast.colours != plain.colours) {
        std::fprintf(stderr, "the decoders disagree: exit %d and %d\n", fast.exitCode,
                     plain.exitCode);
        std::abort();
    }
    if (fast.exitCode != 0 && fast.exitCode != 100 && fast.exitCode != 204) {
        std::fprintf(stderr, "unexpected exit %d\n", fast.exitCode);
        std::abort();
    }
    return 0;
}
