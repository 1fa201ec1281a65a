#include "tools/lib/artwork_import.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "tools/lib/gif_reader.h"
#include "tools/lib/mod_reader.h"
#include "tools/lib/png_reader.h"
#include "tools/lib/texture_art.h"

namespace tools {

namespace {

constexpr int kLogoWidth = 320;
constexpr int kLogoHeight = 58;
constexpr int kLogoBitsPerPixel = 4;
constexpr int kLogoColours = 1 << kLogoBitsPerPixel;
constexpr int kStreamWidth = 320;  // the texture stream's rows
constexpr int kLargestTexel = 195;
constexpr size_t kModuleBuffer = 65536;
constexpr size_t kLargestSample = 64000;
constexpr uint32_t kCardBytes = 1 << 20;
constexpr uint32_t kSilenceAfterSample = 16;  // a voice that does not loop plays on 16 bytes
constexpr uint32_t kZeroedAfterSample = 102;  // the loader zeroes 102 bytes behind a sample
constexpr int kLastNoteField = 2 * kPeriodRows * kPeriodNotes - 2;  // reads the last entry

std::string Ending(const std::string& path) {
    std::string ending = std::filesystem::path(path).extension().string();
    for (char& c : ending) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ending;
}

bool StartsWith(const std::vector<uint8_t>& file, const char* magic) {
    const size_t n = std::strlen(magic);
    return file.size() >= n && std::memcmp(file.data(), magic, n) == 0;
}
bool IsGif(const std::vector<uint8_t>& file) {
    return StartsWith(file, "GIF87a") || StartsWith(file, "GIF89a");
}
bool IsPng(const std::vector<uint8_t>& file) {
    return StartsWith(file, "\x89PNG\r\n\x1A\n");
}

// What the first bytes say a file is, for a message when its name says otherwise.
std::string WhatItIs(const std::vector<uint8_t>& file) {
    if (IsPng(file)) return "a PNG picture";
    if (IsGif(file)) return "a GIF picture";
    if (StandardModuleChannels(file) != 0) return "a tracker module";
    return "";
}

// Refuses a file whose first bytes name another kind of file than its name's ending.
void ExpectKind(const std::vector<uint8_t>& file, bool matches, const std::string& ending,
                const std::string& expected) {
    if (matches) return;
    const std::string what = WhatItIs(file);
    throw std::runtime_error("its name ends in " + ending + " but it is " +
                             (what.empty() ? "not " + expected : what + ", not " + expected));
}

std::string Size(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}
std::string Pixel(int x, int y) {
    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

void CheckLogoSize(int width, int height) {
    if (width != kLogoWidth || height != kLogoHeight) {
        throw std::runtime_error("the picture is " + Size(width, height) +
                                 " pixels: the logo is 320 x 58");
    }
}

// A PNG as a picture of table entries: a palette PNG with its palette, any other with the
// colours in the order they first appear. Wholly transparent pixels share one entry.
IndexedPicture IndexedFromPng(const PngPicture& png) {
    IndexedPicture p;
    p.width = png.width;
    p.height = png.height;
    p.pixels.resize(size_t(p.width) * p.height);
    const bool palette = png.type == PngPicture::Type::kPalette;
    const int entries = int(png.palette.size() / 4);
    std::map<uint32_t, uint16_t> entryOf;  // a colour PNG's colours
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        auto where = [&] { return Pixel(int(i % p.width), int(i / p.width)); };
        const int e = palette ? png.samples[i] : -1;
        if (palette && e >= entries) {
            throw std::runtime_error(where() + " names colour " + std::to_string(e) +
                                     " of a palette of " + std::to_string(entries));
        }
        const uint8_t* rgba = palette ? &png.palette[size_t(4 * e)] : &png.samples[4 * i];
        if (rgba[3] != 0 && rgba[3] != 255) {
            throw std::runtime_error(where() + " is partly transparent (alpha " +
                                     std::to_string(rgba[3]) +
                                     "): a pixel is opaque or wholly transparent");
        }
        // All transparent pixels take one key, apart from every colour.
        const uint32_t key =
            rgba[3] == 0 ? 1u << 24 : uint32_t(rgba[0] << 16 | rgba[1] << 8 | rgba[2]);
        if (palette && rgba[3] != 0) {
            p.pixels[i] = uint16_t(e);
            continue;
        }
        const auto [it, added] =
            entryOf.try_emplace(key, uint16_t(palette ? entries + entryOf.size() : entryOf.size()));
        if (added && !palette) p.colours.insert(p.colours.end(), {rgba[0], rgba[1], rgba[2]});
        if (rgba[3] == 0) p.transparent = it->second;
        p.pixels[i] = it->second;
    }
    if (palette) {
        for (int e = 0; e < entries; ++e) {
            p.colours.insert(p.colours.end(), png.palette.begin() + 4 * e,
                             png.palette.begin() + 4 * e + 3);
        }
        if (p.transparent >= 0) p.colours.insert(p.colours.end(), {0, 0, 0});
    }
    return p;
}

// The nearest value a texel may take; ties go downwards.
uint8_t NearestTexel(int v, int largest) {
    if (v <= 3) return 0;
    const int k = std::clamp((v - 2) / 4, 1, (largest - 3) / 4);
    return uint8_t(4 * k + 3);
}

bool InObjectArea(int x, int y) {
    return x >= kObjectLeft && x < kObjectLeft + kObjectWidth && y < kObjectHeight;
}

// A module in the show's format as bytes: the header's own fields first, so that a file that
// is no such module says so in their terms, then everything CheckShowModule checks, then the
// length, which must be exactly the module's.
void CheckShowModuleBytes(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < kModuleHeaderBytes) {
        throw std::runtime_error(std::to_string(bytes.size()) +
                                 " bytes, shorter than the 648-byte header");
    }
    Module m;
    std::string error;
    if (bytes[0] < 1 || bytes[0] > 128) {
        throw std::runtime_error("song length " + std::to_string(bytes[0]) +
                                 " at byte 0: the show plays 1..128 positions");
    }
    if (bytes[134] != 4 && bytes[134] != 6 && bytes[134] != 8) {
        throw std::runtime_error("channel count " + std::to_string(bytes[134]) +
                                 " at byte 134: the show plays 4, 6 or 8 channels");
    }
    if (!ParseModule(bytes.data(), bytes.size(), m, error)) throw std::runtime_error(error);
    CheckShowModule(m);
    const size_t size = SerializeModule(m).size();
    if (bytes.size() != size) {
        throw std::runtime_error(std::to_string(bytes.size() - size) +
                                 " bytes follow the module's last sample");
    }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot be read: ") + std::strerror(errno));
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

GifPicture LogoFromPicture(const IndexedPicture& p) {
    CheckLogoSize(p.width, p.height);
    // Colours by value (a table may hold one twice); transparent pixels apart from them all.
    constexpr uint32_t kTransparent = 1u << 24;
    auto key = [&](int e) {
        if (e == p.transparent) return kTransparent;
        return uint32_t(p.colours[size_t(3 * e)] << 16 | p.colours[size_t(3 * e + 1)] << 8 |
                        p.colours[size_t(3 * e + 2)]);
    };
    // The background: what covers most of the picture's edge (of two that cover as much, the
    // one met first along the top row from the left, then down both sides, then the bottom).
    std::map<uint32_t, int> edge;
    std::vector<uint32_t> met;
    auto count = [&](int x, int y) {
        const uint32_t k = key(p.pixels[size_t(y) * p.width + x]);
        if (edge[k]++ == 0) met.push_back(k);
    };
    for (int x = 0; x < p.width; ++x) count(x, 0);
    for (int y = 1; y + 1 < p.height; ++y) {
        count(0, y);
        count(p.width - 1, y);
    }
    for (int x = 0; x < p.width; ++x) count(x, p.height - 1);
    uint32_t background = met[0];
    for (uint32_t k : met) {
        if (edge[k] > edge[background]) background = k;
    }

    // A transparent background is black; the other colours follow in the order of the table.
    std::vector<uint32_t> table{background == kTransparent ? 0 : background};
    std::map<uint32_t, int> index{{background, 0}, {table[0], 0}, {kTransparent, 0}};
    std::vector<bool> used(size_t(p.Entries()), false);
    for (uint16_t e : p.pixels) used[e] = true;
    for (int e = 0; e < p.Entries(); ++e) {
        if (used[size_t(e)] && index.try_emplace(key(e), int(table.size())).second) {
            table.push_back(key(e));
        }
    }
    if (table.size() > size_t(kLogoColours)) {
        throw std::runtime_error("the picture has " + std::to_string(table.size()) +
                                 " colours (its background included): the logo has at most 16");
    }
    GifPicture logo;
    logo.width = kLogoWidth;
    logo.height = kLogoHeight;
    logo.bitsPerPixel = kLogoBitsPerPixel;
    logo.colours.assign(size_t(3 * kLogoColours), 0);
    for (size_t i = 0; i < table.size(); ++i) {
        logo.colours[3 * i] = uint8_t(table[i] >> 16);
        logo.colours[3 * i + 1] = uint8_t(table[i] >> 8);
        logo.colours[3 * i + 2] = uint8_t(table[i]);
    }
    logo.background = 0;
    logo.pixels.reserve(p.pixels.size());
    for (uint16_t e : p.pixels) logo.pixels.push_back(uint8_t(index.at(key(e))));
    return logo;
}

std::vector<uint8_t> ImportLogo(const std::vector<uint8_t>& file, const std::string& path) {
    const std::string ending = Ending(path);
    if (ending == ".gif") {
        ExpectKind(file, IsGif(file), ending, "a GIF picture");
        return EncodeGif(LogoFromPicture(ReadGif(file)));
    }
    if (ending == ".png") {
        ExpectKind(file, IsPng(file), ending, "a PNG picture");
        const PngPicture png = ReadPng(file);
        CheckLogoSize(png.width, png.height);
        return EncodeGif(LogoFromPicture(IndexedFromPng(png)));
    }
    throw std::runtime_error("the logo is a .gif or .png picture, not \"" + ending + "\"");
}

void CheckTile(std::vector<uint8_t>& tile, bool round, int& rounded) {
    rounded = 0;
    int broken = 0;
    std::string first;
    for (int y = 0; y < kTileHeight; ++y) {
        for (int x = 0; x < kTileWidth; ++x) {
            uint8_t& v = tile[size_t(y) * kTileWidth + x];
            const bool object = InObjectArea(x, y);
            const int largest = object ? kObjectMaxValue : kLargestTexel;
            if (v == 0 || (v % 4 == 3 && v >= 7 && v <= largest)) continue;
            if (round) {
                v = NearestTexel(v, largest);
                ++rounded;
                continue;
            }
            if (broken++ == 0) {
                first = Pixel(x, y) + " is " + std::to_string(v) +
                        (v % 4 == 3 && v >= 7 && v <= kLargestTexel
                             ? ": the 3D objects' area (columns 64..123, rows 0..39) takes at "
                               "most 191"
                             : ": a texel is 0 or 4k + 3 (7, 11, .. 195)");
            }
        }
    }
    if (broken > 0) {
        throw std::runtime_error(
            first +
            (broken > 1 ? " (" + std::to_string(broken) + " texels break the rules in all)"
                        : std::string()) +
            "; the option to round them to the nearest values the tile "
            "takes: --round, in the build QUENMAR_TEXTURE_ROUND=ON");
    }
}

std::vector<uint8_t> ImportTexture(const std::vector<uint8_t>& file, const std::string& path,
                                   bool round, std::vector<std::string>& notes) {
    const std::string ending = Ending(path);
    std::vector<uint8_t> tile(size_t(kTileWidth) * kTileHeight);
    if (ending == ".png") {
        ExpectKind(file, IsPng(file), ending, "a PNG picture");
        const PngPicture png = ReadPng(file);
        if (png.type == PngPicture::Type::kColour) {
            throw std::runtime_error(
                "a colour PNG: the tile's values are the levels of a grey "
                "PNG or the indices of a palette PNG");
        }
        if (png.bitDepth == 16) {
            throw std::runtime_error("a 16-bit grey PNG: the tile's values are 8-bit");
        }
        if (png.width != kTileWidth || png.height != kTileHeight) {
            throw std::runtime_error("the picture is " + Size(png.width, png.height) +
                                     " pixels: the texture tile is 128 x 64");
        }
        const size_t step = png.type == PngPicture::Type::kPalette ? 1 : 4;
        for (size_t i = 0; i < tile.size(); ++i) tile[i] = png.samples[i * step];
    } else if (ending == ".lzw") {
        if (IsPng(file) || IsGif(file)) ExpectKind(file, false, ending, "a packed stream");
        std::vector<uint8_t> rows;
        std::string error;
        if (!UnpackHeaderlessStream(file, rows, error)) {
            throw std::runtime_error("no packed stream: " + error);
        }
        if (rows.size() != size_t(kStreamWidth) * kTileHeight) {
            throw std::runtime_error("the stream holds " + std::to_string(rows.size()) +
                                     " bytes: the texture stream is 64 rows of 320 (20,480)");
        }
        for (int y = 0; y < kTileHeight; ++y) {
            for (int x = 0; x < kStreamWidth; ++x) {
                const uint8_t v = rows[size_t(y) * kStreamWidth + x];
                if (x < kTileWidth) {
                    tile[size_t(y) * kTileWidth + x] = v;
                } else if (v != 0) {
                    throw std::runtime_error(Pixel(x, y) + " is " + std::to_string(v) +
                                             ": the stream's columns 128..319 are 0");
                }
            }
        }
    } else {
        throw std::runtime_error("the texture is a .png picture or a .lzw stream, not \"" + ending +
                                 "\"");
    }
    int rounded = 0;
    CheckTile(tile, round, rounded);
    if (rounded > 0) {
        notes.push_back(std::to_string(rounded) +
                        " texels rounded to the nearest values the "
                        "tile takes");
    }
    return PackTexture(tile);
}

void CheckShowModule(const Module& m) {
    if (m.songLength < 1 || m.songLength > 128) {
        throw std::runtime_error("song length " + std::to_string(m.songLength) +
                                 ": the show plays 1..128 positions");
    }
    if (m.channelCount != 4 && m.channelCount != 6 && m.channelCount != 8) {
        throw std::runtime_error("channel count " + std::to_string(m.channelCount) +
                                 ": the show plays 4, 6 or 8 channels");
    }
    for (int pos = 0; pos < m.songLength; ++pos) {
        if (m.orders[size_t(pos)] >= m.patterns.size()) {
            throw std::runtime_error("position " + std::to_string(pos) + " names pattern " +
                                     std::to_string(m.orders[size_t(pos)]) + " of " +
                                     std::to_string(m.patterns.size()) + " patterns");
        }
    }
    size_t sampleBytes = 0;
    for (int n = 1; n <= kModuleSamples; ++n) sampleBytes += m.Sample(n).data.size();
    const size_t patternBytes = size_t(m.channelCount) * 4 * kModuleRows;
    const size_t total = kModuleHeaderBytes + m.patterns.size() * patternBytes + sampleBytes;
    if (total > kModuleBuffer || m.patterns.size() > 255) {
        throw std::runtime_error(
            "the module takes " + std::to_string(total) + " bytes in the show's format (" +
            std::to_string(m.patterns.size()) + " patterns of " + std::to_string(patternBytes) +
            " bytes, " + std::to_string(sampleBytes) +
            " bytes of samples): the show unpacks it into a buffer of 65,536 bytes");
    }
    uint32_t free = 0;  // the first card address the next sample may take
    for (int n = 1; n <= kModuleSamples; ++n) {
        const ModuleSample& s = m.Sample(n);
        const std::string label = "sample " + std::to_string(n);
        const uint32_t length = uint32_t(s.data.size());
        if (length > kLargestSample) {
            throw std::runtime_error(label + " has " + std::to_string(length) +
                                     " bytes: the show loads samples of at most 64,000");
        }
        if (s.last != s.start + length - 1) {
            throw std::runtime_error(label + ": its last card address " + std::to_string(s.last) +
                                     " is not its start " + std::to_string(s.start) +
                                     " + its length " + std::to_string(length) + " - 1");
        }
        if (s.start < free) {
            throw std::runtime_error(label + " starts at card address " + std::to_string(s.start) +
                                     ", before the end of the sample before it and 16 bytes of "
                                     "silence (" +
                                     std::to_string(free) + ")");
        }
        if (uint64_t(s.start) + length + kZeroedAfterSample > kCardBytes) {
            throw std::runtime_error(label + " ends at card address " +
                                     std::to_string(s.start + length) +
                                     ": the card holds 1,048,576 bytes");
        }
        free = s.start + length + kSilenceAfterSample;
        if (s.Loops() && (s.loopStart >= s.loopEnd || s.loopEnd > length)) {
            throw std::runtime_error(label + ": its loop " + std::to_string(s.loopStart) + ".." +
                                     std::to_string(s.loopEnd) + " does not lie inside its " +
                                     std::to_string(length) + " bytes");
        }
        if (s.volume > 64) {
            throw std::runtime_error(label + ": volume " + std::to_string(s.volume) +
                                     ": at most 64");
        }
    }
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        for (size_t i = 0; i < m.patterns[p].size(); ++i) {
            const ModuleCell& c = m.patterns[p][i];
            const std::string where = "pattern " + std::to_string(p) + " row " +
                                      std::to_string(i / m.channelCount) + " channel " +
                                      std::to_string(i % m.channelCount + 1);
            if (c.sample > kModuleSamples) {
                throw std::runtime_error(where + ": sample " + std::to_string(c.sample) +
                                         ": the format holds samples 1..31");
            }
            if (c.noteField > kLastNoteField) {
                throw std::runtime_error(where + ": note field " + std::to_string(c.noteField) +
                                         " lies beyond the period table (fields 0..1,150)");
            }
        }
    }
}

std::vector<uint8_t> ImportModule(const std::vector<uint8_t>& file, const std::string& path,
                                  std::vector<std::string>& warnings,
                                  std::vector<std::string>& notes) {
    const std::string ending = Ending(path);
    if (ending == ".mod") {
        ExpectKind(file, StandardModuleChannels(file) != 0 || WhatItIs(file).empty(), ending,
                   "a tracker module");
        const Module m = ReadStandardModule(file, warnings, notes);
        CheckShowModule(m);
        return EncodeHeaderlessStream(SerializeModule(m));
    }
    if (!WhatItIs(file).empty()) {
        ExpectKind(file, false, ending,
                   ending == ".lzw" ? "a packed stream" : "a module in the show's format");
    }
    std::vector<uint8_t> bytes = file;
    if (ending == ".lzw") {
        std::string error;
        if (!UnpackHeaderlessStream(file, bytes, error)) {
            throw std::runtime_error("no packed stream: " + error);
        }
    }
    try {
        CheckShowModuleBytes(bytes);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(
            (ending == ".lzw" ? "the packed stream holds " + std::to_string(bytes.size()) +
                                    " bytes, no module in the show's format: "
                              : "no module in the show's format (a tracker module's name ends "
                                "in .mod, a packed stream's in .lzw): ") +
            e.what());
    }
    return EncodeHeaderlessStream(bytes);
}

bool ImportArtworkFile(const std::string& kind, const std::string& in, const std::string& out,
                       bool round, std::ostream& messages) {
    std::vector<std::string> warnings, notes;
    const std::string name = "import_artwork: " + in + ": ";
    bool done = false;
    try {
        const std::vector<uint8_t> file = ReadFile(in);
        std::vector<uint8_t> resource;
        if (kind == "logo") {
            resource = ImportLogo(file, in);
        } else if (kind == "texture") {
            resource = ImportTexture(file, in, round, notes);
        } else if (kind == "module") {
            resource = ImportModule(file, in, warnings, notes);
        } else {
            throw std::runtime_error("no artwork of the kind \"" + kind + "\"");
        }
        std::ofstream written(out, std::ios::binary);
        written.write(reinterpret_cast<const char*>(resource.data()),
                      std::streamsize(resource.size()));
        if (!written.flush()) {
            throw std::runtime_error("cannot write " + out + ": " + std::strerror(errno));
        }
        done = true;
    } catch (const std::exception& e) {
        notes.clear();
        notes.push_back(std::string("refused as the ") + kind + ": " + e.what());
    }
    for (const std::string& w : warnings) messages << name << "warning: " << w << "\n";
    for (const std::string& n : notes) messages << name << (done ? "note: " : "") << n << "\n";
    if (!done) {
        std::error_code ignored;
        std::filesystem::remove(out, ignored);
    }
    return done;
}

}  // namespace tools
