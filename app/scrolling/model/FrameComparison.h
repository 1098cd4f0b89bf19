#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace zs {

/// The pixel arithmetic every comparison of two frames shares. The difference of two pixels is
/// the sum of the absolute differences of their first three bytes (fewer for narrower formats);
/// a position outside a frame reads as zero bytes, so nothing reads past a row.
class FrameComparison {
public:
    /// Bytes of one pixel of the frame's format, at least 1.
    static int bytesPerPixel(const QImage& frame);
    /// Bytes of one row that hold pixels (the stride's padding left out).
    static std::size_t rowByteCount(const QImage& frame);
    /// 0 ... 765.
    static int pixelDifference(const QImage& a, const QImage& b, int x, int y);

    /// Sample columns spread across the width with a margin at both sides; repeats dropped.
    static std::vector<int> columnSamples(int width, int count);
    /// Sample rows spread over the whole height; repeats dropped.
    static std::vector<int> rowSamples(int height, int count);

    /// Same size and a whole-number mean difference below 3 over at most 32 x 32 samples.
    static bool isNearlyIdentical(const QImage& a, const QImage& b);

    /// Byte-for-byte equality of the pixels (size and format included).
    static bool sameBytes(const QImage& a, const QImage& b);
};

} // namespace zs
