#pragma once
// The LZW decoder of the program's packed data: GIF pictures and headerless streams (GIF image
// data that starts with the minimum code size and carries any bytes, such as the module),
// decoded straight into a 64 KB conventional buffer. The file is read through DOS in blocks of
// 4,096 bytes; every file operation is followed by the I/O check.
//
// A stream that cannot be right ends the program with a run-time error instead of decoding on
// stale bytes: one that runs past the end of its file (kErrorDiskRead), one that ends at its
// zero-length sub-block before the end code, a code beyond the next free code, a first code
// after a clear code that is no root, an output past the end of the 64 KB target, a code that
// would define a 4,097th dictionary entry, and a minimum code size other than the pixel bits
// (the GIF's bits per pixel, 8 for a headerless stream) (kErrorBadData).
#include <cstdint>
#include <string>

// Nonzero: UnpackPicture reads a whole GIF file (header and global colour table, whose colours
// go into picturePalette); 0: a headerless stream. 1 at program start; every caller sets it.
extern uint8_t pictureHasHeader;

// Decodes the stream that starts at byte `position` of the named file into the 64 KB buffer at
// targetSeg, from byte row x 320 on, after filling its first 64,000 bytes with the background
// index (0 for a headerless stream). Returns when the end code has been decoded.
void UnpackPicture(const std::string& fileName, uint32_t position, uint16_t row,
                   uint16_t targetSeg);

// The same decoder as plainly as it can be written: one bit at a time, the sub-block count kept
// as the bits are taken, strings put on the stack last byte first. UnpackPicture must give the
// same bytes, palette and errors for every stream.
void UnpackPictureReference(const std::string& fileName, uint32_t position, uint16_t row,
                            uint16_t targetSeg);

void ResetLzwState();
