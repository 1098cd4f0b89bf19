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

// One box pass along the slow axis of a buffer of `steps` rows of `lanes` contiguous values:
// out[i] = mean of in[i - r ... i + r], indexes clamped to the buffer (edge extension). The
// running sum touches every value twice whatever the radius, and the inner loops run over
// contiguous lanes so they vectorise.
__attribute__((target_clones("avx2", "default"))) void boxPass(const std::uint16_t* in,
                                                               std::uint16_t* out, int steps,
                                                               int lanes, int r,
                                                               std::int32_t* acc) {
    const auto row = [&](int i) { return in + static_cast<std::ptrdiff_t>(i) * lanes; };
    const float inverse = 1.0f / static_cast<float>(2 * r + 1);
    const int last = steps - 1;
    for (int l = 0; l < lanes; ++l) {
        acc[l] = (r + 1) * static_cast<std::int32_t>(row(0)[l]);
    }
    for (int k = 1; k <= r; ++k) {
        const std::uint16_t* add = row(std::min(k, last));
        for (int l = 0; l < lanes; ++l) {
            acc[l] += add[l];
        }
    }
    for (int i = 0; i < steps; ++i) {
        std::uint16_t* o = out + static_cast<std::ptrdiff_t>(i) * lanes;
        const std::uint16_t* add = row(std::min(i + r + 1, last));
        const std::uint16_t* sub = row(std::max(i - r, 0));
        for (int l = 0; l < lanes; ++l) {
            o[l] = static_cast<std::uint16_t>(static_cast<float>(acc[l]) * inverse + 0.5f);
            acc[l] += static_cast<std::int32_t>(add[l]) - static_cast<std::int32_t>(sub[l]);
        }
    }
}

// Three passes, ping-ponging between a and b; the result ends in b.
void threeBoxPasses(std::vector<std::uint16_t>& a, std::vector<std::uint16_t>& b, int steps,
                    int lanes, const std::array<int, 3>& radii, std::vector<std::int32_t>& acc) {
    boxPass(a.data(), b.data(), steps, lanes, radii[0], acc.data());
    boxPass(b.data(), a.data(), steps, lanes, radii[1], acc.data());
    boxPass(a.data(), b.data(), steps, lanes, radii[2], acc.data());
}

} // namespace

QImage pixelate(const QImage& source, int blockSize) {
    if (source.isNull()) {
        return {};
    }
    const QImage input = premultipliedArgb(source);
    const int w = input.width();
    const int h = input.height();
    const int b = std::max(blockSize, 1);
    // Pixel i belongs to block floor((i + 0.5 - centre) / b), so that block edges fall on
    // centre + k * b; the first block may be partial.
    const auto blockIndexes = [b](int n) {
        std::vector<int> index(static_cast<std::size_t>(n));
        const double centre = n / 2.0;
        const int first = static_cast<int>(std::floor((0.5 - centre) / b));
        for (int i = 0; i < n; ++i) {
            index[static_cast<std::size_t>(i)] =
                static_cast<int>(std::floor((i + 0.5 - centre) / b)) - first;
        }
        return index;
    };
    const std::vector<int> column = blockIndexes(w);
    const std::vector<int> rowBlock = blockIndexes(h);
    const int blocksAcross = column.back() + 1;

    QImage output(w, h, QImage::Format_ARGB32_Premultiplied);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(blocksAcross) * kChannels);
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(blocksAcross));
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(blocksAcross));
    int y0 = 0;
    while (y0 < h) {
        int y1 = y0;
        while (y1 < h &&
               rowBlock[static_cast<std::size_t>(y1)] == rowBlock[static_cast<std::size_t>(y0)]) {
            ++y1;
        }
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        for (int y = y0; y < y1; ++y) {
            const uchar* line = input.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                const auto blockIndex =
                    static_cast<std::size_t>(column[static_cast<std::size_t>(x)]);
                std::uint64_t* s = &sums[blockIndex * kChannels];
                const uchar* p = line + static_cast<std::ptrdiff_t>(x) * kChannels;
                s[0] += p[0];
                s[1] += p[1];
                s[2] += p[2];
                s[3] += p[3];
                ++counts[blockIndex];
            }
        }
        for (std::size_t k = 0; k < colours.size(); ++k) {
            const std::uint64_t n = counts[k];
            std::uint8_t c[kChannels];
            for (int ch = 0; ch < kChannels; ++ch) {
                c[ch] = static_cast<std::uint8_t>((sums[k * kChannels + ch] + n / 2) / n);
            }
            std::memcpy(&colours[k], c, sizeof c);
        }
        for (int y = y0; y < y1; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(output.scanLine(y));
            for (int x = 0; x < w; ++x) {
                line[x] = colours[static_cast<std::size_t>(column[static_cast<std::size_t>(x)])];
            }
        }
        y0 = y1;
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
    const std::array<int, 3> radii = boxRadiiForSigma(sigma);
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

    // Horizontal passes over strips of rows laid out column by column, so that a step along x
    // is a contiguous run of strip-height x 4 values.
    constexpr int kStrip = 16;
    std::vector<std::uint16_t> horizontal(static_cast<std::size_t>(tw) * wh * kChannels);
    {
        std::vector<std::uint16_t> a(static_cast<std::size_t>(ww) * kStrip * kChannels);
        std::vector<std::uint16_t> b(a.size());
        std::vector<std::int32_t> acc(static_cast<std::size_t>(kStrip) * kChannels);
        for (int y0 = 0; y0 < wh; y0 += kStrip) {
            const int rows = std::min(kStrip, wh - y0);
            const int lanes = rows * kChannels;
            for (int s = 0; s < rows; ++s) {
                const uchar* line = input.constScanLine(window.y() + y0 + s) +
                                    static_cast<std::ptrdiff_t>(window.x()) * kChannels;
                for (int x = 0; x < ww; ++x) {
                    std::uint16_t* t = &a[(static_cast<std::size_t>(x) * rows + s) * kChannels];
                    const uchar* p = line + static_cast<std::ptrdiff_t>(x) * kChannels;
                    t[0] = static_cast<std::uint16_t>(p[0] << 8);
                    t[1] = static_cast<std::uint16_t>(p[1] << 8);
                    t[2] = static_cast<std::uint16_t>(p[2] << 8);
                    t[3] = static_cast<std::uint16_t>(p[3] << 8);
                }
            }
            threeBoxPasses(a, b, ww, lanes, radii, acc);
            for (int s = 0; s < rows; ++s) {
                std::uint16_t* out = &horizontal[static_cast<std::size_t>(y0 + s) * tw * kChannels];
                for (int x = 0; x < tw; ++x) {
                    std::memcpy(out + static_cast<std::ptrdiff_t>(x) * kChannels,
                                &b[(static_cast<std::size_t>(x + dx) * rows + s) * kChannels],
                                kChannels * sizeof(std::uint16_t));
                }
            }
        }
    }

    // Vertical passes over tiles of columns narrow enough to stay in cache through all three.
    constexpr int kTile = 32;
    QImage output(tw, th, QImage::Format_ARGB32_Premultiplied);
    const int dy = target.y() - window.y();
    std::vector<std::uint16_t> a(static_cast<std::size_t>(wh) * kTile * kChannels);
    std::vector<std::uint16_t> b(a.size());
    std::vector<std::int32_t> acc(static_cast<std::size_t>(kTile) * kChannels);
    for (int x0 = 0; x0 < tw; x0 += kTile) {
        const int columns = std::min(kTile, tw - x0);
        const int lanes = columns * kChannels;
        for (int y = 0; y < wh; ++y) {
            std::memcpy(&a[static_cast<std::size_t>(y) * lanes],
                        &horizontal[(static_cast<std::size_t>(y) * tw + x0) * kChannels],
                        static_cast<std::size_t>(lanes) * sizeof(std::uint16_t));
        }
        threeBoxPasses(a, b, wh, lanes, radii, acc);
        for (int y = 0; y < th; ++y) {
            uchar* line = output.scanLine(y) + static_cast<std::ptrdiff_t>(x0) * kChannels;
            const std::uint16_t* v = &b[static_cast<std::size_t>(y + dy) * lanes];
            for (int l = 0; l < lanes; ++l) {
                line[l] = static_cast<uchar>((v[l] + 128) >> 8);
            }
        }
    }
    return output;
}

} // namespace zs::MosaicFilters
