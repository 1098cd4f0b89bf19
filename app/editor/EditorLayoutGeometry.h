#pragma once

#include "ImageRotation.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <optional>

namespace zs {

/// The arithmetic of the editor's selection geometry and bar placement, free of views. Every
/// rectangle is y-up: the host selection view's space, the screen's or the image's points.
namespace EditorLayoutGeometry {

/// Image units to displayed units for an image of that size turned by the rotation.
QTransform rotationTransform(ImageRotation rotation, QSizeF imageSize);
/// The rotation alone, without the translation that keeps the image at the origin.
QTransform pureRotation(ImageRotation rotation);
bool swapsAxes(ImageRotation rotation);
/// W x H, or H x W for a quarter turn.
QSizeF displayedSize(ImageRotation rotation, QSizeF imageSize);

/// "W x H px", each rounded half away from zero; none when either is not positive.
std::optional<QString> selectionSizeLabel(double width, double height);
/// The label of a pixel size, swapped for a quarter turn.
std::optional<QString> pixelSizeLabel(QSizeF pixelSize, ImageRotation rotation);

/// The crop of an override image after the selection went from `oldView` to `newView`: the
/// displayed crop follows the view's change at the crop's scale, limited to the image. The old
/// crop when the change cannot be mapped or would leave nothing.
QRectF recrop(const QRectF& oldView, const QRectF& newView, const QRectF& crop, QSizeF imageSize,
              ImageRotation rotation);

/// The canvas's bounds for a view size: the image's proportions at the view's width (the
/// displayed width, so a turned image's height) divided by the presentation scale; the view
/// size itself without an image of positive size or for a view without width.
QSizeF canvasBoundsSize(QSizeF viewSize, std::optional<QSizeF> imageSize, ImageRotation rotation,
                        double presentationScale);

/// A turned capture fits 70 % of the visible width, never enlarged.
double presentationScale(double visibleWidth, double displayedWidth);
/// The selection's rectangle after a rotation: the displayed size at the scale (its height
/// at most the visible height less 120), centred where the old one was, kept inside the
/// visible frame.
QRectF rotatedSelectionRect(const QRectF& oldView, QSizeF displayed, double scale,
                            const QRectF& visibleFrame);

/// A move of the selection as a canvas offset: the old origin less the new one, turned back
/// into canvas axes and divided by the presentation scale, so marks keep their screen content.
QPointF canvasOffset(QPointF oldOrigin, QPointF newOrigin, ImageRotation rotation,
                     double presentationScale);

/// The tool strip: its right edge on the selection's, 18 below it, else 18 above it, and
/// never nearer than 18 to the area's edges (nor above the top less the safe-area inset).
QRectF toolbarFrame(const QRectF& selection, const QRectF& area, QSizeF size, double topInset = 0);

/// What an option bar is placed for.
enum class OptionBarKind { fresh, replaced, emojiOrRotation, beautify };
/// The room between the strip and an option bar of that height: 4, and with beautify mode on
/// enough for the beautify bar between them.
double optionBarGap(OptionBarKind kind, double height, bool beautifyActive);
/// An option bar below the strip (above it when there is no room), 8 from the host's edges;
/// at `anchorX` when given, else centred under the strip.
QRectF optionBarFrame(const QRectF& hostBounds, const QRectF& toolbar, QSizeF size,
                      std::optional<double> anchorX, double gap);

/// The selection as shown with a beautify frame: grown by the shadow insets (left, bottom,
/// right, top), at the frame's size, or the selection's own size plus the insets while the
/// canvas is taller than the selection and scrolls.
struct Insets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};
QRectF beautifiedSelectionRect(const QRectF& selection, const Insets& insets, QSizeF containerSize,
                               double canvasDisplayHeight);

} // namespace EditorLayoutGeometry

} // namespace zs
