#include "platform/console.h"

#include <algorithm>

namespace pc {

namespace {
constexpr uint8_t kAttribute = 0x07;  // light grey on black
}

void Console::Clear() {
    for (int r = 0; r < kConsoleRows; ++r) {
        for (int c = 0; c < kConsoleColumns; ++c) {
            Cell(c, r)[0] = ' ';
            Cell(c, r)[1] = kAttribute;
        }
    }
    column_ = row_ = 0;
    if (sink_) sink_->Cleared();
}

void Console::GotoXY(int column, int row) {
    column_ = std::clamp(column, 1, kConsoleColumns) - 1;
    row_ = std::clamp(row, 1, kConsoleRows) - 1;
}

void Console::Scroll() {
    uint8_t* base = Cell(0, 0);
    std::copy(base + 2 * kConsoleColumns, base + 2 * kConsoleColumns * kConsoleRows, base);
    for (int c = 0; c < kConsoleColumns; ++c) {
        Cell(c, kConsoleRows - 1)[0] = ' ';
        Cell(c, kConsoleRows - 1)[1] = kAttribute;
    }
    if (sink_) sink_->Scrolled();
}

void Console::Write(char ch) {
    switch (ch) {
        case '\r':
            column_ = 0;
            return;
        case '\n':
            if (++row_ == kConsoleRows) {
                Scroll();
                row_ = kConsoleRows - 1;
            }
            return;
        case '\b':
            if (column_ > 0) --column_;
            return;
        case '\a':
            return;
        default:
            break;
    }
    Cell(column_, row_)[0] = uint8_t(ch);
    Cell(column_, row_)[1] = kAttribute;
    if (sink_) sink_->Put(column_, row_, ch);
    if (++column_ == kConsoleColumns) {
        column_ = 0;
        if (++row_ == kConsoleRows) {
            Scroll();
            row_ = kConsoleRows - 1;
        }
    }
}

void Console::Write(std::string_view text) {
    for (char ch : text) Write(ch);
}

void Console::WriteUnsigned(uint32_t value) {
    Write(std::to_string(value));
}

void Console::WriteLine(std::string_view text) {
    Write(text);
    Write('\r');
    Write('\n');
    if (sink_) sink_->Flush();
}

char Console::CharAt(int column, int row) const {
    const uint8_t* base = memory_.Linear(uint32_t(layout::kTextSeg) << 4);
    return char(base[2 * ((row - 1) * kConsoleColumns + (column - 1))]);
}

std::string Console::RowText(int row) const {
    std::string text;
    for (int c = 1; c <= kConsoleColumns; ++c) text += CharAt(c, row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::vector<std::string> Console::Rows() const {
    std::vector<std::string> rows;
    for (int r = 1; r <= kConsoleRows; ++r) rows.push_back(RowText(r));
    return rows;
}

}  // namespace pc
