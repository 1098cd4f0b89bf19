#pragma once

#include "AssetColors.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <optional>

class QPainter;

namespace zs {

/// The fill and stroke rules the hover controls share.
namespace HoverPainting {

/// The colours of a list under an appearance; none for none.
std::optional<QList<QColor>> resolved(const std::optional<QList<NamedColor>>& colors, bool dark);

/// Two or more colours: an even gradient over the path's bounds at the angle (degrees, y-up);
/// exactly one: that colour; none or an empty list: the plain colour.
void fill(QPainter& painter, const QPainterPath& path, const std::optional<QList<QColor>>& colors,
          const QColor& plain, double angle);

/// The same choice for the path's outline at the width (round joins); a gradient is laid over
/// the whole of `bounds`.
void stroke(QPainter& painter, const QPainterPath& path, const QRectF& bounds, qreal width,
            const std::optional<QList<QColor>>& colors, const QColor& plain, double angle);

} // namespace HoverPainting

} // namespace zs
