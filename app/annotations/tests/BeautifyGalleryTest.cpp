/*
 * Draws a made-up window capture and desktop picture, frames the capture on every preset and lays
 * the results out as one labelled sheet. The loop that paints a cell also reads one pixel near the
 * frame's corner, where neither the capture nor its shadow reaches, so it holds the background
 * alone. Those pixels are compared with each other after the sheet is saved, so a failed
 * comparison still leaves a picture to look at. The capture and the sheet hold two pixels to a
 * point, and drawing is done in points.
 */
#include "BeautifyRenderer.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <gtest/gtest.h>

// One capture framed on each of the 24 presets, saved as beautify-gallery.png in the build
// tree for a person to look at, and checked: the frames around the capture differ.
namespace zs {
namespace {

constexpr int kScale = 2;
const QSizeF kCapture(300, 190);

// A small application window: title bar, sidebar, a chart and lines of text.
QImage windowPicture() {
    // The picture has 600 x 380 pixels. The device pixel ratio set next lets the painter work in
    // the 300 x 190 points used below, so it must be set before the painter is opened.
    QImage image((kCapture * kScale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(QColor(0xFB, 0xFB, 0xFD));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, 300, 28), QColor(0xEE, 0xEF, 0xF3));
    const QColor lights[] = {QColor(0xFF, 0x5F, 0x57), QColor(0xFE, 0xBC, 0x2E),
                             QColor(0x28, 0xC8, 0x40)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(lights[i]);
        p.drawEllipse(QPointF(14 + i * 16, 14), 5, 5);
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(QColor(0x44, 0x47, 0x52));
    p.drawText(QRectF(0, 0, 300, 28), Qt::AlignCenter, QStringLiteral("Quarterly report"));
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(0, 28, 76, 162), QColor(0xF1, 0xF2, 0xF6));
    for (int i = 0; i < 6; ++i) {
        p.setBrush(i == 1 ? QColor(0x5B, 0x7C, 0xFA) : QColor(0xC9, 0xCD, 0xD8));
        p.drawRoundedRect(QRectF(10, 42 + i * 22, i == 1 ? 56 : 44, 8), 4, 4);
    }
    const double bars[] = {0.45, 0.7, 0.55, 0.9, 0.65, 0.8};
    for (int i = 0; i < 6; ++i) {
        // The bars stand on y = 118 and grow upwards: 0.9 gives a height of 63 and a top at 55,
        // still below the title bar, which ends at 28.
        const double h = 70 * bars[i];
        p.setBrush(QColor::fromHsv(220 + i * 12, 150, 235));
        p.drawRoundedRect(QRectF(96 + i * 30, 118 - h, 18, h), 3, 3);
    }
    p.setBrush(QColor(0xD5, 0xD8, 0xE0));
    for (int i = 0; i < 3; ++i) {
        p.drawRoundedRect(QRectF(96, 134 + i * 16, i == 2 ? 120 : 184, 7), 3.5, 3.5);
    }
    return image;
}

// A desktop picture: a dusk sky over layered hills.
QImage wallpaperPicture() {
    QImage image(640, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(0x2B, 0x3A, 0x67));
    sky.setColorAt(0.6, QColor(0xE0, 0x8E, 0x79));
    sky.setColorAt(1, QColor(0xF6, 0xD1, 0x8C));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xE8, 0xB0));
    p.drawEllipse(QPointF(440, 250), 46, 46);
    const QColor hills[] = {QColor(0x6D, 0x4C, 0x6F), QColor(0x4A, 0x3B, 0x5E),
                            QColor(0x2C, 0x27, 0x44)};
    // Back to front: each hill starts 40 lower and covers part of the one before. The two waves
    // move a crest by at most 42, so even the front hill, around 350, stays above the bottom edge
    // at 400.
    for (int i = 0; i < 3; ++i) {
        QPainterPath path;
        path.moveTo(0, 400);
        const double base = 270 + i * 40;
        for (int x = 0; x <= 640; x += 20) {
            path.lineTo(x, base - 30 * std::sin((x + i * 150) / 90.0) - 12 * std::sin(x / 31.0));
        }
        path.lineTo(640, 400);
        p.setBrush(hills[i]);
        p.drawPath(path);
    }
    return image;
}

TEST(BeautifyGallery, EveryPresetFramesTheCapture) {
    const Image capture = Image::fromQImage(windowPicture());
    ASSERT_EQ(capture.size(), kCapture);
    const QImage wallpaper = wallpaperPicture();
    const auto& presets = BeautifyPreset::allPresets();
    constexpr int kColumns = 6;
    const QSizeF cell(360, 290);
    // Rounds up so that a part-filled last row gets its space: 24 presets give 29 / 6 = 4 rows.
    const int rows = int(presets.size() + kColumns - 1) / kColumns;
    QImage gallery((QSizeF(cell.width() * kColumns, cell.height() * rows) * kScale).toSize(),
                   QImage::Format_ARGB32_Premultiplied);
    gallery.setDevicePixelRatio(kScale);
    gallery.fill(Qt::white);
    QPainter painter(&gallery);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    painter.setFont(font);
    std::vector<QRgb> corners;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const BeautifyPreset& preset = presets[i];
        SCOPED_TRACE(preset.id);
        const Image framed = BeautifyRenderer::renderBeautifiedImage(capture, preset, 24.0,
                                                                     wallpaper, true, 24, 12.0);
        // 24 points of padding on each side make 348 x 238 points, which leaves room in a 360 x
        // 290 cell for the name below.
        ASSERT_EQ(framed.size(), kCapture + QSizeF(48, 48));
        QImage pixels = *framed.bestCGImage();
        // Two points in from the corner. The shadow of size 24 reaches 20 points up and sideways,
        // less than the padding, so it cannot tint this pixel.
        corners.push_back(pixels.pixel(4, 4));
        const QPointF origin((i % kColumns) * cell.width(), double(i / kColumns) * cell.height());
        const QRectF target(origin + QPointF(6, 10), framed.size());
        if (preset.isTransparent) {
            // Shown the way the editor shows it: over the checkerboard.
            painter.save();
            // Flips y about the middle of the target, so the target lands on itself: in the first
            // row 10 goes to 248 and 248 to 10.
            painter.translate(0, target.top() + target.bottom());
            painter.scale(1, -1);
            BeautifyRenderer::drawTransparencyCheckerboard(painter, target, 8);
            painter.restore();
        }
        painter.drawImage(target, pixels);
        painter.setPen(QColor(0x33, 0x36, 0x40));
        painter.drawText(QRectF(origin.x(), target.bottom() + 4, cell.width(), 20),
                         Qt::AlignHCenter | Qt::AlignTop, preset.displayName);
    }
    // The painter has to let go of the sheet before it is saved.
    painter.end();
    ASSERT_TRUE(gallery.save(QStringLiteral(ZS_BINARY_DIR "/beautify-gallery.png")));
    // Transparent shows nothing; every other background paints its corner its own way.
    EXPECT_EQ(qAlpha(corners[0]), 0);
    // Starts at 1 because the transparent preset has no colour to compare. Each corner is held
    // against the earlier ones, so every pair is tried once.
    for (std::size_t i = 1; i < corners.size(); ++i) {
        EXPECT_EQ(qAlpha(corners[i]), 255) << presets[i].id;
        for (std::size_t j = 1; j < i; ++j) {
            EXPECT_NE(corners[i], corners[j]) << presets[i].id << " " << presets[j].id;
        }
    }
}

} // namespace
} // namespace zs
