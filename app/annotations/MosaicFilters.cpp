#include "MosaicFilters.h"

#include "MosaicBlurKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZS_AVX2_KERNELS 1
#define ZS_AVX2 __attribute__((target("avx2")))
#endif

namespace zs::MosaicFilters {

namespace {

constexpr int kChannels = 4;

QImage premultipliedArgb(const QImage& source) {
    return source.format() == QImage::Format_ARGB32_Premultiplied
               ? source
               : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Every box pass is a running sum over a stream of steps: out[j] = acc, then acc += in[j + r +
// 1] - in[j - r], the steps clamped to the stream, which extends its edge values outward.
// Vertically a step is a whole row of lanes, so all lanes of a row are independent and the
// sums vectorise along the row; horizontally a step is one pixel of four rows (16 lanes).
constexpr int kGroupRows = 4;
constexpr int kStepLanes = kGroupRows * kChannels;
constexpr int kBatchRows = 4;

// The sum of in(i) over i in c - r ... c + r, the indices clamped to 0 ... last, as calls
// add(index, times): the edge values count once for every position beyond the edge, so a
// radius far beyond the stream costs no more than the stream's length.
template <typename Add>
void windowSum(int c, int r, int last, Add&& add) {
    for (int i = std::max(c - r, 0); i <= std::min(c + r, last); ++i) {
        add(i, 1);
    }
    if (c - r < 0) {
        add(0, r - c);
    }
    if (c + r > last) {
        add(last, c + r - last);
    }
}

// The minimum is taken in float, which every vector unit has; for the sums' non-negative
// values it gives what taking it after the conversion would.
inline uchar narrowValue(std::int32_t v, float factor) {
    return static_cast<uchar>(std::min(static_cast<float>(v) * factor + 0.5f, 255.0f));
}

void scaleValues(std::int32_t* values, std::size_t count, float factor) {
    for (std::size_t k = 0; k < count; ++k) {
        values[k] = static_cast<std::int32_t>(static_cast<float>(values[k]) * factor + 0.5f);
    }
}

// One row step of the three vertical stages, each at its own row: a stage whose output is not
// set (the third: `third` false) sits this step out. Each stage's lane i is done before the
// next stage's, so a stage may add the row the previous one writes in the same step.
struct CascadeRow {
    std::array<std::int32_t*, 3> acc{};
    const uchar* add1 = nullptr;
    const uchar* sub1 = nullptr;
    std::int32_t* out1 = nullptr;
    const std::int32_t* add2 = nullptr;
    const std::int32_t* sub2 = nullptr;
    std::int32_t* out2 = nullptr;
    const std::int32_t* add3 = nullptr;
    const std::int32_t* sub3 = nullptr;
    bool third = false;
    // The third stage's row as bytes, or null when that row is not wanted.
    uchar* out3 = nullptr;
    int n = 0;
    int shift = 0;
    float factor = 1;

    /// The same step from lane i on.
    CascadeRow from(int i) const {
        CascadeRow c = *this;
        for (std::int32_t*& a : c.acc) {
            a += i;
        }
        const auto move = [i](auto*& p) {
            if (p) {
                p += i;
            }
        };
        move(c.add1);
        move(c.sub1);
        move(c.out1);
        move(c.add2);
        move(c.sub2);
        move(c.out2);
        move(c.add3);
        move(c.sub3);
        move(c.out3);
        c.n = n - i;
        return c;
    }
};

// A power of two of at least 2r + 2 steps: room for every step a running sum of radius r
// still subtracts, indexed with a mask.
int stripRingSize(int r) {
    int size = 1;
    while (size < 2 * r + 2) {
        size *= 2;
    }
    return size;
}

// The row kernels: plain loops that work everywhere, and AVX2 and AVX-512 sets that give the
// same results bit for bit.
struct Kernels {
    // One row step of the three vertical stages.
    void (*cascadeRow)(const CascadeRow& row);
    // Up to kBatchRows consecutive steps in which all three stages run and the third emits its
    // bytes: the same as one step after another, but each block of lanes runs through all of
    // them with its sums in registers.
    void (*cascadeBatch)(const CascadeRow* rows, int count);
    // The three horizontal passes over a strip of `steps` steps of kStepLanes lanes, in one
    // sweep; steps first ... first + count - 1 are narrowed into out.
    void (*stripCascade)(const uchar* in, int steps, const std::array<int, 3>& r, int first,
                         int count, float factor, std::int32_t* rings, uchar* out);
    // The passes one at a time, for the sums that divide at every stage; shift scales byte
    // inputs to 8 fractional bits.
    void (*stripFromBytes)(const uchar* in, std::int32_t* out, int steps, int r, int shift);
    void (*strip)(const std::int32_t* in, std::int32_t* out, int steps, int r);
    void (*stripNarrow)(const std::int32_t* in, uchar* out, int steps, int r, int from, int count,
                        float factor);
};

template <typename T>
void stripStart(const T* in, int steps, int r, int c, int scale, std::int32_t* acc) {
    std::fill(acc, acc + kStepLanes, 0);
    windowSum(c, r, steps - 1, [&](int i, int times) {
        const T* p = in + static_cast<std::ptrdiff_t>(i) * kStepLanes;
        for (int l = 0; l < kStepLanes; ++l) {
            acc[l] += p[l] * times * scale;
        }
    });
}

template <typename T>
void stripPortable(const T* in, std::int32_t* out, int steps, int r, int shift) {
    const int last = steps - 1;
    const int scale = 1 << shift;
    std::int32_t acc[kStepLanes];
    stripStart(in, steps, r, 0, scale, acc);
    for (int x = 0; x < steps; ++x) {
        const T* add = in + static_cast<std::ptrdiff_t>(std::min(x + r + 1, last)) * kStepLanes;
        const T* sub = in + static_cast<std::ptrdiff_t>(std::max(x - r, 0)) * kStepLanes;
        std::int32_t* o = out + static_cast<std::ptrdiff_t>(x) * kStepLanes;
        for (int l = 0; l < kStepLanes; ++l) {
            o[l] = acc[l];
            acc[l] += (add[l] - sub[l]) * scale;
        }
    }
}

void stripFromBytesPortable(const uchar* in, std::int32_t* out, int steps, int r, int shift) {
    stripPortable(in, out, steps, r, shift);
}

void stripLanesPortable(const std::int32_t* in, std::int32_t* out, int steps, int r) {
    stripPortable(in, out, steps, r, 0);
}

void stripNarrowPortable(const std::int32_t* in, uchar* out, int steps, int r, int from, int count,
                         float factor) {
    const int last = steps - 1;
    std::int32_t acc[kStepLanes];
    stripStart(in, steps, r, from, 1, acc);
    for (int x = from; x < from + count; ++x) {
        const std::int32_t* add =
            in + static_cast<std::ptrdiff_t>(std::min(x + r + 1, last)) * kStepLanes;
        const std::int32_t* sub = in + static_cast<std::ptrdiff_t>(std::max(x - r, 0)) * kStepLanes;
        uchar* o = out + static_cast<std::ptrdiff_t>(x - from) * kStepLanes;
        for (int l = 0; l < kStepLanes; ++l) {
            o[l] = narrowValue(acc[l], factor);
            acc[l] += add[l] - sub[l];
        }
    }
}

// A whole stage before the next: that keeps lane i of a stage ahead of lane i of the next, and
// each loop simple enough for the compiler to vectorise.
void cascadeRowPortable(const CascadeRow& c) {
    const int n = c.n;
    if (c.out1) {
        std::int32_t* const acc = c.acc[0];
        std::int32_t* const out = c.out1;
        const uchar* const add = c.add1;
        const uchar* const sub = c.sub1;
        const int scale = 1 << c.shift;
        for (int i = 0; i < n; ++i) {
            out[i] = acc[i];
            acc[i] += (add[i] - sub[i]) * scale;
        }
    }
    if (c.out2) {
        std::int32_t* const acc = c.acc[1];
        std::int32_t* const out = c.out2;
        const std::int32_t* const add = c.add2;
        const std::int32_t* const sub = c.sub2;
        for (int i = 0; i < n; ++i) {
            const std::int32_t a = acc[i];
            out[i] = a;
            acc[i] = a + add[i] - sub[i];
        }
    }
    if (c.third) {
        std::int32_t* const acc = c.acc[2];
        uchar* const out = c.out3;
        const std::int32_t* const add = c.add3;
        const std::int32_t* const sub = c.sub3;
        const float factor = c.factor;
        if (out) {
            for (int i = 0; i < n; ++i) {
                out[i] = narrowValue(acc[i], factor);
            }
        }
        for (int i = 0; i < n; ++i) {
            acc[i] += add[i] - sub[i];
        }
    }
}

// The running sum at step c of a ring of steps (see stripRingSize).
void ringStart(const std::int32_t* ring, int mask, int steps, int r, int c, std::int32_t* acc) {
    std::fill(acc, acc + kStepLanes, 0);
    windowSum(c, r, steps - 1, [&](int i, int times) {
        const std::int32_t* p = ring + static_cast<std::ptrdiff_t>(i & mask) * kStepLanes;
        for (int l = 0; l < kStepLanes; ++l) {
            acc[l] += p[l] * times;
        }
    });
}

// The three passes in one sweep over the strip: pass 2 runs r2 + 1 steps behind pass 1 and
// pass 3 r3 + 1 behind pass 2, so each adds the step the pass before has just made (held in
// o1, o2; past the end, the last one) and subtracts one from a small ring.
void stripCascadePortable(const uchar* in, int steps, const std::array<int, 3>& r, int first,
                          int count, float factor, std::int32_t* rings, uchar* out) {
    const int last = steps - 1;
    const int mask1 = stripRingSize(r[1]) - 1;
    const int mask2 = stripRingSize(r[2]) - 1;
    std::int32_t* ring1 = rings;
    std::int32_t* ring2 = rings + static_cast<std::ptrdiff_t>(mask1 + 1) * kStepLanes;
    const auto at = [](std::int32_t* ring, int mask, int i) {
        return ring + static_cast<std::ptrdiff_t>(i & mask) * kStepLanes;
    };
    std::int32_t acc1[kStepLanes];
    std::int32_t acc2[kStepLanes] = {};
    std::int32_t acc3[kStepLanes] = {};
    std::int32_t o1[kStepLanes] = {};
    std::int32_t o2[kStepLanes] = {};
    stripStart(in, steps, r[0], 0, 1, acc1);
    for (int x = 0;; ++x) {
        if (x <= last) {
            const uchar* add =
                in + static_cast<std::ptrdiff_t>(std::min(x + r[0] + 1, last)) * kStepLanes;
            const uchar* sub = in + static_cast<std::ptrdiff_t>(std::max(x - r[0], 0)) * kStepLanes;
            std::int32_t* slot = at(ring1, mask1, x);
            for (int l = 0; l < kStepLanes; ++l) {
                o1[l] = acc1[l];
                slot[l] = acc1[l];
                acc1[l] += add[l] - sub[l];
            }
        }
        const int x2 = x - r[1] - 1;
        if (x2 < 0) {
            continue;
        }
        if (x2 <= last) {
            if (x2 == 0) {
                ringStart(ring1, mask1, steps, r[1], 0, acc2);
            }
            std::int32_t* slot = at(ring2, mask2, x2);
            const std::int32_t* sub = at(ring1, mask1, std::max(x2 - r[1], 0));
            for (int l = 0; l < kStepLanes; ++l) {
                o2[l] = acc2[l];
                slot[l] = acc2[l];
                acc2[l] += o1[l] - sub[l];
            }
        }
        const int x3 = x2 - r[2] - 1;
        if (x3 < first) {
            continue;
        }
        if (x3 >= first + count) {
            break;
        }
        if (x3 == first) {
            ringStart(ring2, mask2, steps, r[2], first, acc3);
        }
        const std::int32_t* sub = at(ring2, mask2, std::max(x3 - r[2], 0));
        uchar* o = out + static_cast<std::ptrdiff_t>(x3 - first) * kStepLanes;
        for (int l = 0; l < kStepLanes; ++l) {
            o[l] = narrowValue(acc3[l], factor);
            acc3[l] += o2[l] - sub[l];
        }
    }
}

void cascadeBatchPortable(const CascadeRow* rows, int count) {
    for (int k = 0; k < count; ++k) {
        cascadeRowPortable(rows[k]);
    }
}

constexpr Kernels kPortable{cascadeRowPortable,     cascadeBatchPortable, stripCascadePortable,
                            stripFromBytesPortable, stripLanesPortable,   stripNarrowPortable};

#ifdef ZS_AVX2_KERNELS

ZS_AVX2 inline __m256i bytes8(const uchar* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

ZS_AVX2 inline __m256i lanes8(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

ZS_AVX2 inline void store8(std::int32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Eight values times factor, rounded, as eight bytes in the low half; the packs saturate
// where narrowValue takes the minimum.
ZS_AVX2 inline __m128i narrow8(__m256i v, __m256 factor) {
    const __m256i rounded = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(v), factor), _mm256_set1_ps(0.5f)));
    const __m256i words = _mm256_packs_epi32(rounded, rounded);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4)));
}

ZS_AVX2 void stripFromBytesAvx2(const uchar* in, std::int32_t* out, int steps, int r, int shift) {
    const int last = steps - 1;
    const __m128i count = _mm_cvtsi32_si128(shift);
    std::int32_t start[kStepLanes];
    stripStart(in, steps, r, 0, 1 << shift, start);
    __m256i lo = lanes8(start);
    __m256i hi = lanes8(start + 8);
    for (int x = 0; x < steps; ++x) {
        const uchar* add = in + static_cast<std::ptrdiff_t>(std::min(x + r + 1, last)) * kStepLanes;
        const uchar* sub = in + static_cast<std::ptrdiff_t>(std::max(x - r, 0)) * kStepLanes;
        std::int32_t* o = out + static_cast<std::ptrdiff_t>(x) * kStepLanes;
        store8(o, lo);
        store8(o + 8, hi);
        lo = _mm256_add_epi32(lo,
                              _mm256_sll_epi32(_mm256_sub_epi32(bytes8(add), bytes8(sub)), count));
        hi = _mm256_add_epi32(
            hi, _mm256_sll_epi32(_mm256_sub_epi32(bytes8(add + 8), bytes8(sub + 8)), count));
    }
}

ZS_AVX2 void stripLanesAvx2(const std::int32_t* in, std::int32_t* out, int steps, int r) {
    const int last = steps - 1;
    std::int32_t start[kStepLanes];
    stripStart(in, steps, r, 0, 1, start);
    __m256i lo = lanes8(start);
    __m256i hi = lanes8(start + 8);
    for (int x = 0; x < steps; ++x) {
        const std::int32_t* add =
            in + static_cast<std::ptrdiff_t>(std::min(x + r + 1, last)) * kStepLanes;
        const std::int32_t* sub = in + static_cast<std::ptrdiff_t>(std::max(x - r, 0)) * kStepLanes;
        std::int32_t* o = out + static_cast<std::ptrdiff_t>(x) * kStepLanes;
        store8(o, lo);
        store8(o + 8, hi);
        lo = _mm256_add_epi32(lo, _mm256_sub_epi32(lanes8(add), lanes8(sub)));
        hi = _mm256_add_epi32(hi, _mm256_sub_epi32(lanes8(add + 8), lanes8(sub + 8)));
    }
}

ZS_AVX2 void stripNarrowAvx2(const std::int32_t* in, uchar* out, int steps, int r, int from,
                             int count, float factor) {
    const int last = steps - 1;
    const __m256 f = _mm256_set1_ps(factor);
    std::int32_t start[kStepLanes];
    stripStart(in, steps, r, from, 1, start);
    __m256i lo = lanes8(start);
    __m256i hi = lanes8(start + 8);
    for (int x = from; x < from + count; ++x) {
        const std::int32_t* add =
            in + static_cast<std::ptrdiff_t>(std::min(x + r + 1, last)) * kStepLanes;
        const std::int32_t* sub = in + static_cast<std::ptrdiff_t>(std::max(x - r, 0)) * kStepLanes;
        uchar* o = out + static_cast<std::ptrdiff_t>(x - from) * kStepLanes;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_unpacklo_epi64(narrow8(lo, f), narrow8(hi, f)));
        lo = _mm256_add_epi32(lo, _mm256_sub_epi32(lanes8(add), lanes8(sub)));
        hi = _mm256_add_epi32(hi, _mm256_sub_epi32(lanes8(add + 8), lanes8(sub + 8)));
    }
}

template <bool stage1, bool stage2, bool stage3, bool bytes>
ZS_AVX2 void cascadeRowAvx2(const CascadeRow& c) {
    // Local copies: the byte stores could otherwise alias the row's pointers and force a
    // reload of every one of them for each vector.
    std::int32_t* const acc1 = c.acc[0];
    std::int32_t* const acc2 = c.acc[1];
    std::int32_t* const acc3 = c.acc[2];
    const uchar* const add1 = c.add1;
    const uchar* const sub1 = c.sub1;
    std::int32_t* const out1 = c.out1;
    const std::int32_t* const add2 = c.add2;
    const std::int32_t* const sub2 = c.sub2;
    std::int32_t* const out2 = c.out2;
    const std::int32_t* const add3 = c.add3;
    const std::int32_t* const sub3 = c.sub3;
    uchar* const out3 = c.out3;
    const int n = c.n;
    const __m128i count = _mm_cvtsi32_si128(c.shift);
    const __m256 f = _mm256_set1_ps(c.factor);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        if constexpr (stage1) {
            const __m256i a = lanes8(acc1 + i);
            store8(out1 + i, a);
            const __m256i d = _mm256_sub_epi32(bytes8(add1 + i), bytes8(sub1 + i));
            store8(acc1 + i, _mm256_add_epi32(a, _mm256_sll_epi32(d, count)));
        }
        if constexpr (stage2) {
            const __m256i a = lanes8(acc2 + i);
            store8(out2 + i, a);
            store8(acc2 + i,
                   _mm256_add_epi32(a, _mm256_sub_epi32(lanes8(add2 + i), lanes8(sub2 + i))));
        }
        if constexpr (stage3) {
            const __m256i a = lanes8(acc3 + i);
            if constexpr (bytes) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out3 + i), narrow8(a, f));
            }
            store8(acc3 + i,
                   _mm256_add_epi32(a, _mm256_sub_epi32(lanes8(add3 + i), lanes8(sub3 + i))));
        }
    }
    if (i < c.n) {
        cascadeRowPortable(c.from(i));
    }
}

void cascadeRowAvx2(const CascadeRow& c) {
    using Step = void (*)(const CascadeRow&);
    static constexpr Step steps[16] = {
        cascadeRowAvx2<false, false, false, false>, cascadeRowAvx2<false, false, false, true>,
        cascadeRowAvx2<false, false, true, false>,  cascadeRowAvx2<false, false, true, true>,
        cascadeRowAvx2<false, true, false, false>,  cascadeRowAvx2<false, true, false, true>,
        cascadeRowAvx2<false, true, true, false>,   cascadeRowAvx2<false, true, true, true>,
        cascadeRowAvx2<true, false, false, false>,  cascadeRowAvx2<true, false, false, true>,
        cascadeRowAvx2<true, false, true, false>,   cascadeRowAvx2<true, false, true, true>,
        cascadeRowAvx2<true, true, false, false>,   cascadeRowAvx2<true, true, false, true>,
        cascadeRowAvx2<true, true, true, false>,    cascadeRowAvx2<true, true, true, true>,
    };
    const int which =
        (c.out1 ? 8 : 0) | (c.out2 ? 4 : 0) | (c.third ? 2 : 0) | (c.third && c.out3 ? 1 : 0);
    steps[which](c);
}

struct Pair {
    __m256i lo;
    __m256i hi;
};

ZS_AVX2 inline Pair pair(const std::int32_t* p) {
    return {lanes8(p), lanes8(p + 8)};
}

ZS_AVX2 inline void store(std::int32_t* p, Pair v) {
    store8(p, v.lo);
    store8(p + 8, v.hi);
}

ZS_AVX2 inline Pair slid(Pair acc, Pair add, Pair sub) {
    return {_mm256_add_epi32(acc.lo, _mm256_sub_epi32(add.lo, sub.lo)),
            _mm256_add_epi32(acc.hi, _mm256_sub_epi32(add.hi, sub.hi))};
}

ZS_AVX2 inline Pair bytePair(const uchar* p) {
    return {bytes8(p), bytes8(p + 8)};
}

ZS_AVX2 void stripCascadeAvx2(const uchar* in, int steps, const std::array<int, 3>& r, int first,
                              int count, float factor, std::int32_t* rings, uchar* out) {
    const int last = steps - 1;
    const int mask1 = stripRingSize(r[1]) - 1;
    const int mask2 = stripRingSize(r[2]) - 1;
    std::int32_t* ring1 = rings;
    std::int32_t* ring2 = rings + static_cast<std::ptrdiff_t>(mask1 + 1) * kStepLanes;
    const auto at = [](std::int32_t* ring, int mask, int i) {
        return ring + static_cast<std::ptrdiff_t>(i & mask) * kStepLanes;
    };
    const __m256 f = _mm256_set1_ps(factor);
    std::int32_t start[kStepLanes];
    stripStart(in, steps, r[0], 0, 1, start);
    Pair acc1 = pair(start);
    Pair acc2{};
    Pair acc3{};
    Pair o1{};
    Pair o2{};
    // Between its edges nothing clamps and all three passes run: that stretch, most of the
    // strip, goes without the edge tests.
    const int steadyFrom =
        std::max({r[0], 2 * r[1] + 1, r[1] + 2, r[1] + 2 * r[2] + 2, first + r[1] + r[2] + 3});
    const int steadyTo = std::min(last - r[0] - 1, first + count - 1 + r[1] + r[2] + 2);
    for (int x = 0;; ++x) {
        if (x == steadyFrom) {
            for (; x <= steadyTo; ++x) {
                const uchar* add = in + static_cast<std::ptrdiff_t>(x + r[0] + 1) * kStepLanes;
                const uchar* sub = in + static_cast<std::ptrdiff_t>(x - r[0]) * kStepLanes;
                o1 = acc1;
                store(at(ring1, mask1, x), acc1);
                acc1 = slid(acc1, bytePair(add), bytePair(sub));
                const int x2 = x - r[1] - 1;
                o2 = acc2;
                store(at(ring2, mask2, x2), acc2);
                acc2 = slid(acc2, o1, pair(at(ring1, mask1, x2 - r[1])));
                const int x3 = x2 - r[2] - 1;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(
                                     out + static_cast<std::ptrdiff_t>(x3 - first) * kStepLanes),
                                 _mm_unpacklo_epi64(narrow8(acc3.lo, f), narrow8(acc3.hi, f)));
                acc3 = slid(acc3, o2, pair(at(ring2, mask2, x3 - r[2])));
            }
            if (x - r[1] - r[2] - 2 >= first + count) {
                break;
            }
        }
        if (x <= last) {
            const uchar* add =
                in + static_cast<std::ptrdiff_t>(std::min(x + r[0] + 1, last)) * kStepLanes;
            const uchar* sub = in + static_cast<std::ptrdiff_t>(std::max(x - r[0], 0)) * kStepLanes;
            o1 = acc1;
            store(at(ring1, mask1, x), acc1);
            acc1 = slid(acc1, bytePair(add), bytePair(sub));
        }
        const int x2 = x - r[1] - 1;
        if (x2 < 0) {
            continue;
        }
        if (x2 <= last) {
            if (x2 == 0) {
                ringStart(ring1, mask1, steps, r[1], 0, start);
                acc2 = pair(start);
            }
            o2 = acc2;
            store(at(ring2, mask2, x2), acc2);
            acc2 = slid(acc2, o1, pair(at(ring1, mask1, std::max(x2 - r[1], 0))));
        }
        const int x3 = x2 - r[2] - 1;
        if (x3 < first) {
            continue;
        }
        if (x3 >= first + count) {
            break;
        }
        if (x3 == first) {
            ringStart(ring2, mask2, steps, r[2], first, start);
            acc3 = pair(start);
        }
        uchar* o = out + static_cast<std::ptrdiff_t>(x3 - first) * kStepLanes;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_unpacklo_epi64(narrow8(acc3.lo, f), narrow8(acc3.hi, f)));
        acc3 = slid(acc3, o2, pair(at(ring2, mask2, std::max(x3 - r[2], 0))));
    }
}

// In these steps stage 2 adds the row stage 1 makes and stage 3 the row stage 2 makes, so
// those stay in registers too.
ZS_AVX2 void cascadeBatchAvx2(const CascadeRow* rows, int count) {
    const uchar* add1[kBatchRows];
    const uchar* sub1[kBatchRows];
    std::int32_t* out1[kBatchRows];
    const std::int32_t* sub2[kBatchRows];
    std::int32_t* out2[kBatchRows];
    const std::int32_t* sub3[kBatchRows];
    uchar* out3[kBatchRows];
    for (int k = 0; k < count; ++k) {
        add1[k] = rows[k].add1;
        sub1[k] = rows[k].sub1;
        out1[k] = rows[k].out1;
        sub2[k] = rows[k].sub2;
        out2[k] = rows[k].out2;
        sub3[k] = rows[k].sub3;
        out3[k] = rows[k].out3;
    }
    std::int32_t* const acc1 = rows[0].acc[0];
    std::int32_t* const acc2 = rows[0].acc[1];
    std::int32_t* const acc3 = rows[0].acc[2];
    const int n = rows[0].n;
    const __m256 f = _mm256_set1_ps(rows[0].factor);
    int i = 0;
    for (; i + kStepLanes <= n; i += kStepLanes) {
        Pair a1 = pair(acc1 + i);
        Pair a2 = pair(acc2 + i);
        Pair a3 = pair(acc3 + i);
        for (int k = 0; k < count; ++k) {
            const Pair o1 = a1;
            store(out1[k] + i, o1);
            a1 = slid(a1, bytePair(add1[k] + i), bytePair(sub1[k] + i));
            const Pair o2 = a2;
            store(out2[k] + i, o2);
            a2 = slid(a2, o1, pair(sub2[k] + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out3[k] + i),
                             _mm_unpacklo_epi64(narrow8(a3.lo, f), narrow8(a3.hi, f)));
            a3 = slid(a3, o2, pair(sub3[k] + i));
        }
        store(acc1 + i, a1);
        store(acc2 + i, a2);
        store(acc3 + i, a3);
    }
    if (i < n) {
        for (int k = 0; k < count; ++k) {
            cascadeRowPortable(rows[k].from(i));
        }
    }
}

constexpr Kernels kAvx2{cascadeRowAvx2,     cascadeBatchAvx2, stripCascadeAvx2,
                        stripFromBytesAvx2, stripLanesAvx2,   stripNarrowAvx2};

// The two kernels that carry nearly all the work once more with AVX-512, which takes the 16
// lanes of a step in one register; the rest is the AVX2 set.
#define ZS_AVX512 __attribute__((target("avx512f")))

// The conversions in their zero-masked forms, all lanes on: the unmasked ones start from an
// undefined register that the compiler warns about.
constexpr __mmask16 kAllLanes = 0xffff;

ZS_AVX512 inline __m512i bytes16(const uchar* p) {
    return _mm512_maskz_cvtepu8_epi32(kAllLanes,
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

ZS_AVX512 inline __m512i lanes16(const std::int32_t* p) {
    return _mm512_loadu_si512(p);
}

ZS_AVX512 inline void store16(std::int32_t* p, __m512i v) {
    _mm512_storeu_si512(p, v);
}

ZS_AVX512 inline void narrow16(uchar* p, __m512i v, __m512 factor) {
    const __m512 scaled = _mm512_add_ps(
        _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAllLanes, v), factor), _mm512_set1_ps(0.5f));
    const __m512i rounded = _mm512_maskz_cvttps_epi32(kAllLanes, scaled);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm512_maskz_cvtusepi32_epi8(kAllLanes, rounded));
}

ZS_AVX512 inline __m512i slid16(__m512i acc, __m512i add, __m512i sub) {
    return _mm512_add_epi32(acc, _mm512_sub_epi32(add, sub));
}

ZS_AVX512 void cascadeBatchAvx512(const CascadeRow* rows, int count) {
    const uchar* add1[kBatchRows];
    const uchar* sub1[kBatchRows];
    std::int32_t* out1[kBatchRows];
    const std::int32_t* sub2[kBatchRows];
    std::int32_t* out2[kBatchRows];
    const std::int32_t* sub3[kBatchRows];
    uchar* out3[kBatchRows];
    for (int k = 0; k < count; ++k) {
        add1[k] = rows[k].add1;
        sub1[k] = rows[k].sub1;
        out1[k] = rows[k].out1;
        sub2[k] = rows[k].sub2;
        out2[k] = rows[k].out2;
        sub3[k] = rows[k].sub3;
        out3[k] = rows[k].out3;
    }
    std::int32_t* const acc1 = rows[0].acc[0];
    std::int32_t* const acc2 = rows[0].acc[1];
    std::int32_t* const acc3 = rows[0].acc[2];
    const int n = rows[0].n;
    const __m512 f = _mm512_set1_ps(rows[0].factor);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m512i a1 = lanes16(acc1 + i);
        __m512i a2 = lanes16(acc2 + i);
        __m512i a3 = lanes16(acc3 + i);
        for (int k = 0; k < count; ++k) {
            const __m512i o1 = a1;
            store16(out1[k] + i, o1);
            a1 = slid16(a1, bytes16(add1[k] + i), bytes16(sub1[k] + i));
            const __m512i o2 = a2;
            store16(out2[k] + i, o2);
            a2 = slid16(a2, o1, lanes16(sub2[k] + i));
            narrow16(out3[k] + i, a3, f);
            a3 = slid16(a3, o2, lanes16(sub3[k] + i));
        }
        store16(acc1 + i, a1);
        store16(acc2 + i, a2);
        store16(acc3 + i, a3);
    }
    if (i < n) {
        for (int k = 0; k < count; ++k) {
            cascadeRowPortable(rows[k].from(i));
        }
    }
}

ZS_AVX512 void stripCascadeAvx512(const uchar* in, int steps, const std::array<int, 3>& r,
                                  int first, int count, float factor, std::int32_t* rings,
                                  uchar* out) {
    const int last = steps - 1;
    const int mask1 = stripRingSize(r[1]) - 1;
    const int mask2 = stripRingSize(r[2]) - 1;
    std::int32_t* ring1 = rings;
    std::int32_t* ring2 = rings + static_cast<std::ptrdiff_t>(mask1 + 1) * kStepLanes;
    const auto at = [](std::int32_t* ring, int mask, int i) {
        return ring + static_cast<std::ptrdiff_t>(i & mask) * kStepLanes;
    };
    const auto step = [](const uchar* p, int i) {
        return p + static_cast<std::ptrdiff_t>(i) * kStepLanes;
    };
    const __m512 f = _mm512_set1_ps(factor);
    std::int32_t start[kStepLanes];
    stripStart(in, steps, r[0], 0, 1, start);
    __m512i acc1 = lanes16(start);
    __m512i acc2 = _mm512_setzero_si512();
    __m512i acc3 = _mm512_setzero_si512();
    __m512i o1 = acc2;
    __m512i o2 = acc2;
    const int steadyFrom =
        std::max({r[0], 2 * r[1] + 1, r[1] + 2, r[1] + 2 * r[2] + 2, first + r[1] + r[2] + 3});
    const int steadyTo = std::min(last - r[0] - 1, first + count - 1 + r[1] + r[2] + 2);
    for (int x = 0;; ++x) {
        if (x == steadyFrom) {
            for (; x <= steadyTo; ++x) {
                o1 = acc1;
                store16(at(ring1, mask1, x), acc1);
                acc1 = slid16(acc1, bytes16(step(in, x + r[0] + 1)), bytes16(step(in, x - r[0])));
                const int x2 = x - r[1] - 1;
                o2 = acc2;
                store16(at(ring2, mask2, x2), acc2);
                acc2 = slid16(acc2, o1, lanes16(at(ring1, mask1, x2 - r[1])));
                const int x3 = x2 - r[2] - 1;
                narrow16(out + static_cast<std::ptrdiff_t>(x3 - first) * kStepLanes, acc3, f);
                acc3 = slid16(acc3, o2, lanes16(at(ring2, mask2, x3 - r[2])));
            }
            if (x - r[1] - r[2] - 2 >= first + count) {
                break;
            }
        }
        if (x <= last) {
            o1 = acc1;
            store16(at(ring1, mask1, x), acc1);
            acc1 = slid16(acc1, bytes16(step(in, std::min(x + r[0] + 1, last))),
                          bytes16(step(in, std::max(x - r[0], 0))));
        }
        const int x2 = x - r[1] - 1;
        if (x2 < 0) {
            continue;
        }
        if (x2 <= last) {
            if (x2 == 0) {
                ringStart(ring1, mask1, steps, r[1], 0, start);
                acc2 = lanes16(start);
            }
            o2 = acc2;
            store16(at(ring2, mask2, x2), acc2);
            acc2 = slid16(acc2, o1, lanes16(at(ring1, mask1, std::max(x2 - r[1], 0))));
        }
        const int x3 = x2 - r[2] - 1;
        if (x3 < first) {
            continue;
        }
        if (x3 >= first + count) {
            break;
        }
        if (x3 == first) {
            ringStart(ring2, mask2, steps, r[2], first, start);
            acc3 = lanes16(start);
        }
        narrow16(out + static_cast<std::ptrdiff_t>(x3 - first) * kStepLanes, acc3, f);
        acc3 = slid16(acc3, o2, lanes16(at(ring2, mask2, std::max(x3 - r[2], 0))));
    }
}

constexpr Kernels kAvx512{cascadeRowAvx2,     cascadeBatchAvx512, stripCascadeAvx512,
                          stripFromBytesAvx2, stripLanesAvx2,     stripNarrowAvx2};

#endif

std::atomic<detail::BlurKernels> g_kernels{detail::BlurKernels::fastest};

const Kernels& blurKernels() {
    const detail::BlurKernels wanted = g_kernels.load(std::memory_order_relaxed);
#ifdef ZS_AVX2_KERNELS
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
    if (avx512 && wanted == detail::BlurKernels::fastest) {
        return kAvx512;
    }
    if (avx2 && wanted != detail::BlurKernels::portable) {
        return kAvx2;
    }
#endif
    (void)wanted;
    return kPortable;
}

// The three radii and how the sums are kept: exact integers divided once at the end, unless
// the product of the box widths could overflow them (radii far beyond the editor's); then the
// inputs carry 8 fractional bits and every stage divides by its own width.
struct BoxPlan {
    explicit BoxPlan(const std::array<int, 3>& boxRadii) : radii(boxRadii) {
        double product = 255;
        for (int r : radii) {
            product *= 2 * r + 1;
        }
        normalise = product >= 2147483647.0;
        shift = normalise ? 8 : 0;
        for (std::size_t k = 0; k < 3; ++k) {
            stageFactor[k] = 1.0f / static_cast<float>(2 * radii[k] + 1);
        }
        finalFactor = normalise ? stageFactor[2] / 256 : static_cast<float>(255 / product);
    }
    std::array<int, 3> radii;
    bool normalise;
    int shift;
    std::array<float, 3> stageFactor;
    float finalFactor;
};

// The vertical passes over the window's columns from ... to - 1, streaming its rows once:
// stage 1 reads the picture, stage 2 a ring of stage 1's last rows, stage 3 a ring of stage
// 2's, and each stage runs as soon as its inputs reach far enough. Row t of the target (window
// row firstRow + t) is narrowed to bytes at sink.row(t), then sink.done(t) is called.
class VerticalPasses {
public:
    static constexpr int kPrefetchRows = 2;

    VerticalPasses(const Kernels& kernels, const BoxPlan& plan, int rows)
        : m_k(kernels), m_plan(plan), m_rows(rows) {
        for (std::size_t k = 0; k < 2; ++k) {
            m_ringRows[k] = std::min(2 * plan.radii[k + 1] + 2, rows);
        }
    }

    /// Bytes of int32 state per column, to choose the width of a run.
    std::size_t bytesPerColumn() const {
        return static_cast<std::size_t>(m_ringRows[0] + m_ringRows[1] + 3) * kChannels * 4;
    }

    template <typename Sink>
    void run(const QImage& input, const QRect& window, int from, int to, int firstRow, int rowCount,
             Sink& sink) {
        const int n = (to - from) * kChannels;
        m_stride = (n + 15) / 16 * 16;
        m_state.resize(static_cast<std::size_t>(m_ringRows[0] + m_ringRows[1] + 3) * m_stride);
        std::int32_t* acc[3];
        for (std::size_t k = 0; k < 3; ++k) {
            acc[k] = m_state.data() + static_cast<std::ptrdiff_t>(k) * m_stride;
        }
        m_ring[0] = acc[2] + m_stride;
        m_ring[1] = m_ring[0] + static_cast<std::ptrdiff_t>(m_ringRows[0]) * m_stride;
        const auto source = [&](int i) {
            return input.constScanLine(window.y() + i) +
                   static_cast<std::ptrdiff_t>(window.x() + from) * kChannels;
        };
        const int last = m_rows - 1;
        const std::array<int, 3>& r = m_plan.radii;
        const int scale = 1 << m_plan.shift;
        std::fill(acc[0], acc[0] + n, 0);
        windowSum(0, r[0], last, [&](int i, int times) {
            const uchar* p = source(i);
            for (int l = 0; l < n; ++l) {
                acc[0][l] += p[l] * times * scale;
            }
        });
        // Step t makes row t of stage 1, row j2 = t - r2 - 1 of stage 2 and row j3 = j2 - r3 - 1
        // of stage 3: each adds the row the stage before makes in the same step (or, past the
        // end, its last one) and subtracts one from that stage's ring.
        const int end = last + r[1] + r[2] + 2;
        CascadeRow pending[kBatchRows];
        int emittedRows[kBatchRows];
        int batched = 0;
        // Runs the steps held for a batch; true once the target's last row is out.
        const auto flush = [&] {
            if (batched == 0) {
                return false;
            }
            m_k.cascadeBatch(pending, batched);
            const int count = batched;
            batched = 0;
            for (int k = 0; k < count; ++k) {
                sink.done(emittedRows[k]);
                if (emittedRows[k] == rowCount - 1) {
                    return true;
                }
            }
            return false;
        };
        for (int t = 0; t <= end; ++t) {
            const int j2 = t - r[1] - 1;
            const int j3 = j2 - r[2] - 1;
            CascadeRow c;
            c.acc = {acc[0], acc[1], acc[2]};
            c.n = n;
            c.shift = m_plan.shift;
            c.factor = m_plan.finalFactor;
            if (t <= last) {
                // A tile reads only a short piece of each row, which the processor does not
                // fetch ahead on its own: ask for the piece a few rows ahead.
                const uchar* ahead = source(std::min(t + r[0] + 1 + kPrefetchRows, last));
                for (int offset = 0; offset < n; offset += 64) {
                    __builtin_prefetch(ahead + offset, 0, 1);
                }
                c.add1 = source(std::min(t + r[0] + 1, last));
                c.sub1 = source(std::max(t - r[0], 0));
                c.out1 = ring(0, t);
            }
            if (j2 >= 0 && j2 <= last) {
                if (j2 == 0) {
                    flush();
                    start(acc[1], 0, n);
                }
                c.add2 = ring(0, std::min(t, last));
                c.sub2 = ring(0, std::max(j2 - r[1], 0));
                c.out2 = ring(1, j2);
            }
            int emitted = -1;
            if (j3 >= 0 && j3 <= last) {
                if (j3 == 0) {
                    flush();
                    start(acc[2], 1, n);
                }
                c.add3 = ring(1, std::min(j2, last));
                c.sub3 = ring(1, std::max(j3 - r[2], 0));
                c.third = true;
                if (j3 >= firstRow && j3 < firstRow + rowCount) {
                    emitted = j3 - firstRow;
                    c.out3 = sink.row(emitted);
                }
            }
            if (!m_plan.normalise) {
                if (c.out1 && c.out2 && c.out3) {
                    pending[batched] = c;
                    emittedRows[batched] = emitted;
                    if (++batched == kBatchRows && flush()) {
                        return;
                    }
                    continue;
                }
                if (flush()) {
                    return;
                }
                m_k.cascadeRow(c);
            } else {
                // Each stage's row is divided before the next stage reads it.
                CascadeRow one = c;
                one.out2 = nullptr;
                one.third = false;
                m_k.cascadeRow(one);
                if (c.out1) {
                    scaleValues(c.out1, static_cast<std::size_t>(n), m_plan.stageFactor[0]);
                }
                one = c;
                one.out1 = nullptr;
                one.third = false;
                m_k.cascadeRow(one);
                if (c.out2) {
                    scaleValues(c.out2, static_cast<std::size_t>(n), m_plan.stageFactor[1]);
                }
                one = c;
                one.out1 = nullptr;
                one.out2 = nullptr;
                m_k.cascadeRow(one);
            }
            if (emitted >= 0) {
                sink.done(emitted);
                if (emitted == rowCount - 1) {
                    return;
                }
            }
        }
        flush();
    }

private:
    std::int32_t* ring(std::size_t k, int row) {
        return m_ring[k] + static_cast<std::ptrdiff_t>(row % m_ringRows[k]) * m_stride;
    }

    // The running sum of the stage fed by ring k, at its first row.
    void start(std::int32_t* acc, std::size_t k, int n) {
        std::fill(acc, acc + n, 0);
        windowSum(0, m_plan.radii[k + 1], m_rows - 1, [&](int i, int times) {
            const std::int32_t* p = ring(k, i);
            for (int l = 0; l < n; ++l) {
                acc[l] += p[l] * times;
            }
        });
    }

    const Kernels& m_k;
    const BoxPlan& m_plan;
    int m_rows;
    std::array<int, 2> m_ringRows{};
    std::array<std::int32_t*, 2> m_ring{};
    std::ptrdiff_t m_stride = 0;
    std::vector<std::int32_t> m_state;
};

#ifdef __SSE2__
inline void transpose4(__m128i* v) {
    const __m128i a = _mm_unpacklo_epi32(v[0], v[1]);
    const __m128i b = _mm_unpackhi_epi32(v[0], v[1]);
    const __m128i c = _mm_unpacklo_epi32(v[2], v[3]);
    const __m128i d = _mm_unpackhi_epi32(v[2], v[3]);
    v[0] = _mm_unpacklo_epi64(a, c);
    v[1] = _mm_unpackhi_epi64(a, c);
    v[2] = _mm_unpacklo_epi64(b, d);
    v[3] = _mm_unpackhi_epi64(b, d);
}
#endif

// A picture's rows are not read again soon: copied around the cache, which also saves reading
// a fresh picture's lines in before they are overwritten. The caller fences once at the end.
void copyAroundCache(uchar* to, const uchar* from, std::size_t bytes) {
    std::size_t done = 0;
#ifdef __SSE2__
    const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15;
    if (head < bytes) {
        std::memcpy(to, from, head);
        done = head;
        for (; done + 16 <= bytes; done += 16) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + done),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done)));
        }
    }
#endif
    std::memcpy(to + done, from + done, bytes - done);
}

// Pixel x of row k goes to step x, lanes 4k ... 4k + 3; a whole step of four rows is a 4 x 4
// transpose of 32-bit pixels, done on blocks of four pixels where all four rows are present.
void interleave(const uchar* const* rows, int rowCount, int steps, uchar* strip) {
    int x = 0;
#ifdef __SSE2__
    if (rowCount == kGroupRows) {
        for (; x + 4 <= steps; x += 4) {
            __m128i v[kGroupRows];
            for (int k = 0; k < kGroupRows; ++k) {
                v[k] = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(rows[k] + static_cast<std::ptrdiff_t>(x) * 4));
            }
            transpose4(v);
            for (int k = 0; k < kGroupRows; ++k) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(
                                     strip + static_cast<std::ptrdiff_t>(x + k) * kStepLanes),
                                 v[k]);
            }
        }
    }
#endif
    for (int k = 0; k < rowCount; ++k) {
        for (int i = x; i < steps; ++i) {
            std::memcpy(strip + static_cast<std::ptrdiff_t>(i) * kStepLanes + k * kChannels,
                        rows[k] + static_cast<std::ptrdiff_t>(i) * kChannels, kChannels);
        }
    }
}

void deinterleave(const uchar* strip, int steps, uchar* const* rows, int rowCount) {
    int x = 0;
#ifdef __SSE2__
    if (rowCount == kGroupRows) {
        for (; x + 4 <= steps; x += 4) {
            __m128i v[kGroupRows];
            for (int k = 0; k < kGroupRows; ++k) {
                v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                    strip + static_cast<std::ptrdiff_t>(x + k) * kStepLanes));
            }
            transpose4(v);
            for (int k = 0; k < kGroupRows; ++k) {
                auto* to = reinterpret_cast<__m128i*>(rows[k] + static_cast<std::ptrdiff_t>(x) * 4);
                // The result is not read again soon: write around the cache, which also saves
                // reading the fresh picture's lines in before they are overwritten.
                if ((reinterpret_cast<std::uintptr_t>(to) & 15) == 0) {
                    _mm_stream_si128(to, v[k]);
                } else {
                    _mm_storeu_si128(to, v[k]);
                }
            }
        }
    }
#endif
    for (int k = 0; k < rowCount; ++k) {
        for (int i = x; i < steps; ++i) {
            std::memcpy(rows[k] + static_cast<std::ptrdiff_t>(i) * kChannels,
                        strip + static_cast<std::ptrdiff_t>(i) * kStepLanes + k * kChannels,
                        kChannels);
        }
    }
}

// The horizontal passes over up to four rows at once, laid out pixel by pixel so that one step
// holds a pixel of every row. Inputs are `steps` pixels a row; the results of pixels first ...
// first + count - 1 go to the output rows.
class HorizontalPasses {
public:
    HorizontalPasses(const Kernels& kernels, const BoxPlan& plan) : m_k(kernels), m_plan(plan) {}

    void run(const uchar* const* rows, int rowCount, int steps, int first, int count,
             uchar* const* outputs) {
        const std::size_t lanes = static_cast<std::size_t>(steps) * kStepLanes;
        m_bytes.resize(lanes);
        m_a.resize(lanes);
        m_b.resize(lanes);
        m_narrowed.resize(static_cast<std::size_t>(count) * kStepLanes);
        if (rowCount < kGroupRows) {
            std::fill(m_bytes.begin(), m_bytes.end(), 0);
        }
        interleave(rows, rowCount, steps, m_bytes.data());
        const std::array<int, 3>& r = m_plan.radii;
        if (!m_plan.normalise) {
            m_rings.resize(static_cast<std::size_t>(stripRingSize(r[1]) + stripRingSize(r[2])) *
                           kStepLanes);
            m_k.stripCascade(m_bytes.data(), steps, r, first, count, m_plan.finalFactor,
                             m_rings.data(), m_narrowed.data());
            deinterleave(m_narrowed.data(), count, outputs, rowCount);
            return;
        }
        m_k.stripFromBytes(m_bytes.data(), m_a.data(), steps, r[0], m_plan.shift);
        if (m_plan.normalise) {
            scaleValues(m_a.data(), lanes, m_plan.stageFactor[0]);
        }
        m_k.strip(m_a.data(), m_b.data(), steps, r[1]);
        if (m_plan.normalise) {
            scaleValues(m_b.data(), lanes, m_plan.stageFactor[1]);
        }
        m_k.stripNarrow(m_b.data(), m_narrowed.data(), steps, r[2], first, count,
                        m_plan.finalFactor);
        deinterleave(m_narrowed.data(), count, outputs, rowCount);
    }

private:
    const Kernels& m_k;
    const BoxPlan& m_plan;
    std::vector<uchar> m_bytes;
    std::vector<std::int32_t> m_a;
    std::vector<std::int32_t> m_b;
    std::vector<uchar> m_narrowed;
    std::vector<std::int32_t> m_rings;
};

} // namespace

namespace detail {

void useBlurKernels(BlurKernels kernels) {
    g_kernels.store(kernels, std::memory_order_relaxed);
}

} // namespace detail

QImage pixelate(const QImage& source, int blockSize) {
    return pixelate(source, source.rect(), blockSize);
}

QImage pixelate(const QImage& source, const QRect& region, int blockSize) {
    const QRect area = region.intersected(source.rect());
    if (area.isEmpty()) {
        return {};
    }
    const QImage input = premultipliedArgb(source);
    const int w = area.width();
    const int h = area.height();
    const int b = std::max(blockSize, 1);
    // Pixel i belongs to block floor((i + 0.5 - centre) / b), so that block edges fall on
    // centre + k * b; the first and last blocks may be partial. Each block is a run [start,
    // end) of pixels.
    const auto runs = [b](int n) {
        std::vector<int> starts;
        const double centre = n / 2.0;
        int previous = 0;
        for (int i = 0; i < n; ++i) {
            const int block = static_cast<int>(std::floor((i + 0.5 - centre) / b));
            if (i == 0 || block != previous) {
                starts.push_back(i);
            }
            previous = block;
        }
        starts.push_back(n);
        return starts;
    };
    const std::vector<int> columns = runs(w);
    const std::vector<int> rows = runs(h);
    const std::size_t blocksAcross = columns.size() - 1;

    QImage output(w, h, QImage::Format_ARGB32_Premultiplied);
    std::vector<std::uint64_t> sums(blocksAcross * kChannels);
    std::vector<std::uint32_t> colours(blocksAcross);
    std::vector<std::uint32_t> pattern(static_cast<std::size_t>(w));
    for (std::size_t band = 0; band + 1 < rows.size(); ++band) {
        const int y0 = rows[band];
        const int y1 = rows[band + 1];
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = y0; y < y1; ++y) {
            const uchar* line =
                input.constScanLine(area.y() + y) + static_cast<std::ptrdiff_t>(area.x()) * 4;
            for (std::size_t k = 0; k < blocksAcross; ++k) {
                // One row of one block never exceeds 32 bits: at most 2^23 pixels of 255.
                std::uint32_t s[kChannels] = {0, 0, 0, 0};
                for (int x = columns[k]; x < columns[k + 1]; ++x) {
                    const uchar* p = line + static_cast<std::ptrdiff_t>(x) * kChannels;
                    s[0] += p[0];
                    s[1] += p[1];
                    s[2] += p[2];
                    s[3] += p[3];
                }
                for (int c = 0; c < kChannels; ++c) {
                    sums[k * kChannels + static_cast<std::size_t>(c)] += s[c];
                }
            }
        }
        for (std::size_t k = 0; k < blocksAcross; ++k) {
            const std::uint64_t n =
                static_cast<std::uint64_t>(columns[k + 1] - columns[k]) * (y1 - y0);
            std::uint8_t c[kChannels];
            for (int ch = 0; ch < kChannels; ++ch) {
                c[ch] = static_cast<std::uint8_t>((sums[k * kChannels + ch] + n / 2) / n);
            }
            std::memcpy(&colours[k], c, sizeof c);
        }
        // Every row of a band is the same: make it once and copy it.
        for (std::size_t k = 0; k < blocksAcross; ++k) {
            std::fill(pattern.begin() + columns[k], pattern.begin() + columns[k + 1], colours[k]);
        }
        for (int y = y0; y < y1; ++y) {
            copyAroundCache(output.scanLine(y), reinterpret_cast<const uchar*>(pattern.data()),
                            static_cast<std::size_t>(w) * kChannels);
        }
    }
#ifdef __SSE2__
    _mm_sfence();
#endif
    return output;
}

std::array<int, 3> boxRadiiForSigma(double sigma) {
    if (!(sigma > 0) || !std::isfinite(sigma)) {
        return {0, 0, 0};
    }
    // Three boxes of widths wl or wl + 2 (both odd) whose variances add up to sigma^2: a box
    // of width w has variance (w^2 - 1) / 12. m of them take the smaller width.
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) {
        --wl;
    }
    wl = std::max(wl, 1);
    const double mIdeal =
        (12 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i) {
        const int width = i < m ? wl : wl + 2;
        radii[static_cast<std::size_t>(i)] = (width - 1) / 2;
    }
    return radii;
}

QImage gaussianBlur(const QImage& source, const QRect& region, double sigma) {
    const QRect target = region.intersected(source.rect());
    if (target.isEmpty()) {
        return {};
    }
    const QImage input = premultipliedArgb(source);
    // Far beyond any picture, and it keeps every sum of a stage inside 31 bits.
    constexpr double kLargestSigma = 10000;
    const BoxPlan plan(boxRadiiForSigma(std::min(sigma, kLargestSigma)));
    const int margin = plan.radii[0] + plan.radii[1] + plan.radii[2];
    // Every output pixel depends on inputs at most `margin` away, so a window that much larger
    // than the target (or reaching the picture's edge, where the clamping is the picture's
    // own) gives exact results while the passes clamp at the window's edges.
    const QRect window =
        target.adjusted(-margin, -margin, margin, margin).intersected(input.rect());
    const int ww = window.width();
    const int tw = target.width();
    const int th = target.height();
    const int dx = target.x() - window.x();
    const int dy = target.y() - window.y();
    const Kernels& kernels = blurKernels();
    VerticalPasses vertical(kernels, plan, window.height());
    HorizontalPasses horizontal(kernels, plan);
    QImage output(tw, th, QImage::Format_ARGB32_Premultiplied);

    // Columns of the target in tiles: each tile's vertical passes run over the tile and its
    // margins, and every four finished rows go straight through the horizontal passes while
    // they are in cache, so the picture is read once and the result written once.
    constexpr int kTile = 512;
    // The vertical state of a tile has to stay in the processor's cache, and bounded when the
    // rings hold all rows of a tall window.
    constexpr std::size_t kTileState = std::size_t{4} << 20;
    const int widest = std::min(kTile + 2 * margin, ww);
    if (static_cast<std::size_t>(widest) * vertical.bytesPerColumn() <= kTileState) {
        // Room for a group of rows and a batch of vertical steps: a batch may finish one group and
        // start the next before the first goes through the horizontal passes.
        constexpr int kSlots = kGroupRows + kBatchRows;
        std::vector<uchar> group(static_cast<std::size_t>(kSlots) * widest * kChannels);
        for (int c0 = 0; c0 < tw; c0 += kTile) {
            const int count = std::min(kTile, tw - c0);
            const int from = std::max(dx + c0 - margin, 0);
            const int to = std::min(dx + c0 + count + margin, ww);
            const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(to - from) * kChannels;
            struct Sink {
                uchar* row(int t) { return group + (t % kSlots) * rowBytes; }
                void done(int t) {
                    if (t % kGroupRows != kGroupRows - 1 && t != th - 1) {
                        return;
                    }
                    const int rows = t % kGroupRows + 1;
                    const uchar* in[kGroupRows];
                    uchar* out[kGroupRows];
                    for (int k = 0; k < rows; ++k) {
                        in[k] = row(t - rows + 1 + k);
                        out[k] = output.scanLine(t - rows + 1 + k) +
                                 static_cast<std::ptrdiff_t>(c0) * kChannels;
                    }
                    pass.run(in, rows, static_cast<int>(rowBytes / kChannels), first, count, out);
                }
                uchar* group;
                std::ptrdiff_t rowBytes;
                int th;
                int c0;
                int first;
                int count;
                QImage& output;
                HorizontalPasses& pass;
            } sink{group.data(), rowBytes, th, c0, dx + c0 - from, count, output, horizontal};
            vertical.run(input, window, from, to, dy, th, sink);
        }
#ifdef __SSE2__
        _mm_sfence();
#endif
        return output;
    }

    // Radii near the picture's size: the vertical passes in narrower runs of columns into a
    // picture of the target's rows, then the horizontal passes over whole rows.
    const int run = std::max(4, static_cast<int>(kTileState / vertical.bytesPerColumn()));
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(ww) * kChannels;
    std::vector<uchar> columns(static_cast<std::size_t>(rowBytes) * th);
    for (int from = 0; from < ww; from += run) {
        struct Sink {
            uchar* row(int t) { return base + t * rowBytes; }
            void done(int) {}
            uchar* base;
            std::ptrdiff_t rowBytes;
        } sink{columns.data() + static_cast<std::ptrdiff_t>(from) * kChannels, rowBytes};
        vertical.run(input, window, from, std::min(from + run, ww), dy, th, sink);
    }
    for (int y0 = 0; y0 < th; y0 += kGroupRows) {
        const int rows = std::min(kGroupRows, th - y0);
        const uchar* in[kGroupRows];
        uchar* out[kGroupRows];
        for (int k = 0; k < rows; ++k) {
            in[k] = columns.data() + (y0 + k) * rowBytes;
            out[k] = output.scanLine(y0 + k);
        }
        horizontal.run(in, rows, ww, dx, tw, out);
    }
#ifdef __SSE2__
    _mm_sfence();
#endif
    return output;
}

} // namespace zs::MosaicFilters
