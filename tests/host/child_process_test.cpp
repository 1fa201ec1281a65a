// The programs the host runs: in a process group of their own, with the default action for
// the signals we ignore, their last words on the error stream kept, their end told apart.
#include "host/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

namespace {

using Clock = host::ChildProcess::Clock;

std::vector<std::string> Shell(const std::string& script) {
    return {"/bin/sh", "-c", script};
}

bool RunScript(host::ChildProcess& child, const std::string& script) {
    std::string error;
    const bool started = child.Start(Shell(script), {}, true, error);
    EXPECT_TRUE(started) << error;
    return started && child.WaitUntil(Clock::now() + std::chrono::seconds(10));
}

// Its process group is its own (the terminal's Ctrl+C goes to ours only), and SIGPIPE, which
// we ignore, is back at its default in it (bit 13 of the ignored mask).
TEST(ChildProcessTest, RunsInItsOwnGroupWithDefaultSignals) {
    ::signal(SIGPIPE, SIG_IGN);
    host::ChildProcess child;
    ASSERT_TRUE(RunScript(child,
                          "read -r pid name state ppid group rest < /proc/$$/stat; echo $$ $group;"
                          "grep SigIgn /proc/$$/status"));
    EXPECT_TRUE(child.Succeeded());
    unsigned pid = 0, group = 0;
    unsigned long long ignored = 0;
    ASSERT_EQ(std::sscanf(child.Output().c_str(), "%u %u SigIgn: %llx", &pid, &group, &ignored), 3)
        << child.Output();
    EXPECT_EQ(pid, group);
    EXPECT_NE(group, unsigned(::getpgrp()));
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
    ::signal(SIGPIPE, SIG_DFL);
}

TEST(ChildProcessTest, KeepsTheLastLinesOfItsErrorsAndTellsHowItEnded) {
    host::ChildProcess failing;
    ASSERT_TRUE(
        RunScript(failing,
                  "for i in 1 2 3 4 5 6 7 8; do echo \"line $i\" >&2; done;"
                  "echo '    Last message repeated 2 times' >&2; printf 'cut' >&2; exit 3"));
    EXPECT_FALSE(failing.Succeeded());
    EXPECT_EQ(failing.Status(), "exited with status 3");
    // Six whole lines, and the last one cut short.
    EXPECT_EQ(failing.ErrorTail(), "line 3 / line 4 / line 5 / line 6 / line 7 / line 8 / cut");

    host::ChildProcess sleeping;
    std::string error;
    ASSERT_TRUE(sleeping.Start(Shell("exec sleep 30"), {}, false, error)) << error;
    EXPECT_FALSE(sleeping.WaitUntil(Clock::now() + std::chrono::milliseconds(100)));
    EXPECT_TRUE(sleeping.Running());
    const auto before = Clock::now();
    sleeping.Kill();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    EXPECT_TRUE(sleeping.KilledBySignal());
    EXPECT_EQ(sleeping.Status(), "was killed by signal 9 (Killed)");
    EXPECT_EQ(sleeping.ErrorTail(), "");

    host::ChildProcess missing;
    EXPECT_FALSE(missing.Start({"/nonexistent/ffmpeg"}, {}, false, error));
    EXPECT_EQ(error, "cannot start /nonexistent/ffmpeg: No such file or directory");
}

// The descriptors it is given, whatever their numbers in our process.
TEST(ChildProcessTest, GetsTheDescriptorsItIsGiven) {
    int pipeA[2], pipeB[2];
    ASSERT_EQ(::pipe(pipeA), 0);
    ASSERT_EQ(::pipe(pipeB), 0);
    ::write(pipeA[1], "zero", 4);
    ::write(pipeB[1], "three", 5);
    ::close(pipeA[1]);
    ::close(pipeB[1]);
    host::ChildProcess child;
    std::string error;
    // B's read end goes to 0 and A's to 3, crossing whatever numbers they have here.
    ASSERT_TRUE(
        child.Start(Shell("cat; echo; cat <&3"), {{0, pipeB[0]}, {3, pipeA[0]}}, true, error))
        << error;
    ::close(pipeA[0]);
    ::close(pipeB[0]);
    ASSERT_TRUE(child.WaitUntil(Clock::now() + std::chrono::seconds(10)));
    EXPECT_EQ(child.Output(), "three\nzero");
}

}  // namespace
