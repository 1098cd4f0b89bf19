/*
 * Tests how a window picture is loaded and turned into a final image. The WindowCaptureSource
 * tests call loadImage with fake loaders and compare the result and the log lines. The
 * WindowCapturePreparation tests feed a first capture, and where that gives nothing a retry,
 * through PreparationRun, then pump the event loop until an observer has received the image.
 * Colours carry the verdict: the placeholder is blue and the window red with one clear corner, so
 * single pixels show whose pixels and whose outline were used.
 */
#include "EventLoop.h"
#include "WindowCapturePreparation.h"
#include "WindowCaptureSource.h"

#include <QPainter>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zs {
namespace {

using namespace std::chrono_literals;

// Log lines, from whatever thread writes them.
struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The returned function keeps a pointer to this object, so the LogLines must outlive whatever
    // still logs.
    CaptureLog sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
    // Hands out a copy made under the lock, so the caller can compare it while another thread
    // still writes.
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// A one-shot gate a blocked fake waits at.
struct Gate {
    std::mutex mutex;
    // The _any variant is the one whose wait accepts a stop token.
    std::condition_variable_any opened;
    bool open = false;
    std::atomic<bool> reached{false};
    // With the default token no stop can arrive, so only release() lets the caller through. With a
    // real token, a stop request ends the wait too, even though open is still false.
    void pass(std::stop_token stop = {}) {
        // Set before blocking, so a test that sees it knows the worker has arrived here.
        reached = true;
        std::unique_lock lock(mutex);
        opened.wait(lock, stop, [&] { return open; });
    }
    void release() {
        {
            // Changed under the mutex so that a waiter between its check and its sleep cannot miss
            // the wake-up.
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// A picture of `points` at 2x: opaque red with a transparent top-left pixel, so a cut by its
// outline clears that corner pixel only.
Image windowPicture(QSizeF points, int alpha = 255) {
    // 80 x 60 points become 160 x 120 pixels, and 78.5 points become 157 pixels, so the half point
    // survives the cast to int.
    QImage pixels(int(points.width() * 2), int(points.height() * 2), QImage::Format_ARGB32);
    pixels.fill(QColor(255, 0, 0, alpha));
    pixels.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return Image(points, {BitmapImageRep(pixels, points)});
}

// Fully opaque blue, 80 x 60 points at 2x. Having no clear pixel of its own, it shows transparency
// in a result only where something cut it.
Image placeholder() {
    QImage pixels(160, 120, QImage::Format_RGB32);
    pixels.fill(Qt::blue);
    return Image(QSizeF(80, 60), {BitmapImageRep(pixels, QSizeF(80, 60))});
}

// Reads the bottom-right pixel when far is set, else the top-left one. The image must have a
// picture, as the optional is dereferenced unchecked.
int cornerAlpha(const Image& image, bool far) {
    const QImage pixels = *image.bestCGImage();
    return far ? qAlpha(pixels.pixel(pixels.width() - 1, pixels.height() - 1))
               : qAlpha(pixels.pixel(0, 0));
}

WindowImageLoader returning(std::optional<Image> image) {
    return [image](std::uint32_t, QSizeF, std::stop_token) { return image; };
}

TEST(WindowCaptureSourceLoad, OneBoundedAttemptLogsEachFailureOnce) {
    struct Row {
        const char* name;
        WindowImageLoader loader;
        bool isPrefetch;
        std::string line; // empty: no line
    } rows[] = {
        {"anImage", returning(placeholder()), false, ""},
        {"noImage", returning(std::nullopt), false,
         "[Capture] mode=captureWindow stage=window.capture window=42 "
         "reason=loader returned no image"},
        {"noImagePrefetch", returning(std::nullopt), true,
         "[Capture] mode=captureWindow stage=window.prefetch window=42 "
         "reason=loader returned no image"},
        {"anError",
         [](std::uint32_t, QSizeF, std::stop_token) -> std::optional<Image> {
             throw std::runtime_error("window 42 is not viewable");
         },
         false,
         "[Capture] mode=captureWindow stage=window.capture window=42 "
         "reason=window 42 is not viewable"},
        {"aCancellationIsSilent",
         [](std::uint32_t, QSizeF, std::stop_token) -> std::optional<Image> {
             throw CancellationError();
         },
         false, ""},
        {"theTimeLimit",
         [](std::uint32_t, QSizeF, std::stop_token stop) -> std::optional<Image> {
             // Nothing releases this gate, so the call returns only when the time limit requests a
             // stop. The placeholder it then returns must not come out as a result: the row
             // expects no image and the timeout line.
             Gate never;
             never.pass(stop);
             return placeholder();
         },
         false,
         "[Capture] mode=captureWindow stage=window.capture window=42 "
         "reason=AsyncDeadline.TimedOut"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogLines log;
        const auto image = WindowCaptureSource::loadImage(
            row.loader, 42, QSizeF(80, 60), 0.05, row.isPrefetch, "captureWindow", {}, log.sink());
        // Only the first row delivers an image; failure, cancellation and timeout all come back as
        // an empty optional, and the log alone tells them apart.
        EXPECT_EQ(image.has_value(), std::string(row.name) == "anImage");
        EXPECT_EQ(log.taken(), row.line.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{row.line});
    }
}

TEST(WindowCaptureSourceLoad, APrefetchWaitsFirstAndACancelInTheWaitEndsItQuietly) {
    std::atomic<int> calls{0};
    // Counts the calls and checks that the requested size reaches the loader unchanged.
    const WindowImageLoader counting = [&](std::uint32_t, QSizeF size, std::stop_token) {
        ++calls;
        EXPECT_EQ(size, QSizeF(300, 200));
        return std::optional<Image>(placeholder());
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(WindowCaptureSource::loadImage(counting, 7, QSizeF(300, 200), 2.0, true, "m"));
    // The clock started before the call, so the elapsed time includes the wait that a prefetch
    // makes before loading.
    EXPECT_GE(std::chrono::steady_clock::now() - started, WindowCaptureSource::prefetchDelay);
    EXPECT_EQ(calls, 1);

    LogLines log;
    std::stop_source stop;
    // The stop arrives about 10 ms in, which must fall inside prefetchDelay; later than that, the
    // loader would already have been called and the count would be 2.
    std::thread canceller([&] {
        std::this_thread::sleep_for(10ms);
        stop.request_stop();
    });
    EXPECT_FALSE(WindowCaptureSource::loadImage(counting, 7, QSizeF(300, 200), 2.0, true, "m",
                                                stop.get_token(), log.sink()));
    canceller.join();
    // Still the one call from the first half: the cancelled prefetch did not reach the loader.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.taken().empty());
}

// Runs a preparation to its completion on the main loop; none when it does not complete.
struct PreparationRun {
    LogLines log;
    // Atomic because the retry runs off the test's thread: one test blocks inside it while its own
    // event loop keeps turning.
    std::atomic<int> retries{0};
    std::optional<Image> final;

    // Builds inputs whose placeholder matches the default 80 x 60 selection, wires the log and the
    // retry counter to this object, and adds the observer that fills final. The callbacks hold
    // this, so the run has to outlive the preparation's work.
    std::shared_ptr<WindowCapturePreparation> start(WindowCapturePreparation::CaptureTask capture,
                                                    std::function<std::optional<Image>()> retry,
                                                    QRectF selection = QRectF(100, 100, 80, 60),
                                                    double retryTimeout = 2.0) {
        WindowCapturePreparation::Inputs inputs;
        inputs.mode = "captureWindow";
        inputs.placeholder = placeholder();
        inputs.selectionRect = selection;
        inputs.displayBounds = QRectF(0, 0, 1000, 800);
        inputs.retryCapture = [this, retry](std::uint32_t windowID) {
            // The retry must ask for the same window that start() is given below.
            EXPECT_EQ(windowID, 9u);
            ++retries;
            return retry();
        };
        inputs.log = log.sink();
        inputs.retryTimeout = retryTimeout;
        auto preparation = WindowCapturePreparation::start(capture, 9, std::move(inputs));
        // The observer is added after start(), yet final is still filled for an already finished
        // capture, because completion comes in a later turn of the event loop.
        preparation->addObserver([this](const Image& image) { final = image; });
        return preparation;
    }
    // Demands three things: the preparation reports completion, the observer got its image, and
    // the preparation holds one as well. Callers may dereference final only after this returned
    // true.
    bool complete(const std::shared_ptr<WindowCapturePreparation>& preparation) {
        return testing::runEventsUntil([&] { return preparation->isComplete(); }) && final &&
               preparation->image();
    }
};

// A first attempt that is already over, with an image or with none.
WindowCapturePreparation::CaptureTask ready(std::optional<Image> image) {
    return WindowCapturePreparation::CaptureTask::finished(std::move(image));
}

TEST(WindowCapturePreparation, FirstAttemptWithinAPointIsUsedAndFurtherIsNotRetried) {
    struct Row {
        const char* name;
        QSizeF size;
        int alpha;
        bool cutByOutline; // else the rounded placeholder
    } rows[] = {
        {"samePointSize", {80, 60}, 255, true}, {"1ptNarrower", {79, 60}, 255, true},
        {"1ptShorter", {80, 59}, 255, true},    {"1.5ptNarrower", {78.5, 60}, 255, false},
        {"transparent", {80, 60}, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PreparationRun run;
        auto preparation =
            run.start(ready(windowPicture(row.size, row.alpha)), [] { return placeholder(); });
        ASSERT_TRUE(run.complete(preparation));
        EXPECT_EQ(run.retries, 0);
        EXPECT_EQ(run.final->size(), QSizeF(80, 60));
        // Clear in both outcomes, so it proves only that some cut took place. The far corner
        // decides: the window's outline keeps it, rounding clears it.
        EXPECT_EQ(cornerAlpha(*run.final, false), 0);
        EXPECT_EQ(cornerAlpha(*run.final, true), row.cutByOutline ? 255 : 0);
        // The centre of the 160 x 120 result is blue, not red: the window lends its outline, while
        // the pixels stay the placeholder's.
        EXPECT_EQ(run.final->bestCGImage()->pixel(80, 60), qRgb(0, 0, 255));
        EXPECT_TRUE(run.log.taken().empty());
        // Completion lets go of the observers.
        EXPECT_EQ(preparation->observerCount(), 0u);
        EXPECT_FALSE(preparation->isRunning());
    }
}

TEST(WindowCapturePreparation, ATimedOutFirstAttemptLogsAndTheSecondRuns) {
    PreparationRun run;
    // A first attempt through the real loadImage with a loader that hangs until stopped. Its 0.05
    // s limit ends it with no image and one log line, which is what sets off the retry.
    auto capture = WindowCapturePreparation::CaptureTask::start([&](std::stop_token stop) {
        const WindowImageLoader hanging = [](std::uint32_t, QSizeF,
                                             std::stop_token token) -> std::optional<Image> {
            Gate never;
            never.pass(token);
            return std::nullopt;
        };
        return WindowCaptureSource::loadImage(hanging, 9, QSizeF(80, 60), 0.05, false,
                                              "captureWindow", stop, run.log.sink());
    });
    auto preparation = run.start(capture, [] {
        // Long enough to overlap with waiting, yet far below the 2 s the retry is allowed.
        std::this_thread::sleep_for(100ms);
        return std::optional<Image>(windowPicture(QSizeF(80, 60)));
    });
    ASSERT_TRUE(run.complete(preparation));
    EXPECT_EQ(run.retries, 1);
    EXPECT_EQ(run.log.taken(),
              std::vector<std::string>{"[Capture] mode=captureWindow stage=window.capture "
                                       "window=9 reason=AsyncDeadline.TimedOut"});
    EXPECT_EQ(cornerAlpha(*run.final, false), 0);
    EXPECT_EQ(cornerAlpha(*run.final, true), 255);
}

TEST(WindowCapturePreparation, SecondAttemptShapes) {
    // A picture whose outline stops well short of its frame: no cut, and as a fallback it is
    // the final picture itself.
    QImage inset(160, 120, QImage::Format_ARGB32);
    inset.fill(Qt::transparent);
    // Green covers pixels 20 to 139 across and 20 to 99 down, leaving a clear band of 20 pixels on
    // each side.
    QPainter(&inset).fillRect(QRect(20, 20, 120, 80), Qt::green);
    const Image shortOutline(QSizeF(80, 60), {BitmapImageRep(inset, QSizeF(80, 60))});

    // cut is the placeholder with the window's outline, rounded is the placeholder with rounded
    // corners, and itself is the retry's picture untouched.
    enum class Expect { cut, rounded, itself };
    struct Row {
        const char* name;
        std::function<std::optional<Image>()> retry;
        Expect expect;
        std::string reason; // empty: no line
    } rows[] = {
        {"usable", [] { return std::optional<Image>(windowPicture(QSizeF(80, 60))); }, Expect::cut,
         ""},
        {"outlineShortOfTheFrame", [&] { return std::optional<Image>(shortOutline); },
         Expect::itself, ""},
        {"tooSmall", [] { return std::optional<Image>(windowPicture(QSizeF(40, 30))); },
         Expect::rounded, ""},
        {"none", [] { return std::optional<Image>(); }, Expect::rounded,
         "system returned no image"},
        {"throws", []() -> std::optional<Image> { throw std::runtime_error("no X display"); },
         Expect::rounded, "no X display"},
        {"outOfTime",
         []() -> std::optional<Image> {
             std::this_thread::sleep_for(300ms);
             return std::nullopt;
         },
         Expect::rounded, "AsyncDeadline.TimedOut"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        PreparationRun run;
        // The first attempt is finished and empty, so each row goes straight to the retry. Its
        // limit is 0.1 s, which the 300 ms sleep of the last row overruns.
        auto preparation = run.start(ready(std::nullopt), row.retry, QRectF(100, 100, 80, 60), 0.1);
        ASSERT_TRUE(run.complete(preparation));
        EXPECT_EQ(run.retries, 1);
        const auto lines = run.log.taken();
        // A picture that is merely the wrong size, such as 40 x 30 points, is no failure and logs
        // nothing. No picture, an exception and a timeout each log one line.
        if (row.reason.empty())
            EXPECT_TRUE(lines.empty());
        else
            EXPECT_EQ(lines, std::vector<std::string>{
                                 "[Capture] mode=captureWindow stage=window.retry window=9 "
                                 "reason=" +
                                 row.reason});
        const QImage pixels = *run.final->bestCGImage();
        switch (row.expect) {
        case Expect::cut:
            EXPECT_EQ(pixels.pixel(80, 60), qRgb(0, 0, 255));
            EXPECT_EQ(cornerAlpha(*run.final, true), 255);
            break;
        case Expect::rounded:
            EXPECT_EQ(pixels.pixel(80, 60), qRgb(0, 0, 255));
            EXPECT_EQ(cornerAlpha(*run.final, true), 0);
            break;
        case Expect::itself:
            // Equal cache keys mean the same shared pixel data, which is stricter than equal
            // colours: a redrawn copy would fail here.
            EXPECT_EQ(pixels.cacheKey(), inset.cacheKey());
            break;
        }
    }
}

TEST(WindowCapturePreparation, ADisplayFillingFallbackIsUsedAsItIs) {
    PreparationRun run;
    const Image fallback = windowPicture(QSizeF(80, 60));
    // This selection equals the displayBounds set in PreparationRun, so the window fills the
    // display and its picture goes through without a cut.
    auto preparation = run.start(
        ready(std::nullopt), [&] { return fallback; }, QRectF(0, 0, 1000, 800));
    ASSERT_TRUE(run.complete(preparation));
    EXPECT_EQ(run.final->bestCGImage()->cacheKey(), fallback.bestCGImage()->cacheKey());
}

TEST(WindowCapturePreparation, ObserversAreCalledOnceAndLateOnesNever) {
    // Built directly and not started, so the test itself decides when completion happens.
    auto preparation = std::make_shared<WindowCapturePreparation>(ready(std::nullopt), 3);
    int first = 0, removed = 0, late = 0;
    preparation->addObserver([&](const Image&) { ++first; });
    const QUuid key = preparation->addObserver([&](const Image&) { ++removed; });
    // Removed before completion, so its counter must stay at 0.
    preparation->removeObserver(key);
    preparation->complete(placeholder());
    EXPECT_TRUE(preparation->isComplete());
    EXPECT_EQ(preparation->image()->size(), QSizeF(80, 60));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(removed, 0);
    // After completion an observer is neither stored nor called; a latecomer has to read image()
    // instead.
    preparation->addObserver([&](const Image&) { ++late; });
    EXPECT_EQ(preparation->observerCount(), 0u);
    EXPECT_EQ(late, 0);
}

TEST(WindowCapturePreparation, ACancelDuringTheSecondAttemptEndsSilently) {
    PreparationRun run;
    // Shared with the retry closure, so the gate stays alive for as long as the blocked worker may
    // use it.
    auto gate = std::make_shared<Gate>();
    auto preparation = run.start(ready(std::nullopt), [gate] {
        gate->pass();
        return std::optional<Image>(windowPicture(QSizeF(80, 60)));
    });
    std::weak_ptr<WindowCapturePreparation> weak = preparation;
    // Dropping the preparation earlier would test a cancel before the retry, not during it.
    ASSERT_TRUE(testing::runEventsUntil([&] { return gate->reached.load(); }));
    // Taken before the reset, since afterwards there is no preparation left to ask.
    auto capture = preparation->captureTask();
    // Gives up the test's only strong reference, and the capture task must show as cancelled right
    // after that.
    preparation.reset();
    EXPECT_TRUE(capture.isCancelled());
    // Lets the retry return a usable picture after the cancel; this late result must reach neither
    // the observer nor the log.
    gate->release();
    // Long enough for a completion to have been scheduled and run.
    testing::runEventsUntil([] { return false; }, 200ms);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(run.final);
    EXPECT_TRUE(run.log.taken().empty());
}

} // namespace
} // namespace zs
