// The machine's settings and the host's options on the command line.
#include "host/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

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

namespace {

using host::HostOptions;
using host::Settings;

Settings Parse(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), "quenmar.exe");
    return host::ParseSettings(args, env);
}

// Every option of the table, given as the command line gives it, and what it sets.
struct OptionCase {
    std::vector<std::string> args;
    std::function<bool(const Settings&)> check;
};

const pc::Time k90s = pc::FromSeconds(90);

const OptionCase kOptionCases[] = {
    {{"--help"}, [](const Settings& s) { return s.help; }},
    {{"--version"}, [](const Settings& s) { return s.version; }},
    {{"--check-display"}, [](const Settings& s) { return s.checkDisplay; }},
    {{"--window"},
     [](const Settings& s) { return s.host.display == HostOptions::Display::kWindow; }},
    {{"--headless"},
     [](const Settings& s) { return s.host.display == HostOptions::Display::kHeadless; }},
    {{"--realtime"}, [](const Settings& s) { return s.machine.realTime && s.host.clockExplicit; }},
    {{"--realtime", "--virtual"},
     [](const Settings& s) { return !s.machine.realTime && s.host.clockExplicit; }},
    {{"--integer-scale"}, [](const Settings& s) { return s.host.integerScaling; }},
    {{"--fullscreen"}, [](const Settings& s) { return s.host.fullscreen; }},
    {{"--window-size", "1024x768"},
     [](const Settings& s) { return s.host.windowWidth == 1024 && s.host.windowHeight == 768; }},
    {{"--present-log", "p.txt"},
     [](const Settings& s) { return s.host.presentLogPath == "p.txt"; }},
    {{"--record", "show.mp4"}, [](const Settings& s) { return s.host.recordPath == "show.mp4"; }},
    {{"--record-size", "960x720"},
     [](const Settings& s) { return s.host.recordWidth == 960 && s.host.recordHeight == 720; }},
    {{"--lossless"}, [](const Settings& s) { return s.host.lossless; }},
    {{"--wav=out.wav"}, [](const Settings& s) { return s.host.wavPath == "out.wav"; }},
    {{"--frames", "dir"}, [](const Settings& s) { return s.host.framesDir == "dir"; }},
    {{"--capture-at", "1.5,1:30", "--capture-at", "2"},
     [](const Settings& s) {
         return s.host.captureTimes ==
                std::vector<pc::Time>{pc::FromSeconds(1.5), k90s, pc::FromSeconds(2)};
     }},
    {{"--capture-dir", "shots"}, [](const Settings& s) { return s.host.captureDir == "shots"; }},
    {{"--start", "1:30"}, [](const Settings& s) { return s.host.start == k90s; }},
    {{"--timeline", "t.txt"}, [](const Settings& s) { return s.host.timelinePath == "t.txt"; }},
    {{"--report", "r.txt"}, [](const Settings& s) { return s.host.reportPath == "r.txt"; }},
    {{"--key", "1:30:esc-up", "--key", "2:space", "--key", "3:0x1C", "--key", "4:ESC", "--key",
      "5:Space"},
     [](const Settings& s) {
         const auto& k = s.machine.keys;
         return k.size() == 5 && k[0].time == k90s && k[0].scanCode == 0x81 &&
                k[1].scanCode == 0x39 && k[2].scanCode == 0x1C && k[3].scanCode == 0x01 &&
                k[4].scanCode == 0x39;
     }},
    {{"--frame-cost", "12.5"},
     [](const Settings& s) { return s.machine.frameCost == pc::FromSeconds(0.0125); }},
    {{"--free-paragraphs", "0"}, [](const Settings& s) { return s.machine.freeParagraphs == 0; }},
    {{"--no-xms"}, [](const Settings& s) { return !s.machine.xms.present; }},
    {{"--xms-version", "0200"}, [](const Settings& s) { return s.machine.xms.version == 0x200; }},
    {{"--xms-kb", "65535"}, [](const Settings& s) { return s.machine.xms.totalKb == 65535; }},
    {{"--xms-resident-kb", "1024"},
     [](const Settings& s) { return s.machine.xms.residentKb == 1024; }},
    {{"--gus"}, [](const Settings& s) { return s.machine.gusPresent; }},
    {{"--no-gus"}, [](const Settings& s) { return !s.machine.gusPresent; }},
    {{"--clock", "23:59:59.99"},
     [](const Settings& s) {
         return s.machine.clockStart && s.machine.clockStart->hours == 23 &&
                s.machine.clockStart->minutes == 59 && s.machine.clockStart->seconds == 59 &&
                s.machine.clockStart->hundredths == 99;
     }},
    {{"--quiet"}, [](const Settings& s) { return s.host.quiet; }},
    {{"--volume", "-6.5"}, [](const Settings& s) { return s.host.volume_dB == -6.5; }},
    {{"--loop"}, [](const Settings& s) { return s.host.loop; }},
    {{"--no-config"}, [](const Settings&) { return true; }},
};

TEST(SettingsTable, EveryOptionIsParsed) {
    std::set<std::string> covered;
    for (const OptionCase& c : kOptionCases) {
        const Settings s = Parse(c.args, {"ULTRASND=240,3,3,5,5"});
        const std::string shown = ::testing::PrintToString(c.args);
        ASSERT_TRUE(s.error.empty()) << shown << ": " << s.error;
        EXPECT_TRUE(c.check(s)) << shown;
        EXPECT_TRUE(s.machine.arguments.empty()) << shown << ": nothing left for the show";
        for (const std::string& a : c.args) {
            if (a.rfind("--", 0) == 0) covered.insert(a.substr(2, a.find('=') - 2));
        }
    }
    for (const host::Option& o : host::Options()) {
        EXPECT_TRUE(covered.count(o.name)) << "--" << o.name << " has no case here";
    }
}

// What the refusals say each value must be.
const std::string kTimeRule =
    "(seconds such as 95.5 or minutes and seconds such as 1:35.5, from 0 to 60:00)";
const std::string kTimesRule =
    "(times separated by commas, each seconds or minutes:seconds, from 0 to 60:00)";
const std::string kKeyRule =
    "(a time from 0 to 60:00, a colon and esc, esc-up, space or a scan code from 0 to 0xFF)";
const std::string kCostRule = "(milliseconds from 0 to 1000)";

TEST(SettingsTable, RefusesWhatItCannotTake) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus (see --help)"},
        {{"--"}, "unknown option -- (see --help)"},
        {{"--wav"}, "--wav needs a value (FILE)"},
        // The next option is never taken for the missing value; joined, it is a value.
        {{"--report", "--headless"}, "--report needs a value (FILE)"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--window", "--headless"}, "--window and --headless cannot both be given"},
        {{"--headless", "--window"}, "--window and --headless cannot both be given"},
        {{"--window-size", "319x240"}, "bad --window-size WxH: \"319x240\" (see --help)"},
        {{"--record-size", "1000x700"}, "bad --record-size WxH: \"1000x700\" (see --help)"},
        {{"--record-size", "322x241"}, "bad --record-size WxH: \"322x241\" (see --help)"},
        {{"--window-size", "640x480x2"}, "bad --window-size WxH: \"640x480x2\" (see --help)"},
        {{"--start", "1:60"}, "bad --start TIME: \"1:60\" " + kTimeRule},
        {{"--start", "-1"}, "bad --start TIME: \"-1\" " + kTimeRule},
        {{"--capture-at", "1,x"}, "bad --capture-at T[,T...]: \"1,x\" " + kTimesRule},
        {{"--key", "1:enter"}, "bad --key TIME:KEY: \"1:enter\" " + kKeyRule},
        {{"--key", "1:256"}, "bad --key TIME:KEY: \"1:256\" " + kKeyRule},
        {{"--key", "esc"}, "bad --key TIME:KEY: \"esc\" " + kKeyRule},
        {{"--frame-cost", "fast"}, "bad --frame-cost MS: \"fast\" " + kCostRule},
        {{"--free-paragraphs", "65536"}, "bad --free-paragraphs N: \"65536\" (see --help)"},
        {{"--xms-version", "3g"}, "bad --xms-version HEX: \"3g\" (see --help)"},
        {{"--xms-kb", "-1"}, "bad --xms-kb N: \"-1\" (see --help)"},
        {{"--clock", "24:00"}, "bad --clock HH:MM[:SS.hh]: \"24:00\" (see --help)"},
        {{"--volume", "13"}, "bad --volume DB: \"13\" (see --help)"},
        {{"--volume", "-6dB"}, "bad --volume DB: \"-6dB\" (see --help)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.args).error, c.error) << ::testing::PrintToString(c.args);
    }
    // Every time value finite, without blanks or signs, within its range; each refusal names
    // the option and the range.
    for (const char* bad :
         {"inf", "nan", "1e400", "1e3", " 12", "12 ", "+12", "0x10", "1.2.3", ".", "", "3600.001",
          "60:00.5", "61:00", "1:-5", "1: 5", "99999999999999999999", "1:60"}) {
        EXPECT_EQ(Parse({"--start=" + std::string(bad)}).error,
                  "bad --start TIME: \"" + std::string(bad) + "\" " + kTimeRule)
            << bad;
        EXPECT_EQ(Parse({"--capture-at", "1," + std::string(bad)}).error,
                  "bad --capture-at T[,T...]: \"1," + std::string(bad) + "\" " + kTimesRule)
            << bad;
        EXPECT_EQ(Parse({"--key", std::string(bad) + ":esc"}).error,
                  "bad --key TIME:KEY: \"" + std::string(bad) + ":esc\" " + kKeyRule)
            << bad;
    }
    for (const char* bad : {"inf", "1e9", "1000.5", " 5", "5 ", "-1", "nan"}) {
        EXPECT_EQ(Parse({"--frame-cost", bad}).error,
                  "bad --frame-cost MS: \"" + std::string(bad) + "\" " + kCostRule)
            << bad;
    }
    for (const char* bad : {" 16", "16 ", "+16", "-0"}) {
        EXPECT_FALSE(Parse({"--xms-kb", bad}).error.empty()) << bad;
        EXPECT_FALSE(Parse({"--free-paragraphs", bad}).error.empty()) << bad;
    }
    // Sizes and clocks: whole numbers only, none beyond what an int holds.
    for (const char* bad : {" 640x480", "640x480 ", "640 x480", "+640x480", "99999999999x480",
                            "640x4294967776", "640x", "x480", "640X480"}) {
        EXPECT_FALSE(Parse({"--window-size", bad}).error.empty()) << bad;
        EXPECT_FALSE(Parse({"--record-size", bad}).error.empty()) << bad;
    }
    for (const char* bad : {"12: 30", " 12:30", "12:30 ", "12", "12:", "12:30:", "12:30:5.",
                            "4294967308:00", "12:30:05.100", "12:30:05.5", "-1:30", "12:30:60"}) {
        EXPECT_FALSE(Parse({"--clock", bad}).error.empty()) << bad;
    }
    const auto clock = Parse({"--clock", "7:05:09.05"}).machine.clockStart;
    ASSERT_TRUE(clock);
    EXPECT_EQ(
        clock->hours * 1000000 + clock->minutes * 10000 + clock->seconds * 100 + clock->hundredths,
        7050905);
    EXPECT_TRUE(Parse({"--clock", "7:05"}).machine.clockStart);
    EXPECT_EQ(Parse({"--record-size", "3840x2880"}).host.recordWidth, 3840);
    // The edges of the ranges are taken.
    EXPECT_EQ(Parse({"--start", "60:00"}).host.start, pc::FromSeconds(3600));
    EXPECT_EQ(Parse({"--start", "3600"}).host.start, pc::FromSeconds(3600));
    EXPECT_EQ(Parse({"--frame-cost", "1000"}).machine.frameCost, pc::FromSeconds(1));
    EXPECT_EQ(Parse({"--start", ".5"}).host.start, pc::FromSeconds(0.5));

    const Settings joined = Parse({"--report=--headless"});
    EXPECT_TRUE(joined.error.empty()) << joined.error;
    EXPECT_EQ(joined.host.reportPath, "--headless");
    EXPECT_EQ(joined.host.display, HostOptions::Display::kAuto);
}

TEST(SettingsTable, TheShowsOwnArgumentsPassThroughInOrder) {
    const Settings s =
        Parse({"/g", "--wav", "/n", "-x", "--quiet", "/N", "--start=5", "two words"});
    ASSERT_TRUE(s.error.empty()) << s.error;
    EXPECT_EQ(s.machine.arguments, (std::vector<std::string>{"/g", "-x", "/N", "two words"}))
        << "a value ('/n' after --wav) is the option's, everything else not '--' the show's";
    EXPECT_EQ(s.host.wavPath, "/n");
}

TEST(SettingsTable, TheCardFollowsUltrasndUnlessAnOptionSaysOtherwise) {
    EXPECT_FALSE(Parse({}).machine.gusPresent);
    EXPECT_FALSE(Parse({}, {"ULTRASND="}).machine.gusPresent) << "set but empty";
    EXPECT_EQ(Parse({}, {"ULTRASND="}).machine.environment.count("ULTRASND"), 0u);
    EXPECT_TRUE(Parse({}, {"ULTRASND=220"}).machine.gusPresent);
    EXPECT_FALSE(Parse({"--gus", "--no-gus"}, {"ULTRASND=220"}).machine.gusPresent);
    EXPECT_TRUE(Parse({"--no-gus", "--gus"}).machine.gusPresent) << "the last one given";
}

TEST(SettingsTable, HelpListsEveryOptionOfTheTable) {
    std::vector<std::string> lines;
    std::istringstream in(host::SettingsHelp());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    constexpr size_t kColumn = 26;
    for (const host::Option& o : host::Options()) {
        // "  --name VALUE", its help from the column on, continued on lines of their own.
        std::vector<std::string> expected;
        std::istringstream help(o.help);
        for (std::string line; std::getline(help, line);) {
            expected.push_back(std::string(kColumn, ' ') + line);
        }
        const std::string names =
            std::string("  --") + o.name + (o.value ? " " : "") + (o.value ? o.value : "");
        ASSERT_LT(names.size(), kColumn) << "a name too long for the column";
        expected[0].replace(0, names.size(), names);
        const auto at = std::find(lines.begin(), lines.end(), expected[0]);
        ASSERT_NE(at, lines.end()) << expected[0];
        ASSERT_GE(size_t(lines.end() - at), expected.size());
        EXPECT_EQ(std::vector<std::string>(at, at + ptrdiff_t(expected.size())), expected);
    }
}

// The config file: read before the command line, which wins; --no-config leaves it out; a bad
// line is named with its file and number.
class ConfigFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("quenmar_config_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "quenmar");
        path = (dir / "quenmar" / "quenmar.conf").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void Write(const std::string& text) { std::ofstream(path) << text; }
    Settings ParseWith(std::vector<std::string> args) {
        return Parse(std::move(args), {"XDG_CONFIG_HOME=" + dir.string(), "HOME=/nowhere"});
    }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(ConfigFileTest, OptionsByTheirLongNamesBeforeTheCommandLine) {
    Write(
        "# the window as I like it\n\n  volume = -6\nfullscreen = true\nloop = false\n"
        "window-size=1024x768\r\nquiet\n");
    Settings s = ParseWith({});
    ASSERT_TRUE(s.error.empty()) << s.error;
    EXPECT_EQ(s.host.volume_dB, -6);
    EXPECT_TRUE(s.host.fullscreen);
    EXPECT_FALSE(s.host.loop);
    EXPECT_EQ(s.host.windowWidth, 1024);
    EXPECT_TRUE(s.host.quiet);

    s = ParseWith({"--volume", "3"});
    EXPECT_EQ(s.host.volume_dB, 3) << "the command line wins";
    s = ParseWith({"--no-config"});
    ASSERT_TRUE(s.error.empty()) << s.error;
    EXPECT_EQ(s.host.volume_dB, 0);
    EXPECT_FALSE(s.host.fullscreen);

    EXPECT_EQ(host::ConfigPath({"HOME=/home/me"}), "/home/me/.config/quenmar/quenmar.conf");
    EXPECT_EQ(host::ConfigPath({"HOME=/home/me", "XDG_CONFIG_HOME=/cfg"}),
              "/cfg/quenmar/quenmar.conf");
    std::filesystem::remove(path);
    EXPECT_TRUE(ParseWith({}).error.empty()) << "no file, no error";
}

TEST_F(ConfigFileTest, ABadLineIsAnErrorNamingTheFileAndTheLine) {
    const struct {
        const char* text;
        std::string error;
    } cases[] = {
        {"volume = -6\nvolum = 2\n", ":2: no option volum (see --help)"},
        {"volume = 20\n", ":1: bad --volume DB: \"20\" (see --help)"},
        {"\n# x\nfullscreen = yes\n", ":3: fullscreen is a switch: true or false, not yes"},
        {"wav\n", ":1: wav needs a value (FILE)"},
        {"help\n", ":1: no option help (see --help)"},
    };
    for (const auto& c : cases) {
        Write(c.text);
        EXPECT_EQ(ParseWith({}).error, path + c.error) << c.text;
        EXPECT_TRUE(ParseWith({"--no-config"}).error.empty());
    }
}

}  // namespace
