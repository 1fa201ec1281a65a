// The fast forms of the triangle and sprite fills (fillers.h), written once for every vector
// width: fast_fillers.cpp compiles this file once per instruction set Highway builds (hence no
// include guard).
//
// Both walk their rows as the step-by-step fills do, with the same integer arithmetic (a row's
// gradients through reciprocals that give the exact truncated quotients), and write each span in
// blocks of B pixels (B = 16 where the vectors have 256 bits or more, 8 where they have 128, 1
// without vectors): a block's 16-bit texel accumulators, its texel offsets and, for the lit
// fill, its intensities are B lanes of vectors; a triangle's texels are B loads (B / 2 for a
// span's short last block), a sprite's byte shuffles of its row; the pixel rule is a vector
// operation, and one store writes the block. Rows above and below the screen are skipped
// at once, the edges moved on by as many steps. A block's lanes past the span's end are written
// back with the bytes they had, so a fill rewrites, unchanged, up to B - 1 bytes after a span's
// last pixel; its target is a picture at the start of a 64 KB buffer, so those bytes lie inside
// the buffer, and it must not overlap the texture or sprite page.
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/screen.h"
#include "render3d/fillers.h"

HWY_BEFORE_NAMESPACE();
namespace fast {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using Accumulators = hn::CappedTag<uint16_t, 16>;  // a block's 16-bit accumulators
using Pixels = hn::Rebind<uint8_t, Accumulators>;  // and its pixels
constexpr size_t kBlock = hn::MaxLanes(Accumulators());

constexpr int32_t kLastColumn = kScreenWidth - 1;
constexpr int32_t kLastRow = kScreenHeight - 1;

// The bytes at base + at[k] for the first lanes k = 0..kLanes - 1 (the others 0), in two chains
// of inserts (the lower and the upper half of those lanes) so that neither waits for the other.
// The offsets are taken four at a time out of 64-bit words by shifts, on the integer units,
// which the inserts do not use.
template <size_t kLanes, size_t... k>
HWY_INLINE hn::Vec<Pixels> FetchLanes(const uint8_t* base, const uint16_t* at,
                                      std::index_sequence<k...>) {
    constexpr size_t kHalf = (kLanes + 1) / 2;
    uint64_t words[(kLanes + 3) / 4] = {};
    std::memcpy(words, at, sizeof(uint16_t) * kLanes);
    auto texel = [&](size_t lane) { return base[uint16_t(words[lane / 4] >> (16 * (lane % 4)))]; };
    auto lower = hn::Zero(Pixels()), upper = hn::Zero(Pixels());
    ((k < kHalf ? (lower = hn::InsertLane(lower, k, texel(k)))
                : (upper = hn::InsertLane(upper, k, texel(k)))),
     ...);
    return hn::Or(lower, upper);
}

// The texels of the first kLanes lanes of a block.
template <size_t kLanes>
HWY_INLINE hn::Vec<Pixels> FetchTexels(const uint8_t* base, const uint16_t* at) {
    return FetchLanes<kLanes>(base, at, std::make_index_sequence<kLanes>());
}

// Accumulator lanes holding 0..255 as bytes.
HWY_INLINE hn::Vec<Pixels> Narrow(hn::Vec<Accumulators> v) {
    return hn::DemoteTo(Pixels(), hn::BitCast(hn::RebindToSigned<Accumulators>(), v));
}

// The lanes of a block that lie in a span of `count` pixels from the block's first one.
// (Highway's FirstN takes counts up to 127 for byte lanes on some instruction sets.)
HWY_INLINE hn::Mask<Pixels> InSpan(int32_t count) {
    return hn::FirstN(Pixels(), size_t(std::min(count, int32_t(kBlock))));
}

// Whether a store of some lanes is one instruction that leaves the others unread (AVX-512's
// masks); elsewhere Highway emulates it lane by lane, and the fills read and blend instead.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
constexpr bool kMaskedStores = true;
#else
constexpr bool kMaskedStores = false;
#endif

// The lanes of `keep` from `pixel`, the others as they are at p.
HWY_INLINE void StoreLanes(uint8_t* p, hn::Vec<Pixels> old, hn::Vec<Pixels> pixel,
                           hn::Mask<Pixels> keep) {
    hn::StoreU(hn::IfThenElse(keep, pixel, old), Pixels(), p);
}

// --- triangles ---------------------------------------------------------------------------------

// A corner widened to 32 bits with 8 fraction bits: x, s (column), t (row), j (intensity).
struct Corner {
    int32_t y;
    int32_t x, s, t, j;
};
struct EdgeValues {
    int32_t x, s, t, j;
    // k steps at once, modulo 2^32 as k single steps are.
    void Advance(const EdgeValues& step, int32_t k = 1) {
        x = int32_t(uint32_t(x) + uint32_t(step.x) * uint32_t(k));
        s = int32_t(uint32_t(s) + uint32_t(step.s) * uint32_t(k));
        t = int32_t(uint32_t(t) + uint32_t(step.t) * uint32_t(k));
        j = int32_t(uint32_t(j) + uint32_t(step.j) * uint32_t(k));
    }
};

// 1/n for n = 1..kReciprocals, raised by a relative 2^-42, for a row's gradients: a division
// per gradient and row is what the fill waits for most. With q = a x r in doubles (a a 32-bit
// integer, so |a| <= 2^31) the product exceeds |a|/n by a relative amount between 2^-44 and
// 2^-40 (the raise, less the two roundings of at most 2^-53 each): never below the exact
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

// (b - a) / rows per row, truncating; 0 for an edge within one row.
HWY_INLINE EdgeValues EdgeStep(const Corner& a, const Corner& b) {
    const int32_t rows = b.y - a.y;
    if (rows == 0) return EdgeValues{0, 0, 0, 0};
    if (rows <= kReciprocals) {
        // Through the reciprocals, as a row's gradients: four divisions a triangle's edge were
        // much of a small triangle's cost.
        const double q = reciprocals.of[rows];
        auto quotient = [q](int32_t d) { return int32_t(double(d) * q); };
        return EdgeValues{quotient(b.x - a.x), quotient(b.s - a.s), quotient(b.t - a.t),
                          quotient(b.j - a.j)};
    }
    return EdgeValues{(b.x - a.x) / rows, (b.s - a.s) / rows, (b.t - a.t) / rows,
                      (b.j - a.j) / rows};
}

// A block as the walk of a triangle's rows leaves it for the drawing: its texel offsets and
// intensities, where it goes and how many of its lanes lie in its span. The drawing waits until
// many rows are walked, so that the fetches of many blocks, which do not depend on each other,
// overlap (and the divisions of the walk with them).
struct alignas(64) Block {
    uint16_t offsets[kBlock];
    uint8_t light[kBlock];
    uint8_t* pixels;
    int32_t count;  // 1..B
};
// The blocks of the rows walked so far, drawn when a list is full. Most spans are short: a
// block of at most B / 2 pixels goes to the short list, whose drawing fetches only B / 2
// texels, and each list is drawn without a choice per block. A list is drawn once it holds
// kBlockCapacity blocks, after the row that filled it: a row adds up to a screen row's blocks to
// either (without vectors, B = 1, every block is short).
constexpr size_t kShortBlock = std::max(kBlock / 2, size_t(1));
constexpr int kBlockCapacity = 256;
constexpr int kRowBlocks = int((kScreenWidth + kBlock - 1) / kBlock);
Block blocks[kBlockCapacity + kRowBlocks];
Block shortBlocks[kBlockCapacity + kRowBlocks];
struct BlockLists {
    Block* full;
    Block* short_;
};

// A span of `count` pixels from `pixels` as blocks, its accumulators starting at s, t, j and
// stepping by ds, dt, dj.
template <bool kLit>
HWY_INLINE void AppendSpan(BlockLists& lists, uint8_t* pixels, int32_t count, uint16_t s,
                           uint16_t t, uint16_t j, uint16_t ds, uint16_t dt, uint16_t dj) {
    const Accumulators d;
    const auto lane = hn::Iota(d, 0);
    auto sv = hn::Add(hn::Set(d, s), hn::Mul(lane, hn::Set(d, ds)));
    auto tv = hn::Add(hn::Set(d, t), hn::Mul(lane, hn::Set(d, dt)));
    auto jv = hn::Add(hn::Set(d, j), hn::Mul(lane, hn::Set(d, dj)));
    const auto sBlock = hn::Set(d, uint16_t(ds * kBlock));
    const auto tBlock = hn::Set(d, uint16_t(dt * kBlock));
    const auto jBlock = hn::Set(d, uint16_t(dj * kBlock));
    const auto rowByte = hn::Set(d, 0xFF00);
    for (int32_t k = 0; k < count; k += int32_t(kBlock)) {
        const int32_t inBlock = std::min(count - k, int32_t(kBlock));
        const bool isShort = inBlock <= int32_t(kShortBlock);
        Block* block = isShort ? lists.short_++ : lists.full++;
        // The texel at (row byte of t, column byte of s); the intensity is the high byte of j.
        hn::Store(hn::Or(hn::And(tv, rowByte), hn::ShiftRight<8>(sv)), d, block->offsets);
        if (kLit) hn::Store(Narrow(hn::ShiftRight<8>(jv)), Pixels(), block->light);
        block->pixels = pixels + k;
        block->count = inBlock;
        sv = hn::Add(sv, sBlock);
        tv = hn::Add(tv, tBlock);
        jv = hn::Add(jv, jBlock);
    }
}

// Lit: ((texel + intensity) mod 256) >> 1; nibble: ((old & F0h) + texel) mod 256. The blocks'
// texels are fetched from their first kLanes lanes.
template <bool kLit, size_t kLanes>
HWY_INLINE void DrawBlocks(const Block* block, const Block* end, const uint8_t* texture) {
    const Pixels d8;
    for (; block != end; ++block) {
        const auto texel = FetchTexels<kLanes>(texture, block->offsets);
        uint8_t* p = block->pixels;
        if (kLit && kMaskedStores) {
            // The lit pixel needs nothing of the old one.
            const auto pixel = hn::ShiftRight<1>(hn::Add(texel, hn::Load(d8, block->light)));
            hn::BlendedStore(pixel, InSpan(block->count), d8, p);
        } else if (kLit) {
            const auto old = hn::LoadU(d8, p);
            StoreLanes(p, old, hn::ShiftRight<1>(hn::Add(texel, hn::Load(d8, block->light))),
                       InSpan(block->count));
        } else {
            const auto old = hn::LoadU(d8, p);
            StoreLanes(p, old, hn::Add(hn::And(old, hn::Set(d8, 0xF0)), texel),
                       InSpan(block->count));
        }
    }
}

// The steps of the step-by-step fill: rows y0 + 1 .. y2 (at least one row), each from the edge
// values after y - y0 steps, clipped to the screen. Rows above or below it are never painted, so
// the walk starts at row 0 with the edges moved on by the skipped steps and ends at row 199.
template <bool kLit>
HWY_INLINE void ScanTriangle(Corner c0, Corner c1, Corner c2, const uint8_t* texture,
                             uint8_t* target) {
    if (c0.y > c1.y) std::swap(c0, c1);
    if (c0.y > c2.y) std::swap(c0, c2);
    if (c1.y > c2.y) std::swap(c1, c2);
    if (c0.y == c1.y && c1.x > c0.x) std::swap(c0, c1);  // a flat top starts at its right corner
    const int32_t firstRow = std::max(c0.y + 1, int32_t(0));
    const int32_t lastRow = std::min(std::max(c2.y, c0.y + 1), kLastRow);
    if (firstRow > lastRow) return;

    const EdgeValues longStep = EdgeStep(c0, c2);
    const EdgeValues upperStep = EdgeStep(c0, c1);
    const EdgeValues lowerStep = EdgeStep(c1, c2);
    EdgeValues a{c0.x, c0.s, c0.t, c0.j};
    const Corner& startB = c0.y == c1.y ? c1 : c0;
    EdgeValues b{startB.x, startB.s, startB.t, startB.j};
    // Edge B takes its upper steps for the rows up to y1.
    const int32_t skipped = firstRow - 1 - c0.y;
    if (skipped > 0) {
        const int32_t upper = std::min(skipped, c1.y - c0.y);
        a.Advance(longStep, skipped);
        b.Advance(upperStep, upper);
        b.Advance(lowerStep, skipped - upper);
    }

    BlockLists lists{blocks, shortBlocks};
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        a.Advance(longStep);
        b.Advance(y <= c1.y ? upperStep : lowerStep);
        // The edge with the larger x is the right one; on a tie edge A is the left one.
        const bool aIsRight = a.x > b.x;
        const EdgeValues& l = aIsRight ? b : a;
        const EdgeValues& r = aIsRight ? a : b;
        int32_t xl = int16_t(l.x >> 8);
        const int32_t xr = int16_t(r.x >> 8);
        if (xl > kLastColumn || xr < 0) continue;

        // The divisor comes from the unrounded edges and may be one less than the pixels
        // painted; the last pixel then carries the gradient one step further.
        const int32_t n = ((r.x - l.x) >> 8) + 1;
        uint16_t ds, dt, dj;  // (r - l) / n, truncating
        if (n <= kReciprocals) {
            const double q = reciprocals.of[n];
            ds = uint16_t(int32_t(double(r.s - l.s) * q));
            dt = uint16_t(int32_t(double(r.t - l.t) * q));
            dj = kLit ? uint16_t(int32_t(double(r.j - l.j) * q)) : 0;
        } else {
            ds = uint16_t((r.s - l.s) / n);
            dt = uint16_t((r.t - l.t) / n);
            dj = kLit ? uint16_t((r.j - l.j) / n) : 0;
        }
        uint16_t s = uint16_t(l.s), t = uint16_t(l.t), j = uint16_t(l.j);
        if (xl < 0) {
            const uint32_t skippedPixels = uint32_t(-xl);
            s = uint16_t(s + skippedPixels * ds);
            t = uint16_t(t + skippedPixels * dt);
            j = uint16_t(j + skippedPixels * dj);
            xl = 0;
        }
        const int32_t xe = std::min(xr, kLastColumn);
        AppendSpan<kLit>(lists, target + y * kScreenWidth + xl, xe - xl + 1, s, t, j, ds, dt, dj);
        if (lists.full >= blocks + kBlockCapacity || lists.short_ >= shortBlocks + kBlockCapacity) {
            DrawBlocks<kLit, kBlock>(blocks, lists.full, texture);
            DrawBlocks<kLit, kShortBlock>(shortBlocks, lists.short_, texture);
            lists = BlockLists{blocks, shortBlocks};
        }
    }
    DrawBlocks<kLit, kBlock>(blocks, lists.full, texture);
    DrawBlocks<kLit, kShortBlock>(shortBlocks, lists.short_, texture);
}

HWY_INLINE Corner Widen(int16_t x, int16_t y, int16_t s, int16_t t, int16_t j) {
    return Corner{y, int32_t(x) * 256, int32_t(s) * 256, int32_t(t) * 256, int32_t(j) * 256};
}

void FillTriangleLit(LitCorner c0, LitCorner c1, LitCorner c2, const uint8_t* texture,
                     uint8_t* target) {
    ScanTriangle<true>(Widen(c0.x, c0.y, c0.s, c0.t, c0.intensity),
                       Widen(c1.x, c1.y, c1.s, c1.t, c1.intensity),
                       Widen(c2.x, c2.y, c2.s, c2.t, c2.intensity), texture, target);
}

void FillTriangleNibble(MappedCorner c0, MappedCorner c1, MappedCorner c2, const uint8_t* texture,
                        uint8_t* target) {
    ScanTriangle<false>(Widen(c0.x, c0.y, c0.u, c0.v, 0), Widen(c1.x, c1.y, c1.u, c1.v, 0),
                        Widen(c2.x, c2.y, c2.u, c2.v, 0), texture, target);
}

// --- sprites -----------------------------------------------------------------------------------

// The texels of a sprite row at a block's columns, 0..64 in a span.
#if HWY_TARGET == HWY_SCALAR
struct SpriteRow {
    const uint8_t* texels;
    explicit SpriteRow(const uint8_t* row) : texels(row) {}
    HWY_INLINE hn::Vec<Pixels> At(const uint8_t* columns) const {
        return hn::Set(Pixels(), texels[columns[0]]);
    }
};
#else
// The row's 65 texels in five 16-byte pieces, each column taken out of its piece by a byte
// shuffle (in place of a load per pixel).
struct SpriteRow {
    hn::Vec<hn::Full128<uint8_t> > pieces[5];
    explicit SpriteRow(const uint8_t* row) {
        for (int c = 0; c < 5; ++c) pieces[c] = hn::LoadU(hn::Full128<uint8_t>(), row + 16 * c);
    }
    HWY_INLINE hn::Vec<Pixels> At(const uint8_t* columns) const {
        const Pixels d8;
        const auto column = hn::Load(d8, columns);
        auto texel = hn::Zero(d8);
        for (int c = 0; c < 5; ++c) {
            const auto at = hn::Sub(column, hn::Set(d8, uint8_t(16 * c)));
            const auto inPiece = hn::Eq(hn::And(at, hn::Set(d8, 0xF0)), hn::Zero(d8));
            texel = hn::IfThenElse(
                inPiece, hn::TableLookupBytes(pieces[c], hn::And(at, hn::Set(d8, 0x0F))), texel);
        }
        return texel;
    }
};
#endif

// Only the on-screen part of each row is visited; the accumulators start where the full walk
// would have brought them (k steps add k x step modulo 2^16). Texel 0 is transparent. Blend:
// ((old + texel) mod 256) >> 1; nibble: ((old & F0h) + texel) mod 256.
template <bool kBlend>
HWY_INLINE void FillSprite(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                           const uint8_t* sprite) {
    if (x1 >= x2 || y1 >= y2) return;
    // 64 texels over x2 - x1 pixels each way, unsigned 16-bit divisions.
    const uint16_t du = uint16_t(16384u / uint16_t(uint16_t(x2) - uint16_t(x1)));
    const uint16_t dv = uint16_t(16384u / uint16_t(uint16_t(y2) - uint16_t(y1)));
    const int32_t firstX = std::max(int32_t(x1), int32_t(0));
    const int32_t lastX = std::min(int32_t(x2), kLastColumn);
    const int32_t firstY = std::max(int32_t(y1), int32_t(0));
    const int32_t lastY = std::min(int32_t(y2), kLastRow);
    if (firstX > lastX) return;
    const int32_t count = lastX - firstX + 1;

    // The texel columns of a row's pixels, the same in every row, to whole blocks (the lanes
    // past the row's end are not written). A span's columns lie in 0..64: its k x du stay
    // within 16,384.
    alignas(64) uint8_t columns[kScreenWidth + kBlock];
    const Accumulators d;
    auto u = hn::Add(hn::Set(d, uint16_t(uint32_t(firstX - x1) * du)),
                     hn::Mul(hn::Iota(d, 0), hn::Set(d, du)));
    const auto uBlock = hn::Set(d, uint16_t(du * kBlock));
    for (int32_t k = 0; k < count; k += int32_t(kBlock), u = hn::Add(u, uBlock)) {
        hn::Store(Narrow(hn::ShiftRight<8>(u)), Pixels(), columns + k);
    }

    const Pixels d8;
    uint16_t v = uint16_t(uint32_t(firstY - y1) * dv);
    for (int32_t y = firstY; y <= lastY; ++y, v = uint16_t(v + dv)) {
        const SpriteRow texels(sprite + (v >> 8) * 256);
        uint8_t* row = target + y * kScreenWidth + firstX;
        for (int32_t k = 0; k < count; k += int32_t(kBlock)) {
            const auto texel = texels.At(columns + k);
            uint8_t* p = row + k;
            const auto old = hn::LoadU(d8, p);
            const auto pixel = kBlend ? hn::ShiftRight<1>(hn::Add(old, texel))
                                      : hn::Add(hn::And(old, hn::Set(d8, 0xF0)), texel);
            const auto opaque = hn::Not(hn::Eq(texel, hn::Zero(d8)));
            StoreLanes(p, old, pixel, hn::And(opaque, InSpan(count - k)));
        }
    }
}

void DrawSpriteBlend(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                     const uint8_t* sprite) {
    FillSprite<true>(x1, y1, x2, y2, target, sprite);
}

void DrawSpriteNibble(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                      const uint8_t* sprite) {
    FillSprite<false>(x1, y1, x2, y2, target, sprite);
}

}  // namespace HWY_NAMESPACE
}  // namespace fast
HWY_AFTER_NAMESPACE();
