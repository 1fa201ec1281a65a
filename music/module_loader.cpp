#include "music/module_loader.h"

#include <algorithm>
#include <cstring>

#include "base/dos.h"
#include "music/gus.h"
#include "platform/pc.h"

uint8_t songLength = 0;
uint8_t orderTable[kOrderCount];
uint8_t channelCount = 0;
uint8_t patternCount = 0;
uint16_t patternSize = 0;
uint8_t sampleVolume[32];
uint16_t patternSeg = 0;
uint8_t patternsHeld = 0;

namespace {

constexpr uint16_t kTransferParagraphs = 4000;
constexpr uint32_t kTransferBytes = 64000;
constexpr uint32_t kBufferBytes = 65536;
constexpr int kZeroRunBytes = 103;  // the sample's last byte and the 102 behind it

// The module's byte at a position: the module is what lies in its 64 KB buffer, and a module
// that claims more (patterns or samples past the buffer's end) reads as zeros there.
uint8_t ModuleByte(const uint8_t* module, uint32_t position) {
    return position < kBufferBytes ? module[position] : 0;
}

// Card memory is the 20-bit address space; bytes a record places outside it are not written
// (the address would wrap onto the silence at 0 and the samples below).
void PokeCard(int64_t address, const uint8_t* bytes, uint32_t count) {
    const int64_t from = std::max<int64_t>(address, 0);
    const int64_t to = std::min<int64_t>(address + count, kGusMemoryBytes);
    if (from < to) GusPokeBytes(uint32_t(from), bytes + (from - address), uint32_t(to - from));
}

constexpr uint8_t kZeros[kZeroRunBytes] = {};

}  // namespace

void ResetModuleLoaderState() {
    songLength = 0;
    std::memset(orderTable, 0, sizeof orderTable);
    channelCount = 0;
    patternCount = 0;
    patternSize = 0;
    std::memset(sampleVolume, 0, sizeof sampleVolume);
    patternSeg = 0;
    patternsHeld = 0;
}

bool LoadModule(uint16_t moduleSeg) {
    const uint8_t* module = pc::Seg(moduleSeg);
    // The order table holds 128 positions: a longer song would play bytes behind it.
    songLength = std::min<uint8_t>(module[0], kOrderCount);
    std::memcpy(orderTable, module + kOrderTableOffset, kOrderCount);
    channelCount = module[kChannelCountOffset];
    patternCount = module[kPatternCountOffset];
    for (int n = 1; n <= 32; ++n) {
        sampleTable[n] =
            SampleRecordFromBytes(module + kSampleRecordsOffset + (n - 1) * kSampleRecordBytes);
    }
    patternSize = uint16_t(channelCount * 256);

    // Only whole patterns that lie inside the buffer are kept; for every module that fits its
    // buffer that is all of them, and the block is (patternCount x patternSize) div 16 + 1
    // paragraphs.
    patternsHeld = patternCount;
    if (patternSize != 0) {
        patternsHeld = uint8_t(
            std::min<uint32_t>(patternCount, (kBufferBytes - kModuleHeaderBytes) / patternSize));
    }
    const uint16_t patternBytes = uint16_t(patternsHeld * patternSize);
    if (!DosAlloc(patternSeg, uint16_t(patternBytes / 16 + 1))) {
        patternSeg = 0;
        return false;
    }
    std::memcpy(pc::Seg(patternSeg), module + kModuleHeaderBytes, patternBytes);

    PokeCard(0, kZeros, 101);  // the silence at card addresses 0..100

    uint16_t transferSeg = 0;
    if (!DosAlloc(transferSeg, kTransferParagraphs)) {
        DosFree(patternSeg);
        patternSeg = 0;
        return false;
    }
    uint8_t* transfer = pc::Seg(transferSeg);
    uint32_t source = kModuleHeaderBytes + uint32_t(patternSize) * patternCount;
    for (int n = 1; n <= 31; ++n) {
        const SampleRecord& r = sampleTable[n];
        // A sample longer than the transfer block goes through it in pieces.
        for (uint32_t done = 0; done < r.length;) {
            const uint32_t piece = std::min<uint32_t>(kTransferBytes, r.length - done);
            for (uint32_t k = 0; k < piece; ++k) transfer[k] = ModuleByte(module, source + k);
            PokeCard(int64_t(r.start) + done, transfer, piece);
            source += piece;
            done += piece;
        }
        // The sample's last byte and the 102 behind it are zero: a voice that does not loop
        // runs on 16 bytes past the sample and must hear silence there.
        const int64_t zeroFrom = int64_t(r.start) + r.length - 1;
        PokeCard(zeroFrom, kZeros, kZeroRunBytes);
    }
    DosFree(transferSeg);

    // A default volume above 64 (the card's table ends there) plays as 64.
    for (int n = 1; n <= 31; ++n) sampleVolume[n] = std::min<uint8_t>(sampleTable[n].volume, 64);
    return true;
}
