/*
 * Draws barcodes with the ZXing writer, places them on white pages and checks which payloads and
 * boxes the detector returns, and in what order. Boxes are fractions of the page with the origin
 * at the bottom left, so a larger y lies higher on the page; the expected boxes and the sort cases
 * both depend on this. Blank, null and very large images cover the limits.
 */
#include "QRCodeDetection.h"

#include <QElapsedTimer>
#include <QPainter>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>

namespace zs {
namespace {

QImage barcode(ZXing::BarcodeFormat format, const std::string& text, int width, int height) {
    // Without a margin the image's edge is the code's edge, so a box can be compared with the
    // place where the image was drawn. The white page provides the light border around the code.
    const auto matrix = ZXing::MultiFormatWriter(format).setMargin(0).encode(text, width, height);
    // The size comes from the matrix and not from the arguments, so the loops below stay within
    // both.
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    return image;
}

QImage qr(const std::string& text, int side = 200) {
    return barcode(ZXing::BarcodeFormat::QRCode, text, side, side);
}

// A white page with the images drawn at their top-left corners (y down).
QImage page(QSize size, const std::vector<std::pair<QPoint, QImage>>& parts) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (const auto& [at, part] : parts)
        painter.drawImage(at, part);
    return image;
}

TEST(QRCodeDetectionTest, APageWithoutCodesGivesNone) {
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(detectQRCodes(blank).empty());
    EXPECT_TRUE(detectQRCodes(QImage()).empty());
}

TEST(QRCodeDetectionTest, OneCodeGivesItsPayloadAndABottomLeftBox) {
    // A 200-pixel code at (100, 50) on a 1000 x 500 page.
    const auto found = detectQRCodes(page({1000, 500}, {{{100, 50}, qr("https://example.com/ü")}}));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].payload, QStringLiteral("https://example.com/ü"));
    // QRectF names its edges for y pointing down. Here y points up, so top() is the lower edge on
    // the page and bottom() the upper one. Across, columns 100 to 300 of 1000 give 0.1 to 0.3.
    const QRectF box = found[0].normalizedBoundingBox;
    EXPECT_NEAR(box.left(), 0.1, 0.02);
    EXPECT_NEAR(box.right(), 0.3, 0.02);
    // Rows 50...250 of 500 from the top are 0.5...0.9 from the bottom.
    EXPECT_NEAR(box.top(), 0.5, 0.02);
    EXPECT_NEAR(box.bottom(), 0.9, 0.02);
}

TEST(QRCodeDetectionTest, OnlyQRCodesCount) {
    // Tried alone and then beside a QR code, so an empty result cannot come from a detector that
    // stops at the first foreign code.
    const QImage code128 = barcode(ZXing::BarcodeFormat::Code128, "LINEAR-123", 400, 120);
    EXPECT_TRUE(detectQRCodes(page({600, 300}, {{{50, 80}, code128}})).empty());
    const auto found =
        detectQRCodes(page({900, 400}, {{{50, 100}, code128}, {{600, 100}, qr("square")}}));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].payload, QStringLiteral("square"));
}

TEST(QRCodeDetectionTest, CodesComeInReadingOrder) {
    // Three codes: two on one row (the right one 2 pixels higher), one on the row below.
    const QImage image = page(
        {1000, 800},
        {{{600, 52}, qr("row1-right")}, {{100, 50}, qr("row1-left")}, {{350, 450}, qr("row2")}});
    // The upper two centres differ by 2 of 800 rows, or 0.0025, which counts as one row, so the
    // left code comes first although the right one is higher.
    const auto found = detectQRCodes(image);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].payload, QStringLiteral("row1-left"));
    EXPECT_EQ(found[1].payload, QStringLiteral("row1-right"));
    EXPECT_EQ(found[2].payload, QStringLiteral("row2"));
}

TEST(QRCodeDetectionTest, SortComparesCentresWithinOneHundredth) {
    struct Case {
        const char* name;
        QRectF first, second; // in the detector's order
        bool swapped;
    };
    // In the first case the centres are at 0.455 and 0.45, close enough for the left edge to
    // decide. In the second they are at 0.25 and 0.45, so the larger one, higher on the page, goes
    // first. In the last the left edges are equal too, and the input order has to survive.
    const Case cases[] = {
        {"centres 0.005 apart: left first", {0.6, 0.405, 0.1, 0.1}, {0.1, 0.4, 0.1, 0.1}, true},
        {"centres 0.2 apart: top first", {0.1, 0.2, 0.1, 0.1}, {0.6, 0.4, 0.1, 0.1}, true},
        {"already in order", {0.1, 0.6, 0.1, 0.1}, {0.1, 0.2, 0.1, 0.1}, false},
        {"equal under both tests: kept", {0.3, 0.4, 0.1, 0.1}, {0.3, 0.401, 0.2, 0.1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The payloads mark the input positions, so the first one afterwards tells whether the
        // pair was swapped.
        std::vector<QRCodeDetection> detections{{"a", c.first}, {"b", c.second}};
        sortQRCodeDetections(detections);
        EXPECT_EQ(detections[0].payload, c.swapped ? "b" : "a");
    }
}

TEST(QRCodeDetectionTest, EmptyAndVeryLargeImagesEndInBoundedTime) {
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(detectQRCodes(QImage(0, 0, QImage::Format_RGB32)).empty());
    EXPECT_TRUE(detectQRCodes(QImage(1, 1, QImage::Format_RGB32)).empty());
    // 108 million pixels of four bytes each, about 432 MB.
    QImage large(12000, 9000, QImage::Format_RGB32);
    large.fill(Qt::white);
    EXPECT_TRUE(detectQRCodes(large).empty());
    EXPECT_LT(timer.elapsed(), 60000);
}

TEST(QRCodeDetectionTest, ALargeImageStillFindsABigCode) {
    QImage large(9000, 9000, QImage::Format_RGB32);
    large.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&large);
        // Stretches the 400-pixel code to 1600, so it still spans over a sixth of the page's
        // width.
        painter.drawImage(QRect(1000, 1000, 1600, 1600), qr("big", 400));
    }
    const auto found = detectQRCodes(large);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].payload, QStringLiteral("big"));
}

} // namespace
} // namespace zs
