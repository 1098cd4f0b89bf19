#pragma once

#include "Image.h"

#include <QRectF>
#include <optional>

class QPainter;

namespace zs {

/// Marks share their pictures by reference and never change them, so two marks hold the same
/// picture when both images have the same size and representations over the same pixel data.
bool isSameImage(const Image& a, const Image& b);

/// Draws the picture (its best pixels) upright into target on a painter that works in y-up
/// canvas coordinates. source, when given, is a rect in the picture's own points measured
/// y-up from its lower-left corner; without one the whole picture is drawn. Draws nothing for
/// an image without pixels.
void drawImageInRect(QPainter& context, const Image& image, const QRectF& target,
                     const std::optional<QRectF>& source = std::nullopt);

/// Draws the whole picture upright into target on a y-up painter (its top row at the target's
/// maximum y), with the painter's own interpolation.
void drawPixelsInRect(QPainter& context, const QImage& pixels, const QRectF& target);

} // namespace zs
