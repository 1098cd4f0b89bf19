#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <optional>

namespace zs {

/// What the system tray host tells or shows about the surface a status icon sits on, so that
/// a template icon can be drawn in a colour that stands out from it. Main thread only (it asks
/// over Qt's own X connection).
namespace TrayAppearance {

/// The normal foreground colour the tray manager of the default screen asks its icons to use
/// (the first of its _NET_SYSTEM_TRAY_COLORS); none without an XEmbed tray manager, or when
/// it does not say.
std::optional<QColor> foregroundColor();

/// The tray's colour behind an icon shown at rect (root coordinates), read from the screen:
/// the average of the rect's outermost ring of pixels, where a template icon drawn with a
/// margin paints nothing. None when the screen cannot be read there.
std::optional<QColor> backgroundBehind(const QRect& rect);

/// The same from a picture of the icon's rectangle (for tests and for pictures read
/// elsewhere); none for a null picture.
std::optional<QColor> ringAverage(const QImage& picture);

/// The tint of a template icon over a background: near-black or near-white, whichever stands
/// out more (over a light or a dark tray the contrast is 7:1 or better).
QColor tintFor(const QColor& background);

/// The contrast ratio of two opaque colours (1 to 21, from their relative luminances).
double contrastRatio(const QColor& a, const QColor& b);

} // namespace TrayAppearance

} // namespace zs
