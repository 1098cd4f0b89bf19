/*
 * Supplies the box kernels that blurKernels falls back to when no wider table is usable, or when
 * the portable one is asked for. The build picks one of two PortableLanes, four lanes with SSE2 or
 * a single plain integer, and both offer the same operations to the MosaicBoxKernels template. Its
 * table is returned by reference, so callers have no null case to handle, unlike with the AVX
 * tables.
 */
#include "MosaicBoxKernels.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zs::MosaicFilters::detail {

namespace {

#ifdef __SSE2__

// Four lanes in SSE2, which every x86-64 processor has.
struct PortableLanes {
    using V = __m128i;
    using Shift = __m128i;
    using Factor = __m128;
    static constexpr int width = 4;

    static V lanes(const std::int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static V bytes(const uchar* p) {
        std::int32_t word;
        // Copies exactly four bytes, at any alignment, without reading past them.
        std::memcpy(&word, p, sizeof word);
        const __m128i zero = _mm_setzero_si128();
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    }
    static void store(std::int32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
    static Shift shift(int count) { return _mm_cvtsi32_si128(count); }
    static V shl(V v, Shift count) { return _mm_sll_epi32(v, count); }
    static Factor factor(float f) { return _mm_set1_ps(f); }
    // As narrowValue: the minimum in float, then the packs, which no longer clip.
    static void narrow(uchar* p, V v, Factor f) {
        const __m128 scaled = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(v), f), _mm_set1_ps(0.5f));
        // The minimum has to come before the conversion: a float beyond the int32 range converts
        // to INT_MIN, which the packs would turn into 0 instead of 255.
        const __m128i rounded = _mm_cvttps_epi32(_mm_min_ps(scaled, _mm_set1_ps(255.0f)));
        const __m128i words = _mm_packs_epi32(rounded, rounded);
        const std::int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(p, &four, sizeof four);
    }
    static V zero() { return _mm_setzero_si128(); }
};

#else

// One lane at a time, for every other processor; the compiler vectorises what it can.
struct PortableLanes {
    using V = std::int32_t;
    using Shift = int;
    using Factor = float;
    static constexpr int width = 1;

    static V lanes(const std::int32_t* p) { return *p; }
    static V bytes(const uchar* p) { return *p; }
    static void store(std::int32_t* p, V v) { *p = v; }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static Shift shift(int count) { return count; }
    // A product, because shifting a negative value left was undefined before C++20; a count of 8
    // multiplies by 256.
    static V shl(V v, Shift count) { return v * (1 << count); }
    static Factor factor(float f) { return f; }
    static void narrow(uchar* p, V v, Factor f) { *p = narrowValue(v, f); }
    static V zero() { return 0; }
};

#endif

} // namespace

const BoxKernelTable& portableBoxKernels() {
    return MosaicBoxKernels<PortableLanes>::table;
}

} // namespace zs::MosaicFilters::detail
