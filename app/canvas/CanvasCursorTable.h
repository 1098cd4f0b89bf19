#pragma once

#include "EditCanvasHost.h"

#include <QCursor>
#include <QImage>

namespace zs {

/// The canvas's cursors as Qt cursors: the system shapes by one fixed table, and the magnifier,
/// eraser and stamp cursors drawn here, 28 × 28 points at a device-pixel ratio, each made once
/// per ratio and kept for the life of the process. Main thread only.
class CanvasCursorTable {
public:
    static constexpr int kDrawnSize = 28;

    static QCursor cursor(CanvasCursor cursor, double devicePixelRatio);
    /// The system shape for a cursor that is not drawn; the arrow for a drawn one.
    static Qt::CursorShape shape(CanvasCursor cursor);
    static bool isDrawn(CanvasCursor cursor);
    /// Where the click lands in a drawn cursor, from its top-left corner, in points.
    static QPoint hotSpot(CanvasCursor cursor);
    /// A drawn cursor's picture at the ratio; a null image for the others.
    static QImage drawnImage(CanvasCursor cursor, double devicePixelRatio);
};

} // namespace zs
