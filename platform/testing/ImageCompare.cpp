/*
 * Compares images pixel by pixel and encodes them in memory. Both comparisons first bring the
 * pictures to premultiplied ARGB, so storage formats do not matter and fully transparent pixels
 * are equal whatever their hidden colour.
 */
#include "ImageCompare.h"

#include <QBuffer>
#include <algorithm>
#include <cstdlib>

namespace zs::testing {

namespace {
// The largest of the four channel differences, not their sum: (10, 0, 0, 255) against (13, 1, 0,
// 255) gives 3.
int channelDiff(QRgb p, QRgb q) {
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                     std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
}
} // namespace

// Returns -1 for different sizes, which no real difference can be; 0 means equal pixels and 255 is
// the most.
int maxChannelDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return -1;
    QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            worst = std::max(worst, channelDiff(p[col], q[col]));
    }
    return worst;
}

bool imagesMatch(const QImage& a, const QImage& b, int tolerance, std::string* why) {
    if (a.size() != b.size()) {
        if (why)
            *why = "sizes differ";
        return false;
    }
    QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < x.height(); ++row) {
        auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // The tolerance is inclusive: with 2, a difference of 2 passes and 3 fails. The scan
            // stops at the first such pixel, row by row, so why names that one.
            if (channelDiff(p[col], q[col]) > tolerance) {
                if (why)
                    *why = "pixel (" + std::to_string(col) + "," + std::to_string(row) +
                           ") differs by " + std::to_string(channelDiff(p[col], q[col]));
                return false;
            }
        }
    }
    return true;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace zs::testing
