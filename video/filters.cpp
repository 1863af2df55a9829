#include "video/filters.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define KORVALITH_SSE2_PATH 1
#include <emmintrin.h>
#endif

namespace korvalith {

namespace {

// Plain path: whole pixels, the low bits of every channel masked off before
// the shift so that no channel spills into its neighbour.
HostPixel blendQuarters(HostPixel a, HostPixel b) { return ((a & 0xFCFCFC) + (b & 0xFCFCFC)) >> 2; }
HostPixel pureMean(HostPixel a, HostPixel b) { return ((a & 0xFEFEFE) + (b & 0xFEFEFE)) >> 1; }
HostPixel pureHalf(HostPixel p) { return (p >> 1) & 0x7F7F7F; }
HostPixel pureThreeQuarter(HostPixel p) { return ((p >> 2) & 0x3F3F3F) + ((p >> 1) & 0x7F7F7F); }

// MMX path: the plain arithmetic on two pixels per 64-bit register. A shift
// of the whole register moves bit 0 of the upper pixel into bit 31 of the
// lower one, which every mask clears, so the results equal the plain ones.
constexpr uint64_t pairMask1 = 0x00FEFEFE00FEFEFEull;
constexpr uint64_t pairHalfMask = 0x007F7F7F007F7F7Full;
constexpr uint64_t pairQuarterMask = 0x003F3F3F003F3F3Full;

uint64_t loadPair(const HostPixel* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return uint64_t(p[0]) | uint64_t(p[1]) << 32;
    }
}
void storePair(HostPixel* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        p[0] = HostPixel(v);
        p[1] = HostPixel(v >> 32);
    }
}

// The plain rows that read and write separate rows go in blocks of a fixed
// number of pixels, two per 64-bit word as in the MMX path: a loop of known
// length over pointers that do not alias is one the compiler turns into
// vector code at -O2, with no check of the row's length or of overlap left,
// and a sanitized build checks half as many accesses. The pixels after the
// last block go one by one.
constexpr uint32_t blockPixels = 8;

// Two pairs a step, stored as three 64-bit words (a0 m0) (b0 a1) (m1 b1):
// each group is read whole before its words are stored, so the widening
// still works in place.
void widenRowPure(const HostPixel* s, HostPixel* d, uint32_t width) {
    constexpr uint64_t low = 0xFFFFFFFFull;
    uint32_t i = 0;
    for (; i + 4 <= width; i += 4, s += 4, d += 6) {
        const uint64_t x0 = loadPair(s), x1 = loadPair(s + 2);
        const uint64_t m0 = ((x0 & 0xFEFEFE) + (x0 >> 32 & 0xFEFEFE)) >> 1;
        const uint64_t m1 = ((x1 & 0xFEFEFE) + (x1 >> 32 & 0xFEFEFE)) >> 1;
        storePair(d, (x0 & low) | m0 << 32);
        storePair(d + 2, x0 >> 32 | x1 << 32);
        storePair(d + 4, m1 | (x1 & ~low));
    }
    for (; i + 2 <= width; i += 2, s += 2, d += 3) {
        HostPixel a = s[0], b = s[1];
        d[0] = a;
        d[1] = pureMean(a, b);
        d[2] = b;
    }
    if (i < width)
        d[0] = s[0];
}

void widenRowMmx(const HostPixel* s, HostPixel* d, uint32_t width) {
    uint32_t i = 0;
    for (; i + 8 <= width; i += 8, s += 8, d += 12) {
        uint64_t pairs[4];
        for (int k = 0; k < 4; ++k)
            pairs[k] = loadPair(s + 2 * k);
        for (int k = 0; k < 4; ++k) {
            uint64_t x = pairs[k];
            uint64_t swapped = x >> 32 | x << 32;
            uint64_t mean = ((x & pairMask1) + (swapped & pairMask1)) >> 1;
            d[3 * k] = HostPixel(x);
            d[3 * k + 1] = HostPixel(mean);
            d[3 * k + 2] = HostPixel(x >> 32);
        }
    }
    widenRowPure(s, d, width - i);
}

void dimRowPure(const HostPixel* __restrict s, HostPixel* __restrict half, HostPixel* __restrict threeQuarter,
                uint32_t width) {
    uint32_t i = 0;
    for (; i + blockPixels <= width;
         i += blockPixels, s += blockPixels, half += blockPixels, threeQuarter += blockPixels)
        for (uint32_t k = 0; k < blockPixels; k += 2) {
            const uint64_t x = loadPair(s + k), h = (x >> 1) & pairHalfMask;
            storePair(half + k, h);
            storePair(threeQuarter + k, ((x >> 2) & pairQuarterMask) + h);
        }
    for (uint32_t k = 0; k < width - i; ++k) {
        half[k] = pureHalf(s[k]);
        threeQuarter[k] = pureThreeQuarter(s[k]);
    }
}

void dimRowMmx(const HostPixel* s, HostPixel* half, HostPixel* threeQuarter, uint32_t width) {
    uint32_t i = 0;
    for (; i + 4 <= width; i += 4) {
        for (uint32_t k = 0; k < 4; k += 2) {
            uint64_t x = loadPair(s + i + k);
            uint64_t h = (x >> 1) & pairHalfMask;
            storePair(half + i + k, h);
            storePair(threeQuarter + i + k, ((x >> 2) & pairQuarterMask) + h);
        }
    }
    dimRowPure(s + i, half + i, threeQuarter + i, width - i);
}

#ifdef KORVALITH_SSE2_PATH
// SSE2 path: per byte rounding averages, the top byte included.
HostPixel roundedMean(HostPixel a, HostPixel b) { return (a | b) - ((a ^ b) >> 1 & 0x7F7F7F7F); }

void widenRowSse2(const HostPixel* s, HostPixel* d, uint32_t width) {
    uint32_t i = 0;
    for (; i + 8 <= width; i += 8, s += 8, d += 12) {
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4));
        // [m01 m01 m23 m23] and [m45 m45 m67 m67]
        const __m128i m1 = _mm_avg_epu8(x1, _mm_shuffle_epi32(x1, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128i m2 = _mm_avg_epu8(x2, _mm_shuffle_epi32(x2, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128 f1 = _mm_castsi128_ps(x1), f2 = _mm_castsi128_ps(x2);
        // [p0 m01 p1 m01] -> [p0 m01 p1 p2]
        const __m128 lo = _mm_castsi128_ps(_mm_unpacklo_epi32(x1, m1));
        const __m128 out0 = _mm_shuffle_ps(lo, f1, _MM_SHUFFLE(2, 1, 1, 0));
        // [m23 p2 m23 p3] and [p4 m45 p5 m45] -> [m23 p3 p4 m45]
        const __m128 hi1 = _mm_castsi128_ps(_mm_unpackhi_epi32(m1, x1));
        const __m128 lo2 = _mm_castsi128_ps(_mm_unpacklo_epi32(x2, m2));
        const __m128 out1 = _mm_shuffle_ps(hi1, lo2, _MM_SHUFFLE(1, 0, 3, 2));
        // [m67 p6 m67 p7] -> [p5 p6 m67 p7]
        const __m128 hi2 = _mm_castsi128_ps(_mm_unpackhi_epi32(m2, x2));
        const __m128 out2 = _mm_shuffle_ps(f2, hi2, _MM_SHUFFLE(3, 2, 2, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_castps_si128(out0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4), _mm_castps_si128(out1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_castps_si128(out2));
    }
    for (; i + 2 <= width; i += 2, s += 2, d += 3) {
        HostPixel a = s[0], b = s[1];
        d[0] = a;
        d[1] = roundedMean(a, b);
        d[2] = b;
    }
    if (i < width)
        d[0] = s[0];
}

void dimRowSse2(const HostPixel* s, HostPixel* half, HostPixel* threeQuarter, uint32_t width) {
    const __m128i zero = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        for (uint32_t k = 0; k < 8; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k));
            const __m128i h = _mm_avg_epu8(v, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(half + i + k), h);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(threeQuarter + i + k), _mm_add_epi8(h, _mm_avg_epu8(h, zero)));
        }
    }
    for (; i < width; ++i) {
        HostPixel h = roundedMean(s[i], 0);
        half[i] = h;
        threeQuarter[i] = h + roundedMean(h, 0);
    }
}
#endif

// The smooth scanlines' blend of a row and the row below it, a pair of
// pixels per 64-bit word: the masks clear the two low bits of every channel,
// so the shift moves no bit of the upper pixel into the lower one.
void blendRow(const HostPixel* __restrict a, const HostPixel* __restrict b, HostPixel* __restrict out, uint32_t width) {
    constexpr uint64_t quarterMask = 0x00FCFCFC00FCFCFCull;
    uint32_t i = 0;
    for (; i + blockPixels <= width; i += blockPixels, a += blockPixels, b += blockPixels, out += blockPixels)
        for (uint32_t k = 0; k < blockPixels; k += 2)
            storePair(out + k, ((loadPair(a + k) & quarterMask) + (loadPair(b + k) & quarterMask)) >> 2);
    for (uint32_t k = 0; k < width - i; ++k)
        out[k] = blendQuarters(a[k], b[k]);
}

using WidenRow = void (*)(const HostPixel*, HostPixel*, uint32_t);
using DimRow = void (*)(const HostPixel*, HostPixel*, HostPixel*, uint32_t);

WidenRow widenRowOf(FilterPath filterPath) {
#ifdef KORVALITH_SSE2_PATH
    if (filterPath == FilterPath::sse2 && sse2PathAvailable())
        return widenRowSse2;
#endif
    return filterPath == FilterPath::mmx ? widenRowMmx : widenRowPure;
}

DimRow dimRowOf(FilterPath filterPath) {
#ifdef KORVALITH_SSE2_PATH
    if (filterPath == FilterPath::sse2 && sse2PathAvailable())
        return dimRowSse2;
#endif
    return filterPath == FilterPath::mmx ? dimRowMmx : dimRowPure;
}

} // namespace

void smoothScanlineFilter(const HostPixel* source, HostPixel* destination, uint32_t width, uint32_t rows,
                          size_t sourceGap, size_t destinationPitch) {
    const size_t sourceStride = width + sourceGap;
    for (uint32_t r = 0; r < rows; ++r) {
        const HostPixel* a = source + r * sourceStride;
        const HostPixel* b = a + sourceStride;
        HostPixel* copy = destination + 2 * r * destinationPitch;
        HostPixel* blend = copy + destinationPitch;
        std::memcpy(copy, a, width * sizeof(HostPixel));
        blendRow(a, b, blend, width);
    }
}

void doubleLineFilter(const HostPixel* source, HostPixel* destination, uint32_t width, uint32_t rows, size_t sourceGap,
                      size_t destinationPitch) {
    const size_t sourceStride = width + sourceGap;
    for (uint32_t r = 0; r < rows; ++r) {
        const HostPixel* a = source + r * sourceStride;
        HostPixel* first = destination + 2 * r * destinationPitch;
        std::memcpy(first, a, width * sizeof(HostPixel));
        std::memcpy(first + destinationPitch, a, width * sizeof(HostPixel));
    }
}

void zoomWidthFilter(const HostPixel* source, HostPixel* destination, uint32_t width, uint32_t rows, size_t sourceGap,
                     size_t destinationGap, FilterPath filterPath) {
    const WidenRow widenRow = widenRowOf(filterPath);
    const size_t sourceStride = width + sourceGap;
    const size_t destinationStride = width / 2 * 3 + width % 2 + destinationGap;
    for (uint32_t r = 0; r < rows; ++r)
        widenRow(source + r * sourceStride, destination + r * destinationStride, width);
}

void zoomHeightFilter(const HostPixel* source, HostPixel* destination, uint32_t width, uint32_t rows, size_t sourceGap,
                      size_t destinationPitch, FilterPath filterPath) {
    const DimRow dimRow = dimRowOf(filterPath);
    const size_t sourceStride = width + sourceGap;
    for (uint32_t r = 0; r < rows; ++r) {
        const HostPixel* s = source + r * sourceStride;
        HostPixel* half = destination + 3 * r * destinationPitch;
        HostPixel* copy = half + destinationPitch;
        HostPixel* threeQuarter = copy + destinationPitch;
        std::memcpy(copy, s, width * sizeof(HostPixel));
        dimRow(s, half, threeQuarter, width);
    }
}

} // namespace korvalith
