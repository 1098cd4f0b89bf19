// Compiled with AVX-512 enabled: run only after the processor was seen to have it.
#include "MosaicBoxKernels.h"

#ifdef __AVX512F__
#include <immintrin.h>
#endif

namespace zs::MosaicFilters::detail {

#ifdef __AVX512F__

namespace {

// The 16 lanes of a step in one register.
struct Avx512Lanes {
    using V = __m512i;
    using Shift = __m128i;
    using Factor = __m512;
    static constexpr int width = 16;

    // The conversions in their zero-masked forms, all lanes on: the unmasked ones start from
    // an undefined register that the compiler warns about.
    static constexpr __mmask16 kAllLanes = 0xffff;

    static V lanes(const std::int32_t* p) { return _mm512_loadu_si512(p); }
    static V bytes(const uchar* p) {
        return _mm512_maskz_cvtepu8_epi32(kAllLanes,
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static void store(std::int32_t* p, V v) { _mm512_storeu_si512(p, v); }
    static V add(V a, V b) { return _mm512_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi32(a, b); }
    static Shift shift(int count) { return _mm_cvtsi32_si128(count); }
    static V shl(V v, Shift count) { return _mm512_maskz_sll_epi32(kAllLanes, v, count); }
    static Factor factor(float f) { return _mm512_set1_ps(f); }
    static void narrow(uchar* p, V v, Factor f) {
        const __m512 scaled = _mm512_add_ps(
            _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAllLanes, v), f), _mm512_set1_ps(0.5f));
        const __m512i rounded = _mm512_maskz_cvttps_epi32(kAllLanes, scaled);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm512_maskz_cvtusepi32_epi8(kAllLanes, rounded));
    }
    static V zero() { return _mm512_setzero_si512(); }
};

} // namespace

const BoxKernelTable* avx512BoxKernels() {
    return &MosaicBoxKernels<Avx512Lanes>::table;
}

#else

const BoxKernelTable* avx512BoxKernels() {
    return nullptr;
}

#endif

} // namespace zs::MosaicFilters::detail
