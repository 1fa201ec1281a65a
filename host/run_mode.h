#pragma once
// How a run goes, chosen from the options before anything starts: in a window in real time,
// or headless in virtual time (unless --realtime asks for the host's clock); where the clock
// switches to real time with --start; and, for --record, the encoder.
#include <string>

#include "host/recorder.h"
#include "host/settings.h"

namespace host {

struct RunMode {
    bool window = false;
    pc::Time from = 0;   // the outputs begin here (--start), 0 for the whole show
    std::string ffmpeg;  // --record: the encoder program
};

// The mode for these settings, with the machine's clock set for it; false, with the message,
// when the options ask for what cannot be done together.
bool ChooseMode(Settings& settings, bool haveDisplay, RunMode& mode, std::string& error);

}  // namespace host
