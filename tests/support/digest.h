#pragma once
// SHA-256, for the golden digests of frames, tables and sound.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace test {

class Sha256 {
  public:
    Sha256();
    void Update(const void* data, size_t bytes);
    std::array<uint8_t, 32> Finish();
    std::string FinishHex();
    static std::string Hex(const void* data, size_t bytes);

  private:
    void Block(const uint8_t* p);
    uint32_t h_[8];
    uint8_t buffer_[64];
    size_t used_ = 0;
    uint64_t total_ = 0;
};

}  // namespace test
