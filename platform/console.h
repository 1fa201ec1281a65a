#pragma once
// The 80 x 25 text console of DOS. Its cells (character, attribute) live in the text frame
// buffer at B800h, where tests read them; a host sink mirrors every change to the terminal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"

namespace pc {

inline constexpr int kConsoleColumns = 80;
inline constexpr int kConsoleRows = 25;

class ConsoleSink {
  public:
    virtual ~ConsoleSink() = default;
    virtual void Cleared() {}
    // A character was put at (column, row), both from 0.
    virtual void Put(int /*column*/, int /*row*/, char /*ch*/) {}
    virtual void Scrolled() {}
    virtual void Flush() {}
};

class Console {
  public:
    explicit Console(Memory& memory) : memory_(memory) { Clear(); }

    void SetSink(ConsoleSink* sink) { sink_ = sink; }
    void FlushSink() {
        if (sink_) sink_->Flush();
    }
    void Clear();
    // Column and row counted from 1, as the DOS programs count them.
    void GotoXY(int column, int row);
    void Write(char ch);
    void Write(std::string_view text);
    void WriteUnsigned(uint32_t value);
    void WriteLine(std::string_view text = {});

    int CursorColumn() const { return column_ + 1; }
    char CharAt(int column, int row) const;  // from 1
    // Row `row` (from 1) as text, trailing blanks removed.
    std::string RowText(int row) const;
    std::vector<std::string> Rows() const;

  private:
    void Scroll();
    uint8_t* Cell(int column, int row) {
        return memory_.Segment(layout::kTextSeg) + 2 * (row * kConsoleColumns + column);
    }

    Memory& memory_;
    ConsoleSink* sink_ = nullptr;
    int column_ = 0, row_ = 0;
};

}  // namespace pc
