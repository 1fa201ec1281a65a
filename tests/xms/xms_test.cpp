// The XMS block store on a bare machine: window copies, round trips, refused copies.
#include "xms/xms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/pc.h"
#include "tests/support/show_run.h"

namespace {

// Checks XMS block copies by running each body as a program through test::RunFromLoad and
// comparing the bytes that arrive in DOS memory. A body calls XmsDetect first, then allocates a
// block and a DOS segment, then copies between them. The first test fills its block directly
// through the machine, so only XmsGetWindow is under test; the second sends a pattern out and
// back. The third expects the copy to end the run, so its checks sit outside the body, on the
// returned result.
TEST(XmsTest, WindowCopiesRowsOfAWideTable) {
    test::RunFromLoad([] {
        ASSERT_EQ(XmsDetect(), 0x0300);
        uint16_t handle = 0, seg = 0;
        ASSERT_TRUE(XmsAlloc(handle, 256));
        seg = pc::DosAllocate(8192).segment;  // 128 KB: room for a window at any offset
        ASSERT_NE(seg, 0);
        // A table of 640 x 200 16-bit entries: entry (row, column) = row * 1000 + column.
        uint8_t* block = pc::CurrentMachine().Xms().BlockData(handle);
        for (int row = 0; row < 200; ++row) {
            for (int col = 0; col < 640; ++col) {
                // Values wrap at 65,536, from row 65, column 536 on; the expected values below are
                // cut to 16 bits in the same way.
                const uint16_t v = uint16_t(row * 1000 + col);
                block[row * 1280 + col * 2] = uint8_t(v);
                block[row * 1280 + col * 2 + 1] = uint8_t(v >> 8);
            }
        }
        auto entry = [&](uint16_t offset, int index) {
            const uint8_t* p = pc::Seg(seg) + offset;
            return uint16_t(p[2 * index] | (p[2 * index + 1] << 8));
        };
        struct Case {
            int row, column;
            uint16_t dstOffset;
        } cases[] = {{0, 0, 0}, {99, 60, 0}, {51, 320, 0}, {10, 5, 1000}};
        // The starts cover the table's first entry, its interior, a window flush with the right
        // edge (320 + 320 = 640) and a destination offset other than 0.
        for (const Case& c : cases) {
            std::memset(pc::Seg(seg), 0xEE, 65536);
            XmsGetWindow(handle, uint32_t(c.row) * 1280 + uint32_t(c.column) * 2, c.dstOffset, seg,
                         64000);
            for (int j : {0, 1, 50, 99}) {
                for (int x : {0, 1, 319}) {
                    // Window rows are packed 640 bytes apart while the table's rows are 1280
                    // apart, so entry j * 320 + x must come from table row c.row + j.
                    EXPECT_EQ(entry(c.dstOffset, j * 320 + x),
                              uint16_t((c.row + j) * 1000 + c.column + x))
                        << c.row << "," << c.column << " window row " << j << " col " << x;
                }
            }
            // Contiguous: exactly 64,000 bytes from the destination offset, nothing after.
            EXPECT_EQ(pc::Seg(seg)[c.dstOffset + 64000], 0xEE);
        }
    });
}

TEST(XmsTest, PutAndGetRoundTrip) {
    test::RunFromLoad([] {
        XmsDetect();
        uint16_t handle = 0;
        ASSERT_TRUE(XmsAlloc(handle, 65));
        const uint16_t seg = pc::DosAllocate(4096).segment;
        uint8_t* buf = pc::Seg(seg);
        for (int i = 0; i < 65536; ++i) buf[i] = uint8_t(i * 7);
        // The block holds 65 * 1024 = 66,560 bytes, so this copy starts at 1024 and ends exactly
        // on the last byte. Its length does not fit in 16 bits.
        XmsPut(0, seg, handle, 66560 - 65536, 65536);
        // Cleared so that the pattern read next can only have come from the block.
        std::memset(buf, 0, 65536);
        // Reads from 100 bytes into the pattern, so buf[0] must be uint8_t(700) = 188.
        XmsGet(handle, 66560 - 65536 + 100, 0, seg, 200);
        for (int i = 0; i < 200; ++i) ASSERT_EQ(buf[i], uint8_t((i + 100) * 7));
        EXPECT_EQ(XmsFreeKb(), 16384 - 65);
    });
}

// A copy the driver refuses ends the run with the driver's code and why, never unnoticed.
TEST(XmsTest, ARefusedCopyEndsWithARunTimeError) {
    struct Case {
        const char* what;
        std::function<void(uint16_t handle, uint16_t seg)> copy;
        // The exit code is the number the message prints: 0xA7 is 167.
        int code;
        std::string line;
    };
    const Case cases[] = {
        {"odd length", [](uint16_t h, uint16_t seg) { XmsGet(h, 0, 0, seg, 15); }, 0xA7,
         "Runtime error 167: XMS copy refused: invalid length."},
        {"released block",
         [](uint16_t h, uint16_t seg) {
             // The handle was valid until here, so the refusal comes from the release alone.
             XmsRelease(h);
             XmsGet(h, 0, 0, seg, 16);
         },
         0xA3, "Runtime error 163: XMS copy refused: invalid source handle."},
        {"past the block's end", [](uint16_t h, uint16_t seg) { XmsPut(0, seg, h, 1024, 2); }, 0xA6,
         "Runtime error 166: XMS copy refused: invalid destination offset."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool after = false;
        // Each case gets its own run, because the refused copy ends the program.
        const pc::RunResult r = test::RunFromLoad([&] {
            XmsDetect();
            uint16_t handle = 0;
            ASSERT_TRUE(XmsAlloc(handle, 1));
            const uint16_t seg = pc::DosAllocate(16).segment;
            c.copy(handle, seg);
            after = true;
        });
        EXPECT_FALSE(after) << "the program went on";
        EXPECT_EQ(r.report.exitCode, c.code);
        std::string console;
        // Rows are joined with line breaks, so the expected message must lie within one console
        // row.
        for (const std::string& row : r.report.consoleRows) console += row + "\n";
        EXPECT_NE(console.find(c.line), std::string::npos) << console;
    }
}

}  // namespace
