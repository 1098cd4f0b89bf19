/*
 * Computes the editor's geometry as pure functions without shared state: image rotation, crop
 * changes, canvas size and offset, and the placing of the selection, toolbar and option bar. The
 * rotation functions are the base, since recrop, canvasBoundsSize and canvasOffset use them to
 * pass between the image's own axes and the displayed ones. The frame functions try a preferred
 * place, then clamp it into the given area. Sizes that are zero or negative mostly lead to a
 * neutral result rather than a division by zero.
 */
#include "EditorLayoutGeometry.h"

#include <algorithm>
#include <cmath>

namespace zs::EditorLayoutGeometry {
namespace {

double maxX(const QRectF& r) {
    return r.x() + r.width();
}

double maxY(const QRectF& r) {
    return r.y() + r.height();
}

bool hasArea(const QRectF& r) {
    return r.width() > 0 && r.height() > 0;
}

} // namespace

// Each matrix turns the image and shifts it back so that its box starts at 0,0 again. For left and
// a 400 x 300 image, (x, y) becomes (300 - y, x): the corner (0, 0) goes to (300, 0) and (400,
// 300) to (0, 400), filling a 300 x 400 box.
QTransform rotationTransform(ImageRotation rotation, QSizeF imageSize) {
    const double w = imageSize.width();
    const double h = imageSize.height();
    // QTransform(a, b, c, d, tx, ty) maps (x, y) to (a x + c y + tx, b x + d y + ty).
    switch (rotation) {
    case ImageRotation::left:
        return QTransform(0, 1, -1, 0, h, 0);
    case ImageRotation::upsideDown:
        return QTransform(-1, 0, 0, -1, w, h);
    case ImageRotation::right:
        return QTransform(0, -1, 1, 0, 0, w);
    case ImageRotation::none:
        break;
    }
    return QTransform();
}

QTransform pureRotation(ImageRotation rotation) {
    // Only the translation depends on the image size, and it is thrown away here, so an empty size
    // will do.
    const QTransform t = rotationTransform(rotation, QSizeF());
    return QTransform(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
}

bool swapsAxes(ImageRotation rotation) {
    return rotation == ImageRotation::left || rotation == ImageRotation::right;
}

QSizeF displayedSize(ImageRotation rotation, QSizeF imageSize) {
    return swapsAxes(rotation) ? imageSize.transposed() : imageSize;
}

std::optional<QString> selectionSizeLabel(double width, double height) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(width > 0) || !(height > 0))
        return std::nullopt;
    return QStringLiteral("%1 x %2 px")
        .arg(static_cast<long long>(std::round(width)))
        .arg(static_cast<long long>(std::round(height)));
}

std::optional<QString> pixelSizeLabel(QSizeF pixelSize, ImageRotation rotation) {
    const QSizeF shown = displayedSize(rotation, pixelSize);
    return selectionSizeLabel(shown.width(), shown.height());
}

// Moves the crop by the same change the view went through, scaled from view to displayed image
// units. Unrotated, a crop of (100, 100, 400, 200) shown in a view of (0, 0, 200, 100) has scale
// 2; a new view of (10, 0, 190, 100) gives (120, 100, 380, 200).
QRectF recrop(const QRectF& oldView, const QRectF& newView, const QRectF& crop, QSizeF imageSize,
              ImageRotation rotation) {
    const QTransform t = rotationTransform(rotation, imageSize);
    const QRectF displayed = t.mapRect(crop);
    const QSizeF shown = displayedSize(rotation, imageSize);
    if (hasArea(oldView) && hasArea(displayed) && shown.width() > 0 && shown.height() > 0) {
        const double sx = displayed.width() / oldView.width();
        const double sy = displayed.height() / oldView.height();
        // Edges dragged past each other give a negative size, so the rect is normalized before it
        // is cut to the image.
        const QRectF candidate =
            QRectF(displayed.x() + sx * (newView.x() - oldView.x()),
                   displayed.y() + sy * (newView.y() - oldView.y()),
                   displayed.width() + sx * (newView.width() - oldView.width()),
                   displayed.height() + sy * (newView.height() - oldView.height()))
                .normalized()
                .intersected(QRectF(QPointF(0, 0), shown));
        if (hasArea(candidate))
            return t.inverted().mapRect(candidate);
    }
    // An empty view or a result wholly outside the image keeps the old crop.
    return crop;
}

QSizeF canvasBoundsSize(QSizeF viewSize, std::optional<QSizeF> imageSize, ImageRotation rotation,
                        double presentationScale) {
    if (!imageSize || !(imageSize->width() > 0) || !(imageSize->height() > 0) ||
        !(viewSize.width() > 0) || !(presentationScale > 0))
        return viewSize;
    const double displayedWidth = swapsAxes(rotation) ? imageSize->height() : imageSize->width();
    // The view's width spans the displayed width, but the result is in the image's unrotated axes.
    // A 400 x 300 image turned left in a view 150 wide at scale 0.5 has f = 150 / 300 / 0.5 = 1,
    // hence 400 x 300.
    const double f = viewSize.width() / displayedWidth / presentationScale;
    return QSizeF(f * imageSize->width(), std::max(1.0, std::floor(f * imageSize->height())));
}

double presentationScale(double visibleWidth, double displayedWidth) {
    if (!(displayedWidth > 0))
        return 1;
    // 7 / 10 rather than 0.7: 0.7 x 1440 is just below 1008 in binary and floors to 1007.
    return std::min(1.0, std::floor(visibleWidth * 7 / 10) / displayedWidth);
}

QRectF rotatedSelectionRect(const QRectF& oldView, QSizeF displayed, double scale,
                            const QRectF& visibleFrame) {
    const double w = displayed.width() * scale;
    // Only the height is limited, leaving 120 of the visible frame free; the width keeps its
    // scaled value. In a frame 800 high, 1000 becomes 680.
    const double h =
        std::min(displayed.height() * scale, std::max(visibleFrame.height() - 120, 1.0));
    const QPointF centre = oldView.center();
    // The outer max wins, so a rect wider than the frame starts at its low edge and overflows at
    // the other side.
    const double x =
        std::max(visibleFrame.x(), std::min(maxX(visibleFrame) - w, centre.x() - w / 2));
    const double y =
        std::max(visibleFrame.y(), std::min(maxY(visibleFrame) - h, centre.y() - h / 2));
    return QRectF(x, y, w, h);
}

QPointF canvasOffset(QPointF oldOrigin, QPointF newOrigin, ImageRotation rotation,
                     double presentationScale) {
    // The shift is taken back into unrotated canvas axes, then out of the presentation scale. For
    // left, a difference of (10, 0) becomes (0, -10), and at scale 0.5 (0, -20).
    const QPointF inCanvas = pureRotation(rotation).inverted().map(oldOrigin - newOrigin);
    const double scale = presentationScale > 0 ? presentationScale : 1;
    return inCanvas / scale;
}

QRectF toolbarFrame(const QRectF& selection, const QRectF& area, QSizeF size, double topInset) {
    const double w = size.width();
    const double h = size.height();
    const double t = std::max(0.0, topInset);
    const double x = std::max(area.x() + 18, std::min(maxX(selection) - w, maxX(area) - w - 18));
    double y = selection.y() - h - 18;
    // Without room on the low y side the toolbar goes past the selection's other edge. With area
    // (0, 0, 1000, 800), selection (200, 40, 300, 400), size 250 x 40 and inset 20, y is first
    // -18, then 458.
    if (y < area.y() + 18)
        y = std::min(maxY(selection) + 18, maxY(area) - t - h - 18);
    y = std::max(area.y() + 18, std::min(y, maxY(area) - t - h - 18));
    return QRectF(x, y, w, h);
}

double optionBarGap(OptionBarKind kind, double height, bool beautifyActive) {
    if (!beautifyActive)
        return 4;
    switch (kind) {
    case OptionBarKind::fresh:
        // Counts the bar's own height again, leaving a slot of that height plus 8 between bar and
        // toolbar.
        return height + 8;
    case OptionBarKind::replaced:
        return 50;
    case OptionBarKind::emojiOrRotation:
        return 44;
    case OptionBarKind::beautify:
        break;
    }
    return 4;
}

QRectF optionBarFrame(const QRectF& hostBounds, const QRectF& toolbar, QSizeF size,
                      std::optional<double> anchorX, double gap) {
    const double w = size.width();
    const double h = size.height();
    // The anchor is the bar's left edge, not its centre; only the fallback centres the bar on the
    // toolbar.
    double x = anchorX.value_or(toolbar.center().x() - w / 2);
    x = std::max(8.0, std::min(x, maxX(hostBounds) - w - 8));
    double y = toolbar.y() - h - gap;
    if (y < 8)
        y = maxY(toolbar) + gap;
    y = std::max(8.0, std::min(y, maxY(hostBounds) - h - 8));
    return QRectF(x, y, w, h);
}

QRectF beautifiedSelectionRect(const QRectF& selection, const Insets& insets, QSizeF containerSize,
                               double canvasDisplayHeight) {
    const QPointF origin(selection.x() - insets.left, selection.y() - insets.bottom);
    // The half unit absorbs rounding: for a selection 300 high, a canvas of 300.4 still counts as
    // equal and takes containerSize, while 301 grows the selection by the insets.
    if (canvasDisplayHeight > selection.height() + 0.5) {
        return QRectF(origin, QSizeF(selection.width() + insets.left + insets.right,
                                     selection.height() + insets.top + insets.bottom));
    }
    return QRectF(origin, containerSize);
}

} // namespace zs::EditorLayoutGeometry
