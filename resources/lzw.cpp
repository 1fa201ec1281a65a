#include "resources/lzw.h"

#include <cstring>
#include <string>

#include "base/palette.h"
#include "base/runtime.h"
#include "platform/pc.h"

uint8_t pictureHasHeader = 1;

namespace {

constexpr uint16_t kReadBufferBytes = 4096;
constexpr uint16_t kDictionaryCodes = 4096;
constexpr uint8_t kMaxCodeSize = 12;
constexpr uint16_t kStackBytes = 1026;
constexpr uint32_t kTargetBytes = 65536;
constexpr uint16_t kFillBytes = 64000;
constexpr uint8_t kHeaderlessBits = 8;
constexpr uint8_t kHeaderlessFill = 0;  // no background byte exists; the bytes are never used

// --- the file side, shared by both forms of the decoder ----------------------------------------

// The read buffer lives in the program's data segment, where DOS reads into it.
pc::FarPtr readBuffer;
bool readBufferAllocated = false;
const uint8_t* readBytes = nullptr;  // the read buffer as the program sees it
uint16_t fileHandle = 0;
uint16_t bufferPosition = kReadBufferBytes;  // next byte to take; 4,096 = empty
uint16_t bufferFilled = kReadBufferBytes;    // bytes the last read delivered

// The reference's dictionary: for each code the code of its string without the last byte, and
// that byte.
uint16_t prefix[kDictionaryCodes];
uint8_t suffix[kDictionaryCodes];
// The fast decoder's codes as runs of earlier output; the reference's string stack.
uint32_t stringStart[kDictionaryCodes];
uint16_t stringLength[kDictionaryCodes];
uint8_t stringStack[kStackBytes];

// What one call decodes with.
struct StreamSetup {
    uint16_t rootMask;
    uint16_t clearCode, endCode, firstFree;
    uint8_t initialCodeSize;
    uint32_t startOffset;
};

// The file is closed before the report, so that no handle outlives the error.
[[noreturn]] void StreamError(uint16_t code, const char* what) {
    pc::FileClose(fileHandle);
    RunTimeError(code, what);
}

[[noreturn]] void PastEndOfFile() {
    StreamError(kErrorDiskRead, "packed data runs past the end of the file");
}
[[noreturn]] void EndsBeforeEndCode() {
    StreamError(kErrorBadData, "packed data ends before its end code");
}
[[noreturn]] void CodeBeyondDictionary() {
    StreamError(kErrorBadData, "packed code beyond the dictionary");
}
[[noreturn]] void TargetOverflow() {
    StreamError(kErrorBadData, "unpacked data overflows its 64 KB buffer");
}
[[noreturn]] void FullDictionary() {
    StreamError(kErrorBadData, "packed data goes on with a full dictionary");
}

void OpenStream(const std::string& fileName, uint32_t position) {
    if (!readBufferAllocated) {
        readBuffer = pc::ProgramData(kReadBufferBytes);
        readBufferAllocated = true;
    }
    readBytes = pc::Seg(readBuffer.segment) + readBuffer.offset;
    const pc::DosFileResult opened = pc::FileOpen(fileName);
    IoCheck(opened.error);
    fileHandle = uint16_t(opened.value);
    if (const uint16_t error = pc::FileSeek(fileHandle, position).error)
        StreamError(error, nullptr);
    bufferPosition = kReadBufferBytes;
    bufferFilled = kReadBufferBytes;
}

void CloseStream() {
    IoCheck(pc::FileClose(fileHandle));
}

// Refills the read buffer. A short read happens only at the end of the file; the bytes after it
// in the buffer are stale, and taking one of them is reading past the end.
void FillReadBuffer() {
    if (bufferPosition == kReadBufferBytes) {
        const pc::DosFileResult r =
            pc::FileRead(fileHandle, readBuffer.segment, readBuffer.offset, kReadBufferBytes);
        if (r.error) StreamError(r.error, nullptr);
        bufferFilled = uint16_t(r.value);
        bufferPosition = 0;
    }
    if (bufferPosition >= bufferFilled) PastEndOfFile();
}

inline uint8_t ReadPackedByte() {
    if (bufferPosition >= bufferFilled) FillReadBuffer();
    return readBytes[bufferPosition++];
}

// A zero-length sub-block is the terminator: the stream's data ends there.
uint8_t CheckedSubBlockLength(uint8_t length) {
    if (length == 0) EndsBeforeEndCode();
    return length;
}

// Header (GIF form), minimum code size and the background fill; leaves the first sub-block
// length in `firstLength`.
StreamSetup ReadStreamStart(uint16_t row, uint16_t targetSeg, uint8_t& firstLength) {
    uint8_t bpp = kHeaderlessBits;
    uint8_t background = kHeaderlessFill;
    if (pictureHasHeader != 0) {
        for (int i = 0; i < 6 + 4; ++i) ReadPackedByte();  // signature, screen width and height
        const uint8_t packed = ReadPackedByte();
        bpp = uint8_t((packed & 7) + 1);  // a global colour table is taken to be present
        background = ReadPackedByte();
        ReadPackedByte();  // pixel aspect
        const int colours = 1 << bpp;
        for (int i = 0; i < colours * 3; ++i) picturePalette[i] = uint8_t(ReadPackedByte() >> 2);
        for (int i = 0; i < 1 + 9; ++i) ReadPackedByte();  // separator, image descriptor
    }
    const uint8_t minCodeSize = ReadPackedByte();
    // The root codes are the pixel values: with another minimum code size the root mask and
    // the clear code would disagree and codes would be taken for roots or walked as strings.
    if (minCodeSize != bpp) {
        const std::string what = "packed data has a minimum code size of " +
                                 std::to_string(minCodeSize) + " for " + std::to_string(bpp) +
                                 "-bit pixels";
        StreamError(kErrorBadData, what.c_str());
    }
    StreamSetup s;
    s.rootMask = uint16_t((1u << bpp) - 1);
    s.clearCode = uint16_t(1u << minCodeSize);
    s.endCode = uint16_t(s.clearCode + 1);
    s.firstFree = uint16_t(s.clearCode + 2);
    s.initialCodeSize = uint8_t(minCodeSize + 1);
    s.startOffset = uint32_t(row) * 320;
    firstLength = CheckedSubBlockLength(ReadPackedByte());
    std::memset(pc::Seg(targetSeg), background, kFillBytes);
    return s;
}

// --- the fast decoder --------------------------------------------------------------------------

// Every string of the dictionary has been written to the target before: it is an earlier
// code's string followed by the byte written after it. So a code is kept as the place and the
// length of that run of output, and decoding it is a copy from there, with no chain to walk.
void DecodeFast(const StreamSetup& s, uint8_t firstLength, uint8_t* target) {
    uint32_t bitBuffer = 0;  // unused bits, least significant first
    int bitCount = 0;
    uint8_t subBlockLeft = firstLength;
    uint8_t codeSize = s.initialCodeSize;
    uint32_t codeLimit = 1u << codeSize;
    uint16_t nextFree = s.firstFree;
    bool havePrevious = false;
    uint32_t previousStart = 0;  // where the previous code's string was written
    uint16_t previousLength = 0;
    uint32_t out = s.startOffset;

    for (;;) {
        // Bytes are fetched only when a bit of them is needed, as the bit-wise reading does.
        while (bitCount < codeSize) {
            if (subBlockLeft == 0) subBlockLeft = CheckedSubBlockLength(ReadPackedByte());
            --subBlockLeft;
            bitBuffer |= uint32_t(ReadPackedByte()) << bitCount;
            bitCount += 8;
        }
        const uint16_t code = uint16_t(bitBuffer & ((1u << codeSize) - 1));
        bitBuffer >>= codeSize;
        bitCount -= codeSize;

        if (code == s.endCode) return;
        if (code == s.clearCode) {
            codeSize = s.initialCodeSize;
            codeLimit = 1u << codeSize;
            nextFree = s.firstFree;
            havePrevious = false;
            continue;
        }
        if (!havePrevious) {
            if (code > s.rootMask) CodeBeyondDictionary();
            if (out >= kTargetBytes) TargetOverflow();
            previousStart = out;
            previousLength = 1;
            target[out++] = uint8_t(code);
            havePrevious = true;
            continue;
        }
        if (nextFree == kDictionaryCodes) FullDictionary();
        if (code > nextFree) CodeBeyondDictionary();

        // The code being defined is the previous string and its first byte: the run of output
        // from the previous string's start, one byte longer, whose last byte is being written
        // now. Copying all but the last byte never overlaps; the last one is copied after.
        uint32_t start;
        uint16_t length;
        if (code == nextFree) {
            start = previousStart;
            length = uint16_t(previousLength + 1);
        } else if (code <= s.rootMask) {
            start = kTargetBytes;  // a root has no run of output
            length = 1;
        } else {
            start = stringStart[code];
            length = stringLength[code];
        }
        if (out + length > kTargetBytes) TargetOverflow();
        if (start == kTargetBytes) {
            target[out] = uint8_t(code);
        } else {
            std::memcpy(target + out, target + start, length - 1u);
            target[out + length - 1] = target[start + length - 1];
        }

        stringStart[nextFree] = previousStart;
        stringLength[nextFree] = uint16_t(previousLength + 1);
        previousStart = out;
        previousLength = length;
        out += length;
        ++nextFree;
        if (nextFree >= codeLimit && codeSize < kMaxCodeSize) {
            ++codeSize;
            codeLimit <<= 1;
        }
    }
}

// --- the reference decoder ---------------------------------------------------------------------

uint8_t bitPosition;  // bit of the current byte last used
uint8_t currentByte;
uint8_t subBlockLength;
uint16_t subBlockCount;  // bytes taken from the current sub-block

uint8_t ReadPackedBit() {
    ++bitPosition;
    if (bitPosition == 8) {
        currentByte = ReadPackedByte();
        bitPosition = 0;
        ++subBlockCount;
        if (subBlockCount == subBlockLength + 1) {
            // The byte just fetched was the next sub-block's length byte.
            subBlockLength = CheckedSubBlockLength(currentByte);
            currentByte = ReadPackedByte();
            subBlockCount = 1;
        }
    }
    return uint8_t((currentByte >> bitPosition) & 1);
}

uint16_t ReadCode(uint8_t codeSize) {
    uint16_t code = 0;
    for (int i = 0; i < codeSize; ++i) code = uint16_t(code | (ReadPackedBit() << i));
    return code;
}

void DecodeReference(const StreamSetup& s, uint8_t firstLength, uint8_t* target) {
    bitPosition = 7;
    subBlockCount = 0;
    subBlockLength = firstLength;
    uint8_t codeSize = s.initialCodeSize;
    uint32_t codeLimit = 1u << codeSize;
    uint16_t nextFree = s.firstFree;
    bool havePrevious = false;
    uint16_t previous = 0;
    uint8_t firstByte = 0;
    uint32_t out = s.startOffset;

    for (;;) {
        const uint16_t code = ReadCode(codeSize);
        if (code == s.endCode) return;
        if (code == s.clearCode) {
            codeSize = s.initialCodeSize;
            codeLimit = 1u << codeSize;
            nextFree = s.firstFree;
            havePrevious = false;
            continue;
        }
        if (!havePrevious) {
            if (code > s.rootMask) CodeBeyondDictionary();
            if (out >= kTargetBytes) TargetOverflow();
            target[out++] = uint8_t(code);
            previous = code;
            firstByte = uint8_t(code);
            havePrevious = true;
            continue;
        }
        if (nextFree == kDictionaryCodes) FullDictionary();
        if (code > nextFree) CodeBeyondDictionary();

        uint16_t depth = 0;
        auto push = [&depth](uint8_t byte) {
            // Within a 64 KB output no string gets near the stack's size; the guard keeps it so.
            if (depth == kStackBytes) TargetOverflow();
            stringStack[depth++] = byte;
        };
        uint16_t current = code;
        if (code == nextFree) {
            push(firstByte);
            current = previous;
        }
        while (current > s.rootMask) {
            push(suffix[current]);
            current = prefix[current];
        }
        firstByte = uint8_t(current);
        push(firstByte);
        if (out + depth > kTargetBytes) TargetOverflow();
        while (depth > 0) target[out++] = stringStack[--depth];

        suffix[nextFree] = firstByte;
        prefix[nextFree] = previous;
        previous = code;
        ++nextFree;
        if (nextFree >= codeLimit && codeSize < kMaxCodeSize) {
            ++codeSize;
            codeLimit <<= 1;
        }
    }
}

using Decoder = void (*)(const StreamSetup&, uint8_t, uint8_t*);

void Unpack(Decoder decode, const std::string& fileName, uint32_t position, uint16_t row,
            uint16_t targetSeg) {
    OpenStream(fileName, position);
    uint8_t firstLength = 0;
    const StreamSetup setup = ReadStreamStart(row, targetSeg, firstLength);
    decode(setup, firstLength, pc::Seg(targetSeg));
    CloseStream();
}

}  // namespace

void UnpackPicture(const std::string& fileName, uint32_t position, uint16_t row,
                   uint16_t targetSeg) {
    Unpack(&DecodeFast, fileName, position, row, targetSeg);
}

void UnpackPictureReference(const std::string& fileName, uint32_t position, uint16_t row,
                            uint16_t targetSeg) {
    Unpack(&DecodeReference, fileName, position, row, targetSeg);
}

void ResetLzwState() {
    pictureHasHeader = 1;
    readBuffer = {};
    readBufferAllocated = false;
    readBytes = nullptr;
    fileHandle = 0;
    bufferPosition = kReadBufferBytes;
    bufferFilled = kReadBufferBytes;
    std::memset(prefix, 0, sizeof prefix);
    std::memset(suffix, 0, sizeof suffix);
    std::memset(stringStart, 0, sizeof stringStart);
    std::memset(stringLength, 0, sizeof stringLength);
    std::memset(stringStack, 0, sizeof stringStack);
}
