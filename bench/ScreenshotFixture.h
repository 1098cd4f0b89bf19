#pragma once

// A 3840 x 2160 screenshot-like picture: window chrome, flat areas, lines of text and a
// photo-like region. Made once and kept beside the benchmark binaries, so that every run and
// every benchmark works on the very same pixels.

#include <QColor>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <cmath>

namespace zs::bench {

inline QImage makeScreenshot() {
    QImage image(3840, 2160, QImage::Format_RGB32);
    image.fill(QColor(236, 238, 241));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Desktop wallpaper gradient and a menu bar.
    QLinearGradient wallpaper(0, 0, 3840, 2160);
    wallpaper.setColorAt(0, QColor(40, 70, 120));
    wallpaper.setColorAt(1, QColor(120, 60, 110));
    painter.fillRect(image.rect(), wallpaper);
    painter.fillRect(QRect(0, 0, 3840, 48), QColor(245, 245, 245));

    // An editor window full of text.
    const QRect editor(120, 140, 2200, 1900);
    painter.fillRect(editor.adjusted(-2, -2, 2, 2), QColor(0, 0, 0, 60));
    painter.fillRect(editor, Qt::white);
    painter.fillRect(QRect(editor.x(), editor.y(), editor.width(), 70), QColor(230, 230, 232));
    painter.fillRect(QRect(editor.x(), editor.y() + 70, 360, editor.height() - 70),
                     QColor(246, 247, 249));
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(26);
    painter.setFont(font);
    QRandomGenerator generator(42);
    QRandomGenerator* random = &generator;
    const QString words[] = {
        "return",        "const", "auto", "image",  "encoder", "queue", "{", "}",
        "std::optional", "if",    "for",  "pixels", "QImage",  "=",     "+", ";"};
    for (int line = 0; line < 56; ++line) {
        QString text(QString(int(random->bounded(8)) * 2, QLatin1Char(' ')));
        const int count = 3 + int(random->bounded(9));
        for (int w = 0; w < count; ++w) {
            text += words[random->bounded(16)] + QLatin1Char(' ');
        }
        painter.setPen(line % 7 == 0 ? QColor(0, 110, 0) : QColor(30, 30, 30));
        painter.drawText(QPoint(editor.x() + 400, editor.y() + 120 + line * 32), text);
        painter.setPen(QColor(150, 150, 150));
        painter.drawText(QPoint(editor.x() + 20, editor.y() + 120 + line * 32),
                         QStringLiteral("file_%1.cpp").arg(line));
    }

    // A photo-like region: smooth structure with sensor-like noise.
    const QRect photo(2450, 300, 1250, 900);
    QImage region(photo.size(), QImage::Format_RGB32);
    for (int y = 0; y < region.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(region.scanLine(y));
        for (int x = 0; x < region.width(); ++x) {
            const double u = x / 180.0;
            const double v = y / 140.0;
            const int noise = int(random->bounded(17)) - 8;
            const int r = int(128 + 90 * std::sin(u) * std::cos(v * 0.7)) + noise;
            const int g = int(120 + 80 * std::sin(u * 0.6 + v)) + noise;
            const int b = int(110 + 70 * std::cos(u * 0.3 - v * 1.3)) + noise;
            row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    painter.drawImage(photo.topLeft(), region);

    // A settings panel: flat controls and a few labels.
    const QRect panel(2450, 1300, 1250, 760);
    painter.fillRect(panel, QColor(250, 250, 250));
    QFont ui("DejaVu Sans");
    ui.setPixelSize(24);
    painter.setFont(ui);
    for (int i = 0; i < 12; ++i) {
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QPoint(panel.x() + 40, panel.y() + 70 + i * 56),
                         QStringLiteral("Option %1").arg(i + 1));
        painter.setPen(Qt::NoPen);
        painter.setBrush(i % 3 ? QColor(52, 120, 246) : QColor(200, 200, 204));
        painter.drawRoundedRect(QRectF(panel.right() - 140, panel.y() + 44 + i * 56, 90, 36), 18,
                                18);
    }
    painter.end();
    return image;
}

// Made once and kept beside the binary, so that every run encodes the very same pixels.
inline QImage loadOrMakeScreenshot() {
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/screenshot-3840x2160.png");
    QImage image;
    if (QFileInfo::exists(path) && image.load(path, "PNG") && image.size() == QSize(3840, 2160)) {
        return image.convertToFormat(QImage::Format_RGB32);
    }
    image = makeScreenshot();
    image.save(path, "PNG");
    return image;
}

} // namespace zs::bench
