// The machine's settings and the host's options on the command line.
#include "host/settings.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsTest, MachineOptionsAreTakenOutOfTheArguments) {
    const host::Settings s =
        host::ParseSettings({"quenmar.exe", "/n", "--free-paragraphs", "16383", "--key=1.5:esc",
                             "--xms-version", "0395", "--frame-cost", "200", "extra"},
                            {"ULTRASND=240,3,3,5,5", "HOME=/x"});
    ASSERT_TRUE(s.error.empty()) << s.error;
    EXPECT_EQ(s.machine.arguments, (std::vector<std::string>{"/n", "extra"}));
    EXPECT_EQ(*s.machine.freeParagraphs, 16383);
    ASSERT_EQ(s.machine.keys.size(), 1u);
    EXPECT_EQ(s.machine.keys[0].scanCode, 1);
    EXPECT_EQ(s.machine.keys[0].time, pc::FromSeconds(1.5));
    EXPECT_EQ(s.machine.xms.version, 0x0395);
    EXPECT_EQ(s.machine.frameCost, pc::FromSeconds(0.2));
    EXPECT_TRUE(s.machine.gusPresent) << "ULTRASND names a card";
    EXPECT_EQ(s.machine.environment.at("ULTRASND"), "240,3,3,5,5");

    EXPECT_FALSE(host::ParseSettings({"q", "--bogus"}, {}).error.empty());
    EXPECT_FALSE(host::ParseSettings({"q", "--wav"}, {}).error.empty());
    pc::Time t;
    ASSERT_TRUE(host::ParseMachineTime("2:05.5", t));
    EXPECT_EQ(t, pc::FromSeconds(125.5));
    EXPECT_FALSE(host::ParseMachineTime("1:75", t));
}

}  // namespace
