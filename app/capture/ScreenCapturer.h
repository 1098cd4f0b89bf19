#pragma once

#include "Image.h"
#include "ShareableContent.h"

#include <QImage>
#include <QRectF>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QScreen;

namespace zs {

/// What a capture needs to know of the screen a rectangle lies on.
struct CaptureScreen {
    std::optional<std::uint32_t> displayID; ///< none for a screen the monitor list lacks
    double backingScaleFactor = 1.0;

    static CaptureScreen of(const QScreen* screen);
};

/// Pictures that do not come from a session's frozen snapshots: blocking captures of a screen
/// rectangle, one window's own picture, crops of a display picture, the exclusion list and the
/// emptiness test of window pictures. Rectangles are root-window pixels; a picture keeps them
/// one to one, and its point size is its pixel size over the display's backing scale.
class ScreenCapturer {
public:
    /// The wait of a blocking capture whose caller passes no timeout.
    static constexpr double defaultTimeout = 8.0;

    /// Where a blocked caller and its capture task meet.
    struct CaptureResultBox {
        std::mutex lock;
        std::optional<Image> image;
    };

    /// Blocks the calling thread until the rectangle is captured, the timeout passes (the
    /// capture's result is then dropped) or the capture fails; every failure is logged and
    /// gives none. Without a timeout it waits `defaultTimeout`. The picture holds the
    /// rectangle's pixels (widened to whole pixels); its point size is that over the scale.
    static std::optional<Image>
    captureSynchronously(const QRectF& rect, const CaptureScreen& screen,
                         const std::vector<std::uint32_t>& excludingWindowNumbers = {},
                         std::optional<double> timeout = std::nullopt,
                         std::shared_ptr<ShareableContentSource> source = nullptr);

    /// The capture under the blocking one: the display of that ID, else the first one listed.
    /// None when the content lists no display; throws the service's errors.
    static std::optional<Image> captureRect(const QRectF& rect,
                                            std::optional<std::uint32_t> displayID, double scale,
                                            const std::vector<std::uint32_t>& excludedWindowNumbers,
                                            ShareableContentSource& source);

    /// One window's own picture, whatever covers it; none (and a log line) when the window is
    /// not in the content. Blocks: call it off the main thread (for instance as the operation
    /// of an AsyncDeadline race). Throws the service's errors.
    static std::optional<Image> captureWindow(std::uint32_t windowID,
                                              const std::optional<ShareableContent>& content = {},
                                              std::shared_ptr<ShareableContentSource> source = {});

    /// Cuts a rectangle out of a whole display's picture (both in root pixels; a picture of
    /// another size than its bounds is scaled to them), widened to whole pixels. The image
    /// covers the whole rectangle: a part outside the picture stays clear. Its point size is
    /// its pixel size over the scale (at least 1). None for an empty rectangle, a display
    /// without bounds, or nothing of the picture inside it.
    static std::optional<Image> cropDisplayImage(const QImage& displayImage, const QRectF& rect,
                                                 const std::optional<QRectF>& displayBounds,
                                                 double scale = 1.0);

    /// Our visible transient windows (the toast first) followed by the given numbers, without
    /// zeros and repeats. Any thread: off the main thread it waits for the main queue.
    static std::vector<std::uint32_t>
    excludedWindowNumbers(const std::vector<std::uint32_t>& adding);

    /// True when no pixel of the picture, shrunk to at most 32 x 32, has an alpha above the
    /// threshold. Pictures without alpha or without pixels data are never transparent.
    static bool isNearlyTransparent(const Image& image, int threshold);

    /// The picture as an image whose point size is its pixel size divided by the scale (at
    /// least 1).
    static Image makeImage(const QImage& picture, double pointPixelScale);

    /// How long a blocking capture waits: the timeout in whole milliseconds, at least 1.
    static std::chrono::milliseconds waitDuration(double timeout);
};

} // namespace zs
