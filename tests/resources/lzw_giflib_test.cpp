// The decoder against an independent codec: GIF files written by giflib decode to the same
// pixels and colours with UnpackPicture as with giflib's own decoder; every stream our encoder
// writes decodes identically with giflib; and the fast decoder agrees with the plain reference
// on valid and broken streams alike.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/packed_streams.h"
#include "tools/lib/lzw_encoder.h"

namespace {

using test::GiflibPicture;
using test::Unpacked;
using test::UnpackInMachine;

// Pictures of 320 columns whose content stresses different parts of the coder.
enum class Content { kFlat, kNoise, kGradient, kStripes };

std::vector<uint8_t> Picture(Content content, int height, int bpp, uint32_t seed) {
    std::mt19937 rng(seed);
    const int colours = 1 << bpp;
    std::vector<uint8_t> pixels(size_t(320) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const int x = int(i % 320), y = int(i / 320);
        switch (content) {
            case Content::kFlat:
                pixels[i] = uint8_t(seed % colours);
                break;
            // Noise fills the dictionary again and again and forces clear codes.
            case Content::kNoise:
                pixels[i] = uint8_t(rng() % colours);
                break;
            case Content::kGradient:
                pixels[i] = uint8_t((x / 7 + y / 3) % colours);
                break;
            case Content::kStripes:
                pixels[i] = uint8_t(((x * x + y) / 13) % colours);
                break;
        }
    }
    return pixels;
}

std::vector<uint8_t> Colours(int bpp, uint32_t seed) {
    std::mt19937 rng(seed * 7 + 1);
    std::vector<uint8_t> c(size_t(3) << bpp);
    for (uint8_t& v : c) v = uint8_t(rng());
    return c;
}

void ExpectSameAsGiflib(const std::vector<uint8_t>& gif, int height, uint8_t background,
                        const std::string& what) {
    const GiflibPicture ref = test::GiflibDecode(gif);
    ASSERT_TRUE(ref.ok) << what << ": " << ref.error;
    const Unpacked u = UnpackInMachine(gif);
    ASSERT_EQ(u.exitCode, 0) << what << "\n" << u.console;
    const size_t n = size_t(320) * height;
    EXPECT_TRUE(std::equal(ref.pixels.begin(), ref.pixels.end(), u.target.begin())) << what;
    for (size_t i = n; i < 64000; ++i) {
        if (u.target[i] != background) {
            ADD_FAILURE() << what << ": byte " << i << " is not the background";
            break;
        }
    }
    for (size_t i = 0; i < ref.colours.size(); ++i) {
        ASSERT_EQ(u.palette[i], ref.colours[i] >> 2) << what << " component " << i;
    }
}

TEST(LzwAgainstGiflib, GiflibWrittenPicturesDecodeAlike) {
    uint32_t seed = 1;
    for (int bpp : {4, 8}) {
        for (int height : {1, 2, 58, 100, 200, 204}) {
            for (Content content :
                 {Content::kFlat, Content::kNoise, Content::kGradient, Content::kStripes}) {
                ++seed;
                const uint8_t background = uint8_t(seed % (1 << bpp));
                const std::vector<uint8_t> gif =
                    test::GiflibEncode(320, height, bpp, Colours(bpp, seed),
                                       Picture(content, height, bpp, seed), background);
                ExpectSameAsGiflib(gif, height, background,
                                   std::to_string(bpp) + " bits, " + std::to_string(height) +
                                       " rows, content " + std::to_string(int(content)));
            }
        }
    }
}

TEST(LzwAgainstGiflib, OurGifFilesDecodeAlikeWithGiflib) {
    uint32_t seed = 100;
    for (int bpp : {2, 4, 8}) {
        for (int height : {1, 58, 200}) {
            for (Content content : {Content::kFlat, Content::kNoise, Content::kStripes}) {
                ++seed;
                tools::GifPicture p{320,
                                    height,
                                    bpp,
                                    Colours(bpp, seed),
                                    uint8_t(seed % (1 << bpp)),
                                    Picture(content, height, bpp, seed)};
                const std::vector<uint8_t> gif = tools::EncodeGif(p);
                const GiflibPicture ref = test::GiflibDecode(gif);
                ASSERT_TRUE(ref.ok) << ref.error;
                EXPECT_EQ(ref.pixels, p.pixels);
                EXPECT_EQ(ref.colours, p.colours);
                EXPECT_EQ(ref.background, p.background);
                ExpectSameAsGiflib(gif, height, p.background, "ours " + std::to_string(seed));
            }
        }
    }
}

TEST(LzwAgainstGiflib, OurHeaderlessStreamsDecodeAlikeWithGiflib) {
    std::mt19937 rng(77);
    for (size_t length :
         {size_t(1), size_t(2), size_t(255), size_t(256), size_t(1000), size_t(4095), size_t(4096),
          size_t(20480), size_t(44160), size_t(65535)}) {
        for (int alphabet : {1, 3, 256}) {
            std::vector<uint8_t> bytes(length);
            for (uint8_t& b : bytes) b = uint8_t(rng() % alphabet);
            const std::vector<uint8_t> stream = tools::EncodeHeaderlessStream(bytes);
            EXPECT_EQ(stream.back(), 0x3B);
            EXPECT_EQ(stream[stream.size() - 2], 0) << "the zero-length terminator";
            const GiflibPicture ref = test::GiflibDecodeStream(stream, length);
            ASSERT_TRUE(ref.ok) << length << ": " << ref.error;
            EXPECT_EQ(ref.pixels, bytes) << length;
            const Unpacked u = UnpackInMachine(stream, {.header = false});
            ASSERT_EQ(u.exitCode, 0) << length << "\n" << u.console;
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), u.target.begin())) << length;
        }
    }
}

// A dense sweep: valid streams of every kind, and the same streams cut short, with bytes
// changed, or with their codes shuffled. Fast and reference decoder give the same bytes, the
// same colours and the same end (error number and report).
TEST(LzwReference, FastAndPlainDecodersAgree) {
    std::mt19937 rng(2024);
    std::vector<std::pair<std::vector<uint8_t>, bool>> streams;  // file, GIF form
    for (int i = 0; i < 60; ++i) {
        const int bpp = i % 3 == 0 ? 4 : 8;
        const int height = 1 + int(rng() % 204);
        const Content content = Content(i % 4);
        const std::vector<uint8_t> pixels = Picture(content, height, bpp, uint32_t(i));
        if (i % 2) {
            streams.push_back({test::GiflibEncode(320, height, bpp, Colours(bpp, uint32_t(i)),
                                                  pixels, uint8_t(i % (1 << bpp))),
                               true});
        } else {
            streams.push_back({tools::EncodeHeaderlessStream(pixels), false});
        }
    }
    const size_t valid = streams.size();
    for (size_t i = 0; i < valid; ++i) {
        for (int k = 0; k < 6; ++k) {
            std::vector<uint8_t> bad = streams[i].first;
            switch (k % 3) {
                case 0:
                    bad.resize(rng() % bad.size());
                    break;
                case 1:
                    for (int n = 0; n < 1 + int(rng() % 4); ++n)
                        bad[rng() % bad.size()] = uint8_t(rng());
                    break;
                case 2: {
                    // Bytes from elsewhere in the stream: plausible codes in wrong places.
                    const size_t from = rng() % bad.size(), to = rng() % bad.size();
                    const size_t n = std::min<size_t>({16, bad.size() - from, bad.size() - to});
                    std::copy_n(streams[i].first.begin() + long(from), n, bad.begin() + long(to));
                    break;
                }
            }
            streams.push_back({bad, streams[i].second});
        }
    }
    int errors = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        const auto& [file, header] = streams[i];
        const Unpacked fast = UnpackInMachine(file, {.header = header});
        const Unpacked plain = UnpackInMachine(file, {.header = header, .reference = true});
        ASSERT_EQ(fast.exitCode, plain.exitCode) << "stream " << i << "\n"
                                                 << fast.console << plain.console;
        EXPECT_EQ(fast.console, plain.console) << "stream " << i;
        EXPECT_EQ(fast.target, plain.target) << "stream " << i;
        EXPECT_EQ(fast.palette, plain.palette) << "stream " << i;
        EXPECT_TRUE(fast.guardsIntact && plain.guardsIntact) << "stream " << i;
        if (i < valid) {
            EXPECT_EQ(fast.exitCode, 0) << "stream " << i << "\n" << fast.console;
        }
        errors += fast.exitCode != 0;
    }
    // The sweep reaches the error paths, not only the good ones.
    EXPECT_GT(errors, int(streams.size() - valid) / 3);
}

}  // namespace
