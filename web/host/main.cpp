// The show in a web page: the page's script (web/page/page.js) calls main with the options of
// its address as the desktop program's command line options (--start, --key, --capture-at, the
// emulated PC's settings), once the page's sound has started. The machine runs in virtual time,
// paced by the page's sound (web/host/page_host.h); a seek runs a fresh machine to its target.
// When the program has ended, the page gets the machine's report, as --report writes it.
#include <emscripten.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/output_stage.h"
#include "host/report.h"
#include "host/settings.h"
#include "host/sharp_scaling.h"
#include "platform/runner.h"
#include "show/entry.h"
#include "show/reset.h"
#include "web/host/page_host.h"
#include "web/host/page_link.h"

namespace {

// The emulated PC of `make run`: the sound card at the port the variable names.
const std::vector<std::string> kEnvironment = {"ULTRASND=240,3,3,5,5"};

web::PageHost page;

// What the page cannot do: the desktop program writes files and plays in real time.
std::string Refused(const host::Settings& settings) {
    const host::HostOptions& o = settings.host;
    if (!o.recordPath.empty() || !o.wavPath.empty() || !o.framesDir.empty() ||
        !o.timelinePath.empty() || !o.reportPath.empty() || !o.presentLogPath.empty()) {
        return "the page writes no files: --record, --wav, --frames, --timeline, --report and "
               "--present-log are the desktop program's";
    }
    if (settings.machine.realTime) {
        return "the page runs the machine in virtual time, paced by its sound (leave out "
               "--realtime)";
    }
    return {};
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const uint8_t* quenmar_frame_rgba(int slot) {
    return page.Rgba(slot);
}

// Where the picture goes on a canvas of width x height pixels, as the desktop's window places
// it: {x, y, w, h} of the target, then the size of the nearest-neighbour stage.
EMSCRIPTEN_KEEPALIVE const int32_t* quenmar_layout(int width, int height, int integerScaling) {
    static int32_t out[6];
    const host::ScreenLayout layout = host::LayoutFor(width, height, integerScaling != 0);
    const int32_t values[6] = {layout.target.x, layout.target.y,   layout.target.w,
                               layout.target.h, layout.stageWidth, layout.stageHeight};
    std::copy(values, values + 6, out);
    return out;
}

}  // extern "C"

int main(int argc, char** argv) {
    const host::Settings settings =
        host::ParseSettings(std::vector<std::string>(argv, argv + argc), kEnvironment);
    std::string error = settings.error.empty() ? Refused(settings) : settings.error;
    if (!error.empty()) {
        PageFailed(error.c_str());
        return 2;
    }
    pc::MachineConfig config = settings.machine;
    config.switchToRealTimeAt = -1;

    host::OutputStage outputStage;
    outputStage.Add(&page);
    pc::RunHooks hooks;
    hooks.frames = {&page};
    hooks.audio = {&outputStage};
    hooks.console = &page;
    web::Start start{std::max<pc::Time>(settings.host.start, 0), -1};
    hooks.prepare = [&](pc::Machine& machine) {
        for (pc::Time t : settings.host.captureTimes) machine.CaptureAt(t);
        machine.SetPaceHook(&page);
        page.Begin(machine, start);
    };
    pc::RunResult result;
    for (;;) {
        ResetShowState();
        try {
            result = pc::RunProgram(config, &ProgramEntry, hooks);
            break;
        } catch (const web::Seek& seek) {
            start = seek.target;
        }
    }
    PageEnded(result.report.exitCode, host::FormatReport(result).c_str());
    return 0;
}
