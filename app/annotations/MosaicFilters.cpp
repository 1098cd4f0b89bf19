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

inline uchar narrowValue(std::int32_t v, float factor) {
    return static_cast<uchar>(
        std::min(static_cast<int>(static_cast<float>(v) * factor + 0.5f), 255));
}

void scaleValues(std::int32_t* values, std::size_t count, float factor) {
    for (std::size_t k = 0; k < count; ++k) {
        values[k] = static_cast<std::int32_t>(static_cast<float>(values[k]) * factor + 0.5f);
    }
}

// The row kernels: plain loops that work everywhere, and an AVX2 set with the same results.
struct Kernels {
    // Whole rows of n lanes; shift scales byte inputs (0, or 8 for 8 fractional bits).
    void (*slideFromBytes)(std::int32_t* acc, std::int32_t* out, const uchar* add, const uchar* sub,
                           int n, int shift);
    void (*slide)(std::int32_t* acc, std::int32_t* out, const std::int32_t* add,
                  const std::int32_t* sub, int n);
    // out may be null: the row is only slid past.
    void (*narrowSlide)(std::int32_t* acc, uchar* out, const std::int32_t* add,
                        const std::int32_t* sub, int n, float factor);
    // Strips of `steps` steps of kStepLanes lanes; the narrowing one emits steps from ...
    // from + count - 1 only.
    void (*stripFromBytes)(const uchar* in, std::int32_t* out, int steps, int r, int shift);
    void (*strip)(const std::int32_t* in, std::int32_t* out, int steps, int r);
    void (*stripNarrow)(const std::int32_t* in, uchar* out, int steps, int r, int from, int count,
                        float factor);
};

void slideFromBytesPortable(std::int32_t* acc, std::int32_t* out, const uchar* add,
                            const uchar* sub, int n, int shift) {
    const int scale = 1 << shift;
    for (int i = 0; i < n; ++i) {
        out[i] = acc[i];
        acc[i] += (add[i] - sub[i]) * scale;
    }
}

void slidePortable(std::int32_t* acc, std::int32_t* out, const std::int32_t* add,
                   const std::int32_t* sub, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = acc[i];
        acc[i] += add[i] - sub[i];
    }
}

void narrowSlidePortable(std::int32_t* acc, uchar* out, const std::int32_t* add,
                         const std::int32_t* sub, int n, float factor) {
    if (out) {
        for (int i = 0; i < n; ++i) {
            out[i] = narrowValue(acc[i], factor);
        }
    }
    for (int i = 0; i < n; ++i) {
        acc[i] += add[i] - sub[i];
    }
}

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

constexpr Kernels kPortable{slideFromBytesPortable, slidePortable,      narrowSlidePortable,
                            stripFromBytesPortable, stripLanesPortable, stripNarrowPortable};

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

ZS_AVX2 void slideFromBytesAvx2(std::int32_t* acc, std::int32_t* out, const uchar* add,
                                const uchar* sub, int n, int shift) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i a = lanes8(acc + i);
        store8(out + i, a);
        const __m256i d = _mm256_sub_epi32(bytes8(add + i), bytes8(sub + i));
        store8(acc + i, _mm256_add_epi32(a, _mm256_sll_epi32(d, count)));
    }
    slideFromBytesPortable(acc + i, out + i, add + i, sub + i, n - i, shift);
}

ZS_AVX2 void slideAvx2(std::int32_t* acc, std::int32_t* out, const std::int32_t* add,
                       const std::int32_t* sub, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i a = lanes8(acc + i);
        store8(out + i, a);
        store8(acc + i, _mm256_add_epi32(a, _mm256_sub_epi32(lanes8(add + i), lanes8(sub + i))));
    }
    slidePortable(acc + i, out + i, add + i, sub + i, n - i);
}

ZS_AVX2 void narrowSlideAvx2(std::int32_t* acc, uchar* out, const std::int32_t* add,
                             const std::int32_t* sub, int n, float factor) {
    const __m256 f = _mm256_set1_ps(factor);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i a = lanes8(acc + i);
        if (out) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), narrow8(a, f));
        }
        store8(acc + i, _mm256_add_epi32(a, _mm256_sub_epi32(lanes8(add + i), lanes8(sub + i))));
    }
    narrowSlidePortable(acc + i, out ? out + i : nullptr, add + i, sub + i, n - i, factor);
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

constexpr Kernels kAvx2{slideFromBytesAvx2, slideAvx2,      narrowSlideAvx2,
                        stripFromBytesAvx2, stripLanesAvx2, stripNarrowAvx2};

#endif

std::atomic<detail::BlurKernels> g_kernels{detail::BlurKernels::fastest};

const Kernels& blurKernels() {
#ifdef ZS_AVX2_KERNELS
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && g_kernels.load(std::memory_order_relaxed) == detail::BlurKernels::fastest) {
        return kAvx2;
    }
#endif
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
    static constexpr int kPrefetchRows = 4;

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
        int made1 = 0;
        int made2 = 0;
        int made3 = 0;
        for (int j = 0; j < m_rows; ++j) {
            // A tile reads only a short piece of each row, which the processor does not
            // fetch ahead on its own: ask for the piece a few rows ahead.
            const uchar* ahead = source(std::min(j + r[0] + 1 + kPrefetchRows, last));
            for (int offset = 0; offset < n; offset += 64) {
                __builtin_prefetch(ahead + offset);
            }
            std::int32_t* out1 = ring(0, j);
            m_k.slideFromBytes(acc[0], out1, source(std::min(j + r[0] + 1, last)),
                               source(std::max(j - r[0], 0)), n, m_plan.shift);
            if (m_plan.normalise) {
                scaleValues(out1, static_cast<std::size_t>(n), m_plan.stageFactor[0]);
            }
            made1 = j + 1;
            while (made2 < m_rows && made1 > std::min(made2 + r[1] + 1, last)) {
                if (made2 == 0) {
                    start(acc[1], 0, n);
                }
                std::int32_t* out2 = ring(1, made2);
                m_k.slide(acc[1], out2, ring(0, std::min(made2 + r[1] + 1, last)),
                          ring(0, std::max(made2 - r[1], 0)), n);
                if (m_plan.normalise) {
                    scaleValues(out2, static_cast<std::size_t>(n), m_plan.stageFactor[1]);
                }
                ++made2;
                while (made3 < m_rows && made2 > std::min(made3 + r[2] + 1, last)) {
                    if (made3 == 0) {
                        start(acc[2], 1, n);
                    }
                    const int t = made3 - firstRow;
                    uchar* bytes = t >= 0 && t < rowCount ? sink.row(t) : nullptr;
                    m_k.narrowSlide(acc[2], bytes, ring(1, std::min(made3 + r[2] + 1, last)),
                                    ring(1, std::max(made3 - r[2], 0)), n, m_plan.finalFactor);
                    ++made3;
                    if (bytes) {
                        sink.done(t);
                    }
                    if (made3 >= firstRow + rowCount) {
                        return;
                    }
                }
            }
        }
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
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(rows[k] + static_cast<std::ptrdiff_t>(x) * 4), v[k]);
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
        for (int y = y0; y < y1; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(output.scanLine(y));
            for (std::size_t k = 0; k < blocksAcross; ++k) {
                std::fill(line + columns[k], line + columns[k + 1], colours[k]);
            }
        }
    }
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
        std::vector<uchar> group(static_cast<std::size_t>(kGroupRows) * widest * kChannels);
        for (int c0 = 0; c0 < tw; c0 += kTile) {
            const int count = std::min(kTile, tw - c0);
            const int from = std::max(dx + c0 - margin, 0);
            const int to = std::min(dx + c0 + count + margin, ww);
            const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(to - from) * kChannels;
            struct Sink {
                uchar* row(int t) { return group + (t % kGroupRows) * rowBytes; }
                void done(int t) {
                    if (t % kGroupRows != kGroupRows - 1 && t != th - 1) {
                        return;
                    }
                    const int rows = t % kGroupRows + 1;
                    const uchar* in[kGroupRows];
                    uchar* out[kGroupRows];
                    for (int k = 0; k < rows; ++k) {
                        in[k] = group + k * rowBytes;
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
    return output;
}

} // namespace zs::MosaicFilters
