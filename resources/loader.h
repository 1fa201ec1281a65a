#pragma once
// The resources appended to the program file, and the loading screen behind which the tables
// are precalculated and the pictures unpacked.
#include <cstdint>
#include <string>

inline constexpr const char* kProgramFile = "quenmar.exe";

void LoadResources();
uint32_t FileSizeOf(const std::string& name);

void ResetLoaderState();
