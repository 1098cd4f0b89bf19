/*
 * Sets the alpha byte of a run of pixels in place, sixteen at a time with SSE2 and singly for the
 * rest, or singly throughout where SSE2 is not available.
 */
#include "OpaquePixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zs {

void setPixelsOpaque(std::uint32_t* pixels, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Written out so that a build without auto-vectorisation (-O2, Debug) is as fast.
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    // With 35 pixels this loop covers 0 to 31 and the one below the last three.
    for (; i + 16 <= count; i += 16) {
        auto* p = reinterpret_cast<__m128i*>(pixels + i);
        // Unaligned loads and stores, because the buffer need not start on a 16-byte boundary.
        const __m128i a = _mm_loadu_si128(p);
        const __m128i b = _mm_loadu_si128(p + 1);
        const __m128i c = _mm_loadu_si128(p + 2);
        const __m128i d = _mm_loadu_si128(p + 3);
        _mm_storeu_si128(p, _mm_or_si128(a, alpha));
        _mm_storeu_si128(p + 1, _mm_or_si128(b, alpha));
        _mm_storeu_si128(p + 2, _mm_or_si128(c, alpha));
        _mm_storeu_si128(p + 3, _mm_or_si128(d, alpha));
    }
#endif
    for (; i < count; ++i)
        pixels[i] |= 0xff000000u;
}

} // namespace zs
