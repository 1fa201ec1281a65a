#pragma once
// The readable source of the show's music (data/music/*.song): samples as synthesis
// parameters, patterns as rows of tracker cells, the order list and the sync plan.
//
// A word that begins with '#' starts a comment to the end of its line ("C#2" is a note).
// Top-level statements, each on its own line; the lines after `sample` or `pattern` belong to
// that block until the next top-level statement:
//
//   sample N NAME            sample number 1..31
//     rate NOTE              rendered at the playback rate of that note (C-2: 8,363 Hz)
//     length SECONDS         one-shot length
//     loop SECONDS BYTES     loops: the attack before, then a loop of BYTES bytes (instead of
//                            length, 16..64,000); every source is made periodic in the loop
//     volume V               default volume 0..64
//     peak P                 the loudest byte is P x 127 (0 < P < 1, default 0.97)
//     drive D                soft saturation, tanh(D x) / tanh(D), before the peak is set (0..100)
//     fade SECONDS           one-shots fade to silence over their last SECONDS
//   Times of a sample are 0..60 s, and a sample holds at most 64,000 bytes at its rate (checked
//   before anything is rendered); the synthesizer's bounds are in song_synth.h.
//     layer WAVE KEY VALUE.. a source: sine saw square triangle pulse noise metal
//     filter MODE KEY VALUE..  on the sum of the layers: lowpass highpass bandpass
//
//   pattern NAME [rows N]    N rows played (1..64, default 64); a shorter pattern ends with a
//                            pattern break (Dxx) on its last row, written in the cells
//     RR CELL CELL CELL CELL row RR (00..63), cells of channels 0..3; rows left out are empty;
//                            a cell is NOTE SAMPLE EFFECT: "C#2 07 C30", "--- .. ..." for none;
//                            "|" between cells is allowed and ignored
//
//   order NAME...            song positions, in order (may be split over several lines)
//
//   run PART VARIANT START END REASON [VALUE]
//                            the sync plan: one line per run of a part, in show order; START
//                            and END in ticks of the player's clock since the music started;
//                            REASON "limit" or "sync" with the value that ends it; VARIANT
//                            0..99, START and END 0..1,000,000, VALUE 0..255
//
// A number beyond its range stops the tool with "line N: WHAT out of LO..HI"; the tool names
// the file.
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

inline constexpr double kMaxSeconds = 60;
inline constexpr int kMaxSampleValues = 64000;  // the bytes of one sample
inline constexpr double kMaxPlanTicks = 1e6;

// A key of a layer or filter line and its values (comma-separated lists become several).
struct SynthParam {
    std::string key;
    std::vector<std::string> values;
};

struct SynthLine {
    int line = 0;
    std::string kind;  // the wave of a layer, the mode of a filter
    std::vector<SynthParam> params;
};

struct SampleSource {
    int line = 0;
    int number = 0;
    std::string name;
    std::string rateNote = "C-2";
    double lengthSeconds = 0;  // one-shots
    bool loops = false;
    double loopStartSeconds = 0;
    int loopBytes = 0;
    int volume = 64;
    double peak = 0.97;
    double drive = 0;
    double fadeSeconds = 0;
    std::vector<SynthLine> layers;
    std::vector<SynthLine> filters;
};

struct CellSource {
    int note = -1;   // note index 0..35 (C-1 .. B-3), -1 for none
    int sample = 0;  // 0 for none
    int effect = 0;  // command 0..15
    int param = 0;
    bool hasEffect = false;
};

struct PatternSource {
    int line = 0;
    std::string name;
    int rows = 64;
    // 64 rows of four cells, channel 0 first.
    std::vector<CellSource> cells;
    const CellSource& Cell(int row, int channel) const { return cells[size_t(row * 4 + channel)]; }
};

struct PlanRun {
    int line = 0;
    std::string part;
    int variant = 0;
    double start = 0, end = 0;  // ticks since the music started
    std::string reason;         // "limit" or "sync"
    int value = -1;             // the sync value for "sync"
};

struct SongSource {
    std::vector<SampleSource> samples;
    std::vector<PatternSource> patterns;
    std::vector<std::string> order;
    std::vector<PlanRun> plan;
    const PatternSource* FindPattern(const std::string& name) const;
};

// Throws std::runtime_error naming the line for anything malformed.
SongSource ParseSong(const std::string& text);

// A tracker note name ("C-1", "F#3": octaves 1..3) as a note index 0..35, or -1.
int TrackerNoteIndex(const std::string& name);

}  // namespace tools
