#include "parts/vector_loops.h"

#include "base/screen.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define QUENMAR_AVX2 __attribute__((target("avx2")))

namespace {

bool allowed = true;

bool Supported() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace

bool UseAvx2() {
    return allowed && Supported();
}
void AllowAvx2(bool allow) {
    allowed = allow;
}

namespace avx2 {

namespace {

// The bytes at base + each of sixteen 16-bit offsets, as sixteen 16-bit values in order.
QUENMAR_AVX2 inline __m256i GatherWords(const uint8_t* base, __m256i offsets) {
    const int* from = reinterpret_cast<const int*>(base);
    const __m256i low = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(offsets));
    const __m256i high = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(offsets, 1));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i a = _mm256_and_si256(_mm256_i32gather_epi32(from, low, 1), byte);
    const __m256i b = _mm256_and_si256(_mm256_i32gather_epi32(from, high, 1), byte);
    // The pack interleaves the halves by 128-bit lane: [a0..3 b0..3 | a4..7 b4..7].
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}

// Sixteen 16-bit values 0..255 as sixteen bytes in order.
QUENMAR_AVX2 inline __m128i PackBytes(__m256i words) {
    const __m256i bytes = _mm256_packus_epi16(words, words);  // [w0..7 w0..7 | w8..15 w8..15]
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}

QUENMAR_AVX2 inline __m256i Bytes16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

QUENMAR_AVX2 inline __m256i Lanes() {
    return _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// (floor(d / 2) + 127) mod 256 for the 16-bit differences d.
QUENMAR_AVX2 inline __m256i Slopes(__m256i first, __m256i second) {
    const __m256i half = _mm256_srai_epi16(_mm256_sub_epi16(first, second), 1);
    return _mm256_and_si256(_mm256_add_epi16(half, _mm256_set1_epi16(127)),
                            _mm256_set1_epi16(0xFF));
}

QUENMAR_AVX2 inline void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

QUENMAR_AVX2 inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QUENMAR_AVX2 inline __m128i Reversed(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// The bytes at start .. start + 31 picked by sixteen byte indices 0..31; lanes outside `keep`
// (a byte mask) give 0.
QUENMAR_AVX2 inline __m128i Pick(const uint8_t* start, __m128i indices, __m128i keep) {
    // A shuffle index with bit 7 set gives 0: the first 16 bytes serve 0..15, the second 16..31.
    const __m128i fromLow =
        _mm_shuffle_epi8(Load(start), _mm_adds_epu8(indices, _mm_set1_epi8(0x70)));
    const __m128i fromHigh =
        _mm_shuffle_epi8(Load(start + 16), _mm_sub_epi8(indices, _mm_set1_epi8(16)));
    return _mm_and_si128(_mm_or_si128(fromLow, fromHigh), keep);
}

// The bytes at base + sixteen 16-bit offsets, in order. Neighbouring pixels of a smooth table
// read neighbouring bytes, with at most one jump (to the next row up or down, say) among
// sixteen: when every offset lies in the 32 bytes from the first one or in the 32 bytes up to
// the last one (both inside the segment), four loads and four byte shuffles fetch them;
// otherwise the gather does.
QUENMAR_AVX2 inline __m128i LookUp(const uint8_t* base, __m256i offsets) {
    const __m256i far = _mm256_set1_epi16(int16_t(0xFFE0));
    const __m256i zero = _mm256_setzero_si256();
    const int a = _mm256_extract_epi16(offsets, 0) & 0xFFFF;
    const int b = (_mm256_extract_epi16(offsets, 15) - 31) & 0xFFFF;
    // Distances modulo 65,536 from the two windows' starts.
    const __m256i fromFirst = _mm256_sub_epi16(offsets, _mm256_set1_epi16(int16_t(a)));
    const __m256i fromEnd = _mm256_sub_epi16(offsets, _mm256_set1_epi16(int16_t(b)));
    const __m256i inFirst = _mm256_cmpeq_epi16(_mm256_and_si256(fromFirst, far), zero);
    const __m256i inEnd = _mm256_cmpeq_epi16(_mm256_and_si256(fromEnd, far), zero);
    const bool covered = _mm256_movemask_epi8(_mm256_or_si256(inFirst, inEnd)) == -1;
    if (covered && a <= 65536 - 32 && b <= 65536 - 32) {
        return _mm_or_si128(
            Pick(base + a, PackBytes(fromFirst), PackBytes(_mm256_srli_epi16(inFirst, 8))),
            Pick(base + b, PackBytes(fromEnd), PackBytes(_mm256_srli_epi16(inEnd, 8))));
    }
    return PackBytes(GatherWords(base, offsets));
}

}  // namespace

QUENMAR_AVX2 void BumpRows(bool wrapColumns, int16_t columnOffset, int16_t rowOffset,
                           const uint8_t* height, uint8_t* out, const uint8_t* map) {
    const __m256i lowByte = _mm256_set1_epi16(0xFF);
    const __m256i highByte = _mm256_set1_epi16(int16_t(0xFF00));
    // Strips of 16 columns from top to bottom: down a column the map offset 256u + v moves by
    // about one byte a row, so a strip's look-ups stay in a few cache lines, where along a row
    // they would step 256 bytes each.
    for (int x = 0; x < kScreenWidth; x += 16) {
        const __m256i uBase =
            _mm256_add_epi16(_mm256_set1_epi16(int16_t(1 - columnOffset + x)), Lanes());
        for (int y = 1; y < kScreenHeight; ++y) {
            const uint8_t* h = height + y * kScreenWidth + x;
            // All of it in 16-bit lanes, whose wrap-around is the rule's own.
            const __m256i vBase = _mm256_set1_epi16(int16_t(y - rowOffset));
            const __m256i u = _mm256_add_epi16(uBase, Slopes(Bytes16(h - 1), Bytes16(h + 1)));
            const __m256i v = _mm256_add_epi16(
                vBase, Slopes(Bytes16(h - kScreenWidth), Bytes16(h + kScreenWidth)));
            const __m256i tested = wrapColumns ? v : _mm256_or_si256(u, v);
            const __m256i lit =
                _mm256_cmpeq_epi16(_mm256_and_si256(tested, highByte), _mm256_setzero_si256());
            const __m256i index =
                _mm256_or_si256(_mm256_slli_epi16(u, 8), _mm256_and_si256(v, lowByte));
            // Where the light does not reach at all the look-up is skipped.
            const __m128i lighted = _mm256_testz_si256(lit, lit)
                                        ? _mm_setzero_si128()
                                        : PackBytes(_mm256_and_si256(GatherWords(map, index), lit));
            Store(out + y * kScreenWidth + x, lighted);
        }
    }
}

QUENMAR_AVX2 void LightMapRows(bool wrapColumns, int16_t columnOffset, int16_t rowOffset,
                               const uint8_t* height, uint8_t* out, int shift) {
    const __m256i lowByte = _mm256_set1_epi16(0xFF);
    const __m256i highByte = _mm256_set1_epi16(int16_t(0xFF00));
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int y = 1; y < kScreenHeight; ++y) {
        const uint8_t* h = height + y * kScreenWidth;
        const __m256i vBase = _mm256_set1_epi16(int16_t(y - rowOffset));
        for (int x = 0; x < kScreenWidth; x += 16) {
            const __m256i uBase =
                _mm256_add_epi16(_mm256_set1_epi16(int16_t(1 - columnOffset + x)), Lanes());
            const __m256i u =
                _mm256_add_epi16(uBase, Slopes(Bytes16(h + x - 1), Bytes16(h + x + 1)));
            const __m256i v = _mm256_add_epi16(
                vBase, Slopes(Bytes16(h + x - kScreenWidth), Bytes16(h + x + kScreenWidth)));
            const __m256i tested = wrapColumns ? v : _mm256_or_si256(u, v);
            const __m256i lit =
                _mm256_cmpeq_epi16(_mm256_and_si256(tested, highByte), _mm256_setzero_si256());
            // Row u mod 256 and column v of the map; v is only used where it is 0..255.
            const __m256i r = _mm256_and_si256(u, lowByte), c = _mm256_and_si256(v, lowByte);
            const __m256i nearR = _mm256_min_epu16(r, _mm256_sub_epi16(lowByte, r));
            const __m256i nearC = _mm256_min_epu16(c, _mm256_sub_epi16(lowByte, c));
            const __m256i value = _mm256_sll_epi16(
                _mm256_srli_epi16(_mm256_mullo_epi16(nearR, nearC), 10), count);  // <= 16,129
            Store(out + y * kScreenWidth + x, PackBytes(_mm256_and_si256(value, lit)));
        }
    }
}

QUENMAR_AVX2 void DisplaceImage(const uint8_t* src, uint8_t* dst, const uint8_t* table) {
    const __m256i nextRow = _mm256_set1_epi16(kScreenWidth);
    for (int j = 0; j < 100; ++j) {
        const uint8_t* entries = table + 2 * kScreenWidth * j;
        uint8_t* upper = dst + 2 * kScreenWidth * j;
        for (int x = 0; x < kScreenWidth; x += 16) {
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + 2 * x));
            const __m256i p =
                _mm256_add_epi16(_mm256_set1_epi16(int16_t(2 * kScreenWidth * j + x)), Lanes());
            const __m256i fromUpper = _mm256_add_epi16(p, w);
            Store(upper + x, LookUp(src, fromUpper));
            Store(upper + kScreenWidth + x, LookUp(src, _mm256_add_epi16(fromUpper, nextRow)));
        }
    }
}

QUENMAR_AVX2 void TunnelMerge(const uint8_t* picture, uint8_t* layers, const uint8_t* table) {
    for (int i = 0; i < 32000; i += 16) {
        const __m256i entries = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 2 * i));
        const __m128i v = LookUp(picture, entries);
        Store(layers + i, _mm_or_si128(Load(layers + i), v));
        // Offsets 64,000 - i - 15 .. 64,000 - i take the same values in reverse order.
        uint8_t* mirrored = layers + kPictureBytes - i - 15;
        Store(mirrored, _mm_or_si128(Load(mirrored), Reversed(v)));
    }
}

QUENMAR_AVX2 void CombineRotated(const uint8_t* src, uint8_t* dst) {
    const __m128i highNibble = _mm_set1_epi8(int8_t(0xF0));
    for (int r = 0; r < 192; ++r) {
        const uint8_t* direct = src + kScreenWidth * (5 + r);
        const uint8_t* turned = src + kScreenWidth * (195 - r) + 318;  // read backwards
        uint8_t* row = dst + kScreenWidth * (3 + r) + 1;
        // 318 bytes as twenty blocks of 16, the last one overlapping the one before it.
        for (int block = 0; block < 20; ++block) {
            const int c = block < 19 ? 16 * block : 318 - 16;
            const __m128i back = Reversed(Load(turned - c - 15));
            const __m128i high = _mm_and_si128(_mm_slli_epi16(back, 4), highNibble);
            Store(row + c, _mm_add_epi8(Load(direct + c), high));
        }
    }
}

QUENMAR_AVX2 void SaturatingAdd(const uint8_t* src, uint8_t* dst) {
    for (uint32_t i = 0; i < kPictureBytes; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_adds_epu8(a, b));
    }
}

}  // namespace avx2

#else

bool UseAvx2() {
    return false;
}
void AllowAvx2(bool) {}

namespace avx2 {
void BumpRows(bool, int16_t, int16_t, const uint8_t*, uint8_t*, const uint8_t*) {}
void DisplaceImage(const uint8_t*, uint8_t*, const uint8_t*) {}
void TunnelMerge(const uint8_t*, uint8_t*, const uint8_t*) {}
void CombineRotated(const uint8_t*, uint8_t*) {}
void LightMapRows(bool, int16_t, int16_t, const uint8_t*, uint8_t*, int) {}
void SaturatingAdd(const uint8_t*, uint8_t*) {}
}  // namespace avx2

#endif
