/*
 * Decides from plain values whether a picked window is captured directly, whether a hovered one is
 * loaded ahead, and which part of a window lies on its display. The functions keep no state, so
 * the same input gives the same answer. An empty optional stands for the other course: the frozen
 * crop, or no separate visible part.
 */
#include "EditorHandOff.h"

#include "DoubleDescription.h"
#include "WindowEffects.h"

#include <algorithm>
#include <cmath>

namespace zs::EditorHandOff {
namespace {

bool isUsableRect(const QRectF& r) {
    return r.width() > 0 && r.height() > 0 && std::isfinite(r.width()) &&
           std::isfinite(r.height()) && std::isfinite(r.x()) && std::isfinite(r.y());
}

} // namespace

std::optional<std::uint32_t> directWindowCaptureID(const WindowChoice& choice,
                                                   const std::vector<DetectedWindow>& windows) {
    if (!choice.isWindowSelection || !choice.windowID || !choice.directCaptureAvailable)
        return std::nullopt;
    // Without a frozen picture there is nothing to crop, so this comes before the layer and bounds
    // checks.
    if (!choice.hasSnapshot)
        return choice.windowID;
    const auto listed = std::find_if(windows.begin(), windows.end(),
                                     [&](const auto& w) { return w.windowID == *choice.windowID; });
    // A window missing from the list passes; only one listed above the limit is refused.
    if (listed != windows.end() && listed->layer > highestDirectLayer)
        return std::nullopt;
    if (!choice.displayBounds)
        return std::nullopt;
    // Past the display's edge the frozen picture lacks part of the window.
    if (!choice.displayBounds->contains(choice.captureRect))
        return choice.windowID;
    if (WindowEffects::isPartialDisplayWindow(choice.captureRect, *choice.displayBounds))
        return choice.windowID;
    return std::nullopt;
}

bool prefetches(const DetectedWindow& window, const std::vector<QRectF>& displayBounds) {
    if (window.layer > highestDirectLayer)
        return false;
    for (const QRectF& bounds : displayBounds) {
        if (!bounds.contains(window.frame))
            continue;
        // Normalizing turns negative widths and heights around, so that the edge comparisons below
        // hold.
        const QRectF w = window.frame.normalized();
        const QRectF d = bounds.normalized();
        if (!isUsableRect(w) || !isUsableRect(d))
            continue;
        const QRectF inside = w.intersected(d);
        if (inside.isEmpty())
            continue;
        const bool spans = w.left() <= d.left() + 1 && w.right() >= d.right() - 1;
        // On a 1920 × 1080 display the height limit is 972: a full-width window 1000 high is not
        // prefetched, one 900 high is.
        if (spans && inside.height() >= 0.9 * d.height())
            return false;
    }
    return true;
}

std::optional<QRectF> visiblePart(const QRectF& captureRect, const QRectF& displayBounds) {
    const QRectF visible = captureRect.intersected(displayBounds);
    // A window wholly on the display gives none as well, so a value always means a real cut.
    if (visible.isEmpty() || visible == captureRect)
        return std::nullopt;
    return visible;
}

std::string visibleFallbackLine(const std::string& mode, std::optional<std::uint32_t> windowID,
                                const QRectF& r) {
    return "[Capture] mode=" + mode +
           " stage=window.visibleFallback window=" + std::to_string(windowID.value_or(0)) +
           " rect=(" + doubleDescription(r.x()) + ", " + doubleDescription(r.y()) + ", " +
           doubleDescription(r.width()) + ", " + doubleDescription(r.height()) + ")";
}

std::string noUsableImageReason(std::optional<std::uint32_t> windowID) {
    return "no usable direct image or frozen crop for window " +
           (windowID ? std::to_string(*windowID) : std::string("unknown"));
}

} // namespace zs::EditorHandOff
