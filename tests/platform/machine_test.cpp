// The machine: the BIOS timer handler, masked interrupts, vectors that lead nowhere, and the
// host's pace hook where the program waits.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/keyboard.h"

namespace {

using pc::Machine;
using pc::MachineConfig;

// These tests put small handlers on interrupt vectors, move machine time with Spend or port reads,
// and check what ran and when. The handlers capture nothing, so they share counters, logs and the
// machine pointer through statics that each test sets again. Here the hook on 0x1C sends no end of
// interrupt itself, because the timer handler that calls it does.
TEST(InterruptTest, TheBiosTimerCountsAndCallsTheUserHook) {
    Machine m(MachineConfig{});
    const uint32_t start = m.Mem().Read32(0x40, 0x6C);
    static int hooks;
    hooks = 0;
    const pc::FarPtr hook = m.DefineCode(
        0x2000, [](pc::Regs&, void*) { ++hooks; }, nullptr);
    m.SetVector(0x1C, hook);
    m.Spend(pc::FromSeconds(1.0));
    // 1,193,182 / 65,536 = 18.2 interrupts a second.
    EXPECT_EQ(hooks, 18);
    EXPECT_EQ(m.Mem().Read32(0x40, 0x6C), start + 18);
    EXPECT_EQ(m.PicDevice().InService(), 0) << "the BIOS ends each interrupt";
}

// Half a second holds about nine timer periods (0.5 * 18.2), yet the controller keeps a single
// request bit per line. Sti delivers that one request before it returns, so the count is already 1
// on the next line.
TEST(InterruptTest, MaskedInterruptsWaitForSti) {
    Machine m(MachineConfig{});
    static int hooks;
    hooks = 0;
    m.SetVector(0x1C, m.DefineCode(
                          0x2000, [](pc::Regs&, void*) { ++hooks; }, nullptr));
    m.Cli();
    m.Spend(pc::FromSeconds(0.5));
    EXPECT_EQ(hooks, 0);
    m.Sti();
    EXPECT_EQ(hooks, 1) << "one request was pending; the edges meanwhile are lost";
}

TEST(InterruptTest, AVectorToNowhereIsAFault) {
    Machine m(MachineConfig{});
    m.SetVector(0x1C, pc::FarPtr{0x1234, 0x5000});
    // A timer period is about 55 ms, so 0.1 s is enough for one interrupt to reach the bad vector;
    // the fault comes out of Spend.
    EXPECT_THROW(m.Spend(pc::FromSeconds(0.1)), pc::MachineFault);
}

// Keeps one entry per call, so the tests can check both how often the hook ran and at what machine
// time.
class PaceLog : public pc::PaceHook {
  public:
    void Pace(pc::Time now) override { times.push_back(now); }
    std::vector<pc::Time> times;
};

TEST(PaceHookTest, HoldsTheProgramWhereItPollsOrBusyWaitsAndNowhereElse) {
    Machine m(MachineConfig{});
    PaceLog log;
    m.SetPaceHook(&log);
    m.In8(0x3DA);
    EXPECT_TRUE(log.times.empty()) << "a first look at a port is no wait";
    // Taken between the two reads, since the polling read itself moves the clock on.
    const pc::Time waitsAt = m.Now();
    m.In8(0x3DA);
    ASSERT_EQ(log.times.size(), 1u) << "the second look in a row is a poll";
    EXPECT_EQ(log.times[0], waitsAt) << "the hook comes before the poll lets time pass";
    EXPECT_GT(m.Now(), waitsAt);

    // The write breaks the run of equal reads, so the read after it counts as a first look again.
    // The counter read that follows is of another kind and also starts afresh.
    m.Out8(0x3C8, 0);
    m.In8(0x3DA);
    EXPECT_EQ(log.times.size(), 1u) << "an operation between two reads: no poll";
    m.NoteCounterRead();
    EXPECT_EQ(log.times.size(), 1u);
    m.NoteCounterRead();
    EXPECT_EQ(log.times.size(), 2u) << "the tick count read twice in a row: a busy wait";

    // An interrupt handler that polls is never held: only the main flow waits for the host.
    static Machine* self;
    self = &m;
    m.SetVector(0x1C, m.DefineCode(
                          0x2000,
                          [](pc::Regs&, void*) {
                              self->In8(0x3DA);
                              self->In8(0x3DA);
                              self->NoteCounterRead();
                              self->NoteCounterRead();
                          },
                          nullptr));
    // About nine timer interrupts run here, each with two polls of both kinds, and the log must
    // stay at two entries.
    m.Spend(pc::FromSeconds(0.5));
    EXPECT_EQ(log.times.size(), 2u);
}

// A host that runs the machine in virtual time presses its keys at the hook: the program's
// keyboard handler takes the key at that very machine time.
TEST(PaceHookTest, AKeyPressedAtTheHookReachesTheProgramAtThatMachineTime) {
    Machine m(MachineConfig{});
    static Machine* self;
    static std::vector<std::pair<pc::Time, uint8_t>> seen;
    self = &m;
    seen.clear();
    m.SetVector(0x09, m.DefineCode(
                          0x2000,
                          [](pc::Regs&, void*) {
                              const pc::Time at = self->Now();  // before its own reads cost time
                              const uint8_t code = self->In8(0x60);
                              const uint8_t b = self->In8(0x61);
                              self->Out8(0x61, b | 0x80);
                              self->Out8(0x61, b);
                              seen.push_back({at, code});
                              self->Out8(0x20, 0x20);
                          },
                          nullptr));
    struct PressEsc : pc::PaceHook {
        explicit PressEsc(Machine& machine) : m(machine) {}
        void Pace(pc::Time now) override {
            // The negative start value marks that no key has been pressed yet. Without that test,
            // each later call of the hook would press Esc again.
            if (pressedAt < 0 && now >= pc::FromSeconds(0.2)) {
                m.PressKey(pc::kScanEsc);
                pressedAt = now;
            }
        }
        Machine& m;
        pc::Time pressedAt = -1;
    } host(m);
    // From here each repeated counter read in the loop below calls the hook, which is what lets
    // the key arrive; the one second limit ends the loop if it never does.
    m.SetPaceHook(&host);
    while (seen.empty() && m.Now() < pc::FromSeconds(1.0)) m.NoteCounterRead();
    ASSERT_EQ(seen.size(), 1u);
    // Exact equality holds only because the handler reads the clock before its port accesses.
    EXPECT_EQ(seen[0].first, host.pressedAt);
    EXPECT_EQ(seen[0].second, pc::kScanEsc);
}

}  // namespace
