#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

namespace zs {

/// One QR code found in an image.
struct QRCodeDetection {
    /// The decoded content; never empty.
    QString payload;
    /// The code's box in normalised image coordinates (0...1), origin bottom left.
    QRectF normalizedBoundingBox;

    bool operator==(const QRCodeDetection&) const = default;
};

/// The QR codes of an image in reading order: top row first, codes whose vertical centres lie
/// within 0.01 of each other left to right, ties in the detector's order. Codes without content
/// are left out. A null or empty image, or one the detector cannot read, gives none; an image
/// larger than kMaxDetectionPixels is searched at a reduced size so the time stays bounded.
/// Synchronous, any thread; touches no shared state.
std::vector<QRCodeDetection> detectQRCodes(const QImage& image);

/// The largest pixel count searched at full size.
inline constexpr long long kMaxDetectionPixels = 6000LL * 6000LL;

/// The reading-order sort alone (stable), for detections in the detector's order.
void sortQRCodeDetections(std::vector<QRCodeDetection>& detections);

} // namespace zs
