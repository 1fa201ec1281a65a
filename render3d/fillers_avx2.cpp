#include "render3d/fillers_avx2.h"

#include "base/screen.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

#define QUENMAR_AVX2 __attribute__((target("avx2")))

namespace {
bool allowed = true;
}  // namespace

bool FillersUseAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return allowed && has;
}
void AllowFillersAvx2(bool allow) {
    allowed = allow;
}

namespace avx2 {

namespace {

constexpr int32_t kLastColumn = 319;
constexpr int32_t kLastRow = 199;
constexpr int kBlockPixels = 16;

// 1/n for n = 1..kReciprocals, raised by a relative 2^-42. With q = a x r in doubles (a a
// 32-bit integer, so |a| <= 2^31) the product exceeds |a|/n by a relative amount between 2^-44
// and 2^-40 (the raise, less the two roundings of at most 2^-53 each): never below the exact
// quotient, and above it by less than |a| x 2^-40 / n < 1/n, while a quotient that is not a
// whole number lies at least 1/n below the next one. Truncated, it is the exact quotient.
constexpr int kReciprocals = 1024;
struct Reciprocals {
    double of[kReciprocals + 1];
};
constexpr Reciprocals MakeReciprocals() {
    Reciprocals r{};
    for (int n = 1; n <= kReciprocals; ++n) r.of[n] = (1.0 / n) * (1.0 + 0x1p-42);
    return r;
}
constexpr Reciprocals reciprocals = MakeReciprocals();

// Four 32-bit quotients truncated toward zero. A double holds every 32-bit value and the
// correctly rounded quotient of two of them never reaches the next whole number, so the
// division in doubles is exact too; it serves the divisors beyond the table.
QUENMAR_AVX2 inline __m128i Quotients(__m128i dividends, int32_t divisor) {
    const __m256d wide = _mm256_cvtepi32_pd(dividends);
    if (divisor <= kReciprocals) {
        return _mm256_cvttpd_epi32(
            _mm256_mul_pd(wide, _mm256_broadcast_sd(&reciprocals.of[divisor])));
    }
    return _mm256_cvttpd_epi32(_mm256_div_pd(wide, _mm256_set1_pd(double(divisor))));
}

// A corner widened to 32 bits with 8 fraction bits, lanes (x, s, t, j); x and y apart for the
// ordering.
struct Corner {
    int32_t y, x;
    __m128i v;
};

QUENMAR_AVX2 inline Corner Widen(int16_t x, int16_t y, int16_t s, int16_t t, int16_t j) {
    return Corner{y, x, _mm_slli_epi32(_mm_setr_epi32(x, s, t, j), 8)};
}

// (b - a) / rows per row; 0 for an edge within one row.
QUENMAR_AVX2 inline __m128i EdgeStep(const Corner& a, const Corner& b) {
    const int32_t rows = b.y - a.y;
    if (rows == 0) return _mm_setzero_si128();
    return Quotients(_mm_sub_epi32(b.v, a.v), rows);
}

// The pixels of one block: texel offsets (row byte high, column byte low), intensities, and
// where the block goes.
struct alignas(64) Block {
    uint16_t offsets[kBlockPixels];
    uint8_t light[kBlockPixels];
    uint8_t* pixels;
    uint32_t count;  // 1..16
};
// The blocks of the rows walked so far; drawn when full. A row adds at most 20 blocks. A
// span's last block goes to the short list when it has 8 pixels or fewer, whose drawing fetches
// only 8 texels.
constexpr int kBlockCapacity = 256;
constexpr int kRowBlocks = kScreenWidth / kBlockPixels;
Block blocks[kBlockCapacity + kRowBlocks];
Block halfBlocks[kBlockCapacity + 1];

QUENMAR_AVX2 inline __m256i Lanes16() {
    return _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
QUENMAR_AVX2 inline __m128i LaneBytes() {
    return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Sixteen consecutive values of a 16-bit accumulator: start + k x step modulo 2^16, k = 0..15,
// from word 0 of each argument.
QUENMAR_AVX2 inline __m256i Accumulators(__m128i start, __m128i step) {
    return _mm256_add_epi16(_mm256_broadcastw_epi16(start),
                            _mm256_mullo_epi16(Lanes16(), _mm256_broadcastw_epi16(step)));
}

// A span of `count` pixels from `pixels` as blocks; start and step hold the 16-bit s, t and j
// in words 0, 1 and 2.
struct BlockLists {
    Block* full;
    Block* half;  // blocks of 8 pixels or fewer
};
template <bool kLit>
QUENMAR_AVX2 inline void AppendSpan(BlockLists& lists, uint8_t* pixels, int32_t count,
                                    __m128i start, __m128i step) {
    __m256i s = Accumulators(start, step);
    __m256i t = Accumulators(_mm_srli_si128(start, 2), _mm_srli_si128(step, 2));
    __m256i j = kLit ? Accumulators(_mm_srli_si128(start, 4), _mm_srli_si128(step, 4))
                     : _mm256_setzero_si256();
    const __m256i sBlock = _mm256_slli_epi16(_mm256_broadcastw_epi16(step), 4);
    const __m256i tBlock = _mm256_slli_epi16(_mm256_broadcastw_epi16(_mm_srli_si128(step, 2)), 4);
    const __m256i jBlock = _mm256_slli_epi16(_mm256_broadcastw_epi16(_mm_srli_si128(step, 4)), 4);
    const __m256i rowByte = _mm256_set1_epi16(int16_t(0xFF00));
    for (;;) {
        const bool last = count <= kBlockPixels;
        const bool isHalf = count <= kBlockPixels / 2;
        Block& block = isHalf ? *lists.half : *lists.full;
        lists.half += isHalf;
        lists.full += !isHalf;
        const __m256i offsets =
            _mm256_or_si256(_mm256_and_si256(t, rowByte), _mm256_srli_epi16(s, 8));
        _mm256_store_si256(reinterpret_cast<__m256i*>(block.offsets), offsets);
        if (kLit) {
            const __m256i high = _mm256_srli_epi16(j, 8);
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(high, high), 0x08);
            _mm_store_si128(reinterpret_cast<__m128i*>(block.light), _mm256_castsi256_si128(bytes));
        }
        block.pixels = pixels;
        block.count = uint32_t(std::min(count, kBlockPixels));
        if (last) return;
        count -= kBlockPixels;
        pixels += kBlockPixels;
        s = _mm256_add_epi16(s, sBlock);
        t = _mm256_add_epi16(t, tBlock);
        j = _mm256_add_epi16(j, jBlock);
    }
}

// The texture byte at each of a block's sixteen offsets, in two chains of inserts (pixels 0..7
// and 8..15) so that neither waits for the other; with kEight only pixels 0..7, the others 0.
template <int k>
QUENMAR_AVX2 inline __m128i InsertTexel(__m128i v, const uint8_t* texture, uint64_t four) {
    return _mm_insert_epi8(v, texture[uint16_t(four >> (16 * (k % 4)))], k);
}
template <bool kEight>
QUENMAR_AVX2 inline __m128i FetchTexels(const uint8_t* texture, const uint16_t* offsets) {
    // Four offsets per 64-bit load, each taken out by shifts.
    uint64_t q[4];
    for (int i = 0; i < 4; ++i) std::memcpy(&q[i], offsets + 4 * i, sizeof q[i]);
    __m128i low = _mm_cvtsi32_si128(texture[uint16_t(q[0])]);
    if (kEight) {
        low = InsertTexel<1>(low, texture, q[0]);
        low = InsertTexel<2>(low, texture, q[0]);
        low = InsertTexel<3>(low, texture, q[0]);
        low = InsertTexel<4>(low, texture, q[1]);
        low = InsertTexel<5>(low, texture, q[1]);
        low = InsertTexel<6>(low, texture, q[1]);
        return InsertTexel<7>(low, texture, q[1]);
    }
    __m128i high = _mm_cvtsi32_si128(texture[uint16_t(q[2])]);
    low = InsertTexel<1>(low, texture, q[0]);
    high = InsertTexel<1>(high, texture, q[2]);
    low = InsertTexel<2>(low, texture, q[0]);
    high = InsertTexel<2>(high, texture, q[2]);
    low = InsertTexel<3>(low, texture, q[0]);
    high = InsertTexel<3>(high, texture, q[2]);
    low = InsertTexel<4>(low, texture, q[1]);
    high = InsertTexel<4>(high, texture, q[3]);
    low = InsertTexel<5>(low, texture, q[1]);
    high = InsertTexel<5>(high, texture, q[3]);
    low = InsertTexel<6>(low, texture, q[1]);
    high = InsertTexel<6>(high, texture, q[3]);
    low = InsertTexel<7>(low, texture, q[1]);
    high = InsertTexel<7>(high, texture, q[3]);
    return _mm_unpacklo_epi64(low, high);
}

// The lanes of `keep` from `pixel`, the others from `old`, stored at p.
QUENMAR_AVX2 inline void StoreLanes(uint8_t* p, __m128i old, __m128i pixel, __m128i keep) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_blendv_epi8(old, pixel, keep));
}

// The pixel rules: lit ((texel + intensity) mod 256) >> 1, nibble ((old & F0h) + texel) mod 256.
template <bool kLit, bool kEight>
QUENMAR_AVX2 void DrawBlocks(const Block* block, const Block* end, const uint8_t* texture) {
    for (; block != end; ++block) {
        const __m128i texel = FetchTexels<kEight>(texture, block->offsets);
        uint8_t* p = block->pixels;
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i pixel;
        if (kLit) {
            const __m128i light = _mm_load_si128(reinterpret_cast<const __m128i*>(block->light));
            const __m128i sum = _mm_add_epi8(texel, light);
            pixel = _mm_and_si128(_mm_srli_epi16(sum, 1), _mm_set1_epi8(0x7F));
        } else {
            pixel = _mm_add_epi8(_mm_and_si128(old, _mm_set1_epi8(char(0xF0))), texel);
        }
        const __m128i inside = _mm_cmpgt_epi8(_mm_set1_epi8(char(block->count)), LaneBytes());
        StoreLanes(p, old, pixel, inside);
    }
}

// The steps of FillTriangleLit: rows y0 + 1 .. y2 (at least one row), each from the edge
// values after y - y0 steps, clipped to the screen; rows above or below it are never painted,
// so the walk starts at row 0 with the edges moved on by the skipped steps and ends at row 199.
template <bool kLit>
QUENMAR_AVX2 void ScanTriangle(Corner c0, Corner c1, Corner c2, const uint8_t* texture,
                               uint8_t* target) {
    if (c0.y > c1.y) std::swap(c0, c1);
    if (c0.y > c2.y) std::swap(c0, c2);
    if (c1.y > c2.y) std::swap(c1, c2);
    if (c0.y == c1.y && c1.x > c0.x) std::swap(c0, c1);
    const int32_t firstRow = std::max(c0.y + 1, int32_t(0));
    const int32_t lastRow = std::min(std::max(c2.y, c0.y + 1), kLastRow);
    if (firstRow > lastRow) return;

    const __m128i longStep = EdgeStep(c0, c2);
    const __m128i upperStep = EdgeStep(c0, c1);
    const __m128i lowerStep = EdgeStep(c1, c2);
    __m128i a = c0.v;
    __m128i b = c0.y == c1.y ? c1.v : c0.v;
    // k steps at once add k x step, modulo 2^32 as k single steps do; edge B takes its upper
    // steps for rows up to y1.
    const int32_t skipped = firstRow - 1 - c0.y;
    if (skipped > 0) {
        const int32_t upper = std::min(skipped, c1.y - c0.y);
        a = _mm_add_epi32(a, _mm_mullo_epi32(longStep, _mm_set1_epi32(skipped)));
        b = _mm_add_epi32(b, _mm_mullo_epi32(upperStep, _mm_set1_epi32(upper)));
        b = _mm_add_epi32(b, _mm_mullo_epi32(lowerStep, _mm_set1_epi32(skipped - upper)));
    }

    // The low 16 bits of lanes s, t and j as words 0, 1 and 2.
    const __m128i spanWords =
        _mm_setr_epi8(4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    BlockLists lists{blocks, halfBlocks};
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        a = _mm_add_epi32(a, longStep);
        b = _mm_add_epi32(b, y <= c1.y ? upperStep : lowerStep);
        // The edge with the larger x is the right one; on a tie edge A is the left one.
        const __m128i aRight = _mm_shuffle_epi32(_mm_cmpgt_epi32(a, b), 0);
        const __m128i l = _mm_blendv_epi8(a, b, aRight);
        const __m128i r = _mm_blendv_epi8(b, a, aRight);
        const int32_t lx = _mm_cvtsi128_si32(l), rx = _mm_cvtsi128_si32(r);
        int32_t xl = int16_t(lx >> 8);
        const int32_t xr = int16_t(rx >> 8);
        if (xl > kLastColumn || xr < 0) continue;

        const __m128i gradient = Quotients(_mm_sub_epi32(r, l), ((rx - lx) >> 8) + 1);
        __m128i start = _mm_shuffle_epi8(l, spanWords);
        const __m128i step = _mm_shuffle_epi8(gradient, spanWords);
        if (xl < 0) {
            start = _mm_add_epi16(start, _mm_mullo_epi16(step, _mm_set1_epi16(int16_t(-xl))));
            xl = 0;
        }
        const int32_t xe = std::min(xr, kLastColumn);
        if (xe < xl) continue;
        AppendSpan<kLit>(lists, target + y * kScreenWidth + xl, xe - xl + 1, start, step);
        if (lists.full >= blocks + kBlockCapacity || lists.half >= halfBlocks + kBlockCapacity) {
            DrawBlocks<kLit, false>(blocks, lists.full, texture);
            DrawBlocks<kLit, true>(halfBlocks, lists.half, texture);
            lists = BlockLists{blocks, halfBlocks};
        }
    }
    DrawBlocks<kLit, false>(blocks, lists.full, texture);
    DrawBlocks<kLit, true>(halfBlocks, lists.half, texture);
}

// The texel columns of a sprite row's pixels, (u0 + k x du) >> 8, all within 0..64; the
// sprite's 65 texels of a row are looked up from five 16-byte loads with byte shuffles.
QUENMAR_AVX2 inline __m128i LookUpRow(const __m128i chunks[5], __m128i columns) {
    __m128i texels = _mm_setzero_si128();
    for (int c = 0; c < 5; ++c) {
        // Columns of another chunk get bit 7 set (the sum saturates), which the shuffle reads
        // as 0.
        const __m128i index =
            _mm_adds_epu8(_mm_sub_epi8(columns, _mm_set1_epi8(char(16 * c))), _mm_set1_epi8(0x70));
        texels = _mm_or_si128(texels, _mm_shuffle_epi8(chunks[c], index));
    }
    return texels;
}

// As the clipped sprite fill of fillers.cpp: the accumulators start where the full walk would
// have brought them.
template <bool kBlend>
QUENMAR_AVX2 void FillSprite(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                             const uint8_t* sprite) {
    if (x1 >= x2 || y1 >= y2) return;
    const uint16_t du = uint16_t(16384u / uint16_t(uint16_t(x2) - uint16_t(x1)));
    const uint16_t dv = uint16_t(16384u / uint16_t(uint16_t(y2) - uint16_t(y1)));
    const int32_t firstX = std::max(int32_t(x1), int32_t(0));
    const int32_t lastX = std::min(int32_t(x2), kLastColumn);
    const int32_t firstY = std::max(int32_t(y1), int32_t(0));
    const int32_t lastY = std::min(int32_t(y2), kLastRow);
    if (firstX > lastX) return;
    const int32_t count = lastX - firstX + 1;

    // The columns of every pixel of a row, 16 at a time.
    alignas(16) uint8_t columns[kScreenWidth + kBlockPixels];
    const uint16_t u0 = uint16_t(uint32_t(firstX - x1) * du);
    __m256i u = Accumulators(_mm_cvtsi32_si128(u0), _mm_cvtsi32_si128(du));
    const __m256i uBlock = _mm256_set1_epi16(int16_t(du * kBlockPixels));
    for (int32_t k = 0; k < count; k += kBlockPixels) {
        const __m256i high = _mm256_srli_epi16(u, 8);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(high, high), 0x08);
        _mm_store_si128(reinterpret_cast<__m128i*>(columns + k), _mm256_castsi256_si128(bytes));
        u = _mm256_add_epi16(u, uBlock);
    }

    uint16_t v = uint16_t(uint32_t(firstY - y1) * dv);
    for (int32_t y = firstY; y <= lastY; ++y, v = uint16_t(v + dv)) {
        const uint8_t* texels = sprite + (v >> 8) * 256;
        __m128i chunks[5];
        for (int c = 0; c < 5; ++c) {
            chunks[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + 16 * c));
        }
        uint8_t* row = target + y * kScreenWidth + firstX;
        for (int32_t k = 0; k < count; k += kBlockPixels) {
            const __m128i texel =
                LookUpRow(chunks, _mm_load_si128(reinterpret_cast<const __m128i*>(columns + k)));
            uint8_t* p = row + k;
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i pixel =
                kBlend ? _mm_and_si128(_mm_srli_epi16(_mm_add_epi8(old, texel), 1),
                                       _mm_set1_epi8(0x7F))
                       : _mm_add_epi8(_mm_and_si128(old, _mm_set1_epi8(char(0xF0))), texel);
            // Texel 0 is transparent.
            const __m128i inside =
                _mm_cmpgt_epi8(_mm_set1_epi8(char(std::min(count - k, kBlockPixels))), LaneBytes());
            const __m128i opaque =
                _mm_xor_si128(_mm_cmpeq_epi8(texel, _mm_setzero_si128()), _mm_set1_epi8(-1));
            StoreLanes(p, old, pixel, _mm_and_si128(inside, opaque));
        }
    }
}

}  // namespace

QUENMAR_AVX2 void FillTriangleLit(LitCorner c0, LitCorner c1, LitCorner c2, const uint8_t* texture,
                                  uint8_t* target) {
    ScanTriangle<true>(Widen(c0.x, c0.y, c0.s, c0.t, c0.intensity),
                       Widen(c1.x, c1.y, c1.s, c1.t, c1.intensity),
                       Widen(c2.x, c2.y, c2.s, c2.t, c2.intensity), texture, target);
}

QUENMAR_AVX2 void FillTriangleNibble(MappedCorner c0, MappedCorner c1, MappedCorner c2,
                                     const uint8_t* texture, uint8_t* target) {
    ScanTriangle<false>(Widen(c0.x, c0.y, c0.u, c0.v, 0), Widen(c1.x, c1.y, c1.u, c1.v, 0),
                        Widen(c2.x, c2.y, c2.u, c2.v, 0), texture, target);
}

QUENMAR_AVX2 void DrawSpriteBlend(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                                  const uint8_t* sprite) {
    FillSprite<true>(x1, y1, x2, y2, target, sprite);
}

QUENMAR_AVX2 void DrawSpriteNibble(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                                   const uint8_t* sprite) {
    FillSprite<false>(x1, y1, x2, y2, target, sprite);
}

QUENMAR_AVX2 void TruncatingQuotients(const int32_t in[4], int32_t divisor, int32_t out[4]) {
    const __m128i q = Quotients(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), divisor);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), q);
}

}  // namespace avx2

#else  // not x86: the plain fillers serve, and these are never called

bool FillersUseAvx2() {
    return false;
}
void AllowFillersAvx2(bool) {}

namespace avx2 {

void FillTriangleLit(LitCorner, LitCorner, LitCorner, const uint8_t*, uint8_t*) {}
void FillTriangleNibble(MappedCorner, MappedCorner, MappedCorner, const uint8_t*, uint8_t*) {}
void DrawSpriteBlend(int16_t, int16_t, int16_t, int16_t, uint8_t*, const uint8_t*) {}
void DrawSpriteNibble(int16_t, int16_t, int16_t, int16_t, uint8_t*, const uint8_t*) {}
void TruncatingQuotients(const int32_t in[4], int32_t divisor, int32_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = in[i] / divisor;
}

}  // namespace avx2

#endif
