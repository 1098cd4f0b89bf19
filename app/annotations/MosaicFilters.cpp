#include "MosaicFilters.h"

#include "Dispatch.h"
#include "MosaicBlurKernels.h"
#include "MosaicBoxKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zs::MosaicFilters {

namespace {

using detail::BoxKernelTable;
using detail::CascadeRow;
using detail::kBatchRows;
using detail::kChannels;
using detail::kGroupRows;
using detail::kStepLanes;
using detail::stripRingSize;
using detail::windowSum;

QImage premultipliedArgb(const QImage& source) {
    return source.format() == QImage::Format_ARGB32_Premultiplied
               ? source
               : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void scaleValues(std::int32_t* values, std::size_t count, float factor) {
    for (std::size_t k = 0; k < count; ++k) {
        values[k] = static_cast<std::int32_t>(static_cast<float>(values[k]) * factor + 0.5f);
    }
}

std::atomic<detail::BlurKernels> g_kernels{detail::BlurKernels::fastest};

const BoxKernelTable& blurKernels() {
    const detail::BlurKernels wanted = g_kernels.load(std::memory_order_relaxed);
#if defined(__x86_64__) && defined(__GNUC__)
    static const BoxKernelTable* const avx2 =
        __builtin_cpu_supports("avx2") ? detail::avx2BoxKernels() : nullptr;
    static const BoxKernelTable* const avx512 =
        avx2 && __builtin_cpu_supports("avx512f") ? detail::avx512BoxKernels() : nullptr;
    if (avx512 && wanted == detail::BlurKernels::fastest) {
        return *avx512;
    }
    if (avx2 && wanted != detail::BlurKernels::portable) {
        return *avx2;
    }
#endif
    (void)wanted;
    return detail::portableBoxKernels();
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

    VerticalPasses(const BoxKernelTable& kernels, const BoxPlan& plan, int rows)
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
            CascadeRow c{};
            c.acc[0] = acc[0];
            c.acc[1] = acc[1];
            c.acc[2] = acc[2];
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

    const BoxKernelTable& m_k;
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
    HorizontalPasses(const BoxKernelTable& kernels, const BoxPlan& plan)
        : m_k(kernels), m_plan(plan) {}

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
            m_k.stripCascade(m_bytes.data(), steps, r.data(), first, count, m_plan.finalFactor,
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
    const BoxKernelTable& m_k;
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
    const BoxKernelTable& kernels = blurKernels();
    VerticalPasses vertical(kernels, plan, window.height());
    HorizontalPasses horizontal(kernels, plan);
    QImage output(tw, th, QImage::Format_ARGB32_Premultiplied);
    if (output.isNull()) {
        return {};
    }

    // Columns of the target in tiles: each tile's vertical passes run over the tile and its
    // margins, and every four finished rows go straight through the horizontal passes while
    // they are in cache, so the picture is read once and the result written once. Tiles are
    // independent: they run side by side, each with passes and rows of its own.
    constexpr int kTile = 512;
    // The vertical state of a tile has to stay in the processor's cache, and bounded when the
    // rings hold all rows of a tall window.
    constexpr std::size_t kTileState = std::size_t{4} << 20;
    const int widest = std::min(kTile + 2 * margin, ww);
    if (static_cast<std::size_t>(widest) * vertical.bytesPerColumn() <= kTileState) {
        // Room for a group of rows and a batch of vertical steps: a batch may finish one group and
        // start the next before the first goes through the horizontal passes.
        constexpr int kSlots = kGroupRows + kBatchRows;
        // Rows by address: scanLine() on a shared picture from several threads is not safe.
        uchar* const outputBits = output.bits();
        const std::ptrdiff_t outputLine = output.bytesPerLine();
        // Tiles of one width, so that none finishes far behind the others.
        const int tiles = (tw + kTile - 1) / kTile;
        const int tileWidth = (tw + tiles - 1) / tiles;
        const auto blurTile = [&](std::size_t tile) {
            const int c0 = static_cast<int>(tile) * tileWidth;
            VerticalPasses columnPasses(kernels, plan, window.height());
            HorizontalPasses rowPasses(kernels, plan);
            std::vector<uchar> group(static_cast<std::size_t>(kSlots) * widest * kChannels);
            const int count = std::min(tileWidth, tw - c0);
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
                        out[k] = outputBits + (t - rows + 1 + k) * outputLine +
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
                uchar* outputBits;
                std::ptrdiff_t outputLine;
                HorizontalPasses& pass;
            } sink{group.data(), rowBytes,   th,         c0,       dx + c0 - from,
                   count,        outputBits, outputLine, rowPasses};
            columnPasses.run(input, window, from, to, dy, th, sink);
#ifdef __SSE2__
            // The streamed stores of this thread reach memory before the picture is handed on.
            _mm_sfence();
#endif
        };
        DispatchQueue::concurrentPerform(static_cast<std::size_t>(tiles), blurTile);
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
