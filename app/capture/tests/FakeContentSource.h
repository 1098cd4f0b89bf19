/*
 * Supplies monitors, windows and a capture service made of fixed data, so that code using
 * ShareableContentSource can be tested without a screen. Loads and display captures are counted
 * and pass through hooks, which run outside the mutex so that one held call does not block
 * another. The mutex guards the recorded captures and the reading of the content list.
 */
#pragma once

#include "ShareableContent.h"

#include <QColor>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace zs::testing {

// Only the size is scaled: an 800 by 600 rect at (100, 0) with scale 2 gets pixel bounds of 1600
// by 1200, still at (100, 0).
inline MonitorInfo monitor(std::uint32_t id, QRect rect, double scale = 1.0) {
    MonitorInfo m;
    m.displayID = id;
    m.name = "M" + std::to_string(id);
    m.pixelBounds = QRect(rect.topLeft(), rect.size() * scale);
    m.bounds = QRectF(rect);
    m.scale = scale;
    return m;
}

inline WindowInfo windowInfo(std::uint32_t id, QRectF bounds = QRectF(0, 0, 100, 100)) {
    WindowInfo w;
    w.windowID = id;
    w.clientWindow = id;
    w.bounds = bounds;
    w.onScreen = true;
    return w;
}

inline QColor colourOf(std::uint32_t displayID) {
    // 47 and 360 share no factor, so ids 1 to 360 all get different hues: 1 gives 47, 2 gives 94
    // and 8 gives 376 % 360 = 16.
    return QColor::fromHsv(static_cast<int>(displayID * 47 % 360), 200, 200);
}

/// A capture service of fixture lists: each load hands out the next content (the last one
/// repeats), captures give solid pictures in a colour per display, and hooks let a test hold
/// any call or make it fail.
class FakeContentSource : public ShareableContentSource {
public:
    std::vector<ShareableContent> contents;
    std::atomic<int> loads{0};
    std::atomic<int> captures{0};
    std::function<void(int)> onLoad;                   ///< runs before load n returns
    std::function<void(const MonitorInfo&)> onCapture; ///< runs before a capture returns
    std::exception_ptr loadError;

    std::mutex mutex;
    // One entry per display capture in each of the three lists; the same index means the same
    // capture.
    std::vector<std::uint32_t> capturedDisplays;
    std::vector<QRectF> capturedRects;
    std::vector<QSize> capturedSizes;

    ShareableContent loadContent() override {
        // The number is taken before the hook and the error, so a failed load counts too and uses
        // up its content. With two contents, loads 0, 1 and 2 return entries 0, 1 and 1.
        const int n = loads++;
        if (onLoad)
            onLoad(n);
        if (loadError)
            std::rethrow_exception(loadError);
        std::lock_guard lock(mutex);
        return contents.empty() ? ShareableContent{}
                                : contents[std::min<std::size_t>(n, contents.size() - 1)];
    }

    QImage captureDisplay(const MonitorInfo& display, QSize pixelSize,
                          const std::vector<WindowInfo>&) override {
        // Recorded in the units of `bounds` from a zero origin, whereas captureDisplayRect records
        // the pixel rect it was given.
        return picture(display, QRectF(QPointF(), display.bounds.size()), pixelSize);
    }

    QImage captureDisplayRect(const MonitorInfo& display, const QRect& localPixels, QSize pixelSize,
                              const std::vector<WindowInfo>&) override {
        return picture(display, QRectF(localPixels), pixelSize);
    }

    QImage captureWindow(const WindowInfo& window) override {
        // Needs `bounds` to be set. This path does not go through picture(), so it is not counted
        // or recorded and runs no hook.
        QImage image(window.bounds->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::darkGreen);
        return image;
    }

private:
    QImage picture(const MonitorInfo& display, const QRectF& rect, QSize pixelSize) {
        ++captures;
        if (onCapture)
            onCapture(display);
        {
            // Recorded after the hook, so entries follow the order in which hooks return, and a
            // hook that throws leaves a count but no entry.
            std::lock_guard lock(mutex);
            capturedDisplays.push_back(display.displayID);
            capturedRects.push_back(rect);
            capturedSizes.push_back(pixelSize);
        }
        QImage image(pixelSize, QImage::Format_RGB32);
        image.fill(colourOf(display.displayID));
        return image;
    }
};

} // namespace zs::testing
