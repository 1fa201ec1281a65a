#include "xms/xms.h"

#include "base/runtime.h"
#include "platform/pc.h"

pc::FarPtr xmsEntry;

namespace {

// The one extended memory move structure all copies share, in the program's data segment
// where the driver reads it (DS:SI). Fields: length (dword), source handle (word), source
// offset (dword), destination handle (word), destination offset (dword).
pc::FarPtr xmsMove;
bool xmsMoveAllocated = false;

constexpr uint16_t kLength = 0, kSrcHandle = 4, kSrcOffset = 6, kDstHandle = 10, kDstOffset = 12;

void SetMoveField16(uint16_t field, uint16_t v) {
    pc::Write16(xmsMove.segment, uint16_t(xmsMove.offset + field), v);
}
void SetMoveField32(uint16_t field, uint32_t v) {
    pc::Write32(xmsMove.segment, uint16_t(xmsMove.offset + field), v);
}
uint32_t MoveField32(uint16_t field) {
    return pc::Read32(xmsMove.segment, uint16_t(xmsMove.offset + field));
}

uint32_t RealModePointer(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 16) | offset;
}

void CallDriver(pc::Regs& regs) {
    pc::CallFar(xmsEntry, regs);
}

// What the driver's refusal of a move means.
const char* MoveRefusal(uint8_t code) {
    switch (code) {
        case 0xA3:
            return "XMS copy refused: invalid source handle";
        case 0xA4:
            return "XMS copy refused: invalid source offset";
        case 0xA5:
            return "XMS copy refused: invalid destination handle";
        case 0xA6:
            return "XMS copy refused: invalid destination offset";
        case 0xA7:
            return "XMS copy refused: invalid length";
        default:
            return "XMS copy refused";
    }
}

// A copy the driver refuses would leave its target as it was, and the show would go on with
// stale data: it ends with a run-time error whose number is the driver's error code.
void CallMove() {
    pc::Regs regs;
    regs.set_ah(0x0B);
    regs.ds = xmsMove.segment;
    regs.si = xmsMove.offset;
    CallDriver(regs);
    if (regs.ax != 1) RunTimeError(regs.bl(), MoveRefusal(regs.bl()));
}

}  // namespace

void ResetXmsState() {
    xmsEntry = {};
    xmsMove = {};
    xmsMoveAllocated = false;
}

uint16_t XmsDetect() {
    if (!xmsMoveAllocated) {
        xmsMove = pc::ProgramData(16);
        xmsMoveAllocated = true;
    }
    pc::Regs regs;
    regs.ax = 0x4300;
    pc::Int2F(regs);
    if (regs.al() != 0x80) return 0;
    regs.ax = 0x4310;
    pc::Int2F(regs);
    xmsEntry = {regs.bx, regs.es};
    regs = {};
    regs.set_ah(0x00);
    CallDriver(regs);
    return regs.ax;
}

uint16_t XmsFreeKb() {
    pc::Regs regs;
    regs.set_ah(0x08);
    CallDriver(regs);
    return regs.dx;  // DX: total free; AX would be the largest free block
}

bool XmsAlloc(uint16_t& handle, uint16_t kb) {
    pc::Regs regs;
    regs.set_ah(0x09);
    regs.dx = kb;
    CallDriver(regs);
    if (regs.ax != 1) return false;
    handle = regs.dx;
    return true;
}

void XmsRelease(uint16_t handle) {
    pc::Regs regs;
    regs.set_ah(0x0A);
    regs.dx = handle;
    CallDriver(regs);
}

void XmsPut(uint16_t srcOffset, uint16_t srcSegment, uint16_t handle, uint32_t dstOffset,
            uint32_t length) {
    SetMoveField32(kLength, length);
    SetMoveField16(kSrcHandle, 0);
    SetMoveField32(kSrcOffset, RealModePointer(srcSegment, srcOffset));
    SetMoveField16(kDstHandle, handle);
    SetMoveField32(kDstOffset, dstOffset);
    CallMove();
}

void XmsGet(uint16_t handle, uint32_t srcOffset, uint16_t dstOffset, uint16_t dstSegment,
            uint32_t length) {
    SetMoveField32(kLength, length);
    SetMoveField16(kSrcHandle, handle);
    SetMoveField32(kSrcOffset, srcOffset);
    SetMoveField16(kDstHandle, 0);
    SetMoveField32(kDstOffset, RealModePointer(dstSegment, dstOffset));
    CallMove();
}

void XmsGetWindow(uint16_t handle, uint32_t srcOffset, uint16_t dstOffset, uint16_t dstSegment,
                  uint32_t /*length*/) {
    SetMoveField32(kLength, 640);
    SetMoveField16(kSrcHandle, handle);
    SetMoveField32(kSrcOffset, srcOffset);
    SetMoveField16(kDstHandle, 0);
    SetMoveField32(kDstOffset, RealModePointer(dstSegment, dstOffset));
    for (int row = 0; row < 100; ++row) {
        CallMove();
        SetMoveField32(kSrcOffset, MoveField32(kSrcOffset) + 1280);
        // Only the destination's segment advances: 40 paragraphs are the 640 bytes just moved.
        SetMoveField16(kDstOffset + 2, uint16_t((MoveField32(kDstOffset) >> 16) + 40));
    }
}
