/*
 * Produces images by three routes: a blocking grab of a screen rectangle, a grab of one window,
 * and a crop of a display picture that already exists. captureSynchronously gathers the windows to
 * leave out, runs captureRect in a background task and waits for it on a semaphore; the result
 * passes through a locked box that both sides share. Each route ends in makeImage, which keeps the
 * pixels and derives the point size from the scale.
 */
#include "ScreenCapturer.h"

#include "Dispatch.h"
#include "DoubleDescription.h"
#include "LoggerManger.h"
#include "OwnWindowRegistry.h"
#include "ScreenCapture.h"
#include "ScreenSnapshotProvider.h"
#include "Task.h"

#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <semaphore>

namespace zs {

CaptureScreen CaptureScreen::of(const QScreen* screen) {
    CaptureScreen result;
    if (screen == nullptr)
        return result;
    result.displayID = displayIDForScreen(screen);
    result.backingScaleFactor = screen->devicePixelRatio();
    return result;
}

namespace {

// Not-a-number counts as 1 too.
double atLeastOne(double scale) {
    return scale >= 1.0 ? scale : 1.0;
}

Image imageOfPointSize(const QImage& pixels, QSizeF points) {
    return Image(points, {ImageRep(BitmapImageRep(pixels, points))});
}

} // namespace

std::chrono::milliseconds ScreenCapturer::waitDuration(double timeout) {
    // Fractions of a millisecond are cut off: 2.5 s gives 2500 ms, while 0.0004 s gives 0 and so
    // the minimum of 1.
    const double ms = std::trunc(timeout * 1000.0);
    // Not-a-number and negative timeouts wait the least; a day is as long as anyone waits.
    if (!(ms >= 1.0))
        return std::chrono::milliseconds(1);
    // The cap comes before the cast because an infinite or huge double does not fit the integer,
    // and converting it would be undefined.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, 86'400'000.0)));
}

std::optional<Image>
ScreenCapturer::captureSynchronously(const QRectF& rect, const CaptureScreen& screen,
                                     const std::vector<std::uint32_t>& excludingWindowNumbers,
                                     std::optional<double> timeout,
                                     std::shared_ptr<ShareableContentSource> source) {
    // Negated comparisons, so that a not-a-number side is turned away along with zero and negative
    // ones.
    if (!(rect.width() > 0) || !(rect.height() > 0)) {
        logPrint("[Capture] invalid capture dimensions: (" + doubleDescription(rect.width()) +
                 ", " + doubleDescription(rect.height()) + ")");
        return std::nullopt;
    }
    if (!source)
        source = ShareableContentSource::x11();
    // Collected before the task starts, so that the task need not ask the main thread for them
    // while this call may be blocking it.
    const auto excluded = excludedWindowNumbers(excludingWindowNumbers);
    const auto displayID = screen.displayID;
    const double scale = screen.backingScaleFactor;

    // Shared ownership of box and semaphore: after a time-out this function returns while the task
    // may still write to the one and release the other.
    auto box = std::make_shared<CaptureResultBox>();
    auto done = std::make_shared<std::binary_semaphore>(0);
    // Our transient windows stay hidden until the grab is over, even after a time-out.
    auto grab =
        DispatchQueue::onMainThread([] { return OwnWindowRegistry::shared().hideForGrab(); });
    Task<void> task = Task<void>::start(
        [=](std::stop_token stop) {
            try {
                auto image = captureRect(rect, displayID, scale, excluded, *source);
                std::lock_guard lock(box->lock);
                box->image = std::move(image);
            } catch (const CancellationError&) {
            } catch (...) {
                // After a time-out the caller has logged already, so a late failure stays quiet.
                if (!stop.stop_requested()) {
                    const std::string text =
                        "[Capture] screen capture failed (display=" +
                        (displayID ? std::to_string(*displayID) : std::string("nil")) +
                        "): " + errorDescription(std::current_exception());
                    // Posted without waiting: the main thread may be the one blocked on the
                    // semaphore below.
                    DispatchQueue::main().async([text] { logPrint(text); });
                }
            }
            (void)grab;
            // Reached after a failure too, so the caller wakes at once and finds the box empty
            // instead of sitting out the timeout.
            done->release();
        },
        {}, queueExecutor(DispatchQueue::global(QoS::userInitiated)));
    grab.reset();

    const double limit = timeout.value_or(defaultTimeout);
    if (!done->try_acquire_for(waitDuration(limit))) {
        // Cancelling only requests a stop; captureRect takes no stop token, so a grab under way
        // runs on and its result stays unread in the box.
        task.cancel();
        logPrint("[Capture] synchronous screen capture timed out after " +
                 doubleDescription(limit) + "s");
        return std::nullopt;
    }
    std::lock_guard lock(box->lock);
    return box->image;
}

std::optional<Image>
ScreenCapturer::captureRect(const QRectF& rect, std::optional<std::uint32_t> displayID,
                            double scale, const std::vector<std::uint32_t>& excludedWindowNumbers,
                            ShareableContentSource& source) {
    const ShareableContent content = source.loadContent();
    std::vector<WindowInfo> excluded;
    if (!excludedWindowNumbers.empty()) {
        for (const auto& w : content.windows) {
            if (std::find(excludedWindowNumbers.begin(), excludedWindowNumbers.end(), w.windowID) !=
                excludedWindowNumbers.end())
                excluded.push_back(w);
        }
    }
    // A missing ID and an unlisted one are treated alike: both fall back to the first display.
    const MonitorInfo* display = displayID ? content.display(*displayID) : nullptr;
    if (display == nullptr && !content.displays.empty())
        display = &content.displays.front();
    if (display == nullptr)
        return std::nullopt;
    // Rounds outwards: x 10.4 with width 5.2 spans 10.4 to 15.6 and becomes 10 to 16, six pixels.
    const QRect pixels = rect.toAlignedRect();
    const QRect local = pixels.translated(-display->pixelBounds.topLeft());
    const QImage picture = source.captureDisplayRect(*display, local, pixels.size(), excluded);
    return makeImage(picture, scale);
}

std::optional<Image> ScreenCapturer::captureWindow(std::uint32_t windowID,
                                                   const std::optional<ShareableContent>& content,
                                                   std::shared_ptr<ShareableContentSource> source) {
    if (!source)
        source = ShareableContentSource::x11();
    const ShareableContent listed = content ? *content : source->loadContent();
    const WindowInfo* window = listed.window(windowID);
    if (window == nullptr) {
        const std::string text = "[Capture] window " + std::to_string(windowID) +
                                 " was not found in ScreenCaptureKit's shareable window list";
        DispatchQueue::main().async([text] { logPrint(text); });
        return std::nullopt;
    }
    // The scale of the display under the window's centre.
    double scale = 1.0;
    if (window->bounds) {
        // The centre picks one display for a window that straddles two; without bounds, or with
        // the centre off all displays, the scale stays 1.
        const QPointF centre = window->bounds->center();
        for (const auto& d : listed.displays) {
            if (d.bounds.contains(centre)) {
                scale = d.scale;
                break;
            }
        }
    }
    return makeImage(source->captureWindow(*window), scale);
}

std::optional<Image> ScreenCapturer::cropDisplayImage(const QImage& displayImage,
                                                      const QRectF& rect,
                                                      const std::optional<QRectF>& displayBounds,
                                                      double scale) {
    if (!(rect.width() > 0) || !(rect.height() > 0) || !displayBounds)
        return std::nullopt;
    const QRectF& b = *displayBounds;
    // A display without extent gives no factors (and would divide by zero).
    if (!(b.width() > 0) || !(b.height() > 0) || displayImage.isNull())
        return std::nullopt;
    // The factors come from the picture's real size, not from the scale: a 3840-pixel picture of a
    // display 1920 wide gives 2, so x 100.25 with width 50 becomes 200.5 to 300.5 and is widened
    // to 200 to 301.
    const double xf = displayImage.width() / b.width();
    const double yf = displayImage.height() / b.height();
    const QRectF pixels((rect.x() - b.x()) * xf, (rect.y() - b.y()) * yf, rect.width() * xf,
                        rect.height() * yf);
    // The smallest whole-pixel rectangle around it, then only what lies inside the picture.
    const double left = std::floor(pixels.left());
    const double top = std::floor(pixels.top());
    const double right = std::ceil(pixels.right());
    const double bottom = std::ceil(pixels.bottom());
    const double l = std::max(left, 0.0);
    const double t = std::max(top, 0.0);
    const double r = std::min(right, static_cast<double>(displayImage.width()));
    const double bt = std::min(bottom, static_cast<double>(displayImage.height()));
    if (!(r > l) || !(bt > t))
        return std::nullopt;
    const QRect cut(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l),
                    static_cast<int>(bt - t));
    const QRect whole(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                      static_cast<int>(bottom - top));
    // A whole-display selection shares the picture: a copy costs a 4K frame's page faults at
    // the confirm, and a later write into either detaches it anyway.
    if (cut == displayImage.rect() && cut == whole)
        return makeImage(displayImage, scale);
    if (cut == whole)
        return makeImage(displayImage.copy(cut), scale);
    // Reaching past the picture: the image still covers the whole rectangle, the kept part in
    // its place and the rest clear, so it lines up with the selection it was cut for.
    QImage padded(whole.size(), QImage::Format_ARGB32_Premultiplied);
    padded.fill(Qt::transparent);
    QPainter painter(&padded);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // With whole running from -10 to 90 and cut from 0 to 90, the kept part lands at x 10.
    painter.drawImage(cut.topLeft() - whole.topLeft(), displayImage, cut);
    painter.end();
    return makeImage(padded, scale);
}

std::vector<std::uint32_t>
ScreenCapturer::excludedWindowNumbers(const std::vector<std::uint32_t>& adding) {
    std::vector<std::uint32_t> numbers = DispatchQueue::onMainThread(
        [] { return OwnWindowRegistry::shared().visibleWindowNumbers(); });
    numbers.insert(numbers.end(), adding.begin(), adding.end());
    std::vector<std::uint32_t> result;
    for (std::uint32_t n : numbers) {
        // Keeps the first of each number and the order: own windows 7 and 9 with 9, 0 and 4 added
        // give 7, 9, 4.
        if (n != 0 && std::find(result.begin(), result.end(), n) == result.end())
            result.push_back(n);
    }
    return result;
}

bool ScreenCapturer::isNearlyTransparent(const Image& image, int threshold) {
    const std::optional<QImage> picture = image.bestCGImage();
    if (!picture || picture->isNull())
        return false;
    if (!picture->hasAlphaChannel())
        return false;
    const int w = picture->width();
    const int h = picture->height();
    if (w < 1 || h < 1)
        return true;
    // The longer side shrinks to 32 and small pictures are not enlarged: 1024 x 512 gives a factor
    // of 0.03125 and a 32 x 16 thumbnail. Rounding up and the floor of 1 keep a thin side from
    // vanishing.
    const double f = std::min(1.0, 32.0 / std::max(w, h));
    const int tw = std::max(1, static_cast<int>(std::ceil(w * f)));
    const int th = std::max(1, static_cast<int>(std::ceil(h * f)));
    QImage thumbnail(tw, th, QImage::Format_RGBA8888_Premultiplied);
    if (thumbnail.isNull())
        return false;
    thumbnail.fill(Qt::transparent);
    {
        QPainter painter(&thumbnail);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, tw, th), *picture);
    }
    for (int y = 0; y < th; ++y) {
        const uchar* row = thumbnail.constScanLine(y);
        for (int x = 0; x < tw; ++x) {
            // Byte 3 of an RGBA8888 pixel is its alpha on any byte order. The comparison is
            // strict: at threshold 5 an alpha of 5 still counts as transparent, and one pixel of 6
            // settles the answer.
            if (row[x * 4 + 3] > threshold)
                return false;
        }
    }
    return true;
}

Image ScreenCapturer::makeImage(const QImage& picture, double pointPixelScale) {
    // A scale below 1 counts as 1: 300 x 200 pixels give 150 x 100 points at scale 2, but 300 x
    // 200 at 0.5. A null picture gives an empty size.
    const double s = atLeastOne(pointPixelScale);
    const double w = picture.width() < 1 ? 0.0 : picture.width();
    const double h = picture.height() < 1 ? 0.0 : picture.height();
    return imageOfPointSize(picture, QSizeF(w / s, h / s));
}

} // namespace zs
