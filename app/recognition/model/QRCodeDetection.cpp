/*
 * Finds QR codes by turning the image into a bounded greyscale copy, handing its pixels to ZXing
 * and converting each valid, non-empty result into a normalised box with a bottom-left origin. The
 * detections are sorted just before they are returned. The sort relies on that upward y axis.
 */
#include "QRCodeDetection.h"

#include <ZXing/ReadBarcode.h>
#include <algorithm>
#include <cmath>

namespace zs {

namespace {

// A fraction of the image height, as the boxes are normalised: 10 pixels in an image 1000 high.
constexpr double kRowTolerance = 0.01;

QImage searchableImage(const QImage& image) {
    // Widened before multiplying, since 50000 x 50000 would overflow an int.
    const long long pixels = static_cast<long long>(image.width()) * image.height();
    QImage fitted = image;
    if (pixels > kMaxDetectionPixels) {
        // The factor applies to both sides, hence the root: 12000 x 12000 gives 0.5 and is
        // searched at 6000 x 6000.
        const double factor = std::sqrt(static_cast<double>(kMaxDetectionPixels) / pixels);
        // Truncation could take a very thin image's side to 0, which would leave nothing to
        // search.
        const int width = std::max(1, static_cast<int>(image.width() * factor));
        const int height = std::max(1, static_cast<int>(image.height() * factor));
        fitted = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return fitted.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

void sortQRCodeDetections(std::vector<QRCodeDetection>& detections) {
    std::stable_sort(detections.begin(), detections.end(),
                     [](const QRCodeDetection& a, const QRCodeDetection& b) {
                         const double ay = a.normalizedBoundingBox.center().y();
                         const double by = b.normalizedBoundingBox.center().y();
                         if (std::abs(ay - by) > kRowTolerance)
                             return ay > by;
                         return a.normalizedBoundingBox.left() < b.normalizedBoundingBox.left();
                     });
}

std::vector<QRCodeDetection> detectQRCodes(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    const QImage gray = searchableImage(image);
    if (gray.isNull())
        return {};
    // The view borrows gray's pixels, so gray must outlive the read. QImage pads rows to four
    // bytes, so the stride is passed: 101 pixels take 104 bytes.
    ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                          static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);

    ZXing::Results results;
    try {
        results = ZXing::ReadBarcodes(view, hints);
    } catch (...) {
        return {};
    }

    // Corners are in pixels of the searched copy; dividing by its size makes the boxes fit the
    // original too.
    const double width = gray.width();
    const double height = gray.height();
    std::vector<QRCodeDetection> detections;
    for (const auto& result : results) {
        if (!result.isValid())
            continue;
        const QString payload = QString::fromStdString(result.text());
        if (payload.isEmpty())
            continue;
        const auto& position = result.position();
        // A rotated code may have any corner outermost, so all are compared.
        double minX = position[0].x, maxX = minX, minY = position[0].y, maxY = minY;
        for (const auto& corner : position) {
            minX = std::min<double>(minX, corner.x);
            maxX = std::max<double>(maxX, corner.x);
            minY = std::min<double>(minY, corner.y);
            maxY = std::max<double>(maxY, corner.y);
        }
        // The corners are pixel centres of the outermost modules: the box spans to their far
        // edges, and rows turn upward for the bottom-left origin.
        const double left = minX / width;
        const double right = (maxX + 1) / width;
        // With 100 rows and corners at y 20 to 39, bottom is 0.6 and top 0.8; the rectangle's y
        // holds the bottom edge.
        const double bottom = 1.0 - (maxY + 1) / height;
        const double top = 1.0 - minY / height;
        detections.push_back({payload, QRectF(left, bottom, right - left, top - bottom)});
    }
    sortQRCodeDetections(detections);
    return detections;
}

} // namespace zs
