// The terminal shared by the program's console and the host's own lines: a status line that
// never stays behind, notes that start a new region, and a fresh line at the end.
#include "host/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Enough of a terminal to read back what the console drew: characters, CR, LF, cursor up and
// right, erase to the end of the line.
struct Screen {
    std::vector<std::string> lines{""};
    size_t row = 0, col = 0;
    void Feed(const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '\r') {
                col = 0;
            } else if (c == '\n') {
                if (++row == lines.size()) lines.emplace_back();
            } else if (c == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
                size_t j = i + 2;
                int n = 0;
                while (j < s.size() && isdigit(static_cast<unsigned char>(s[j])))
                    n = n * 10 + (s[j++] - '0');
                if (s[j] == 'A') row -= size_t(std::max(n, 1));
                if (s[j] == 'C') col += size_t(std::max(n, 1));
                if (s[j] == 'K' && lines[row].size() > col) lines[row].resize(col);
                i = j;
            } else {
                std::string& line = lines[row];
                if (line.size() <= col) line.resize(col + 1, ' ');
                line[col++] = c;
            }
        }
    }
};

std::string Drain(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    return out;
}

TEST(TerminalTest, OnATerminalTheStatusLineNeverStaysBehind) {
    int master, slave;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    FILE* out = ::fdopen(slave, "w");
    {
        host::TerminalConsole console(out);
        ASSERT_TRUE(console.IsTerminal());
        const std::string text = "Loading";
        for (size_t i = 0; i < text.size(); ++i) console.Put(int(i), 0, text[i]);
        console.Status("Recording [####------] 40%");
        console.Put(0, 1, 'X');  // the console goes on below: the status gives way
        console.Status("Recording [######----] 60%");
        console.Note("Screenshot: shot.png");
        console.Status("Recording [##########] 100%");
        console.Close();
    }
    std::fclose(out);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    Screen screen;
    screen.Feed(Drain(master));
    ::close(master);
    std::vector<std::string> lines;
    for (const std::string& l : screen.lines) {
        if (!l.empty()) lines.push_back(l);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Loading", "X", "Screenshot: shot.png"}));
    EXPECT_EQ(screen.col, 0u) << "ends on a fresh line";
    EXPECT_TRUE(screen.lines[screen.row].empty());
}

TEST(TerminalTest, IntoAFileRowsAndNotesComeOnceInOrder) {
    char path[] = "/tmp/quenmar_terminal_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* out = ::fdopen(fd, "w+");
    {
        host::TerminalConsole console(out);
        console.Put(0, 0, 'A');
        console.Put(1, 0, 'B');
        console.Status("not in a file");
        console.Note("note");
        console.Put(0, 1, 'C');
        console.Close();
    }
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += char(c);
    std::fclose(out);
    ::unlink(path);
    EXPECT_EQ(text, "AB\nnote\n\nC\n");
}

}  // namespace
