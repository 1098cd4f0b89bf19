#pragma once

#include "ScreenCapture.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <optional>

class QScreen;

namespace zs {

/// How the points of a view that covers one display become root-window pixels, the one global
/// convention of a capture session. Qt keeps a screen's top-left corner in native pixels and
/// scales only what lies inside it, so a view point becomes a root pixel as the display's
/// native origin plus the point's offset in the screen times the device pixel ratio.
struct DisplayMapping {
    /// The display's top-left corner in root pixels.
    QPoint nativeOrigin;
    /// The same corner in Qt's global coordinates (equal to the native one on X11).
    QPointF logicalOrigin;
    double ratio = 1.0;

    /// The mapping of a screen: its native origin from the monitor list when the screen is
    /// found there, else Qt's geometry; the screen's device pixel ratio. Identity for none.
    static DisplayMapping of(const QScreen* screen);

    /// The monitor a Qt screen shows, matched by name; none without a display or a match.
    static std::optional<MonitorInfo> monitorOf(const QScreen* screen);

    /// Qt global coordinates to root pixels.
    QPointF rootFromGlobal(QPointF global) const;
    QRectF rootFromGlobal(const QRectF& global) const;
    /// Root pixels to Qt global coordinates.
    QPointF globalFromRoot(QPointF root) const;
    QRectF globalFromRoot(const QRectF& root) const;
    /// A size in root pixels in points.
    double points(double pixels) const;

    bool operator==(const DisplayMapping&) const = default;
};

/// A rectangle in y-up global screen coordinates: the top-left one flipped at the height of the
/// first screen.
QRectF yUpScreenRect(const QRectF& topLeftGlobal, double firstScreenHeight);

} // namespace zs
