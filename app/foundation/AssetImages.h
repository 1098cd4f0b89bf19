#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <optional>

namespace zs {

/// The named images of the asset catalogue: SVG files of ours in resources/Assets/, compiled in
/// as ":/zento/Assets/<name>.svg". Each is drawn on a 20 × 20 canvas. Main thread or any one
/// thread at a time per call (each render parses its own copy of the file).
class AssetImages {
public:
    /// Whether an image of that name exists.
    static bool contains(const QString& name);

    /// The image rendered into size points at the device pixel ratio (the result carries the
    /// ratio, so it draws at size points); with a tint every painted pixel takes the tint's
    /// colour and keeps its own coverage times the tint's alpha (a template image). A null
    /// image when the name is unknown, the file is no valid SVG or the size is empty.
    static QImage render(const QString& name, QSizeF size, qreal devicePixelRatio,
                         std::optional<QColor> tint = std::nullopt);
    /// The same as a pixmap (QtGui's pixmaps need a QGuiApplication).
    static QPixmap pixmap(const QString& name, QSizeF size, qreal devicePixelRatio,
                          std::optional<QColor> tint = std::nullopt);

    /// The resource path of a name.
    static QString path(const QString& name);
};

} // namespace zs
