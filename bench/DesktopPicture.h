#pragma once

// The picture the drawing benchmarks work on: something like a 4K desktop, a gradient under
// coloured panels, optionally with rows of fine text-like detail.

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

namespace zs::bench {

inline QImage desktopPicture(int width = 3840, int height = 2160, bool withText = false) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(40, 60, 120));
    g.setColorAt(1, QColor(220, 140, 60));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 40; ++i) {
        p.fillRect(QRect((i * 397) % width, (i * 211) % height, 600, 400),
                   QColor::fromHsv((i * 37) % 360, 120, 230));
    }
    if (withText) {
        p.setPen(Qt::black);
        for (int y = 0; y < height; y += 18) {
            p.drawText(0, y, QString(400, QLatin1Char('x')).replace(0, 5, QStringLiteral("Hello")));
        }
    }
    return image;
}

} // namespace zs::bench
