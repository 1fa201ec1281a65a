#pragma once
// The screen of mode 13h as the show lays out its pictures: 320 x 200 bytes, one per pixel,
// rows of 320 bytes (pixel (x, y) at 320y + x), at segment A000h. Every picture in the buffers
// has the same layout.
#include <cstdint>

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr uint32_t kPictureBytes = 64000;  // kScreenWidth x kScreenHeight
inline constexpr uint16_t kScreenSeg = 0xA000;
