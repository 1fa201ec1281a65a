// The machine as the program's processor: masked interrupts, vectors that lead nowhere, the
// main-flow hooks between two operations, the host's keys in virtual time, and the host's pace
// hook where the program waits.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/keyboard.h"

namespace {

using pc::Machine;
using pc::MachineConfig;

pc::FarPtr CountingHook(Machine& m, int& count) {
    static int* counter;
    counter = &count;
    return m.DefineCode(
        0x2000, [](pc::Regs&, void*) { ++*counter; }, nullptr);
}

TEST(InterruptTest, MaskedInterruptsWaitForSti) {
    Machine m(MachineConfig{});
    int hooks = 0;
    m.DosServices().SetVector(0x1C, CountingHook(m, hooks));
    m.Cli();
    m.Spend(pc::FromSeconds(0.5));
    EXPECT_EQ(hooks, 0);
    m.Sti();
    EXPECT_EQ(hooks, 1) << "one request was pending; the edges meanwhile are lost";
}

TEST(InterruptTest, AVectorToNowhereIsAFault) {
    Machine m(MachineConfig{});
    m.DosServices().SetVector(0x1C, pc::FarPtr{0x1234, 0x5000});
    EXPECT_THROW(m.Spend(pc::FromSeconds(0.1)), pc::MachineFault);
    pc::Regs regs;
    EXPECT_THROW(m.CallFar(pc::FarPtr{0x0000, 0x6000}, regs), pc::MachineFault);
}

TEST(MainFlowHookTest, HooksRunBetweenTwoOperationsInTimeOrderNeverInAHandler) {
    Machine m(MachineConfig{});
    std::vector<std::pair<int, pc::Time>> ran;
    m.AtMainFlow(pc::FromSeconds(0.3), [&](Machine& at) { ran.push_back({2, at.Now()}); });
    m.AtMainFlow(pc::FromSeconds(0.1), [&](Machine& at) { ran.push_back({1, at.Now()}); });
    // The user timer hook does an operation of its own inside the handler.
    static Machine* self;
    static size_t seenInHandler;
    self = &m;
    seenInHandler = 0;
    m.DosServices().SetVector(0x1C, m.DefineCode(
                                        0x2000,
                                        [](pc::Regs&, void* r) {
                                            self->In8(0x61);
                                            seenInHandler = static_cast<decltype(ran)*>(r)->size();
                                        },
                                        &ran));
    m.Spend(pc::FromSeconds(0.5));
    EXPECT_TRUE(ran.empty()) << "time passed, but no operation began";
    EXPECT_EQ(seenInHandler, 0u);
    const pc::Time at = m.Now();
    m.ChargeService();
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].first, 1);
    EXPECT_EQ(ran[1].first, 2);
    EXPECT_EQ(ran[0].second, at) << "at the beginning of the operation after their times";
}

TEST(MainFlowHookTest, AHookDueAtTheStartRunsAtTheFirstOperation) {
    Machine m(MachineConfig{});
    int runs = 0;
    m.AtMainFlow(0, [&](Machine&) { ++runs; });
    EXPECT_EQ(runs, 0);
    m.Out8(0x80, 0);
    m.Out8(0x80, 0);
    EXPECT_EQ(runs, 1);
}

TEST(HostKeyTest, AKeyFromTheHostArrivesAtTheCurrentMachineTimeInVirtualTime) {
    Machine m(MachineConfig{});
    static Machine* self;
    static std::vector<std::pair<pc::Time, uint8_t>> seen;
    self = &m;
    seen.clear();
    m.DosServices().SetVector(0x09, m.DefineCode(
                                        0x2000,
                                        [](pc::Regs&, void*) {
                                            const pc::Time t = self->Now();
                                            const uint8_t code = self->In8(0x60);
                                            const uint8_t b = self->In8(0x61);
                                            self->Out8(0x61, b | 0x80);
                                            self->Out8(0x61, b);
                                            seen.push_back({t, code});
                                            self->Out8(0x20, 0x20);
                                        },
                                        nullptr));
    m.Spend(pc::FromSeconds(0.25));
    std::thread host([&] {
        m.PressKey(pc::kScanEsc);
        m.PressKey(pc::kScanEsc | pc::kScanRelease);
    });
    host.join();
    EXPECT_TRUE(seen.empty()) << "the keys wait for the program's next operation";
    const pc::Time at = m.Now();
    m.ChargeService();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(at, pc::kScanEsc));
    EXPECT_EQ(seen[1].second, pc::kScanEsc | pc::kScanRelease);
}

TEST(PortTest, EachPortIsAnsweredByItsDevice) {
    Machine m(MachineConfig{});
    m.Out8(0x21, 0x5A);
    EXPECT_EQ(m.In8(0x21), 0x5A) << "the interrupt controller's mask";
    m.Out8(0x3C8, 7);
    EXPECT_EQ(m.In8(0x3C8), 7) << "the DAC's write index";
    EXPECT_EQ(m.In8(0x61), 0x30) << "the keyboard controller's port B";
    EXPECT_EQ(m.In8(0x300), 0xFF) << "nobody's port";
    EXPECT_EQ(m.In16(0x3C7), 0x0703) << "a word from two byte ports, low port first";
}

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
    const pc::Time waitsAt = m.Now();
    m.In8(0x3DA);
    ASSERT_EQ(log.times.size(), 1u) << "the second look in a row is a poll";
    EXPECT_EQ(log.times[0], waitsAt) << "the hook comes before the poll lets time pass";
    EXPECT_GT(m.Now(), waitsAt);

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
    m.DosServices().SetVector(0x1C, m.DefineCode(
                                        0x2000,
                                        [](pc::Regs&, void*) {
                                            self->In8(0x3DA);
                                            self->In8(0x3DA);
                                            self->NoteCounterRead();
                                            self->NoteCounterRead();
                                        },
                                        nullptr));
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
    m.DosServices().SetVector(0x09, m.DefineCode(
                                        0x2000,
                                        [](pc::Regs&, void*) {
                                            const pc::Time at =
                                                self->Now();  // before its own reads cost time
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
            if (pressedAt < 0 && now >= pc::FromSeconds(0.2)) {
                m.PressKey(pc::kScanEsc);
                pressedAt = now;
            }
        }
        Machine& m;
        pc::Time pressedAt = -1;
    } host(m);
    m.SetPaceHook(&host);
    while (seen.empty() && m.Now() < pc::FromSeconds(1.0)) m.NoteCounterRead();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, host.pressedAt);
    EXPECT_EQ(seen[0].second, pc::kScanEsc);
}

}  // namespace
