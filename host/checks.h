#pragma once
// What the program checks before a run begins, so that an option that cannot take effect is
// refused or warned of at once rather than found out after the show: where the program's own
// file is and where the user started it, the user's paths made absolute, times past the show's
// end, options that do nothing in the chosen mode, the output folders and the display.
#include <map>
#include <string>
#include <vector>

#include "host/run_mode.h"
#include "host/settings.h"

namespace host {

// The folder that holds the program file, its links followed (/proc/self/exe): the emulated
// DOS starts there, as a DOS user changes to the program's folder. "." when it cannot be read.
std::string ProgramDirectory();
// The folder the user started the program from; "." when it cannot be read.
std::string StartDirectory();

// Every file and folder the user named, made absolute from `from`, so that the messages say
// where the files are wherever they are read.
void MakePathsAbsolute(HostOptions& options, const std::string& from);

// "" when every time of the options (--start, --capture-at, --key) falls within the show,
// which ends by `showEnd`; else the message, which states the range.
std::string CheckTimes(const Settings& settings, pc::Time showEnd);

// The warnings for options that do nothing in this mode (what cannot be done together at all
// ChooseMode refuses).
std::vector<std::string> Warnings(const Settings& settings, const RunMode& mode);

// The folders --frames and --capture-dir write into, created where they are missing (and their
// parents), and the folders of the other outputs checked: "" or the message that refuses one.
// `created` gets the folders made.
std::string PrepareFolders(const HostOptions& options, std::vector<std::string>& created);

// The display the environment names, for a message: "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"
// (both when both are set), or "" when neither is.
std::string DisplayNamed(const std::map<std::string, std::string>& environment);

}  // namespace host
