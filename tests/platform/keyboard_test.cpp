// The keyboard controller: scripted keys raise IRQ 1 at their times.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/pic.h"

namespace {

// Exercises the keyboard twice: alone, with codes pushed straight into it, and inside a Machine,
// where scripted keys reach an interrupt handler as time is spent. In both, port 60h gives the
// current code, and raising then lowering bit 7 of port 61h moves on to the next.
TEST(KeyboardTest, SixteenCodesWaitBehindTheUnreadOneAndTheRestAreDropped) {
    pc::Pic pic;
    pc::Keyboard keyboard(pic, {});
    for (int i = 1; i <= 20; ++i) keyboard.Push(uint8_t(i));
    EXPECT_EQ(keyboard.In8(0x60), 1);
    EXPECT_EQ(pic.Deliverable(), 1) << "IRQ 1";
    std::vector<uint8_t> taken;
    // Code 1 is already presented, so codes 2 to 17 fill the buffer. The twenty rounds go past its
    // end on purpose: with nothing left to present, port 60h keeps answering 17.
    for (int i = 0; i < 20; ++i) {
        const uint8_t b = keyboard.In8(0x61);
        keyboard.Out8(0x61, b | 0x80);
        keyboard.Out8(0x61, b);  // the end of the pulse presents the next code
        taken.push_back(keyboard.In8(0x60));
    }
    EXPECT_EQ(taken.front(), 2);
    EXPECT_EQ(taken[15], 17) << "the controller's buffer holds sixteen";
    EXPECT_EQ(taken.back(), 17) << "codes 18 to 20 were dropped";
}

using pc::Machine;
using pc::MachineConfig;

TEST(KeyboardTest, ScriptedKeysRaiseIrq1AtTheirTimes) {
    MachineConfig config;
    config.keys = {{pc::FromSeconds(0.25), 0x01}, {pc::FromSeconds(0.5), 0x81}};
    Machine m(config);
    static std::vector<std::pair<double, uint8_t>> seen;
    // The handler captures nothing and so reaches its data through statics, which outlive the
    // test; a repeated run must start empty.
    seen.clear();
    static Machine* self;
    self = &m;
    m.DosServices().SetVector(0x09, m.DefineCode(
                                        0x2000,
                                        [](pc::Regs&, void*) {
                                            const uint8_t code = self->In8(0x60);
                                            const uint8_t b = self->In8(0x61);
                                            self->Out8(0x61, b | 0x80);
                                            self->Out8(0x61, b);
                                            seen.push_back({pc::ToSeconds(self->Now()), code});
                                            // The end of interrupt frees IRQ 1 at the interrupt
                                            // controller; without it the second key would not be
                                            // delivered.
                                            self->Out8(0x20, 0x20);
                                        },
                                        nullptr));
    m.Spend(pc::FromSeconds(1.0));
    ASSERT_EQ(seen.size(), 2u);
    // The tolerance of 100 microseconds leaves room for the port accesses made before the handler
    // notes the time.
    EXPECT_NEAR(seen[0].first, 0.25, 1e-4);
    EXPECT_EQ(seen[0].second, 0x01);
    EXPECT_NEAR(seen[1].first, 0.5, 1e-4);
    EXPECT_EQ(seen[1].second, 0x81);
}

}  // namespace
