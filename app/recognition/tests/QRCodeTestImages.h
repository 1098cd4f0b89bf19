/*
 * Builds test pages in memory: ZXing encodes a text to a bit matrix, which becomes a black and
 * white image, and pageImage() places such images on a white page.
 */
#pragma once

#include <QImage>
#include <QPainter>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <string>
#include <utility>
#include <vector>

namespace zs::testing {

inline QImage barcodeImage(ZXing::BarcodeFormat format, const std::string& text, int width,
                           int height) {
    // Margin 0 means the code brings no white border of its own, so the page around it has to
    // supply the quiet zone.
    const auto matrix = ZXing::MultiFormatWriter(format).setMargin(0).encode(text, width, height);
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    return image;
}

inline QImage qrImage(const std::string& text, int side = 160) {
    return barcodeImage(ZXing::BarcodeFormat::QRCode, text, side, side);
}

/// A white page with the parts drawn at their top-left corners.
inline QImage pageImage(QSize size, const std::vector<std::pair<QPoint, QImage>>& parts) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (const auto& [at, part] : parts)
        painter.drawImage(at, part);
    return image;
}

} // namespace zs::testing
