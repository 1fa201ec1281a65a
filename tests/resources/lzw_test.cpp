// The LZW decoder on hand-built streams: the code rules, the two forms, the background fill,
// and every kind of bad stream, each of which must end with its run-time error and leave all
// memory outside the tables and the 64 KB target alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/packed_streams.h"
#include "tests/support/paths.h"
#include "tools/lib/lzw_encoder.h"

namespace {

using test::CodeStream;
using test::Unpacked;
using test::UnpackInMachine;

constexpr uint16_t kClear = 256, kEnd = 257;

// A headerless stream file: image data, then 0x3B.
std::vector<uint8_t> Headerless(const CodeStream& codes) {
    std::vector<uint8_t> file = codes.Pack();
    file.push_back(0x3B);
    return file;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The first `n` bytes of the target.
std::vector<uint8_t> Head(const Unpacked& u, size_t n) {
    return {u.target.begin(), u.target.begin() + long(n)};
}

void ExpectClean(const Unpacked& u) {
    EXPECT_TRUE(u.guardsIntact) << "memory beside the target was written";
    EXPECT_EQ(u.openFiles, 0u) << "the decoder left its file open";
}

TEST(LzwCodes, ClearThenStringsAndTheCodeBeingDefined) {
    struct Case {
        const char* what;
        std::vector<uint16_t> codes;
        std::string out;
    };
    const std::vector<Case> cases = {
        // The first code after a clear defines nothing: 258 is then "AB", not "A?".
        {"first code after clear", {kClear, 'A', 'B', 258, kEnd}, "ABAB"},
        // A code equal to the next free code: the previous string and its first byte.
        {"code being defined", {kClear, 'A', 258, kEnd}, "AAA"},
        {"code being defined after a string", {kClear, 'A', 'B', 259, kEnd}, "ABBB"},
        {"chains", {kClear, 'a', 'b', 258, 260, 259, 262, kEnd}, "abababababab"},
        // A clear in the middle starts the dictionary afresh.
        {"second clear", {kClear, 'X', 'Y', kClear, 'P', 'Q', 258, kEnd}, "XYPQPQ"},
        // Clears in a row, and a clear straight before the end.
        {"clears in a row", {kClear, kClear, 'Z', kClear, kEnd}, "Z"},
    };
    for (const Case& c : cases) {
        const Unpacked u = UnpackInMachine(Headerless({8, c.codes}), {.header = false});
        ASSERT_EQ(u.exitCode, 0) << c.what << "\n" << u.console;
        EXPECT_EQ(Head(u, c.out.size()), Bytes(c.out)) << c.what;
        // The headerless form fills with 0; beyond 64,000 nothing is written.
        EXPECT_TRUE(std::all_of(u.target.begin() + long(c.out.size()), u.target.begin() + 64000,
                                [](uint8_t v) { return v == 0; }))
            << c.what;
        EXPECT_TRUE(std::all_of(u.target.begin() + 64000, u.target.end(), [](uint8_t v) {
            return v == 0xAA;
        })) << c.what;
        ExpectClean(u);
    }
}

// 3,839 roots after a clear define codes 258..4095: the width goes 9, 10, 11, 12 as the next
// free code reaches 512, 1024 and 2048, and stays 12 at 4096; a clear then drops it to 9. A
// decoder that widens a code early or late, or to 13 bits, misreads everything after that.
TEST(LzwCodes, WidthsNineToTwelveAndNeverThirteen) {
    CodeStream s{8, {kClear}};
    std::vector<uint8_t> expected;
    for (int i = 0; i < 3839; ++i) {
        const uint8_t b = uint8_t((i * 37 + i / 7) & 0xFF);
        s.codes.push_back(b);
        expected.push_back(b);
    }
    s.codes.push_back(kClear);
    for (uint16_t b : {'e', 'n', 'd'}) {
        s.codes.push_back(b);
        expected.push_back(uint8_t(b));
    }
    s.codes.push_back(kEnd);
    const Unpacked u = UnpackInMachine(Headerless(s), {.header = false});
    ASSERT_EQ(u.exitCode, 0) << u.console;
    EXPECT_EQ(Head(u, expected.size()), expected);
    ExpectClean(u);
}

// The length byte between two sub-blocks is skipped without losing bits, wherever it falls
// inside a code; the reading fetches bytes only as bits are needed.
TEST(LzwCodes, SubBlockBoundaryInsideACode) {
    CodeStream s{8, {kClear}};
    std::string expected;
    for (int i = 0; i < 600; ++i) {
        const char ch = char('a' + (i * i) % 26);
        s.codes.push_back(uint8_t(ch));
        expected += ch;
    }
    s.codes.push_back(kEnd);
    for (int block : {1, 2, 3, 5, 7, 8, 9, 254, 255}) {
        s.subBlockBytes = block;
        const Unpacked u = UnpackInMachine(Headerless(s), {.header = false});
        ASSERT_EQ(u.exitCode, 0) << "sub-blocks of " << block << "\n" << u.console;
        EXPECT_EQ(Head(u, expected.size()), Bytes(expected)) << "sub-blocks of " << block;
    }
}

// A 16-colour picture of 320 x 58 (s = 4: roots 0..15, clear 16, end 17) lands in rows 0..57;
// bytes 18,560..63,999 keep the background index and the rest of the target is not touched.
TEST(LzwGifForm, SixteenColourPictureOverItsBackground) {
    std::mt19937 rng(4);
    tools::GifPicture p;
    p.width = 320;
    p.height = 58;
    p.bitsPerPixel = 4;
    p.background = 9;
    for (int i = 0; i < 48; ++i) p.colours.push_back(uint8_t(rng()));
    for (int i = 0; i < 320 * 58; ++i) p.pixels.push_back(uint8_t((i / 320 + (rng() % 3)) % 16));
    const Unpacked u = UnpackInMachine(tools::EncodeGif(p));
    ASSERT_EQ(u.exitCode, 0) << u.console;
    EXPECT_EQ(Head(u, 18560), p.pixels);
    EXPECT_TRUE(std::all_of(u.target.begin() + 18560, u.target.begin() + 64000,
                            [](uint8_t v) { return v == 9; }));
    EXPECT_TRUE(
        std::all_of(u.target.begin() + 64000, u.target.end(), [](uint8_t v) { return v == 0xAA; }));
    for (int i = 0; i < 48; ++i) EXPECT_EQ(u.palette[size_t(i)], p.colours[size_t(i)] >> 2);
    EXPECT_TRUE(std::all_of(u.palette.begin() + 48, u.palette.end(), [](uint8_t v) {
        return v == 0x55;
    })) << "colours above the table's count are left as they are";
    ExpectClean(u);
}

TEST(LzwGifForm, ColourComponentsTakeTheirTopSixBits) {
    tools::GifPicture p;
    p.width = 320;
    p.height = 1;
    p.bitsPerPixel = 2;
    p.colours = {0xFF, 0xFC, 0x03, 0x00, 0x80, 0x7F, 0x04, 0x41, 0xFB, 0, 0, 0};
    p.pixels.assign(320, 1);
    const std::vector<uint8_t> expected = {63, 63, 0, 0, 32, 31, 1, 16, 62, 0, 0, 0};
    const Unpacked u = UnpackInMachine(tools::EncodeGif(p));
    ASSERT_EQ(u.exitCode, 0) << u.console;
    EXPECT_EQ(std::vector<uint8_t>(u.palette.begin(), u.palette.begin() + 12), expected);
}

// Output starts at byte row x 320; the stream may begin anywhere in the file; a second decode
// of the same stream gives the same bytes; the headerless form leaves picturePalette alone.
TEST(LzwCall, RowPositionRepeatAndPalette) {
    std::vector<uint8_t> file(5000, 0x3B);  // bytes before the stream, as in the program file
    const std::vector<uint8_t> stream = Headerless({8, {kClear, 'q', 'u', 258, 259, kEnd}});
    file.insert(file.end(), stream.begin(), stream.end());
    const std::string out = "ququuq";

    const Unpacked once = UnpackInMachine(file, {.header = false, .position = 5000, .row = 3});
    ASSERT_EQ(once.exitCode, 0) << once.console;
    EXPECT_TRUE(std::all_of(once.target.begin(), once.target.begin() + 960,
                            [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(std::vector<uint8_t>(once.target.begin() + 960, once.target.begin() + 966),
              Bytes(out));
    EXPECT_TRUE(
        std::all_of(once.palette.begin(), once.palette.end(), [](uint8_t v) { return v == 0x55; }));

    const Unpacked twice =
        UnpackInMachine(file, {.header = false, .position = 5000, .row = 3, .times = 2});
    EXPECT_EQ(twice.exitCode, 0);
    EXPECT_EQ(twice.target, once.target);

    // A large stream (many refills of the 4,096-byte buffer) decoded twice in one run.
    std::mt19937 rng(11);
    std::vector<uint8_t> noise(60000);
    for (uint8_t& b : noise) b = uint8_t(rng() % 200);
    const std::vector<uint8_t> big = tools::EncodeHeaderlessStream(noise);
    ASSERT_GT(big.size(), 3u * 4096);
    const Unpacked a = UnpackInMachine(big, {.header = false});
    const Unpacked b = UnpackInMachine(big, {.header = false, .times = 2});
    ASSERT_EQ(a.exitCode, 0) << a.console;
    EXPECT_EQ(Head(a, noise.size()), noise);
    EXPECT_EQ(b.target, a.target);
}

struct BadStream {
    const char* what;
    std::vector<uint8_t> file;
    bool header;
    uint16_t row;
    int exitCode;
    const char* report;
};

std::vector<BadStream> BadStreams() {
    std::vector<BadStream> bad;
    const std::vector<uint8_t> good = Headerless({8, {kClear, 'a', 'b', 258, kEnd}});

    // Cut inside the codes: the file ends first.
    bad.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 4), false, 0, 100,
                   "Runtime error 100: packed data runs past the end of the file."});
    // Cut inside the header of a GIF.
    tools::GifPicture p{320, 2, 4, std::vector<uint8_t>(48, 7), 0, std::vector<uint8_t>(640, 3)};
    const std::vector<uint8_t> gif = tools::EncodeGif(p);
    bad.push_back({"truncated header", std::vector<uint8_t>(gif.begin(), gif.begin() + 30), true, 0,
                   100, "Runtime error 100: packed data runs past the end of the file."});
    // The data ends at the terminator without an end code.
    bad.push_back({"no end code", Headerless({8, {kClear, 'a', 'b', 258}}), false, 0, 204,
                   "Runtime error 204: packed data ends before its end code."});
    // No end code and no terminator: the decoder would read the bytes that follow the stream.
    {
        CodeStream s{8, {kClear, 'a', 'b'}};
        s.terminator = false;
        bad.push_back({"no end, no terminator", s.Pack(), false, 0, 100,
                       "Runtime error 100: packed data runs past the end of the file."});
    }
    bad.push_back({"empty image data",
                   {8, 0, 0x3B},
                   false,
                   0,
                   204,
                   "Runtime error 204: packed data ends before its end code."});
    bad.push_back({"code beyond the next free", Headerless({8, {kClear, 'a', 'b', 260, kEnd}}),
                   false, 0, 204, "Runtime error 204: packed code beyond the dictionary."});
    bad.push_back({"first code no root", Headerless({8, {kClear, 300, kEnd}}), false, 0, 204,
                   "Runtime error 204: packed code beyond the dictionary."});
    bad.push_back({"no clear first, then a string", Headerless({8, {'a', 259, kEnd}}), false, 0,
                   204, "Runtime error 204: packed code beyond the dictionary."});
    // Output past the end of the 64 KB target: from row 204 (byte 65,280) 257 bytes are one too
    // many; a run of codes being defined overflows from row 0.
    {
        CodeStream s{8, {kClear}};
        for (int i = 0; i < 257; ++i) s.codes.push_back('x');
        s.codes.push_back(kEnd);
        bad.push_back({"output over 65,536 bytes from row 204", Headerless(s), false, 204, 204,
                       "Runtime error 204: unpacked data overflows its 64 KB buffer."});
        CodeStream run{8, {kClear, 'r'}};
        for (uint16_t c = 258; c < 258 + 400; ++c) run.codes.push_back(c);
        run.codes.push_back(kEnd);
        bad.push_back({"output over 65,536 bytes", Headerless(run), false, 0, 204,
                       "Runtime error 204: unpacked data overflows its 64 KB buffer."});
        bad.push_back({"row beyond the target", Headerless({8, {kClear, 'x', kEnd}}), false, 205,
                       204, "Runtime error 204: unpacked data overflows its 64 KB buffer."});
    }
    // 3,839 roots fill the dictionary; the next code must be a clear.
    {
        CodeStream s{8, {kClear}};
        for (int i = 0; i < 3840; ++i) s.codes.push_back(uint8_t(i));
        s.codes.push_back(kEnd);
        bad.push_back({"full dictionary without clear", Headerless(s), false, 0, 204,
                       "Runtime error 204: packed data goes on with a full dictionary."});
    }
    // Minimum code sizes the pixel bits do not allow.
    {
        std::vector<uint8_t> wrong = gif;
        const size_t minCodeSize = 13 + 48 + 10;
        EXPECT_EQ(wrong[minCodeSize], 4);
        wrong[minCodeSize] = 8;
        bad.push_back({"GIF of 4-bit pixels with s = 8", wrong, true, 0, 204,
                       "Runtime error 204: packed data has a minimum code size of 8 for 4-bit "
                       "pixels."});
        bad.push_back({"headerless with s = 4", Headerless({4, {16, 1, 2, 17}}), false, 0, 204,
                       "Runtime error 204: packed data has a minimum code size of 4 for 8-bit "
                       "pixels."});
        std::vector<uint8_t> big = gif;
        big[minCodeSize] = 12;
        bad.push_back({"minimum code size 12", big, true, 0, 204,
                       "Runtime error 204: packed data has a minimum code size of 12 for 4-bit "
                       "pixels."});
    }
    return bad;
}

TEST(LzwBadStreams, EndWithTheRunTimeErrorAndTouchNothingOutside) {
    for (const BadStream& b : BadStreams()) {
        for (bool reference : {false, true}) {
            const Unpacked u =
                UnpackInMachine(b.file, {.header = b.header, .row = b.row, .reference = reference});
            EXPECT_EQ(u.exitCode, b.exitCode) << b.what << "\n" << u.console;
            EXPECT_NE(u.console.find(b.report), std::string::npos) << b.what << ": got\n"
                                                                   << u.console;
            ExpectClean(u);
        }
    }
}

TEST(LzwBadStreams, EmptyOrMissingFile) {
    const Unpacked empty = UnpackInMachine({});  // an empty file: the header is cut
    EXPECT_EQ(empty.exitCode, 100);
    // No file of that name: DOS error 2 from the open, through the I/O check.
    const Unpacked none = UnpackInMachine({1, 2, 3}, {.name = "absent.gif"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.console.find("Runtime error 2: file not found."), std::string::npos);
}

// A read that DOS fails ends the run with its error, the file closed first. (A seek cannot be
// made to fail from outside: DOS opens only plain files, which always seek.)
TEST(LzwBadStreams, AFailedReadClosesTheFile) {
    // The process's own memory reads with an I/O error at address 0.
    const Unpacked read = UnpackInMachine({}, {.hostFile = "/proc/self/mem"});
    EXPECT_EQ(read.exitCode, 30) << read.console;
    EXPECT_NE(read.console.find("Runtime error 30: read fault."), std::string::npos)
        << read.console;
    ExpectClean(read);
}

}  // namespace
