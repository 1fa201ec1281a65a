/*
 * Keeps a model of the terminal's cursor in rows counted from the start of the current region, and
 * turns each cell into the smallest move plus one character; without a terminal the cells collect
 * in rows_ until a flush. The public calls that touch this state take mutex_, and the private
 * helpers expect it held: the mutex is not recursive, so a helper must not call back into a
 * locking method.
 */
#include "host/terminal.h"

#include <unistd.h>

namespace host {

TerminalConsole::TerminalConsole(FILE* out) : out_(out), tty_(::isatty(::fileno(out)) != 0) {}

TerminalConsole::~TerminalConsole() {
    Close();
}

void TerminalConsole::MoveTo(int vrow, int column) {
    if (vrow > hostRow_) {
        // Line feeds, unlike a cursor-down sequence, make the terminal scroll at its bottom edge.
        for (; hostRow_ < vrow; ++hostRow_) std::fputs("\r\n", out_);
        hostCol_ = 0;
    } else if (vrow < hostRow_) {
        std::fprintf(out_, "\x1b[%dA", hostRow_ - vrow);
        hostRow_ = vrow;
    }
    if (column != hostCol_) {
        std::fputc('\r', out_);
        // Column 0 needs the carriage return alone, since terminals take a count of 0 as 1.
        if (column > 0) std::fprintf(out_, "\x1b[%dC", column);
        hostCol_ = column;
    }
}

void TerminalConsole::EraseStatus() {
    if (!statusShown_) return;
    // The status line is found through maxRow_, so it must be erased before maxRow_ changes.
    MoveTo(maxRow_ + 1, 0);
    std::fputs("\x1b[K", out_);
    statusShown_ = false;
}

void TerminalConsole::Put(int column, int row, char ch) {
    std::lock_guard lock(mutex_);
    EraseStatus();
    // Region rows keep counting past scrolling: screen row 24 after 3 scrolls is region row 27.
    const int vrow = row + scrolled_;
    if (vrow > maxRow_) maxRow_ = vrow;
    if (tty_) {
        MoveTo(vrow, column);
        std::fputc(ch, out_);
        ++hostCol_;
        return;
    }
    if (size_t(vrow) >= rows_.size()) rows_.resize(size_t(vrow) + 1);
    std::string& text = rows_[size_t(vrow)];
    if (text.size() <= size_t(column)) text.resize(size_t(column) + 1, ' ');
    text[size_t(column)] = ch;
}

void TerminalConsole::Scrolled() {
    std::lock_guard lock(mutex_);
    ++scrolled_;
}

void TerminalConsole::Flush() {
    std::lock_guard lock(mutex_);
    FlushRows();
}

void TerminalConsole::FlushRows() {
    if (tty_) {
        std::fflush(out_);
        return;
    }
    // Rows up to the cursor's are finished once the program moves on or ends a line.
    for (; printed_ <= maxRow_ && size_t(printed_) < rows_.size(); ++printed_) {
        // A row that was skipped over is an empty string here and comes out as a blank line.
        std::fprintf(out_, "%s\n", rows_[size_t(printed_)].c_str());
    }
    std::fflush(out_);
}

void TerminalConsole::NewRegion() {
    // What follows starts below what the terminal already shows.
    FlushRows();
    EraseStatus();
    if (tty_ && maxRow_ >= 0) {
        MoveTo(maxRow_, 0);
        std::fputs("\r\n", out_);
        std::fflush(out_);
    }
    scrolled_ = 0;
    hostRow_ = hostCol_ = 0;
    maxRow_ = -1;
    rows_.clear();
    printed_ = 0;
}

void TerminalConsole::Cleared() {
    // A cleared DOS screen starts a new region.
    std::lock_guard lock(mutex_);
    NewRegion();
}

void TerminalConsole::Note(const std::string& line) {
    std::lock_guard lock(mutex_);
    NewRegion();
    std::fprintf(out_, tty_ ? "%s\r\n" : "%s\n", line.c_str());
    std::fflush(out_);
}

void TerminalConsole::Status(const std::string& line) {
    if (!tty_) return;
    std::lock_guard lock(mutex_);
    if (closed_) return;
    EraseStatus();
    if (!line.empty()) {
        MoveTo(maxRow_ + 1, 0);
        std::fputs(line.c_str(), out_);
        hostCol_ = int(line.size());
        statusShown_ = true;
    }
    std::fflush(out_);
}

void TerminalConsole::Close() {
    std::lock_guard lock(mutex_);
    // The destructor calls this again after an explicit Close; the flag keeps that from adding a
    // second line break.
    if (closed_) return;
    closed_ = true;
    NewRegion();
}

}  // namespace host
