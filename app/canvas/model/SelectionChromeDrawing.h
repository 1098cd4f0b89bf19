#pragma once

#include "Annotation.h"
#include "EditCanvasDrawing.h"

#include <QPainterPath>
#include <QRectF>

class QPainter;

// The selection decorations over the marks: the dashed outline, the one selected mark's
// handles and buttons, and the hover highlight. Painters work in y-up canvas coordinates.
namespace zs::SelectionChromeDrawing {

/// The symbols on the chrome's buttons.
enum class Glyph { circularArrows, cross, pencil, plus, minus };

/// The symbol as a filled outline about (0, 0), about `pointSize` across, drawn for y-up.
QPainterPath glyphPath(Glyph glyph, double pointSize);

/// The dashed frame around a selected mark, turned with it.
void drawSelectionOutline(QPainter& painter, const Annotation& mark, const QRectF& canvas);
/// Outline, resize and rotate handles, tip, source and end handles, then the buttons.
void drawSelectedMarkChrome(QPainter& painter, const Annotation& mark, const QRectF& canvas);
/// Thin marks glow in the accent colour; filled ones get a tinted rounded frame.
void drawHoverHighlight(QPainter& painter, const Annotation& mark, const QRectF& canvas);

/// The hooks of the canvas drawing that draw these decorations.
EditCanvasDecorations decorations();

} // namespace zs::SelectionChromeDrawing
