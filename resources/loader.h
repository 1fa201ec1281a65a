#pragma once
// The resources appended to the program file, and the loading screen behind which the tables
// are precalculated and the pictures unpacked.
#include <cstdint>
#include <string>

inline constexpr const char* kProgramFile = "quenmar.exe";

// The texture tile: 64 rows of 128 bytes, at columns 128..255 of auxSeg's 256-byte rows.
inline constexpr int kTextureRows = 64;
inline constexpr int kTextureColumns = 128;
// The logo: 70 rows of 320 bytes (58 of picture, 12 of background) in xmsHandle[4].
inline constexpr uint32_t kLogoXmsOffset = 3584;
inline constexpr uint32_t kLogoXmsBytes = 22400;

void LoadResources();
// LoadResources' last step: the texture tile into auxSeg and the logo into XMS, through
// bufSeg[0], each found from the program file's end.
void UnpackPictures();
uint32_t FileSizeOf(const std::string& name);

void ResetLoaderState();
