// The DOS text console: cells in the text frame buffer, wrapping at the last column, scrolling
// at the last row, the control characters and cursor positions a program uses.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"

namespace {

class SinkCounts : public pc::ConsoleSink {
  public:
    void Cleared() override { ++cleared; }
    void Put(int, int, char) override { ++puts; }
    void Scrolled() override { ++scrolled; }
    int cleared = 0, puts = 0, scrolled = 0;
};

TEST(ConsoleTest, TextWrapsAtTheLastColumnAndScrollsAtTheLastRow) {
    pc::Memory memory;
    pc::Console console(memory);
    SinkCounts sink;
    console.SetSink(&sink);
    console.Write(std::string(85, 'a'));
    EXPECT_EQ(console.RowText(1), std::string(80, 'a'));
    EXPECT_EQ(console.RowText(2), "aaaaa");
    EXPECT_EQ(console.CursorColumn(), 6);
    EXPECT_EQ(sink.puts, 85);

    console.WriteLine();
    for (int r = 3; r <= 25; ++r) console.WriteLine("row " + std::to_string(r));
    EXPECT_EQ(sink.scrolled, 1) << "the line feed after row 25 scrolls once";
    EXPECT_EQ(console.RowText(1), "aaaaa") << "the first row has gone";
    EXPECT_EQ(console.RowText(24), "row 25");
    EXPECT_EQ(console.RowText(25), "");
    EXPECT_EQ(console.CursorColumn(), 1);

    // Each cell is its character and the attribute 07h at B800h.
    const uint8_t* cells = memory.Segment(pc::layout::kTextSeg);
    EXPECT_EQ(cells[0], 'a');
    EXPECT_EQ(cells[1], 0x07);
    console.Clear();
    EXPECT_EQ(sink.cleared, 1);
    EXPECT_EQ(console.RowText(1), "");
}

TEST(ConsoleTest, ControlCharactersAndCursorPositions) {
    pc::Memory memory;
    pc::Console console(memory);
    console.Write("ab\bc\ad");
    EXPECT_EQ(console.RowText(1), "acd") << "backspace steps back, the bell writes nothing";
    console.Write('\r');
    console.Write('\b');
    EXPECT_EQ(console.CursorColumn(), 1) << "no step back past the first column";
    console.GotoXY(0, 99);
    console.Write('x');
    EXPECT_EQ(console.CharAt(1, 25), 'x') << "positions are held to the screen";
    console.GotoXY(100, 3);
    console.WriteUnsigned(4294967295u);
    EXPECT_EQ(console.RowText(3), std::string(79, ' ') + "4");
    EXPECT_EQ(console.RowText(4), "294967295") << "a number wraps as text does";
}

}  // namespace
