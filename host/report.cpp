#include "host/report.h"

#include <cstdio>

#include "host/output_file.h"

namespace host {

namespace {
std::string Far(pc::FarPtr p) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", p.segment, p.offset);
    return text;
}
}  // namespace

std::string FormatReport(const pc::RunResult& result) {
    const pc::MachineReport& r = result.report;
    std::string out = "exit " + std::to_string(r.exitCode) + "\n";
    static const char* kNames[3] = {"08", "09", "1C"};
    for (int i = 0; i < 3; ++i) {
        out += std::string("vector ") + kNames[i] + " start " + Far(r.vectorsAtStart[i]) + " end " +
               Far(r.vectorsAtEnd[i]) + "\n";
    }
    out += "timer divisor " + std::to_string(r.timerDivisor) + " mode " +
           std::to_string(r.timerMode) + "\n";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%02Xh", r.videoMode);
    out += std::string("video mode ") + mode + "\n";
    out += "dos blocks held " + std::to_string(r.dosBlocks.size()) + "\n";
    out += "xms blocks held " + std::to_string(r.xmsBlocks.size()) + "\n";
    char t[32];
    std::snprintf(t, sizeof t, "%.6f", pc::ToSeconds(r.endTime));
    out += std::string("end time ") + t + "\n";
    if (!r.fault.empty()) out += "fault " + r.fault + "\n";
    for (const std::string& row : r.consoleRows) out += "console|" + row + "\n";
    return out;
}

std::string FormatTimeline(const pc::RunResult& result) {
    std::string out;
    for (const pc::Machine::LogLine& line : result.log) {
        char t[32];
        std::snprintf(t, sizeof t, "%.6f ", pc::ToSeconds(line.time));
        out += t + line.text + "\n";
    }
    return out;
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string* error) {
    std::string message;
    if (WriteWholeFile(path, text.data(), text.size(), message)) return true;
    if (error) *error = message;
    return false;
}

}  // namespace host
