// The fast loops of vector_loops.h, written once for every vector width: vector_loops.cpp
// compiles this file once per instruction set Highway builds (hence no include guard). A vector
// holds N lanes, N set by the instruction set (1 where there are no vectors); every loop steps
// by whole vectors, and the pictures' sizes are multiples of every N there is (320 pixels a
// row, 64,000 a picture).
//
// The rules count in 16-bit wrapping arithmetic, so the loops compute in 16-bit lanes, whose own
// wrap-around is the rules' one, and store the low bytes. Look-ups fetch 32-bit words, so they
// work in as many 16-bit lanes as a vector has 32-bit ones: each offset then widens in place to
// the gather's 32-bit offset.
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "base/screen.h"

HWY_BEFORE_NAMESPACE();
namespace fast {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using Words = hn::ScalableTag<int32_t>;
using LookUpLanes = hn::Rebind<uint16_t, Words>;  // 16-bit lanes, one per 32-bit lane
using LookUpBytes = hn::Rebind<uint8_t, Words>;
using FullLanes = hn::ScalableTag<uint16_t>;  // 16-bit lanes, a whole vector of them
using Bytes = hn::ScalableTag<uint8_t>;

// The bytes at p in 16-bit lanes, and back.
template <class D>
HWY_INLINE hn::Vec<D> Widen(D d, const uint8_t* p) {
    return hn::PromoteTo(d, hn::LoadU(hn::Rebind<uint8_t, D>(), p));
}
template <class D>
HWY_INLINE hn::Vec<hn::Rebind<uint8_t, D>> Narrow(D /*d*/, hn::Vec<D> v) {  // v in 0..255
    return hn::DemoteTo(hn::Rebind<uint8_t, D>(), hn::BitCast(hn::RebindToSigned<D>(), v));
}
template <class D>
HWY_INLINE void StoreBytes(D d, hn::Vec<D> v, uint8_t* p) {
    hn::StoreU(Narrow(d, v), hn::Rebind<uint8_t, D>(), p);
}

// The bytes at base + each 16-bit offset: a 32-bit gather, of each word the low byte.
HWY_INLINE hn::Vec<LookUpBytes> Gather(const uint8_t* base, hn::Vec<LookUpLanes> offsets) {
    const Words d32;
    const auto words =
        hn::GatherOffset(d32, reinterpret_cast<const int32_t*>(base), hn::PromoteTo(d32, offsets));
    const hn::RebindToUnsigned<Words> du32;
    return hn::U8FromU32(hn::And(hn::BitCast(du32, words), hn::Set(du32, 0xFF)));
}

// The bytes at start + the indices 0..2N - 1 of the lanes in `keep`, 0 in the others: a byte
// shuffle of each of the two N-byte halves, where an index with its top bit set shuffles in 0.
HWY_INLINE hn::Vec<LookUpBytes> Pick(const uint8_t* start, hn::Vec<LookUpLanes> indices,
                                     hn::Mask<LookUpLanes> keep) {
    const LookUpLanes d;
    const LookUpBytes d8;
    const hn::RebindToSigned<LookUpBytes> di8;
    const int lanes = int(hn::Lanes(d8));
    // 0xFF for the lanes not kept: it counts as in the lower half and shuffles in 0 from both.
    const auto index = Narrow(d, hn::IfThenElse(keep, indices, hn::Set(d, 0xFF)));
    const auto inLow = hn::RebindMask(d8, hn::Lt(hn::BitCast(di8, index), hn::Set(di8, lanes)));
    const auto fromLow = hn::IfThenElse(inLow, index, hn::Set(d8, 0x80));
    const auto fromHigh = hn::Sub(index, hn::Set(d8, lanes));  // below 0 wraps to 0x80 and more
    return hn::Or(hn::TableLookupBytesOr0(hn::LoadU(d8, start), fromLow),
                  hn::TableLookupBytesOr0(hn::LoadU(d8, start + lanes), fromHigh));
}

// The bytes at base + each of the N 16-bit offsets, `first` and `last` those of lanes 0 and
// N - 1. Neighbouring pixels of a smooth table read neighbouring bytes, with at most one jump
// (to the next row up or down, say) among N: when every offset lies in the 2N bytes from the
// first one or in the 2N bytes up to the last one (both inside the segment), byte shuffles
// fetch them; otherwise the gather does.
HWY_INLINE hn::Vec<LookUpBytes> LookUp(const uint8_t* base, hn::Vec<LookUpLanes> offsets,
                                       uint16_t first, uint16_t last) {
    const LookUpLanes d;
    const int window = 2 * int(hn::Lanes(d));
    const uint16_t end = uint16_t(last - (window - 1));
    // Distances modulo 65,536 from the two windows' starts.
    const auto fromFirst = hn::Sub(offsets, hn::Set(d, first));
    const auto fromEnd = hn::Sub(offsets, hn::Set(d, end));
    const auto far = hn::Set(d, uint16_t(-window));
    const auto inFirst = hn::Eq(hn::And(fromFirst, far), hn::Zero(d));
    const auto inEnd = hn::Eq(hn::And(fromEnd, far), hn::Zero(d));
    if (first <= 65536 - window && end <= 65536 - window &&
        hn::AllTrue(d, hn::Or(inFirst, inEnd))) {
        return hn::Or(Pick(base + first, fromFirst, inFirst), Pick(base + end, fromEnd, inEnd));
    }
    return Gather(base, offsets);
}

// --- the bump pass -----------------------------------------------------------------------------

// (floor(d / 2) + 127) mod 256 for the differences d of the bytes at a and at b.
template <class D>
HWY_INLINE hn::Vec<D> Slopes(D d, const uint8_t* a, const uint8_t* b) {
    const hn::RebindToSigned<D> di;
    const auto halves = hn::ShiftRight<1>(hn::BitCast(di, hn::Sub(Widen(d, a), Widen(d, b))));
    return hn::And(hn::Add(hn::BitCast(d, halves), hn::Set(d, 127)), hn::Set(d, 0xFF));
}

// The map's value at row r = u mod 256 and column c = v mod 256, looked up.
struct LookedUp {
    using D = LookUpLanes;
    const uint8_t* map;
    HWY_INLINE hn::Vec<D> operator()(D d, hn::Vec<D> u, hn::Vec<D> v) const {
        const auto bytes = Gather(map, hn::Or(hn::ShiftLeft<8>(u), hn::And(v, hn::Set(d, 0xFF))));
        return hn::PromoteTo(d, bytes);
    }
};

// The same when the map is the light map shifted left by `shift` bits: computed,
// floor(min(r, 255 - r) x min(c, 255 - c) / 1024) << shift, the product at most 127 x 127.
struct LightMapComputed {
    using D = FullLanes;
    int shift;
    HWY_INLINE hn::Vec<D> operator()(D d, hn::Vec<D> u, hn::Vec<D> v) const {
        const auto low = hn::Set(d, 0xFF);
        const auto r = hn::And(u, low), c = hn::And(v, low);
        const auto nearR = hn::Min(r, hn::Sub(low, r)), nearC = hn::Min(c, hn::Sub(low, c));
        return hn::ShiftLeftSame(hn::ShiftRight<10>(hn::Mul(nearR, nearC)), shift);
    }
};

// Rows 1..199, where every neighbour lies inside the picture's own 64,000 + 320 bytes, in
// strips of N columns from top to bottom: down a strip the map offset 256u + v moves by about
// one byte a row, so a strip's look-ups stay in a few cache lines, where along a row they would
// step 256 bytes each.
template <bool kWrapColumns, class Values>
HWY_INLINE void Rows(int16_t columnOffset, int16_t rowOffset, const uint8_t* height, uint8_t* out,
                     const Values& values) {
    const typename Values::D d;
    const auto highByte = hn::Set(d, 0xFF00);
    const int lanes = int(hn::Lanes(d));
    for (int x = 0; x < kScreenWidth; x += lanes) {
        const auto uBase = hn::Iota(d, uint16_t(1 - columnOffset + x));
        for (int y = 1; y < kScreenHeight; ++y) {
            const uint8_t* h = height + y * kScreenWidth + x;
            const auto u = hn::Add(uBase, Slopes(d, h - 1, h + 1));
            const auto v = hn::Add(hn::Set(d, uint16_t(y - rowOffset)),
                                   Slopes(d, h - kScreenWidth, h + kScreenWidth));
            const auto tested = kWrapColumns ? v : hn::Or(u, v);
            const auto lit = hn::Eq(hn::And(tested, highByte), hn::Zero(d));
            // Where the light reaches none of the pixels their values are not fetched.
            const auto lighted =
                hn::AllFalse(d, lit) ? hn::Zero(d) : hn::IfThenElseZero(lit, values(d, u, v));
            StoreBytes(d, lighted, out + y * kScreenWidth + x);
        }
    }
}

template <class Values>
HWY_INLINE void Rows(bool wrapColumns, int16_t columnOffset, int16_t rowOffset,
                     const uint8_t* height, uint8_t* out, const Values& values) {
    if (wrapColumns) {
        Rows<true>(columnOffset, rowOffset, height, out, values);
    } else {
        Rows<false>(columnOffset, rowOffset, height, out, values);
    }
}

void BumpRows(bool wrapColumns, int16_t columnOffset, int16_t rowOffset, const uint8_t* height,
              uint8_t* out, const uint8_t* map, int lightMapShift) {
    if (lightMapShift >= 0) {
        Rows(wrapColumns, columnOffset, rowOffset, height, out, LightMapComputed{lightMapShift});
    } else {
        Rows(wrapColumns, columnOffset, rowOffset, height, out, LookedUp{map});
    }
}

// --- the look-up loops -------------------------------------------------------------------------

// The tables' entries are little-endian 16-bit words, as the processor's own.
HWY_INLINE const uint16_t* Entries(const uint8_t* table) {
    return reinterpret_cast<const uint16_t*>(table);
}

void DisplaceImage(const uint8_t* src, uint8_t* dst, const uint8_t* table) {
    const LookUpLanes d;
    const LookUpBytes d8;
    const int lanes = int(hn::Lanes(d));
    const auto lane = hn::Iota(d, 0);
    // One table row serves picture rows 2j and 2j + 1.
    for (int j = 0; j < kScreenHeight / 2; ++j) {
        const int upper = 2 * kScreenWidth * j;
        for (int x = 0; x < kScreenWidth; x += lanes) {
            const uint16_t* w = Entries(table) + kScreenWidth * j + x;
            const auto at = hn::Add(lane, hn::Set(d, uint16_t(upper + x)));
            const auto from = hn::Add(at, hn::LoadU(d, w));
            const uint16_t first = uint16_t(upper + x + w[0]);
            const uint16_t last = uint16_t(upper + x + lanes - 1 + w[lanes - 1]);
            hn::StoreU(LookUp(src, from, first, last), d8, dst + upper + x);
            const auto below = hn::Add(from, hn::Set(d, kScreenWidth));
            const uint16_t firstBelow = uint16_t(first + kScreenWidth);
            const uint16_t lastBelow = uint16_t(last + kScreenWidth);
            hn::StoreU(LookUp(src, below, firstBelow, lastBelow), d8,
                       dst + upper + kScreenWidth + x);
        }
    }
}

void TunnelMerge(const uint8_t* picture, uint8_t* layers, const uint8_t* table) {
    const LookUpLanes d;
    const LookUpBytes d8;
    const int lanes = int(hn::Lanes(d));
    for (int i = 0; i < int(kPictureBytes) / 2; i += lanes) {
        const uint16_t* entries = Entries(table) + i;
        const auto v = LookUp(picture, hn::LoadU(d, entries), entries[0], entries[lanes - 1]);
        uint8_t* upper = layers + i;
        hn::StoreU(hn::Or(hn::LoadU(d8, upper), v), d8, upper);
        // Offsets 64,000 - i - (N - 1) .. 64,000 - i take the same values in reverse order.
        const auto reversed = Narrow(d, hn::Reverse(d, hn::PromoteTo(d, v)));
        uint8_t* mirrored = layers + kPictureBytes - i - (lanes - 1);
        hn::StoreU(hn::Or(hn::LoadU(d8, mirrored), reversed), d8, mirrored);
    }
}

// --- the byte loops ----------------------------------------------------------------------------

void CombineRotated(const uint8_t* src, uint8_t* dst) {
    const FullLanes d;
    const int lanes = int(hn::Lanes(d));
    constexpr int kColumns = kScreenWidth - 2;
    for (int r = 0; r < 192; ++r) {
        const uint8_t* direct = src + kScreenWidth * (5 + r);
        const uint8_t* turned = src + kScreenWidth * (195 - r) + kColumns;  // read backwards
        uint8_t* row = dst + kScreenWidth * (3 + r) + 1;
        // The 318 columns in whole vectors, the last one ending at the last column and
        // overlapping the one before it.
        for (int c = 0;; c += lanes) {
            if (c + lanes > kColumns) c = kColumns - lanes;
            const auto back = hn::Reverse(d, Widen(d, turned - c - (lanes - 1)));
            const auto sum = hn::Add(Widen(d, direct + c), hn::ShiftLeft<4>(back));
            StoreBytes(d, hn::And(sum, hn::Set(d, 0xFF)), row + c);
            if (c + lanes == kColumns) break;
        }
    }
}

void SaturatingAdd(const uint8_t* src, uint8_t* dst) {
    const Bytes d;
    for (size_t i = 0; i < kPictureBytes; i += hn::Lanes(d)) {
        hn::StoreU(hn::SaturatedAdd(hn::LoadU(d, src + i), hn::LoadU(d, dst + i)), d, dst + i);
    }
}

// Each low-nibble sum is at most 30, so the mean fits its byte.
void BlendWithScreen(const uint8_t* frame, uint8_t* dst, const uint8_t* screen) {
    const Bytes d;
    const auto low = hn::Set(d, 0x0F), high = hn::Set(d, 0xF0);
    for (size_t i = 0; i < kPictureBytes; i += hn::Lanes(d)) {
        const auto f = hn::LoadU(d, frame + i), s = hn::LoadU(d, screen + i);
        const auto mean = hn::ShiftRight<1>(hn::Add(hn::And(f, low), hn::And(s, low)));
        hn::StoreU(hn::Add(hn::And(f, high), mean), d, dst + i);
    }
}

// Each glyph row is 8 bytes, two pixels each: the low nibble's level L adds 4 L to the left
// pixel, the high nibble's to the right one. A 16-bit lane holds a pair of pixels, the left one
// in its low byte; the two bytes add on their own, each carry dropped.
void AddGlyph(const uint8_t* glyph, uint8_t* pixels) {
    const hn::CappedTag<uint16_t, 8> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const auto lowByte = hn::Set(d, 0x00FF), highByte = hn::Set(d, 0xFF00);
    for (int r = 0; r < 16; ++r, glyph += 8, pixels += kScreenWidth) {
        for (size_t i = 0; i < 8; i += hn::Lanes(d)) {
            const auto b = hn::PromoteTo(d, hn::LoadU(d8, glyph + i));
            const auto levels = hn::Or(hn::And(b, hn::Set(d, 0x0F)),
                                       hn::ShiftLeft<4>(hn::And(b, hn::Set(d, 0xF0))));
            const auto add = hn::ShiftLeft<2>(levels);
            uint16_t* pairs = reinterpret_cast<uint16_t*>(pixels + 2 * i);
            const auto old = hn::LoadU(d, pairs);
            const auto low = hn::And(hn::Add(old, add), lowByte);
            const auto high = hn::Add(hn::And(old, highByte), hn::And(add, highByte));
            hn::StoreU(hn::Or(low, high), d, pairs);
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace fast
HWY_AFTER_NAMESPACE();
