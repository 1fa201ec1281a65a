// The artwork sources' bounds: a number beyond its range, or a line that asks for more work than
// its format allows, is refused before any conversion or allocation, with a message that names
// the line and the rule. The tools add the file's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tools/lib/font_raster.h"
#include "tools/lib/logo_art.h"
#include "tools/lib/mesh_builder.h"
#include "tools/lib/placeholder_module.h"
#include "tools/lib/song_source.h"
#include "tools/lib/song_synth.h"
#include "tools/lib/source_text.h"
#include "tools/lib/texture_art.h"

namespace {

// The message a format's tool gives for a source, empty when it takes it.
using Refusal = std::function<std::string(const std::string& source)>;

// Runs `work` and turns a thrown std::exception into its message. An empty result means nothing
// was thrown, which the tests read as the source being accepted. An exception of another type
// passes through to the test.
std::string Caught(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        // The text behind what() belongs to the exception, so it is copied into the returned
        // string before the handler ends.
        return e.what();
    }
    return {};
}

// Parsing alone does not settle it: each sample is also synthesized and the result dropped, so
// that a limit checked only at synthesis shows up too. A source with no samples, such as a lone
// `run` line, can only be refused by the parser.
std::string SongRefusal(const std::string& source) {
    return Caught([&] {
        // Binding the loop to the `samples` member of the temporary keeps the whole parsed song
        // alive until the loop ends.
        for (const tools::SampleSource& s : tools::ParseSong(source).samples) {
            tools::SynthesizeSample(s);
        }
    });
}

// This parser reports through `error` rather than by throwing, so there is no Caught here. The
// returned text alone decides, and the parsed mesh is dropped.
std::string MeshRefusal(const std::string& source) {
    tools::MeshSource mesh;
    std::string error;
    tools::ParseMeshSource(source, mesh, error);
    return error;
}

std::string FontRefusal(const std::string& source) {
    std::vector<uint8_t> glyphs;
    std::string error;
    tools::BuildFontGlyphs(source, glyphs, error);
    return error;
}

std::string Data(const std::string& file) {
    return tools::ReadTextFile(test::SourcePath("data/" + file));
}

// A one-sample song whose third line is `line`.
std::string Song(const std::string& line) {
    return "sample 1 tone\n  length 0.1\n" + line + "\n  layer sine pitch 440\n";
}

// `text` with the first line that begins with `key` replaced; `at` is its number.
std::string Replaced(const std::string& text, const std::string& key, const std::string& line,
                     int& at) {
    // `at` is both the result and the "not found yet" flag: line numbers start at 1, so 0 means no
    // line matched and the text kept its lines.
    std::istringstream in(text);
    std::string out, raw;
    at = 0;
    for (int number = 1; std::getline(in, raw); ++number) {
        // The key must stand in the first column with a space after it, so a longer word that
        // starts with the key does not match. Once `at` is set, later lines with the same key stay
        // as they are.
        if (!at && raw.compare(0, key.size() + 1, key + " ") == 0) {
            at = number;
            raw = line;
        }
        out += raw + "\n";
    }
    return out;
}

std::string Repeated(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line + "\n";
    return out;
}

std::string PitchList(int count) {
    // The list has at least one entry, so `count` is its true length from 1 up. 20 Hz is the
    // lowest pitch the range allows: each entry passes the range check, and what gets refused is
    // the number of pitches or the work they ask for.
    std::string list = "20";
    for (int i = 1; i < count; ++i) list += ",20";
    return list;
}

// "line N: ..." with that N (0: any).
bool NamesLine(const std::string& message, int line) {
    // An empty message fails here, so a source that was wrongly accepted counts as a failure even
    // when any line would do.
    if (message.compare(0, 5, "line ") != 0) return false;
    const size_t colon = message.find(": ");
    if (colon == std::string::npos || colon == 5) return false;
    const std::string number = message.substr(5, colon - 5);
    if (number.find_first_not_of("0123456789") != std::string::npos) return false;
    return line == 0 || number == std::to_string(line);
}

struct BadLine {
    const char* what;
    Refusal refusal;
    std::string source;
    int line;              // the line the message names, 0 for any
    std::string expected;  // a part of the message
};

// A data file with one line put in place of its first line of that key.
BadLine InData(const char* what, Refusal refusal, const std::string& file, const std::string& key,
               const std::string& line, const std::string& expected) {
    // The expected line number comes from the replacement itself, so editing the data file needs
    // no change in the table. A missing key would leave 0, which NamesLine takes as any line,
    // hence the check that reports it.
    int at = 0;
    std::string source = Replaced(Data(file), key, line, at);
    EXPECT_NE(at, 0) << file << " has no line " << key;
    return {what, std::move(refusal), std::move(source), at, expected};
}

TEST(SourceBounds, EachBadLineIsRefusedWithItsLineAndRule) {
    const Refusal logo = [](const std::string& s) { return Caught([&] { tools::RenderLogo(s); }); };
    const Refusal texture = [](const std::string& s) {
        return Caught([&] { tools::RenderTexture(s); });
    };
    const Refusal placeholder = [](const std::string& s) {
        return Caught([&] { tools::BuildPlaceholderModule(s); });
    };
    const std::string font = Data("font.txt");
    // Counts line ends, so text appended to the font starts on line fontLines + 1. This relies on
    // the file ending with a line break.
    const int fontLines = int(std::count(font.begin(), font.end(), '\n'));
    const std::vector<BadLine> cases = {
        // The song: numbers cast to int or size, pitches that ask for endless harmonics.
        {"a glide towards an unbounded pitch", SongRefusal,
         Song("  layer sine pitch 180 to 8e85 sweep 0.1"), 3, "to out of 20..20000 Hz: 8e85"},
        {"a pitch below the band", SongRefusal, Song("  layer saw pitch 0.03"), 3,
         "pitch out of 20..20000 Hz: 0.03"},
        {"too many pitches", SongRefusal, Song("  layer saw pitch " + PitchList(17)), 3,
         "more than 16 pitches"},
        {"a layer whose harmonics ask too much work", SongRefusal,
         Song("  length 7\n  layer metal pitch " + PitchList(16) + " voices 16"), 4,
         "harmonic steps, more than 100000000"},
        {"a loop of more bytes than an int holds", SongRefusal, Song("  loop 0.01 1e20"), 3,
         "loop bytes out of 16..64000"},
        {"a loop that starts after a minute", SongRefusal, Song("  loop 1e300 100"), 3,
         "loop start out of 0..60"},
        {"a length beyond a minute", SongRefusal, Song("  length 1e300"), 3, "length out of 0..60"},
        {"a length beyond the sample's bytes", SongRefusal, Song("  length 59"), 1,
         "too long: more than 64000 bytes"},
        {"a fade beyond a minute", SongRefusal, Song("  fade 1e30"), 3, "fade out of 0..60"},
        {"a volume beyond an int", SongRefusal, Song("  volume 1e10"), 3, "volume out of 0..64"},
        {"a sample number beyond an int", SongRefusal, "sample 3000000000 x\n", 1,
         "sample number out of 1..31"},
        {"a pattern's rows beyond an int", SongRefusal, "pattern a rows 1e10\n", 1,
         "rows out of 1..64"},
        {"a run's variant beyond an int", SongRefusal, "run opening 1e12 0 10 limit\n", 1,
         "variant out of 0..99"},
        {"a run that ends past the plan's ticks", SongRefusal, "run opening 1 0 1e300 limit\n", 1,
         "end out of 0..1000000"},
        {"a sync value beyond a byte", SongRefusal, "run opening 1 0 10 sync 1e10\n", 1,
         "sync value out of 0..255"},
        {"a filter's cutoff beyond its bound", SongRefusal, Song("  filter lowpass hz 1e300"), 3,
         "hz out of 1..1000000 Hz"},
        // The logo: levels and sizes, and the text's work.
        InData("a cap far beyond the picture", logo, "logo.txt", "cap", "cap 1e300",
               "cap out of 1..58"),
        InData("a shadow level beyond the ramp", logo, "logo.txt", "shadow", "shadow 2 2 1e20",
               "shadow level out of 0..15"),
        InData("a picture width beyond an int", logo, "logo.txt", "picture", "picture 1e10 58",
               "integer 1e10 out of"),
        InData("a colour index beyond an int", logo, "logo.txt", "colour", "colour 1e10 0 0 0",
               "colour index out of 0..15"),
        InData("a text of too many letters", logo, "logo.txt", "text", "text QUENMARQUENMARQUENMAR",
               "a text of more than 16 letters"),
        {"a letter of too many shapes", logo,
         Data("logo.txt") + "letter Z 10\n" + Repeated("add box 0 0 1 1", 17), 0,
         "more than 16 shapes in a letter"},
        // The texture: counts that set loops, a seed beyond an int.
        InData("stones beyond an int", texture, "texture.txt", "stones", "stones 1e10 4 0.5 1994",
               "stones out of 2..16"),
        InData("scales so close they never end", texture, "texture.txt", "scales",
               "scales 1e-300 10 11", "scales out of 1..60"),
        InData("a seed beyond an int", texture, "texture.txt", "grain", "grain 4 0.16 1e12",
               "grain out of 0..2147483647"),
        // The mesh: counts and labels cast to 16 bits.
        InData("points beyond an int", MeshRefusal, "builtin_mesh.txt", "points", "points 1e10",
               "cannot read \"points\" (points N: a multiple of 4 from 4 to 64)"),
        InData("a coordinate beyond 16 bits", MeshRefusal, "builtin_mesh.txt", "vertex",
               "vertex 0 1e9 0 0", "cannot read \"vertex\""),
        InData("a face label beyond 16 bits", MeshRefusal, "builtin_mesh.txt", "face",
               "face 70000 1 2", "labels 0..65535"),
        {"too many rings", MeshRefusal,
         Data("builtin_mesh.txt") + Repeated("ring 0 0 0 1 1 1 1 0", 64), 0, "at most 64"},
        // The font: arcs and glyphs whose strokes would take long to draw.
        {"an arc of a billion degrees", FontRefusal, font + "arc 8 8 4 4 0 1e9\n", fontLines + 1,
         "an arc turns at most 360 degrees"},
        {"a glyph of too many parts", FontRefusal, font + Repeated("box 0 0 1 1", 257), 0,
         "a glyph of more than 256 parts"},
        // The placeholder module.
        InData("a sample length beyond an int", placeholder, "module_placeholder.txt", "sample",
               "sample 1 triangle 1e10 40", "integer 1e10 out of"),
    };
    for (const BadLine& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = c.refusal(c.source);
        // The line and the rule are checked apart, so the right rule reported for the wrong line
        // still fails. Neither check stops the loop, and the trace above says which case failed.
        EXPECT_TRUE(NamesLine(message, c.line)) << "message: " << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << "message: " << message;
    }
}

// The other side of the limits: tightening one until the real song, mesh or font no longer fits
// fails here. For the song this includes synthesizing each sample.
TEST(SourceBounds, TheShowsOwnSourcesKeepWithinThem) {
    EXPECT_EQ(SongRefusal(Data("music/quenmar.song")), "");
    EXPECT_EQ(MeshRefusal(Data("builtin_mesh.txt")), "");
    EXPECT_EQ(FontRefusal(Data("font.txt")), "");
}

// The tool's message names the file as well.
TEST(SourceBounds, SongcNamesTheFileTheLineAndTheRule) {
    const std::string path = test::BuildPath("source_bounds_test.song");
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before songc opens it.
    std::ofstream(path) << Song("  layer sine pitch 180 to 8e85 sweep 0.1");
    // popen captures only standard output, so the error stream is joined to it. The shell then
    // prints songc's exit status as a last line, since the status from pclose would be that of the
    // echo.
    const std::string command =
        test::BuildPath("songc") + " " + path + " " + path + ".lzw 2>&1; echo \"exit $?\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    std::remove(path.c_str());
    EXPECT_EQ(output, "songc: " + path + ": line 3: to out of 20..20000 Hz: 8e85\nexit 1\n");
}

}  // namespace
