#pragma once

#include "WindowDetector.h"

#include <QRectF>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The decisions of a capture session's hand-off to its editor, as values: whether a picked
// window is captured directly, whether a hovered one is prefetched, and the part of a window
// on its display. Rectangles are root pixels (global, top-left origin) unless said otherwise.
namespace zs::EditorHandOff {

/// Windows above this level are always edited from the frozen picture.
inline constexpr std::int64_t highestDirectLayer = 19;

/// What decides between the direct capture of a picked window and its frozen crop.
struct WindowChoice {
    bool isWindowSelection = false;
    std::optional<std::uint32_t> windowID;
    /// The display's frozen picture is there.
    bool hasSnapshot = true;
    /// The selection and the bounds of its display; none for a display without bounds.
    QRectF captureRect;
    std::optional<QRectF> displayBounds;
    /// A window's own pixels can be had at all (a compositing manager redirects windows).
    bool directCaptureAvailable = true;
};

/// The window to capture directly, or none for the frozen crop: a window selection whose
/// window is listed at most on layer 19 (or not listed) and either has no frozen picture,
/// crosses its display's edge, or only partly covers its display.
std::optional<std::uint32_t> directWindowCaptureID(const WindowChoice& choice,
                                                   const std::vector<DetectedWindow>& windows);

/// True when hovering the window should start loading its picture: layer 19 or below and not
/// nearly filling (full width within a point, 90 % of the height) a display that contains it.
bool prefetches(const DetectedWindow& window, const std::vector<QRectF>& displayBounds);

/// The part of the window on its display; none when nothing of it is there or all of it is.
std::optional<QRectF> visiblePart(const QRectF& captureRect, const QRectF& displayBounds);

/// The log line of a window edited from its part on the display.
std::string visibleFallbackLine(const std::string& mode, std::optional<std::uint32_t> windowID,
                                const QRectF& visibleCaptureRect);

/// Why a window selection ended without a picture.
std::string noUsableImageReason(std::optional<std::uint32_t> windowID);

} // namespace zs::EditorHandOff
