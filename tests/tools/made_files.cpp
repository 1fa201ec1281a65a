/*
 * Makes picture files while the tests run, by shell commands in a folder of the running test's own
 * and by giflib in memory. Run is the common path: Python saves its program in the folder and
 * hands it over, and RgbOf has convert put raw pixels beside the picture, then reads them back.
 * The giflib functions leave the disk alone: their callbacks reach a byte vector through the
 * UserData pointer given at open. The folder is emptied when a MadeFiles is built, not when it
 * goes, so a test's files can be looked at afterwards.
 */
#include "tests/tools/made_files.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "tests/support/paths.h"

namespace test {

namespace {

// A quote inside the text closes the quoting, is added escaped, and opens it again: it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Debian's python3 has Pillow (python3-pil); a python3 earlier on the PATH may not.
const std::string& PythonWithPillow() {
    // The static is filled by the first call, so the probes start Python at most twice in a
    // process.
    static const std::string python = [] {
        for (const char* candidate : {"python3", "/usr/bin/python3"}) {
            const std::string probe = std::string(candidate) + " -c 'import PIL' > /dev/null 2>&1";
            if (std::system(probe.c_str()) == 0) return std::string(candidate);
        }
        // With Pillow in neither, a program that imports it fails in Run, which reports Python's
        // own message.
        return std::string("python3");
    }();
    return python;
}

// giflib takes a return value short of length as a write error.
int WriteBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    auto& out = *static_cast<std::vector<uint8_t>*>(gif->UserData);
    out.insert(out.end(), bytes, bytes + length);
    return length;
}

// Does not own the bytes: the vector must outlive the open GIF.
struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};
int ReadBytes(GifFileType* gif, GifByteType* out, int length) {
    Reader& r = *static_cast<Reader*>(gif->UserData);
    // at never passes the size, so the subtraction cannot wrap; at the end giflib gets a short
    // count, not bytes from beyond the vector.
    const size_t n = std::min(size_t(length), r.bytes->size() - r.at);
    std::memcpy(out, r.bytes->data() + r.at, n);
    r.at += n;
    return int(n);
}

}  // namespace

MadeFiles::MadeFiles() {
    // Null outside a running test, so a MadeFiles cannot be a global.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = BuildPath(std::string("tools-tests/") + info->test_suite_name() + "." + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
}

bool MadeFiles::Run(const std::string& command) const {
    const std::string log = Path("run.log");
    // The parentheses send the output of every part of a compound command to the log.
    const std::string line =
        "cd " + Quoted(dir_) + " && (" + command + ") > " + Quoted(log) + " 2>&1";
    if (std::system(line.c_str()) == 0) return true;
    std::ifstream in(log);
    ADD_FAILURE() << "failed: " << command << "\n"
                  << std::string(std::istreambuf_iterator<char>(in), {});
    return false;
}

bool MadeFiles::Python(const std::string& program) const {
    // The temporary stream closes at the end of this statement, so the program is complete on disk
    // before Python opens it.
    std::ofstream(Path("make.py")) << program;
    return Run(PythonWithPillow() + " make.py");
}

std::vector<uint8_t> MadeFiles::Read(const std::string& name) const {
    // A missing file gives an empty vector, without a test failure.
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void MadeFiles::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> RgbOf(const MadeFiles& files, const std::string& name) {
    if (!files.Run("convert " + Quoted(name) + " -depth 8 rgb:" + Quoted(name + ".rgb"))) {
        return {};
    }
    return files.Read(name + ".rgb");
}

std::vector<uint8_t> WriteWithGiflib(const GiflibFile& f) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteBytes, &error);
    if (!gif) return {};
    EGifSetGifVersion(gif, true);
    const int count = int(f.colours.size() / 3);
    std::vector<GifColorType> colours(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        colours[size_t(i)] = {f.colours[size_t(3 * i)], f.colours[size_t(3 * i + 1)],
                              f.colours[size_t(3 * i + 2)]};
    }
    // giflib makes a table only for a power of two of colours, and copies them.
    ColorMapObject* table = GifMakeMapObject(count, colours.data());
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, f.transparent};
    GifByteType controlBytes[4];
    const int controlLength = int(EGifGCBToExtension(&control, controlBytes));
    char application[] = "NETSCAPE2.0";
    unsigned char loop[] = {1, 0, 0};
    // The calls follow the order of the blocks in the file, and the first failure skips the rest.
    bool ok =
        EGifPutScreenDesc(gif, f.width, f.height, 8, 0, nullptr) == GIF_OK &&
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, controlLength, controlBytes) == GIF_OK &&
        EGifPutComment(gif, "written by giflib") == GIF_OK &&
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
        EGifPutExtensionBlock(gif, sizeof application - 1, application) == GIF_OK &&
        EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK &&
        EGifPutExtensionTrailer(gif) == GIF_OK &&
        EGifPutImageDesc(gif, 0, 0, f.width, f.height, true, table) == GIF_OK;
    // An interlaced image is written every 8th row from 0, every 8th from 4, every 4th from
    // 2, every 2nd from 1.
    for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        // For 58 rows the passes write 8, 7, 14 and 29 lines.
        for (int y = first; ok && y < f.height; y += step) {
            std::vector<GifPixelType> line(f.pixels.begin() + y * f.width,
                                           f.pixels.begin() + (y + 1) * f.width);
            ok = EGifPutLine(gif, line.data(), f.width) == GIF_OK;
        }
    }
    GifFreeMapObject(table);
    // Closing stands first so that it also runs, and frees the handle, after a failed write.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return ok ? out : std::vector<uint8_t>{};
}

bool DecodeWithGiflib(const std::vector<uint8_t>& file, std::vector<uint8_t>& colours,
                      std::vector<uint8_t>& pixels, int& width, int& height) {
    Reader reader{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadBytes, &error);
    if (!gif) return false;
    // A file with local tables only, such as WriteWithGiflib makes, gives false here, and the
    // outputs keep their old values.
    const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1 && gif->SColorMap;
    if (ok) {
        width = gif->SWidth;
        height = gif->SHeight;
        colours.clear();
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            colours.insert(colours.end(), {c.Red, c.Green, c.Blue});
        }
        const SavedImage& image = gif->SavedImages[0];
        // Copied before the close, which frees the raster.
        pixels.assign(image.RasterBits,
                      image.RasterBits + size_t(image.ImageDesc.Width) * image.ImageDesc.Height);
    }
    DGifCloseFile(gif, &error);
    return ok;
}

}  // namespace test
