#pragma once
// Shows the DOS text console on the host's terminal. On a terminal the cells are drawn where
// the program puts them (cursor moves relative to where the output began, nothing above it is
// touched); into a file or pipe each row is written once, when it is finished. The host adds
// lines of its own (notes) and, on a terminal, one status line below everything; the program's
// thread and the host's may write at the same time.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console.h"

namespace host {

class TerminalConsole : public pc::ConsoleSink {
  public:
    explicit TerminalConsole(FILE* out);
    ~TerminalConsole() override;
    void Cleared() override;
    void Put(int column, int row, char ch) override;
    void Scrolled() override;
    void Flush() override;
    // Leaves the terminal's cursor on a fresh line below everything written.
    void Close();
    bool IsTerminal() const { return tty_; }

    // A line of the host's own below what the console shows; the console goes on below it.
    void Note(const std::string& line);
    // A line kept below everything and redrawn in place (terminals only); "" removes it.
    void Status(const std::string& line);

  private:
    void MoveTo(int vrow, int column);
    void EraseStatus();
    void FlushRows();
    void NewRegion();
    std::mutex mutex_;
    FILE* out_;
    bool tty_;
    int scrolled_ = 0;               // rows scrolled off since the region began
    int hostRow_ = 0, hostCol_ = 0;  // terminal cursor, in region rows
    int maxRow_ = -1;                // lowest region row written
    std::vector<std::string> rows_;  // file mode: the text of each region row
    int printed_ = 0;                // file mode: region rows already written out
    bool closed_ = false;
    bool statusShown_ = false;
};

}  // namespace host
