/*
 * Builds one tall image from repeated grabs of the same rectangle. A step takes a settled grab,
 * aligns it with the last accepted frame and, if it brings enough new rows, stores it with its
 * overlap and extends the preview; finish() takes one more step and then stitches. m_overlaps[i -
 * 1] belongs to m_frames[i], so there is one overlap fewer than frames once the first is in. Steps
 * and stitch share the serial capture queue, which keeps them from overlapping, while previews,
 * join changes and log lines are posted to the main queue.
 */
#include "ScrollCapturer.h"

#include "FrameAligner.h"
#include "FrameComparison.h"
#include "LoggerManger.h"
#include "RequiredService.h"
#include "ScrollPreview.h"

#include <QColorSpace>
#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <thread>

namespace zs {

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstPause = 12ms;
constexpr auto kLongestPause = 80ms;
constexpr auto kMissingImagePause = 30ms;
constexpr int kShiftForHeaderDetection = 6;

// Handed to the QImage as its cleanup argument, because munmap needs the length as well as the
// address.
struct Mapping {
    void* address;
    std::size_t length;
};

// The stitch runs to hundreds of megabytes written once: in huge pages its first touch costs
// a fault per 2 MiB instead of one per 4 KiB. Smaller bitmaps come from the heap.
QImage allocateBitmap(int width, int height, QImage::Format format) {
    // 32 MiB. At 8000 bytes per row, a bitmap of 4195 rows or more is mapped and a shorter one
    // comes from the heap.
    constexpr std::size_t kHugeFrom = std::size_t(32) << 20;
    const QImage probe(1, 1, format);
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, which take 3 words
    // or 12 bytes.
    const std::size_t bytesPerLine =
        ((static_cast<std::size_t>(width) * static_cast<std::size_t>(probe.depth()) + 31) / 32) * 4;
    const std::size_t length = bytesPerLine * static_cast<std::size_t>(height);
    if (probe.isNull() || length < kHugeFrom)
        return QImage(width, height, format);
    void* address =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return QImage();
    // A hint whose result does not matter: the mapping works with small pages too.
    madvise(address, length, MADV_HUGEPAGE);
    auto* mapping = new Mapping{address, length};
    // QImage does not own memory passed in like this; the cleanup function unmaps it when the last
    // image sharing the buffer is gone.
    return QImage(
        static_cast<uchar*>(address), width, height, static_cast<qsizetype>(bytesPerLine), format,
        [](void* info) {
            auto* owned = static_cast<Mapping*>(info);
            munmap(owned->address, owned->length);
            delete owned;
        },
        mapping);
}

std::chrono::nanoseconds steadyNow() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

} // namespace

// The shared pointer exists before the first frame is accepted, because emitPreviewImage() needs
// weak_from_this(). That first preview is posted rather than called directly, so a caller on the
// main thread can still set onPreviewUpdated after this returns.
std::shared_ptr<ScrollCapturer> ScrollCapturer::create(Dependencies dependencies) {
    // Frames are large and the queue ends with its last handle: both go on the main thread.
    std::shared_ptr<ScrollCapturer> capturer(
        new ScrollCapturer(std::move(dependencies)), [](ScrollCapturer* doomed) {
            if (DispatchQueue::isMainThread())
                delete doomed;
            else
                DispatchQueue::main().async([doomed] { delete doomed; });
        });
    auto first = capturer->m_deps.source->grab(kInitialCaptureTimeout);
    if (!first) {
        capturer->log("initial frame capture returned no image");
        return capturer;
    }
    auto bitmap = bitmapOf(*first);
    if (!bitmap) {
        capturer->log("initial frame could not be converted to a bitmap");
        return capturer;
    }
    capturer->acceptFirstFrame({std::move(*first), std::move(*bitmap)});
    return capturer;
}

ScrollCapturer::ScrollCapturer(Dependencies dependencies)
    : m_deps(std::move(dependencies)),
      m_queue(DispatchQueue::serial("zento.Screenshot.scroll-capture", QoS::userInitiated)) {
    ZS_REQUIRE_SERVICE(m_deps.source);
    if (!m_deps.now)
        m_deps.now = steadyNow;
    if (!m_deps.sleep)
        m_deps.sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
    if (!m_deps.log)
        m_deps.log = [](const std::string& line) { logPrint(line); };
}

ScrollCapturer::~ScrollCapturer() = default;

std::optional<QImage> ScrollCapturer::bitmapOf(const Image& image) {
    auto pixels = image.bestCGImage();
    if (!pixels || pixels->isNull())
        return std::nullopt;
    return pixels;
}

bool ScrollCapturer::mayAllocate(std::size_t bytes) const {
    return !m_deps.mayAllocate || m_deps.mayAllocate(bytes);
}

void ScrollCapturer::log(std::string message) const {
    // Copies the sink instead of capturing this, so a line still arrives when the capturer is gone
    // by then.
    DispatchQueue::main().async(
        [sink = m_deps.log, line = "[ScrollCapture] " + std::move(message)] { sink(line); });
}

ScrollCapturer::FrameOutcome ScrollCapturer::captureNextFrame() {
    // Must not be called from the capture queue itself, which would wait for its own block.
    return m_queue.sync([this] { return appendNextFrame(); });
}

void ScrollCapturer::finish(std::function<void(std::optional<Image>)> completion) {
    // The block owns the capturer, so the last step and the stitch complete even if everyone else
    // lets go of it meanwhile.
    m_queue.async([self = shared_from_this(), completion = std::move(completion)]() mutable {
        self->appendNextFrame();
        std::optional<Image> result;
        // A single frame is handed back as it was grabbed, without a stitch; with no frame at all
        // the result stays empty.
        if (self->m_frames.size() == 1)
            result = self->m_frames.front().image;
        else if (self->m_frames.size() > 1)
            result = self->stitchAcceptedFrames();
        DispatchQueue::main().async([completion = std::move(completion),
                                     result = std::move(result)] { completion(result); });
    });
}

std::optional<Image> ScrollCapturer::grabFrame() {
    // One deadline for all attempts: each grab is given the time left and each nap is cut to it.
    const auto deadline = m_deps.now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::duration<double>(kSettledCaptureTimeout));
    std::chrono::nanoseconds pause = kFirstPause;
    std::optional<QImage> previousPixels;
    std::optional<Image> result;
    const auto sleepAtMost = [this, deadline](std::chrono::nanoseconds wanted) {
        const auto nap = std::min(deadline - m_deps.now(), wanted);
        if (nap > 0ns)
            m_deps.sleep(nap);
    };
    for (int attempt = 0; attempt < kSettleAttempts; ++attempt) {
        const auto left = deadline - m_deps.now();
        // Out of time: gives the latest readable grab although it never settled, as with content
        // that keeps moving, or nothing if there was none.
        if (left <= 0ns)
            return result;
        auto image = m_deps.source->grab(std::chrono::duration<double>(left).count());
        if (!image) {
            sleepAtMost(kMissingImagePause);
            continue;
        }
        auto pixels = bitmapOf(*image);
        if (!pixels) {
            sleepAtMost(pause);
            continue;
        }
        // Two equal grabs in a row mean the content has come to rest. A grab that failed in
        // between does not reset the comparison.
        if (previousPixels && FrameComparison::sameBytes(*previousPixels, *pixels))
            return image;
        result = std::move(image);
        previousPixels = std::move(pixels);
        sleepAtMost(pause);
        // Grows by half each time up to the cap: 12, 18, 27, 40.5, 60.75, then 80 ms. Quick
        // scrolls settle fast and slow ones are not polled too often.
        pause = std::min<std::chrono::nanoseconds>(pause + pause / 2, kLongestPause);
    }
    return result;
}

ScrollCapturer::FrameOutcome ScrollCapturer::appendNextFrame() {
    // Checked before the grab, so a full capture does not spend up to the settle timeout on a
    // frame it cannot keep.
    if (m_frames.size() >= static_cast<std::size_t>(kMaxFrames))
        return FrameOutcome::atFrameLimit;
    auto image = grabFrame();
    if (!image)
        return FrameOutcome::noNewContent;
    auto bitmap = bitmapOf(*image);
    if (!bitmap)
        return FrameOutcome::noNewContent;
    if (m_frames.empty()) {
        acceptFirstFrame({std::move(*image), std::move(*bitmap)});
        return FrameOutcome::appended;
    }
    const QImage& last = m_frames.back().bitmap;
    // The stitch gives every frame the first one's rows: another size or format adds nothing.
    const QImage& first = m_frames.front().bitmap;
    if (bitmap->size() != first.size() || bitmap->format() != first.format())
        return FrameOutcome::noNewContent;
    // The comparison is with the last accepted frame, not the last grab, so small moves add up
    // over several steps until they count. It also spares the alignment when nothing moved.
    if (FrameComparison::isNearlyIdentical(last, *bitmap))
        return FrameOutcome::noNewContent;
    const int overlap = findOverlap(last, *bitmap);
    // The flag is needed because a failed alignment returns the full height, just as a frame that
    // did not move does.
    if (m_alignmentFailed) {
        setJoinLost(true);
        return FrameOutcome::noNewContent;
    }
    const int height = bitmap->height();
    // Requires at least 8 new rows, or 1/200 of the height when that is more: 8 for 1000 rows, 12
    // for 2400. A full overlap leaves 0 new rows and also ends here.
    if (height - overlap < std::max(8, height / 200))
        return FrameOutcome::noNewContent;
    // Pushed together with its frame to keep the two lists in step. The push into m_frames may
    // move its elements, so `last` and `first` must not be used after it.
    m_overlaps.push_back(overlap);
    m_frames.push_back({std::move(*image), *bitmap});
    appendToPreview(m_frames.back().bitmap, overlap);
    setJoinLost(false);
    return FrameOutcome::appended;
}

void ScrollCapturer::acceptFirstFrame(CapturedFrame frame) {
    m_frames.push_back(std::move(frame));
    initPreview(m_frames.front());
}

int ScrollCapturer::findOverlap(const QImage& previous, const QImage& current) {
    m_alignmentFailed = false;
    const int common = std::min(previous.height(), current.height());
    if (common <= 0)
        return 0;
    if (!m_detection.scrollbarDetected)
        ScrollDetector::detectScrollbar(m_detection, current, previous);
    const int w = std::min(previous.width(), current.width());
    const int h = std::min(previous.height(), current.height());
    const int contentWidth = w - m_detection.scrollbarWidthPx;
    // Until the detection is done, stickyHeaderPx may hold an unconfirmed candidate, so no band is
    // cut off. Afterwards the band is capped at a fifth of the height, to leave enough rows to
    // align.
    const int band =
        m_detection.stickyHeaderDetectionDone ? std::min(h / 5, m_detection.stickyHeaderPx) : 0;
    const int contentHeight = h - band;
    QRect region(0, 0, w, h);
    // Leaves out the scrollbar and the fixed header, which do not move with the content. An 800 x
    // 1000 frame with a 14 px scrollbar and a 60 px header is aligned on 786 x 940 from row 60. If
    // less than 50 would remain either way, the whole frame is used.
    if (contentWidth >= 50 && contentHeight >= 50 && (m_detection.scrollbarWidthPx > 0 || band > 0))
        region = QRect(0, band, contentWidth, contentHeight);
    const auto shift = m_aligner.align(previous, current, region);
    if (!shift) {
        m_alignmentFailed = true;
        return common;
    }
    // Runs after the alignment because it needs a known shift; a header confirmed here first
    // narrows the region of the next pair.
    if (*shift >= kShiftForHeaderDetection && !m_detection.stickyHeaderDetectionDone)
        ScrollDetector::detectStickyHeader(m_detection, current, previous);
    // A shift of zero or less brings no new rows at the bottom, so the whole frame counts as
    // repeated.
    if (*shift <= 0)
        return common;
    // With 1000 common rows, a shift of 300 leaves an overlap of 700; a shift beyond the height
    // gives 0.
    return std::max(0, common - *shift);
}

void ScrollCapturer::initPreview(const CapturedFrame& frame) {
    const double pointHeight = std::max(1.0, frame.image.size().height());
    // Pixel rows per point, for example 2.0 for 1600 rows shown at 800 points.
    const double scale = frame.bitmap.height() / pointHeight;
    auto preview =
        std::make_unique<ScrollPreview>(frame.bitmap.width(), frame.image.size().width(), scale,
                                        [this](std::size_t bytes) { return mayAllocate(bytes); });
    if (!preview->appendRows(frame.bitmap, 0)) {
        log("could not allocate the initial preview bitmap");
        return;
    }
    // Stored only once the first rows are in. After a failure it stays null, appendToPreview()
    // does nothing, and the capture goes on without a preview.
    m_preview = std::move(preview);
    emitPreviewImage();
}

void ScrollCapturer::appendToPreview(const QImage& bitmap, int overlap) {
    if (!m_preview || bitmap.height() - overlap < 1)
        return;
    if (!m_preview->appendRows(bitmap, overlap))
        return;
    emitPreviewImage();
}

void ScrollCapturer::emitPreviewImage() {
    if (!m_preview || m_preview->heightPixels() <= 0)
        return;
    Image image = m_preview->image();
    if (image.isNull()) {
        log("could not generate the scroll preview image");
        return;
    }
    // Held weakly, so a queued preview does not keep the capturer alive.
    DispatchQueue::main().async([weak = weak_from_this(), image = std::move(image)] {
        const auto capturer = weak.lock();
        if (capturer && capturer->onPreviewUpdated)
            capturer->onPreviewUpdated(image);
    });
}

void ScrollCapturer::setJoinLost(bool lost) {
    // Stores the new value and stops if it equals the old one, so a run of failed steps is
    // reported once.
    if (std::exchange(m_joinLost, lost) == lost)
        return;
    DispatchQueue::main().async([weak = weak_from_this(), lost] {
        const auto capturer = weak.lock();
        if (capturer && capturer->onJoinLost)
            capturer->onJoinLost(lost);
    });
}

std::optional<Image> ScrollCapturer::stitchAcceptedFrames() {
    if (m_frames.empty())
        return std::nullopt;
    const QImage& first = m_frames.front().bitmap;
    const int h0 = first.height();
    // The first frame counts in full and each later one without its overlap: 1000-row frames with
    // overlaps 700 and 600 give 1000 + 300 + 400 = 1700. Summed in 64 bits so that the limit check
    // below sees the true total.
    long long total = h0;
    for (int overlap : m_overlaps)
        total += h0 - overlap;
    const std::size_t rowBytes = FrameComparison::rowByteCount(first);
    QImage stitched;
    if (total <= std::numeric_limits<int>::max() &&
        mayAllocate(static_cast<std::size_t>(total) *
                    static_cast<std::size_t>(first.bytesPerLine())))
        stitched = allocateBitmap(first.width(), static_cast<int>(total), first.format());
    if (stitched.isNull()) {
        log("could not allocate the stitched bitmap (height=" + std::to_string(total) +
            ", frames=" + std::to_string(m_frames.size()) + "); returning the first frame");
        return m_frames.front().image;
    }
    // Indexed pixels are mere table positions and would have no colours without the first frame's
    // table.
    if (first.format() == QImage::Format_Indexed8 || first.colorCount() > 0)
        stitched.setColorTable(first.colorTable());
    stitched.setColorSpace(first.colorSpace());
    int row = 0;
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        const QImage& frame = m_frames[i].bitmap;
        // Skips the rows the frame before already supplied: with an overlap of 700, rows 700 to
        // 999 of the second frame land in rows 1000 to 1299.
        const int from = i == 0 ? 0 : m_overlaps[i - 1];
        // Copies pixel bytes without the padding, since the strides of the two bitmaps may differ.
        const std::size_t bytes = std::min(rowBytes, FrameComparison::rowByteCount(frame));
        for (int y = from; y < h0 && y < frame.height(); ++y)
            std::memcpy(stitched.scanLine(row++), frame.constScanLine(y), bytes);
    }
    const QSizeF firstPoints = m_frames.front().image.size();
    // Keeps the first frame's scale: 1000 rows at 500 points are 2 rows per point, so 1700 rows
    // become 850 points high at the same width.
    const double rowsPerPoint = h0 / std::max(1.0, firstPoints.height());
    const QSizeF size(firstPoints.width(), static_cast<double>(total) / rowsPerPoint);
    return Image(size, {ImageRep(BitmapImageRep(std::move(stitched), size))});
}

} // namespace zs
