#pragma once
// The XMS block store: the thin layer over the XMS driver through which the show keeps its
// tables and pictures in extended memory and copies them to and from conventional memory.
#include <cstdint>

#include "platform/pc.h"

// The driver's entry point, found by XmsDetect.
extern pc::FarPtr xmsEntry;

// The driver's version (BCD), or 0 when no driver is installed.
uint16_t XmsDetect();
// Total free extended memory in KB (not the largest free block).
uint16_t XmsFreeKb();
// Allocates kb KB; false (and the handle left alone) when the driver refuses.
bool XmsAlloc(uint16_t& handle, uint16_t kb);
void XmsRelease(uint16_t handle);
// A copy the driver refuses ends the program: "Runtime error N: XMS copy refused: why.", N the
// driver's error code (A3h..A7h), after the usual clean-up.
// Conventional memory at srcSegment:srcOffset -> the block at dstOffset.
void XmsPut(uint16_t srcOffset, uint16_t srcSegment, uint16_t handle, uint32_t dstOffset,
            uint32_t length);
// The block at srcOffset -> conventional memory at dstSegment:dstOffset.
void XmsGet(uint16_t handle, uint32_t srcOffset, uint16_t dstOffset, uint16_t dstSegment,
            uint32_t length);
// 100 rows of 640 bytes taken every 1,280 bytes from srcOffset, laid down one after another
// (64,000 bytes); the length argument is not used.
void XmsGetWindow(uint16_t handle, uint32_t srcOffset, uint16_t dstOffset, uint16_t dstSegment,
                  uint32_t length);

void ResetXmsState();
