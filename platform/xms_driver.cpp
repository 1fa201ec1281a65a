#include "platform/xms_driver.h"

#include <algorithm>
#include <cstring>

namespace pc {

XmsDriver::XmsDriver(const XmsConfig& config, Memory& memory) : config_(config), memory_(memory) {
    if (!config_.present) return;
    // calloc: the pages are only touched when a program uses them.
    storage_.reset(static_cast<uint8_t*>(std::calloc(size_t(config_.totalKb) * 1024, 1)));
    const uint32_t resident = std::min(config_.residentKb, config_.totalKb);
    if (resident == 0) {
        extents_.push_back({0, 0, config_.totalKb, false});
    } else {
        const uint32_t before = (config_.totalKb - resident) / 2;
        extents_.push_back({0, 0, before, false});
        extents_.push_back({0xFFFF, before, resident, true});
        extents_.push_back({0, before + resident, config_.totalKb - before - resident, false});
    }
}

void XmsDriver::Fail(Regs& regs, uint8_t code) {
    regs.ax = 0;
    regs.set_bl(code);
}

void XmsDriver::Call(Regs& regs) {
    switch (regs.ah()) {
        case 0x00:  // get version: BCD version, driver revision, HMA present
            regs.ax = config_.version;
            regs.bx = 0x0350;
            regs.dx = 0x0001;
            break;
        case 0x08:
            QueryFree(regs);
            break;
        case 0x09:
            Allocate(regs);
            break;
        case 0x0A:
            Release(regs);
            break;
        case 0x0B:
            Move(regs);
            break;
        default:
            Fail(regs, kXmsNotImplemented);
            break;
    }
}

void XmsDriver::QueryFree(Regs& regs) const {
    uint32_t largest = 0, total = 0;
    for (const Extent& e : extents_) {
        if (e.handle != 0) continue;
        largest = std::max(largest, e.kb);
        total += e.kb;
    }
    // AX = largest free block in KB, DX = total free in KB.
    regs.ax = uint16_t(std::min<uint32_t>(largest, 0xFFFF));
    regs.dx = uint16_t(std::min<uint32_t>(total, 0xFFFF));
    regs.set_bl(total == 0 ? kXmsOutOfMemory : 0);
}

void XmsDriver::Allocate(Regs& regs) {
    const uint32_t kb = regs.dx;
    for (size_t i = 0; i < extents_.size(); ++i) {
        Extent& e = extents_[i];
        if (e.handle != 0 || e.kb < kb) continue;
        if (nextHandle_ == 0xFFFF) return Fail(regs, kXmsOutOfHandles);
        const Extent rest{0, e.startKb + kb, e.kb - kb, false};
        e.handle = nextHandle_++;
        e.kb = kb;
        std::memset(storage_.get() + size_t(e.startKb) * 1024, config_.blockFill,
                    size_t(kb) * 1024);
        regs.ax = 1;
        regs.dx = e.handle;
        if (rest.kb > 0) extents_.insert(extents_.begin() + long(i) + 1, rest);
        return;
    }
    Fail(regs, kXmsOutOfMemory);
}

void XmsDriver::Release(Regs& regs) {
    Extent* e = regs.dx == 0 ? nullptr : Find(regs.dx);
    if (!e) return Fail(regs, kXmsBadHandle);
    e->handle = 0;
    for (size_t i = 0; i + 1 < extents_.size();) {
        if (extents_[i].handle == 0 && extents_[i + 1].handle == 0) {
            extents_[i].kb += extents_[i + 1].kb;
            extents_.erase(extents_.begin() + long(i) + 1);
        } else {
            ++i;
        }
    }
    regs.ax = 1;
    regs.set_bl(0);
}

XmsDriver::Extent* XmsDriver::Find(uint16_t handle) {
    for (Extent& e : extents_) {
        if (e.handle == handle && !e.resident) return &e;
    }
    return nullptr;
}

const XmsDriver::Extent* XmsDriver::Find(uint16_t handle) const {
    return const_cast<XmsDriver*>(this)->Find(handle);
}

void XmsDriver::Move(Regs& regs) {
    // The extended memory move structure: length (dword), source handle (word), source offset
    // (dword), destination handle (word), destination offset (dword). Handle 0 means the
    // offset is a real-mode segment:offset pointer, offset in the low word.
    const uint16_t seg = regs.ds, off = regs.si;
    const uint32_t length = memory_.Read32(seg, off);
    const uint16_t srcHandle = memory_.Read16(seg, uint16_t(off + 4));
    const uint32_t srcOffset = memory_.Read32(seg, uint16_t(off + 6));
    const uint16_t dstHandle = memory_.Read16(seg, uint16_t(off + 10));
    const uint32_t dstOffset = memory_.Read32(seg, uint16_t(off + 12));
    if (length & 1) return Fail(regs, kXmsBadLength);

    auto locate = [&](uint16_t handle, uint32_t offset, uint8_t badHandle,
                      uint8_t badOffset) -> uint8_t* {
        if (handle == 0) {
            const uint32_t linear = LinearAddress(uint16_t(offset >> 16), uint16_t(offset));
            if (uint64_t(linear) + length > Memory::kSize) {
                Fail(regs, badOffset);
                return nullptr;
            }
            return memory_.Linear(linear);
        }
        const Extent* e = Find(handle);
        if (!e) {
            Fail(regs, badHandle);
            return nullptr;
        }
        if (uint64_t(offset) + length > uint64_t(e->kb) * 1024) {
            Fail(regs, badOffset);
            return nullptr;
        }
        return storage_.get() + size_t(e->startKb) * 1024 + offset;
    };
    uint8_t* src = locate(srcHandle, srcOffset, kXmsBadSourceHandle, kXmsBadSourceOffset);
    if (!src) return;
    uint8_t* dst = locate(dstHandle, dstOffset, kXmsBadDestHandle, kXmsBadDestOffset);
    if (!dst) return;
    std::memmove(dst, src, length);
    regs.ax = 1;
    regs.set_bl(0);
}

std::vector<XmsDriver::Block> XmsDriver::HeldBlocks() const {
    std::vector<Block> held;
    for (const Extent& e : extents_) {
        if (e.handle != 0 && !e.resident) held.push_back({e.handle, e.kb});
    }
    std::sort(held.begin(), held.end(),
              [](const Block& a, const Block& b) { return a.handle < b.handle; });
    return held;
}

uint8_t* XmsDriver::BlockData(uint16_t handle) {
    Extent* e = Find(handle);
    return e ? storage_.get() + size_t(e->startKb) * 1024 : nullptr;
}

}  // namespace pc
