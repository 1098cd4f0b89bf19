#pragma once

#include "Dispatch.h"
#include "FrameAligner.h"
#include "FrameSource.h"
#include "Image.h"
#include "ScrollDetector.h"

#include <QImage>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zs {

class ScrollPreview;

/// The engine of one scrolling capture: grabs settled frames of the captured rectangle, keeps
/// those that show new rows together with the rows they repeat, extends the preview and stitches
/// the tall image at the end. Frame steps, the finish and the stitch run on its own serial
/// queue; previews, log lines and the result reach the main thread. Made with create() and held
/// by a shared pointer; the last release hands the destruction to the main thread.
class ScrollCapturer : public std::enable_shared_from_this<ScrollCapturer> {
public:
    enum class FrameOutcome { appended, noNewContent, atFrameLimit };

    struct Dependencies {
        std::shared_ptr<FrameSource> source;
        /// A monotonic clock and a sleep, replaced in tests by a clock that moves on sleep.
        std::function<std::chrono::nanoseconds()> now;
        std::function<void(std::chrono::nanoseconds)> sleep;
        /// Receives every log line (prefix included) on the main thread; logPrint by default.
        std::function<void(const std::string&)> log;
        /// Asked before each preview or stitch allocation with its size; false fails it.
        std::function<bool(std::size_t)> mayAllocate;
    };

    static constexpr int kMaxFrames = 100;
    static constexpr double kInitialCaptureTimeout = 3.0;
    static constexpr double kSettledCaptureTimeout = 1.5;
    static constexpr int kSettleAttempts = 20;

    /// Grabs the first frame on the calling (main) thread; always gives a capturer, also when
    /// that grab failed (the next step that gets a frame then starts the capture).
    static std::shared_ptr<ScrollCapturer> create(Dependencies dependencies);
    ~ScrollCapturer();
    ScrollCapturer(const ScrollCapturer&) = delete;
    ScrollCapturer& operator=(const ScrollCapturer&) = delete;

    /// Main thread only: looked up when a preview arrives there.
    std::function<void(const Image&)> onPreviewUpdated;
    /// Main thread only: true when the content moved but no longer joins the last accepted
    /// frame (a step too large, or content that changed), so its rows are missing until the
    /// user scrolls back; false once a frame joins again. Told on each change only.
    std::function<void(bool)> onJoinLost;

    /// One frame step, run on the capture queue while the caller waits. Never on the main
    /// thread.
    FrameOutcome captureNextFrame();
    /// Returns at once; one more step and the stitch run on the capture queue, the completion
    /// gets the result on the main queue.
    void finish(std::function<void(std::optional<Image>)> completion);

    const DispatchQueue& captureQueue() const { return m_queue; }

    /// Capture-queue state, for tests (read them through captureQueue().sync()).
    std::size_t frameCount() const { return m_frames.size(); }
    const std::vector<int>& overlaps() const { return m_overlaps; }
    const ScrollDetection& detection() const { return m_detection; }
    bool hasPreview() const { return m_preview != nullptr; }

    /// The settled grab: two grabs in a row with the same bytes, within the settle timeout.
    std::optional<Image> grabFrame();
    /// Top rows of `current` that repeat `previous`; runs the detections on the way.
    int findOverlap(const QImage& previous, const QImage& current);
    /// The frames stitched into one image; the first frame when the bitmap cannot be made.
    std::optional<Image> stitchAcceptedFrames();

private:
    struct CapturedFrame {
        Image image;
        QImage bitmap;
    };

    explicit ScrollCapturer(Dependencies dependencies);
    FrameOutcome appendNextFrame();
    void acceptFirstFrame(CapturedFrame frame);
    void initPreview(const CapturedFrame& frame);
    void appendToPreview(const QImage& bitmap, int overlap);
    void emitPreviewImage();
    void setJoinLost(bool lost);
    bool mayAllocate(std::size_t bytes) const;
    void log(std::string message) const;
    static std::optional<QImage> bitmapOf(const Image& image);

    Dependencies m_deps;
    DispatchQueue m_queue;
    std::vector<CapturedFrame> m_frames;
    std::vector<int> m_overlaps;
    ScrollDetection m_detection;
    FrameAligner m_aligner;
    bool m_alignmentFailed = false;
    bool m_joinLost = false;
    std::unique_ptr<ScrollPreview> m_preview;
};

} // namespace zs
