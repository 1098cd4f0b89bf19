#pragma once

#include "AssetColors.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

class QWidget;

namespace zs {

/// What the option bars and their controls share for drawing: their geometry is y-up (origin
/// at the bottom left), as their numbers are given, and turned into Qt's y-down coordinates
/// here only.
namespace OptionBarPainting {

/// A named colour of the asset table in the current appearance.
QColor color(const QString& name);
/// A named colour as drawn on the option bars: the bars are navy in both appearances, so what
/// sits on them takes the dark appearance's value.
QColor barColor(const QString& name);
QColor barColor(const NamedColor& color);
/// The colour with its alpha multiplied by the factor.
QColor withAlphaFactor(QColor color, double factor);
/// The interface font (DejaVu Sans) at a size in points with a weight.
QFont interfaceFont(double pointSize, QFont::Weight weight = QFont::Normal);

/// A y-up rectangle of a view of the given height in the view's Qt coordinates.
inline QRectF flipped(const QRectF& rect, double viewHeight) {
    return QRectF(rect.x(), viewHeight - rect.y() - rect.height(), rect.width(), rect.height());
}
/// The bar's panel, from inside its paint event: the toolbar background, rounded by 8 and 2
/// inside its edges.
void paintBarBackground(QWidget& bar);
/// Makes the painter draw y-up coordinates of a view of the given height.
inline void flipPainter(QPainter& painter, double viewHeight) {
    painter.translate(0, viewHeight);
    painter.scale(1, -1);
}

} // namespace OptionBarPainting

} // namespace zs
