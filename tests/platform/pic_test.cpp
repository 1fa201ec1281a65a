// The interrupt controller: priorities, end of interrupt, the mask.
#include "platform/pic.h"

#include <gtest/gtest.h>

namespace {

// Walks one controller through request, acknowledge and end of interrupt. Acknowledge returns the
// vector, 8 plus the IRQ number, and puts the line in service.
TEST(PicTest, EndOfInterruptOpensTheWayForTheNextOne) {
    pc::Pic pic;
    pic.Raise(1);
    pic.Raise(0);
    EXPECT_EQ(pic.Deliverable(), 0) << "IRQ 0 has the highest priority";
    EXPECT_EQ(pic.Acknowledge(0), 8);
    EXPECT_EQ(pic.Deliverable(), -1) << "nothing while IRQ 0 is in service";
    pic.Out8(0x20, 0x20);
    EXPECT_EQ(pic.Deliverable(), 1);
    EXPECT_EQ(pic.Acknowledge(1), 9);
    pic.Raise(0);
    EXPECT_EQ(pic.Deliverable(), 0) << "a higher priority interrupts a lower one";
    pic.Out8(0x21, 0x01);
    // IRQ 0 is still requested but masked by bit 0, and IRQ 1 is still in service.
    EXPECT_EQ(pic.Deliverable(), -1) << "masked";
}

}  // namespace
