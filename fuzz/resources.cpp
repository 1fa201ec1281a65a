// Fuzzes the resource locator with the pictures' GIF header: each input is a program file
// whose appended resources may be damaged, cut short or missing. The texture tile, the logo
// (behind its GIF header) and the module are found from the file's end and unpacked as the
// start-up does; each either unpacks or ends the program with a run-time error, and the
// program file never stays open. The sanitizers watch the decoder and the copies.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/dos.h"
#include "base/globals.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "resources/loader.h"
#include "resources/lzw.h"
#include "resources/resource_lengths.h"
#include "show/reset.h"
#include "xms/xms.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "resources fuzzer: %s\n", what);
    std::abort();
}

struct Harness {
    std::string directory;
    std::unique_ptr<pc::Machine> machine;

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
        if (XmsDetect() == 0 || !XmsAlloc(xmsHandle[4], 64)) Fail("no XMS block");
        if (!DosAlloc(bufSeg[0], kBufParagraphs) || !DosAlloc(auxSeg, 4096)) {
            Fail("no DOS block");
        }
    }
    ~Harness() { std::filesystem::remove_all(directory); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    std::ofstream(harness.directory + "/" + kProgramFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    int exitCode = 0;
    try {
        UnpackPictures();
        // The module, as the sound start-up finds it.
        pictureHasHeader = 0;
        UnpackPicture(kProgramFile, FileSizeOf(kProgramFile) - kModuleFromEnd, 0, bufSeg[0]);
    } catch (const pc::ProgramExit& exit) {
        exitCode = exit.code;
    }
    if (harness.machine->Files().OpenCount() != 0) Fail("the program file was left open");
    if (exitCode < 0 || exitCode > 255) Fail("an exit code DOS cannot give");
    return 0;
}
