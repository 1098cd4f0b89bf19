// Compiled with AVX2 enabled: run only after the processor was seen to have it.
#include "MosaicBoxKernels.h"

#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace zs::MosaicFilters::detail {

#ifdef __AVX2__

namespace {

// Eight int32 values to a register, so the 16 lanes of a step take two. The unnamed namespace
// keeps MosaicBoxKernels<Avx2Lanes> local to this file, so its AVX2 code can't be linked in for
// another file's use.
struct Avx2Lanes {
    using V = __m256i;
    using Shift = __m128i;
    using Factor = __m256;
    static constexpr int width = 8;

    static V lanes(const std::int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static V bytes(const uchar* p) {
        // Reads exactly eight bytes and zero-extends them: 200 stays 200.
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static void store(std::int32_t* p, V v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    static Shift shift(int count) { return _mm_cvtsi32_si128(count); }
    static V shl(V v, Shift count) { return _mm256_sll_epi32(v, count); }
    static Factor factor(float f) { return _mm256_set1_ps(f); }
    // Eight values times factor, rounded, as eight bytes; the packs saturate where
    // narrowValue takes the minimum.
    static void narrow(uchar* p, V v, Factor f) {
        // The conversion truncates, so the added 0.5 rounds non-negative values half up: 2.5
        // becomes 3.0, then 3.
        const __m256i rounded = _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(v), f), _mm256_set1_ps(0.5f)));
        // Both packs work within 128-bit halves, which leaves bytes 0-3 in dword 0 and 4-7 in
        // dword 4; the permute below joins them.
        const __m256i words = _mm256_packs_epi32(rounded, rounded);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
                             bytes, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4))));
    }
    static V zero() { return _mm256_setzero_si256(); }
};

} // namespace

const BoxKernelTable* avx2BoxKernels() {
    return &MosaicBoxKernels<Avx2Lanes>::table;
}

#else

// Null makes blurKernels fall back to the portable table.
const BoxKernelTable* avx2BoxKernels() {
    return nullptr;
}

#endif

} // namespace zs::MosaicFilters::detail
