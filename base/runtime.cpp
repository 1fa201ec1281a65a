#include "base/runtime.h"

#include <string>

#include "platform/pc.h"

namespace {

ExitProc exitProc = nullptr;

const char* Describe(uint16_t code) {
    switch (code) {
        case 2:
            return "file not found";
        case 3:
            return "path not found";
        case 4:
            return "too many open files";
        case 5:
            return "file access denied";
        case 6:
            return "invalid file handle";
        case 30:
            return "read fault";
        case 100:
            return "disk read error";
        case 204:
            return "invalid packed data";
        default:
            return "I/O error";
    }
}

}  // namespace

void SetExitProc(ExitProc proc) {
    exitProc = proc;
}

void RunTimeError(uint16_t code, const char* what) {
    // The clean-up runs once: an error inside it must not run it again.
    if (ExitProc proc = exitProc) {
        exitProc = nullptr;
        proc();
    }
    // The report starts a line of its own, also when it interrupts one (the loading bar).
    if (pc::WhereX() != 1) pc::WriteLn();
    pc::WriteLn("Runtime error " + std::to_string(code) + ": " + (what ? what : Describe(code)) +
                ".");
    pc::Halt(code);
}
