/*
 * Draws a named SVG resource into an image of the requested size, recoloured if a tint is given.
 * Nothing is cached, so each call parses the file again.
 */
#include "AssetImages.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace zs {

QString AssetImages::path(const QString& name) {
    return QStringLiteral(":/zento/Assets/") + name + QStringLiteral(".svg");
}

bool AssetImages::contains(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && QFile::exists(path(name));
}

QImage AssetImages::render(const QString& name, QSizeF size, qreal devicePixelRatio,
                           std::optional<QColor> tint) {
    // The negated comparison also turns away a ratio that is not a number.
    if (!contains(name) || size.isEmpty() || !(devicePixelRatio > 0))
        return {};
    QSvgRenderer renderer(path(name));
    if (!renderer.isValid())
        return {};
    // Rounding up keeps a fractional edge: 15 points at ratio 1.5 make 22.5, hence 23 pixels.
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)),
                       int(std::ceil(size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        if (tint) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), *tint);
        }
    }
    // Set only after painting: a painter on an image that already has a ratio would scale the
    // pixel coordinates used above.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QPixmap AssetImages::pixmap(const QString& name, QSizeF size, qreal devicePixelRatio,
                            std::optional<QColor> tint) {
    return QPixmap::fromImage(render(name, size, devicePixelRatio, tint));
}

} // namespace zs
