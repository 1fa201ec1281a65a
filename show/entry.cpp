#include "show/entry.h"

#include <cstring>

#include "base/dos.h"
#include "base/globals.h"
#include "base/runtime.h"
#include "base/tick_clock.h"
#include "music/player_timer.h"
#include "music/sound_select.h"
#include "platform/pc.h"
#include "resources/loader.h"
#include "show/keyboard.h"
#include "show/reset.h"
#include "show/sequence.h"
#include "xms/xms.h"

namespace {

// Which of the blocks the program holds: a refused block is never used or released.
bool bufHeld[5];
bool auxHeld;
bool xmsHeld[5];

constexpr uint16_t kMinimumParagraphs = 16384;  // 256 KB

void ReleaseDosBlocks() {
    for (int i = 0; i < 5; ++i) {
        if (bufHeld[i]) DosFree(bufSeg[i]);
        bufHeld[i] = false;
    }
    if (auxHeld) DosFree(auxSeg);
    auxHeld = false;
}

void ReleaseXmsBlocks() {
    for (int i = 0; i < 5; ++i) {
        if (xmsHeld[i]) XmsRelease(xmsHandle[i]);
        xmsHeld[i] = false;
    }
}

// The clean-up of a run that ends early (a run-time error, a refused block): hooks first,
// then the conventional blocks, the XMS blocks and text mode, as the normal shutdown does.
void EarlyShutdown() {
    if (KeyboardHooked()) RemoveHooks();
    ReleaseDosBlocks();
    ReleaseXmsBlocks();
    if (pc::CurrentMachine().VideoMode() != 0x03) pc::SetVideoMode(0x03);
}

[[noreturn]] void Shortage(const char* line) {
    EarlyShutdown();
    SetExitProc(nullptr);
    pc::WriteLn(line);
    pc::Halt(0);
}

void AllocateMemory() {
    for (int i = 0; i < 5; ++i) {
        xmsHeld[i] = XmsAlloc(xmsHandle[i], kXmsBlockKb[i]);
        if (!xmsHeld[i]) Shortage("Not enough XMS memory.");
    }
    for (int i = 0; i < 5; ++i) {
        bufHeld[i] = DosAlloc(bufSeg[i], kBufParagraphs);
        if (!bufHeld[i]) Shortage("Not enough base memory.");
    }
    auxHeld = DosAlloc(auxSeg, kAuxParagraphs);
    if (!auxHeld) Shortage("Not enough base memory.");
    std::memset(pc::Seg(auxSeg), 0, kAuxBytes);
}

}  // namespace

void ResetEntryState() {
    std::memset(bufHeld, 0, sizeof bufHeld);
    auxHeld = false;
    std::memset(xmsHeld, 0, sizeof xmsHeld);
}

void CheckBaseMemory() {
    if (DosLargestBlock() < kMinimumParagraphs) {
        pc::WriteLn("Not enough base memory.");
        pc::Halt(0);
    }
}

void StartUp() {
    ResetShowState();
    SetExitProc(&EarlyShutdown);

    pc::ClrScr();
    CheckBaseMemory();
    xmsVersion = XmsDetect();
    if (xmsVersion == 0) {
        pc::WriteLn("No XMS found!");
        pc::Halt(0);
    }
    pc::Write("XMS version ");
    pc::WriteUnsigned(xmsVersion >> 8);
    pc::Write(".");
    pc::WriteUnsigned(xmsVersion & 0xFF);
    pc::WriteLn(" found.");
    pc::Write("Free memory: ");
    pc::WriteUnsigned(XmsFreeKb());
    pc::WriteLn("k");

    AllocateMemory();
    LoadResources();
    InstallKeyboardHook();
    SelectSound();
    if (soundMode == 0) StartTickClock();
}

void ShutDown() {
    RemoveHooks();
    SetExitProc(nullptr);
    ReleaseDosBlocks();
    ReleaseXmsBlocks();
    pc::SetVideoMode(0x03);
    pc::Halt(0);
}

void ProgramEntry() {
    StartUp();
    RunShowSequence();
    ShutDown();
}
