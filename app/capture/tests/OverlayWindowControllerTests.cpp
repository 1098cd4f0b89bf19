#include "Dispatch.h"
#include "EventLoop.h"
#include "OverlayWindowController.h"
#include "SourceAppFocusRestorer.h"
#include "TempHome.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zs {
namespace {

using Front = SourceAppFocusRestorer::FrontApplication;

/// A desktop with one other application in front, whose activations are counted.
struct FakeDesktop {
    std::optional<Front> front = Front{4242, 77};
    bool running = true;
    bool active = false;
    bool accepts = true;
    std::vector<std::int32_t> activations;

    SourceAppFocusRestorer::Environment environment() {
        return {[this] { return front; }, [this](std::int32_t) { return running; },
                [this](std::int32_t) { return active; },
                [this](const Front& app) {
                    activations.push_back(app.processIdentifier);
                    return accepts;
                }};
    }
};

TEST(SourceAppFocusRestorer, RemembersAnotherFrontApplicationOnly) {
    FakeDesktop desktop;
    EXPECT_EQ(SourceAppFocusRestorer(desktop.environment()).processIdentifier, 4242);
    desktop.front = Front{static_cast<std::int32_t>(::getpid()), 5};
    EXPECT_FALSE(SourceAppFocusRestorer(desktop.environment()).processIdentifier);
    desktop.front.reset();
    EXPECT_FALSE(SourceAppFocusRestorer(desktop.environment()).processIdentifier);
}

TEST(SourceAppFocusRestorer, RequestsInOneTurnActivateOnce) {
    FakeDesktop desktop;
    auto restorer = std::make_shared<SourceAppFocusRestorer>(desktop.environment());
    restorer->scheduleRestore();
    restorer->scheduleRestore();
    EXPECT_TRUE(restorer->restoreScheduled);
    EXPECT_TRUE(desktop.activations.empty());
    ASSERT_TRUE(testing::runEventsUntil([&] { return !restorer->restoreScheduled; }));
    EXPECT_EQ(desktop.activations, std::vector<std::int32_t>{4242});

    // Already active, or gone: nothing to activate.
    desktop.active = true;
    restorer->scheduleRestore();
    ASSERT_TRUE(testing::runEventsUntil([&] { return !restorer->restoreScheduled; }));
    desktop.active = false;
    desktop.running = false;
    restorer->restore();
    EXPECT_EQ(desktop.activations.size(), 1u);
}

TEST(SourceAppFocusRestorer, CancellationActivatesAtOnceAndTellsWhetherItWasAccepted) {
    FakeDesktop desktop;
    SourceAppFocusRestorer restorer(desktop.environment());
    restorer.restoreScheduled = true; // ignored here
    EXPECT_EQ(restorer.restoreForCancellation(), 4242);
    desktop.accepts = false;
    EXPECT_EQ(restorer.restoreForCancellation(), std::nullopt);
    desktop.active = true;
    EXPECT_EQ(restorer.restoreForCancellation(), std::nullopt);
    EXPECT_EQ(desktop.activations.size(), 2u);
    desktop.front.reset();
    EXPECT_EQ(SourceAppFocusRestorer(desktop.environment()).restoreForCancellation(), std::nullopt);
}

/// A snapshot source that answers each target as told, from the main queue.
class ScriptedProvider : public ScreenSnapshotProviding {
public:
    enum class Answer { fail, never };
    explicit ScriptedProvider(Answer answer) : m_answer(answer) {}

    Cancellation start(const std::vector<ScreenSnapshotTarget>& targets,
                       const std::set<std::uint32_t>&, EventHandler handler) override {
        started = targets;
        auto cancelled = std::make_shared<bool>(false);
        if (m_answer == Answer::fail) {
            DispatchQueue::main().async([handler, cancelled, id = targets.at(0).displayID] {
                if (*cancelled)
                    return;
                handler(ScreenSnapshotEvent::makeFailure(
                    id, std::make_exception_ptr(std::runtime_error("display went away"))));
                if (!*cancelled)
                    handler(ScreenSnapshotEvent::makeFinished());
            });
        }
        return [this, cancelled] {
            *cancelled = true;
            ++cancellations;
        };
    }

    std::vector<ScreenSnapshotTarget> started;
    int cancellations = 0;

private:
    Answer m_answer;
};

class X11OverlayWindowController : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OverlayWindowController::targetUnderPointer())
            GTEST_SKIP() << "no X display";
    }

    /// Starts a session and waits for its completion.
    std::optional<std::optional<Image>> run(OverlayWindowController& controller,
                                            std::chrono::milliseconds wait) {
        std::optional<std::optional<Image>> result;
        std::vector<std::string> order;
        controller.triggerContext = CaptureTriggerContext{
            std::make_shared<CaptureLatencyTrace>(CaptureTriggerContext::Source::keyboardShortcut),
            CaptureTriggerContext::CaptureType::captureArea};
        controller.onRequestFocusReturn = [&] { order.push_back("focus"); };
        controller.onComplete = [&](std::optional<Image> image) {
            order.push_back("complete");
            result = std::move(image);
        };
        controller.start();
        EXPECT_FALSE(result) << "completion must not run inside start()";
        testing::runEventsUntil([&] { return result.has_value(); }, wait);
        if (result) {
            EXPECT_EQ(order, (std::vector<std::string>{"focus", "complete"}));
        }
        return result;
    }

    testing::TempHome m_home;
};

TEST_F(X11OverlayWindowController, HandsBackThePictureOfTheDisplayUnderThePointer) {
    OverlayWindowController controller;
    controller.snapshotTimeout = 8.0;
    const auto result = run(controller, std::chrono::seconds(10));
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ((*result)->size(), QSizeF(screen.size()));
    EXPECT_TRUE(controller.sessionEnded);
    EXPECT_TRUE(controller.snapshotCaptureFinished);
}

TEST_F(X11OverlayWindowController, AFailedOrHangingSnapshotEndsWithoutAnImage) {
    ScriptedProvider failing(ScriptedProvider::Answer::fail);
    OverlayWindowController failed;
    failed.snapshotProvider = &failing;
    const auto first = run(failed, std::chrono::seconds(5));
    ASSERT_TRUE(first);
    EXPECT_FALSE(*first);
    ASSERT_EQ(failing.started.size(), 1u);

    ScriptedProvider hanging(ScriptedProvider::Answer::never);
    OverlayWindowController timedOut;
    timedOut.snapshotProvider = &hanging;
    timedOut.snapshotTimeout = 0.2;
    const auto second = run(timedOut, std::chrono::seconds(5));
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    EXPECT_EQ(hanging.cancellations, 1);
}

} // namespace
} // namespace zs
