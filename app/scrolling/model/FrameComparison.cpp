/*
 * Compares frames at two strengths: an averaged difference over a sparse grid of pixels, which
 * tolerates slight noise, and an exact comparison of whole rows. The size helpers keep reads
 * inside the bytes a scan line holds and serve the row aligner too.
 */
#include "FrameComparison.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zs {

// Never returns 0, even for formats under 8 bits per pixel or a null image.
int FrameComparison::bytesPerPixel(const QImage& frame) {
    return std::max(1, frame.depth() / 8);
}

// Leaves out the padding at a line's end, whose content is not part of the picture: 10 pixels at
// 24 bits use 30 bytes of a 32-byte line.
std::size_t FrameComparison::rowByteCount(const QImage& frame) {
    const std::size_t bits =
        static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.depth());
    return std::min<std::size_t>((bits + 7) / 8, static_cast<std::size_t>(frame.bytesPerLine()));
}

// Sums the differences of the first three bytes, giving 0 to 765; a fourth byte is ignored. A
// position or channel that an image lacks reads as 0 instead of failing.
int FrameComparison::pixelDifference(const QImage& a, const QImage& b, int x, int y) {
    auto read = [x, y](const QImage& image, int channel) -> int {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
            return 0;
        const int bpp = bytesPerPixel(image);
        const long long at = static_cast<long long>(x) * bpp + channel;
        if (channel >= bpp || at >= image.bytesPerLine())
            return 0;
        return image.constScanLine(y)[at];
    };
    int sum = 0;
    for (int channel = 0; channel < 3; ++channel)
        sum += std::abs(read(a, channel) - read(b, channel));
    return sum;
}

std::vector<int> FrameComparison::columnSamples(int width, int count) {
    std::vector<int> columns;
    if (width < 1 || count < 1)
        return columns;
    // Keeps samples off the sides: width 1200 gives a margin of 100, so 30 samples run from x =
    // 116 to 1083. At width 4 the range collapses to column 3.
    const int margin = width >= 48 ? width / 12 : 4;
    const int start = std::min(margin, width - 1);
    const int end = std::max(width - 1 - margin, start);
    const long long span = end - start;
    for (int i = 0; i < count; ++i) {
        const long long step = ((span + 1) * (2LL * i + 1)) / (2LL * count);
        const int x = start + static_cast<int>(std::min(span, step));
        // Positions never decrease, so checking the last one is enough to drop duplicates; the
        // result may hold fewer than count.
        if (columns.empty() || columns.back() != x)
            columns.push_back(x);
    }
    return columns;
}

std::vector<int> FrameComparison::rowSamples(int height, int count) {
    std::vector<int> rows;
    if (height < 1 || count < 1)
        return rows;
    for (int i = 0; i < count; ++i) {
        const long long at = (static_cast<long long>(height) * (2LL * i + 1)) / (2LL * count);
        const int y = static_cast<int>(std::min<long long>(height - 1, at));
        if (rows.empty() || rows.back() != y)
            rows.push_back(y);
    }
    return rows;
}

// Changes that fall between the sampled pixels go unnoticed. Two null images are not nearly
// identical here, though sameBytes calls them equal.
bool FrameComparison::isNearlyIdentical(const QImage& a, const QImage& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    const int nx = std::clamp(a.width() / 20, 16, 32);
    const int ny = std::clamp(a.height() / 20, 16, 32);
    const auto columns = columnSamples(a.width(), nx);
    const auto rows = rowSamples(a.height(), ny);
    if (rows.empty())
        return false;
    const long long samples = static_cast<long long>(rows.size()) * columns.size();
    if (samples <= 0)
        return false;
    long long sum = 0;
    for (int y : rows)
        for (int x : columns)
            sum += pixelDifference(a, b, x, y);
    // The division truncates, so the mean must stay below 3: on a 16 by 16 grid a total of 767
    // passes and 768 does not.
    return sum / samples < 3;
}

bool FrameComparison::sameBytes(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    // Copies of a QImage share their pixels until one is modified, so this settles such pairs
    // without reading them.
    if (a.constBits() == b.constBits() && a.bytesPerLine() == b.bytesPerLine())
        return true;
    const std::size_t rowBytes = rowByteCount(a);
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0)
            return false;
    }
    return true;
}

} // namespace zs
