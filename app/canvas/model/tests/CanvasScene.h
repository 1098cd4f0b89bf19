#pragma once

#include "EditCanvasDrawing.h"
#include "EditCanvasModel.h"

#include <QImage>
#include <QPainter>
#include <QString>

namespace zs::testing {

/// The frozen capture the drawing tests paint over: 240 x 160, opaque or with its right half
/// translucent.
inline Image frozenBase(bool withAlpha = false) {
    const QString path = QStringLiteral(ZS_SOURCE_DIR "/app/canvas/model/tests/data/") +
                         (withAlpha ? "canvas-base-alpha.png" : "canvas-base.png");
    QImage pixels(path);
    return Image::fromQImage(pixels);
}

/// The canvas painted into a larger picture as the drawing host does: the canvas at
/// (margin, margin), y up, over a desktop colour, clipped to its drawing bounds.
class CanvasPicture {
public:
    static constexpr int kMargin = 40;
    inline static const QColor kDesktop = QColor(10, 200, 10);

    CanvasPicture(const EditCanvasModel& model, const EditCanvasDecorations& decorations = {},
                  double scale = 1)
        : m_height(model.bounds().height()), m_scale(scale) {
        const QSizeF size = model.bounds().size();
        m_image = QImage(static_cast<int>((size.width() + 2 * kMargin) * scale),
                         static_cast<int>((size.height() + 2 * kMargin) * scale),
                         QImage::Format_ARGB32_Premultiplied);
        m_image.fill(kDesktop);
        QPainter painter(&m_image);
        applyTransform(painter);
        if (!model.previewsAcrossSelectionEdge) {
            painter.setClipRect(EditCanvasDrawing::drawingBounds(model));
        }
        EditCanvasDrawing::drawRegion(painter, model, decorations);
    }

    /// Canvas coordinates of this picture on a painter of it.
    void applyTransform(QPainter& painter) const { transform(painter, m_height, m_scale); }
    static void transform(QPainter& painter, const EditCanvasModel& model, double scale) {
        transform(painter, model.bounds().height(), scale);
    }
    static void transform(QPainter& painter, double height, double scale) {
        painter.scale(scale, scale);
        painter.translate(kMargin, kMargin + height);
        painter.scale(1, -1);
    }
    QSize size() const { return m_image.size(); }

    /// The pixel at a canvas point (y up).
    QColor at(double x, double y) const {
        const int px = static_cast<int>((x + kMargin) * m_scale);
        const int py = static_cast<int>((kMargin + m_height - y) * m_scale - 0.5);
        return QColor::fromRgba(m_image.pixel(px, py));
    }
    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }

private:
    QImage m_image;
    double m_height;
    double m_scale;
};

} // namespace zs::testing
