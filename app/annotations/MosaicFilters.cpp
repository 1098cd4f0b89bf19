#include "MosaicFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zs::MosaicFilters {

namespace {

constexpr int kChannels = 4;

QImage premultipliedArgb(const QImage& source) {
    return source.format() == QImage::Format_ARGB32_Premultiplied
               ? source
               : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The hot loops below are compiled twice, for AVX2 and for the baseline, and the loader picks
// the one the processor runs.
#define ZS_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

ZS_VECTOR_CLONES void setScaled(std::int32_t* __restrict acc, const std::int32_t* __restrict in,
                                int lanes, int factor) {
    for (int l = 0; l < lanes; ++l) {
        acc[l] = in[l] * factor;
    }
}

ZS_VECTOR_CLONES void addTo(std::int32_t* __restrict acc, const std::int32_t* __restrict in,
                            int lanes) {
    for (int l = 0; l < lanes; ++l) {
        acc[l] += in[l];
    }
}

ZS_VECTOR_CLONES void slide(std::int32_t* __restrict acc, const std::int32_t* __restrict add,
                            const std::int32_t* sub, int lanes) {
    for (int l = 0; l < lanes; ++l) {
        acc[l] += add[l] - sub[l];
    }
}

// The slide of a stage that feeds the next one: the new sums also go into the next ring.
ZS_VECTOR_CLONES void slideInto(std::int32_t* __restrict acc, const std::int32_t* __restrict add,
                                const std::int32_t* sub, std::int32_t* __restrict out, int lanes) {
    for (int l = 0; l < lanes; ++l) {
        const std::int32_t v = acc[l] + add[l] - sub[l];
        acc[l] = v;
        out[l] = v;
    }
}

ZS_VECTOR_CLONES void copyOut(const std::int32_t* __restrict acc, std::int32_t* __restrict out,
                              int lanes, float factor, bool normalise) {
    if (normalise) {
        for (int l = 0; l < lanes; ++l) {
            out[l] = static_cast<std::int32_t>(static_cast<float>(acc[l]) * factor + 0.5f);
        }
    } else {
        std::memcpy(out, acc, static_cast<std::size_t>(lanes) * sizeof(std::int32_t));
    }
}

// Three running box sums in sequence over a stream of `steps` steps of `lanes` values each:
// stage k's output at step j is the sum of its inputs at steps j - r ... j + r, the steps
// clamped to the stream (edge extension). Each stage emits a step as soon as its inputs reach
// far enough and writes it straight into the next stage's ring of the last 2r + 2 steps, so
// the whole cascade works in a few small buffers while the input and output are streamed
// once, in order. The sums stay exact integers and are divided once, by the product of the box
// widths, unless that product could overflow (radii far beyond the editor's); then inputs
// carry 8 fractional bits and every stage divides by its own width.
class BoxCascade {
public:
    BoxCascade(int steps, int lanes, const std::array<int, 3>& radii)
        : m_steps(steps), m_lanes(lanes) {
        double product = 255;
        for (int r : radii) {
            product *= 2 * r + 1;
        }
        m_normalise = product >= 2147483647.0;
        for (std::size_t k = 0; k < m_stages.size(); ++k) {
            Stage& stage = m_stages[k];
            stage.r = radii[k];
            // A stream shorter than the box needs no more room than all its steps.
            stage.ringSize = std::min(2 * stage.r + 2, steps + 1);
            stage.ring.resize(static_cast<std::size_t>(stage.ringSize) * lanes);
            stage.acc.resize(static_cast<std::size_t>(lanes));
            stage.factor = 1.0f / static_cast<float>(2 * stage.r + 1);
        }
        m_outputFactor = m_normalise ? 1.0f / 256 : static_cast<float>(255 / product);
    }

    /// Values are fed as 8-bit numbers times inputScale().
    int inputScale() const { return m_normalise ? 256 : 1; }
    /// Multiplies an emitted value back to the 8-bit range.
    float outputFactor() const { return m_outputFactor; }

    /// Where the next input step goes; fill it, then call push().
    std::int32_t* inputSlot() { return slot(m_stages[0], m_stages[0].received); }

    /// consume(step, values) receives every output step once, in order.
    template <typename Consume>
    void push(Consume&& consume) {
        ++m_stages[0].received;
        drain(0, consume);
    }

private:
    struct Stage {
        int r = 0;
        int ringSize = 0;
        std::vector<std::int32_t> ring;
        std::vector<std::int32_t> acc;
        int received = 0;
        int emitted = 0;
        float factor = 1;
    };

    std::int32_t* slot(Stage& stage, int step) {
        return stage.ring.data() + static_cast<std::ptrdiff_t>(step % stage.ringSize) * m_lanes;
    }

    template <typename Consume>
    void drain(std::size_t k, Consume& consume) {
        Stage& stage = m_stages[k];
        const int last = m_steps - 1;
        while (stage.emitted < m_steps &&
               std::min(stage.emitted + stage.r, last) < stage.received) {
            const int j = stage.emitted;
            const bool feedsNext = k + 1 < m_stages.size();
            std::int32_t* out =
                feedsNext ? slot(m_stages[k + 1], m_stages[k + 1].received) : nullptr;
            bool copied = false;
            if (j == 0) {
                setScaled(stage.acc.data(), slot(stage, 0), m_lanes, stage.r + 1);
                for (int i = 1; i <= stage.r; ++i) {
                    addTo(stage.acc.data(), slot(stage, std::min(i, last)), m_lanes);
                }
            } else if (feedsNext && !m_normalise) {
                slideInto(stage.acc.data(), slot(stage, std::min(j + stage.r, last)),
                          slot(stage, std::max(j - 1 - stage.r, 0)), out, m_lanes);
                copied = true;
            } else {
                slide(stage.acc.data(), slot(stage, std::min(j + stage.r, last)),
                      slot(stage, std::max(j - 1 - stage.r, 0)), m_lanes);
            }
            ++stage.emitted;
            if (feedsNext) {
                Stage& next = m_stages[k + 1];
                if (!copied) {
                    copyOut(stage.acc.data(), out, m_lanes, stage.factor, m_normalise);
                }
                ++next.received;
                drain(k + 1, consume);
            } else if (m_normalise) {
                copyOut(stage.acc.data(), finalRow(), m_lanes, stage.factor, true);
                consume(j, m_final.data());
            } else {
                consume(j, stage.acc.data());
            }
        }
    }

    std::int32_t* finalRow() {
        m_final.resize(static_cast<std::size_t>(m_lanes));
        return m_final.data();
    }

    int m_steps;
    int m_lanes;
    bool m_normalise = false;
    float m_outputFactor = 1;
    std::array<Stage, 3> m_stages;
    std::vector<std::int32_t> m_final;
};

ZS_VECTOR_CLONES void widenBytes(const uchar* __restrict bytes, std::int32_t* __restrict values,
                                 int count, int scaleBy) {
    for (int k = 0; k < count; ++k) {
        values[k] = bytes[k] * scaleBy;
    }
}

ZS_VECTOR_CLONES void narrowValues(const std::int32_t* __restrict values, uchar* __restrict bytes,
                                   int count, float factor) {
    for (int k = 0; k < count; ++k) {
        const float v = static_cast<float>(values[k]) * factor + 0.5f;
        bytes[k] = static_cast<uchar>(std::min(v, 255.0f));
    }
}

// Eight 32-bit lanes: one AVX2 register, or two SSE2 registers in the baseline clone. These
// helpers are inlined into the clones, so the vectors never cross a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using Lanes8 = std::int32_t __attribute__((vector_size(32)));

__attribute__((always_inline)) inline Lanes8 load8(const std::int32_t* p) {
    Lanes8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((always_inline)) inline void store8(std::int32_t* p, Lanes8 v) {
    std::memcpy(p, &v, sizeof v);
}

constexpr int kStripLanes = 64;

// One box sum along a strip laid out step by step, kStripLanes values a step: out[i] = the sum
// of in[i - r ... i + r], steps clamped to the strip. The accumulators stay in registers.
ZS_VECTOR_CLONES void stripBoxSum(const std::int32_t* in, std::int32_t* out, int steps, int r) {
    constexpr int kVectors = kStripLanes / 8;
    const auto step = [&](int i) { return in + static_cast<std::ptrdiff_t>(i) * kStripLanes; };
    const int last = steps - 1;
    Lanes8 acc[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        acc[v] = load8(step(0) + 8 * v) * (r + 1);
    }
    for (int k = 1; k <= r; ++k) {
        const std::int32_t* add = step(std::min(k, last));
        for (int v = 0; v < kVectors; ++v) {
            acc[v] += load8(add + 8 * v);
        }
    }
    for (int i = 0; i < steps; ++i) {
        std::int32_t* o = out + static_cast<std::ptrdiff_t>(i) * kStripLanes;
        const std::int32_t* add = step(std::min(i + r + 1, last));
        const std::int32_t* sub = step(std::max(i - r, 0));
        for (int v = 0; v < kVectors; ++v) {
            store8(o + 8 * v, acc[v]);
            acc[v] += load8(add + 8 * v) - load8(sub + 8 * v);
        }
    }
}
#pragma GCC diagnostic pop

// Row s of a strip into its step-by-step layout, where pixel x sits at x * kStripLanes + 4 s.
ZS_VECTOR_CLONES void widenIntoStrip(const uchar* __restrict line, std::int32_t* __restrict strip,
                                     int pixels, int scaleBy) {
    for (int x = 0; x < pixels; ++x) {
        std::int32_t* t = strip + static_cast<std::ptrdiff_t>(x) * kStripLanes;
        const uchar* p = line + static_cast<std::ptrdiff_t>(x) * kChannels;
        for (int c = 0; c < kChannels; ++c) {
            t[c] = p[c] * scaleBy;
        }
    }
}

ZS_VECTOR_CLONES void narrowFromStrip(const std::int32_t* __restrict strip, uchar* __restrict line,
                                      int pixels, float factor) {
    for (int x = 0; x < pixels; ++x) {
        const std::int32_t* t = strip + static_cast<std::ptrdiff_t>(x) * kStripLanes;
        uchar* p = line + static_cast<std::ptrdiff_t>(x) * kChannels;
        for (int c = 0; c < kChannels; ++c) {
            const float v = static_cast<float>(t[c]) * factor + 0.5f;
            p[c] = static_cast<uchar>(std::min(v, 255.0f));
        }
    }
}

ZS_VECTOR_CLONES void scaleValues(std::int32_t* values, std::size_t count, float factor) {
    for (std::size_t k = 0; k < count; ++k) {
        values[k] = static_cast<std::int32_t>(static_cast<float>(values[k]) * factor + 0.5f);
    }
}

} // namespace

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
    const std::array<int, 3> radii = boxRadiiForSigma(std::min(sigma, kLargestSigma));
    const int margin = radii[0] + radii[1] + radii[2];
    // Every output pixel depends on inputs at most `margin` away, so a window that much larger
    // than the target (or reaching the picture's edge, where the clamping is the picture's
    // own) gives exact results while the passes clamp at the window's edges.
    const QRect window =
        target.adjusted(-margin, -margin, margin, margin).intersected(input.rect());
    const int ww = window.width();
    const int wh = window.height();
    const int tw = target.width();
    const int th = target.height();
    const int dx = target.x() - window.x();
    const int dy = target.y() - window.y();

    // Vertical passes first, streaming the rows of chunks of columns narrow enough for the
    // cascade to stay in cache; only the target's rows are kept, over the window's columns.
    // The one rounding to 8 bits happens here, between the two axes.
    QImage vertical(ww, th, QImage::Format_ARGB32_Premultiplied);
    constexpr int kChunk = 128;
    for (int x0 = 0; x0 < ww; x0 += kChunk) {
        const int lanes = std::min(kChunk, ww - x0) * kChannels;
        BoxCascade cascade(wh, lanes, radii);
        const float factor = cascade.outputFactor();
        const auto consume = [&](int step, const std::int32_t* values) {
            if (step >= dy && step < dy + th) {
                narrowValues(values,
                             vertical.scanLine(step - dy) +
                                 static_cast<std::ptrdiff_t>(x0) * kChannels,
                             lanes, factor);
            }
        };
        for (int y = 0; y < wh; ++y) {
            // Rows are far apart in memory and only a chunk of each is read: fetch a few rows
            // ahead so the stream does not wait on every row.
            if (y + 4 < wh) {
                const uchar* ahead = input.constScanLine(window.y() + y + 4) +
                                     static_cast<std::ptrdiff_t>(window.x() + x0) * kChannels;
                for (int offset = 0; offset < lanes; offset += 64) {
                    __builtin_prefetch(ahead + offset);
                }
            }
            widenBytes(input.constScanLine(window.y() + y) +
                           static_cast<std::ptrdiff_t>(window.x() + x0) * kChannels,
                       cascade.inputSlot(), lanes, cascade.inputScale());
            cascade.push(consume);
        }
    }

    // Horizontal passes over strips of 16 rows laid out step by step, so that one step along x
    // holds a pixel of every row and the sums vectorise across rows. The strip is cut into
    // chunks along x, each with the margin of inputs it depends on, so its two buffers stay in
    // cache; a chunk's own edges clamp only where they are the window's.
    // A target as wide as the window is written in place, which saves a fresh picture: each
    // chunk's result waits in a small staging buffer until the next chunk, whose margin
    // overlaps it, has read its input.
    const bool inPlace = ww == tw;
    QImage separate = inPlace ? QImage() : QImage(tw, th, QImage::Format_ARGB32_Premultiplied);
    QImage& output = inPlace ? vertical : separate;
    constexpr int kStrip = kStripLanes / kChannels;
    constexpr int kChunkSteps = 1024;
    double product = 255;
    for (int r : radii) {
        product *= 2 * r + 1;
    }
    // As in the cascade: exact integer sums unless they could overflow.
    const bool normalise = product >= 2147483647.0;
    const int scaleBy = normalise ? 256 : 1;
    const float factor = normalise ? 1.0f / 256 : static_cast<float>(255 / product);
    const int chunkWithMargins = std::min(kChunkSteps + 2 * margin, ww);
    std::vector<std::int32_t> a(static_cast<std::size_t>(chunkWithMargins) * kStripLanes);
    std::vector<std::int32_t> b(a.size());
    constexpr std::size_t kStagedRow = static_cast<std::size_t>(kChunkSteps) * kChannels;
    std::vector<uchar> staged(kStrip * kStagedRow);
    int pendingColumn = -1;
    int pendingWidth = 0;
    const auto flush = [&](int y0, int rows) {
        if (pendingColumn < 0) {
            return;
        }
        for (int s = 0; s < rows; ++s) {
            std::memcpy(output.scanLine(y0 + s) + static_cast<std::ptrdiff_t>(pendingColumn) * 4,
                        &staged[static_cast<std::size_t>(s) * kStagedRow],
                        static_cast<std::size_t>(pendingWidth) * kChannels);
        }
        pendingColumn = -1;
    };
    for (int y0 = 0; y0 < th; y0 += kStrip) {
        const int rows = std::min(kStrip, th - y0);
        for (int c0 = 0; c0 < tw; c0 += kChunkSteps) {
            const int wanted = std::min(kChunkSteps, tw - c0);
            const int from = std::max(dx + c0 - margin, 0);
            const int to = std::min(dx + c0 + wanted + margin, ww);
            const int steps = to - from;
            if (rows < kStrip) {
                // Rows past the picture's bottom are zero; their sums are never read.
                std::fill(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(steps) * kStripLanes,
                          0);
            }
            for (int s = 0; s < rows; ++s) {
                widenIntoStrip(vertical.constScanLine(y0 + s) +
                                   static_cast<std::ptrdiff_t>(from) * kChannels,
                               a.data() + s * kChannels, steps, scaleBy);
            }
            std::int32_t* buffers[] = {a.data(), b.data(), a.data(), b.data()};
            for (std::size_t pass = 0; pass < 3; ++pass) {
                stripBoxSum(buffers[pass], buffers[pass + 1], steps, radii[pass]);
                if (normalise) {
                    scaleValues(buffers[pass + 1], static_cast<std::size_t>(steps) * kStripLanes,
                                1.0f / static_cast<float>(2 * radii[pass] + 1));
                }
            }
            flush(y0, rows);
            const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(dx + c0 - from) * kStripLanes;
            for (int s = 0; s < rows; ++s) {
                narrowFromStrip(b.data() + first + s * kChannels,
                                &staged[static_cast<std::size_t>(s) * kStagedRow], wanted, factor);
            }
            pendingColumn = c0;
            pendingWidth = wanted;
        }
        flush(y0, rows);
    }
    return output;
}

} // namespace zs::MosaicFilters
