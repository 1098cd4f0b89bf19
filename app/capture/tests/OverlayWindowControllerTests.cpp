/*
 * Follows capture sessions from the request to the completion: the focus going back to the source
 * application, the freezing of the displays, hovers and drags on the overlay, the opening of the
 * editor and the end. Fakes go in through Dependencies, and the Setup given to the editor is
 * caught in a log that outlives it, so a test can end the session through the editor's own
 * callbacks. Tests mostly call make() and start(), run events until a state is reached, send the
 * mouse, then cancel and call waitForCompletion(), which also checks that the focus return came
 * before the completion.
 */
#include "CaptureEditor.h"
#include "Dispatch.h"
#include "EventLoop.h"
#include "FakeSystemTray.h"
#include "LocalizedBundle.h"
#include "MouseDrag.h"
#include "OverlayPanelPool.h"
#include "OverlayWindowController.h"
#include "SourceAppFocusRestorer.h"
#include "TempHome.h"
#include "ToastWindow.h"
#include "X11TestScene.h"

#include <QApplication>
#include <QBackingStore>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace zs {
namespace {

using Front = SourceAppFocusRestorer::FrontApplication;

/// A desktop with one other application in front, whose activations are counted.
struct FakeDesktop {
    // The first number is the process identifier the tests look for. Empty means that no
    // application is in front.
    std::optional<Front> front = Front{4242, 77};
    // The environment's callbacks read this and the flags below at each call, so a test can change
    // the desktop after the restorer was made.
    bool running = true;
    bool active = false;
    // Whether an activation is granted. A refused one is still added to activations, so the list
    // counts attempts.
    bool accepts = true;
    std::vector<std::int32_t> activations;

    // The callbacks capture this object, so the desktop has to outlive the restorers made from it.
    SourceAppFocusRestorer::Environment environment() {
        return {[this] { return front; }, [this](std::int32_t) { return running; },
                [this](std::int32_t) { return active; },
                [this](const Front& app) {
                    activations.push_back(app.processIdentifier);
                    return accepts;
                },
                nullptr};
    }
};

TEST(SourceAppFocusRestorer, RemembersAnotherFrontApplicationOnly) {
    FakeDesktop desktop;
    // The application is remembered when the restorer is made, so each check builds a new one.
    EXPECT_EQ(SourceAppFocusRestorer(desktop.environment()).processIdentifier, 4242);
    // Our own process in front is no application to return to, so it gives the same empty result
    // as having nothing in front.
    desktop.front = Front{static_cast<std::int32_t>(::getpid()), 5};
    EXPECT_FALSE(SourceAppFocusRestorer(desktop.environment()).processIdentifier);
    desktop.front.reset();
    EXPECT_FALSE(SourceAppFocusRestorer(desktop.environment()).processIdentifier);
}

TEST(SourceAppFocusRestorer, RequestsInOneTurnActivateOnce) {
    FakeDesktop desktop;
    auto restorer = std::make_shared<SourceAppFocusRestorer>(desktop.environment());
    // Both requests come before the event loop runs: the flag is up, nothing is activated yet, and
    // the later turn makes one activation for the two.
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
    // restore() needs no turn of the event loop. The count is still 1 after it, so neither the
    // active nor the ended application was activated.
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
    // Of the three calls the accepted and the refused one tried an activation; the third found the
    // application already active and tried none. That makes 2.
    EXPECT_EQ(desktop.activations.size(), 2u);
    desktop.front.reset();
    EXPECT_EQ(SourceAppFocusRestorer(desktop.environment()).restoreForCancellation(), std::nullopt);
}

/// A snapshot source that answers each target as told, from the main queue.
class ScriptedProvider : public ScreenSnapshotProviding {
public:
    // With fail, a failure and then the end of the batch arrive on a later turn. With never,
    // nothing arrives, so the session's own timeout has to end the batch.
    enum class Answer { fail, never };
    explicit ScriptedProvider(Answer answer) : m_answer(answer) {}

    Cancellation start(const std::vector<ScreenSnapshotTarget>& targets,
                       const std::set<std::uint32_t>&, EventHandler handler) override {
        started = targets;
        // Shared by the queued task and the returned cancellation, so a cancel that comes before
        // the task runs keeps both events from being sent.
        auto cancelled = std::make_shared<bool>(false);
        if (m_answer == Answer::fail) {
            // Only the first target is answered. Its identifier is copied into the task because
            // targets is a reference that may be gone by the time the task runs.
            DispatchQueue::main().async([handler, cancelled, id = targets.at(0).displayID] {
                if (*cancelled)
                    return;
                handler(ScreenSnapshotEvent::makeFailure(
                    id, std::make_exception_ptr(std::runtime_error("display went away"))));
                // Asked a second time, because the handler may itself cancel while it deals with
                // the failure.
                if (!*cancelled)
                    handler(ScreenSnapshotEvent::makeFinished());
            });
        }
        // The cancellation writes to this provider, so the provider must still exist whenever the
        // session cancels.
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

/// An editor that records what the session asks of it; the test ends it through its setup.
class FakeEditor : public CaptureEditor {
public:
    // Belongs to the test and not to the editor, so it can be read after the editor is gone, and
    // the callbacks in its Setup can still be called then.
    struct Log {
        std::optional<Setup> setup;
        // One entry for each call, holding its argument: {true} is a single call that activates
        // the editor, {false} a single call that does not.
        std::vector<bool> installs;
        int tearDowns = 0;
        bool destroyed = false;
        std::shared_ptr<WindowCapturePreparation> preparation;
    };
    // The log is held by reference and written once more by the destructor. A Log declared before
    // the controller is destroyed after it, which keeps that last write valid.
    FakeEditor(Setup setup, Log& log) : m_log(log) { m_log.setup = std::move(setup); }
    ~FakeEditor() override { m_log.destroyed = true; }

    void installEditingViews(bool activate) override { m_log.installs.push_back(activate); }
    void observeWindowCapturePreparation(
        std::shared_ptr<WindowCapturePreparation> preparation) override {
        m_log.preparation = std::move(preparation);
    }
    void updateSelectionGeometry(const QRectF&, const QRectF&, const QRectF&) override {}
    void confirmEdit() override {}
    void finishScrollCapture(ScrollCaptureStop) override {}
    bool handleWaitAlertKey(const EditorKeyEvent&) override { return false; }
    void handleSaveKey() override {}
    void handleConfirmKey() override {}
    bool isConfirmDoubleClick(const QMouseEvent&) const override { return false; }
    bool handleShortcutKey(const EditorKeyEvent&) override { return false; }
    bool matchesEditorShortcut(const EditorKeyEvent&, ToolbarItemID) const override {
        return false;
    }
    EditCanvasServices* canvas() override { return nullptr; }
    void tearDown() override { ++m_log.tearDowns; }
    bool isShowingWindowCaptureWait() const override { return false; }
    std::optional<ToolbarItemID> pendingWindowCaptureAction() const override { return {}; }
    void clearPendingWindowCaptureAction() override {}
    bool isWindowCapture() const override { return false; }
    void clearWindowCapture() override {}
    bool isScrollCapturing() const override { return false; }
    bool isScrollCaptureActive() const override { return false; }

private:
    Log& m_log;
};

/// A snapshot source the test answers by hand, from the main thread.
class ManualProvider : public ScreenSnapshotProviding {
public:
    // Keeps the handler for image() and finished(). A cancel empties it, and from then on both do
    // nothing, so a test may call them at any point of the session.
    Cancellation start(const std::vector<ScreenSnapshotTarget>& targets,
                       const std::set<std::uint32_t>&, EventHandler eventHandler) override {
        started = targets;
        handler = std::move(eventHandler);
        return [this] { handler = nullptr; };
    }
    // One colour over the size of the target's bounds: the tests that use it ask whether a picture
    // came, not what it shows.
    void image(const ScreenSnapshotTarget& target) {
        QImage picture(target.bounds.size().toSize(), QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        if (handler)
            handler(ScreenSnapshotEvent::makeImage(target.displayID, picture));
    }
    void finished() {
        if (handler)
            handler(ScreenSnapshotEvent::makeFinished());
    }

    std::vector<ScreenSnapshotTarget> started;
    EventHandler handler;
};

class X11OverlayWindowController : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OverlayWindowController::targetUnderPointer())
            GTEST_SKIP() << "no X display";
    }

    // An area capture started by the keyboard shortcut, which the tests adjust where they need
    // another type or source. The timeout is in seconds.
    static OverlayWindowController::Request request(double snapshotTimeout) {
        OverlayWindowController::Request request;
        request.triggerContext = CaptureTriggerContext{
            std::make_shared<CaptureLatencyTrace>(CaptureTriggerContext::Source::keyboardShortcut),
            CaptureTriggerContext::CaptureType::captureArea};
        request.snapshotTimeout = snapshotTimeout;
        return request;
    }

    /// Makes a session whose completion lands in m_result, in order after the focus return.
    std::unique_ptr<OverlayWindowController>
    make(OverlayWindowController::Dependencies dependencies,
         OverlayWindowController::Request request) {
        // Several tests make one session per row on the same fixture, and the order check needs a
        // list that holds this session's callbacks alone.
        m_result.reset();
        m_order.clear();
        OverlayWindowController::Callbacks callbacks;
        callbacks.onRequestFocusReturn = [this] { m_order.push_back("focus"); };
        callbacks.onComplete = [this](std::optional<Image> image) {
            m_order.push_back("complete");
            m_result = std::move(image);
        };
        return std::make_unique<OverlayWindowController>(std::move(dependencies),
                                                         std::move(request), std::move(callbacks));
    }

    /// Starts the session and waits for its completion.
    std::optional<std::optional<Image>> run(OverlayWindowController& controller,
                                            std::chrono::milliseconds wait) {
        controller.start();
        EXPECT_FALSE(m_result) << "completion must not run inside start()";
        return waitForCompletion(wait);
    }

    // Returns an empty outer optional when the time runs out, so ASSERT_TRUE on the result checks
    // that the session completed, not that it brought an image. The order is checked only after a
    // completion.
    std::optional<std::optional<Image>> waitForCompletion(std::chrono::milliseconds wait) {
        testing::runEventsUntil([&] { return m_result.has_value(); }, wait);
        if (m_result) {
            // An exact comparison, so a second focus return or a second completion fails here as
            // well.
            EXPECT_EQ(m_order, (std::vector<std::string>{"focus", "complete"}));
        }
        return m_result;
    }

    /// Waits for the first display's frozen picture and the window list.
    static bool waitForWindowList(OverlayWindowController& controller) {
        // The picture and the window list arrive independently, so both are polled. False means
        // that ten seconds were not enough, and the callers assert on it.
        return testing::runEventsUntil(
            [&] {
                const auto views = controller.selectionViews();
                return !views.empty() && !views.front()->backgroundSnapshot().isNull() &&
                       !controller.dependencies().windowDetector->windows.empty();
            },
            std::chrono::seconds(10));
    }

    testing::TempHome m_home;
    // The outer optional tells whether the completion ran, the inner one whether it brought an
    // image. A cancelled session is therefore set on the outside and empty on the inside.
    std::optional<std::optional<Image>> m_result;
    std::vector<std::string> m_order;
};

TEST_F(X11OverlayWindowController, HintTextsFollowTheRequest) {
    using Type = CaptureTriggerContext::CaptureType;
    struct Row {
        const char* name;
        Type type;
        bool record;
        const char* key;
    };
    const Row rows[] = {
        {"area", Type::captureArea, false, "dragToScreenshot"},
        {"window", Type::captureWindow, false, "clickWindowToScreenshot"},
        {"screen", Type::captureScreen, false, "clickScreenToScreenshot"},
        {"recording", Type::captureArea, true, "dragToRecord"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeEditor::Log log;
        ManualProvider provider;
        OverlayWindowController::Dependencies deps;
        // A plain pointer: the provider is declared before the controller, so it is destroyed
        // after it.
        deps.snapshotProvider = &provider;
        // An empty list instead of the real one, so windows that happen to be on the test display
        // play no part.
        deps.windowSnapshotLoader = [](double) { return std::vector<DetectedWindow>{}; };
        deps.editorFactory = [&log](CaptureEditor::Setup setup) {
            return std::make_unique<FakeEditor>(std::move(setup), log);
        };
        auto request = this->request(8.0);
        request.triggerContext->captureType = row.type;
        // Recording overrides the capture type in the hint: an area request that records asks to
        // drag for a recording, not for a screenshot.
        if (row.record)
            request.postCaptureAction = OverlayWindowController::PostCaptureAction::record();
        auto controller = make(deps, request);
        controller->start();
        // Checked straight after start(), with no picture delivered: the text depends on the
        // request alone.
        EXPECT_EQ(controller->sessionHintText(), localized(row.key));
        // The session is ended and waited for within the row, while the provider and the log it
        // refers to still exist.
        controller->cancel();
        ASSERT_TRUE(waitForCompletion(std::chrono::seconds(5)));
    }
}

/// Selections on a display whose picture never came: each ends the session without an image,
/// with its reason naming the display.
TEST_F(X11OverlayWindowController, ASelectionWithoutItsPictureFailsNamingTheDisplay) {
    struct Row {
        const char* name;
        ScriptedProvider::Answer answer;
        double timeout;
        std::vector<std::string> lines; ///< @ is the display
    };
    // Two lines are expected for each row, in this order: why there is no picture of the display,
    // then why the selection made on it fails.
    const Row rows[] = {
        {"failed",
         ScriptedProvider::Answer::fail,
         8.0,
         {"stage=snapshot.capture reason=screen snapshot failed for display @: display went away",
          "stage=selection.capture reason=snapshot acquisition failed for the selected display "
          "(display=@)"}},
        {"timed out",
         ScriptedProvider::Answer::never,
         0.2,
         {"stage=snapshot.timeout reason=screen snapshot timed out after 0.2s; missing displays: "
          "[@]",
          "stage=selection.capture reason=snapshot batch ended without an image for the "
          "selected display (display=@)"}},
    };
    // The failure's alert is counted, not shown.
    const CaptureLatencyTrace::Services saved = CaptureLatencyTrace::services();
    int alerts = 0;
    // The services are shared by the whole process, so these replacements also reach the trace
    // that the session uses.
    CaptureLatencyTrace::services().sendUsageEvent = [](ScreenshotStatisticsType) {};
    CaptureLatencyTrace::services().presentFailureAlert =
        [&alerts](const QString&, const QString&, std::function<void(int)>) { ++alerts; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        alerts = 0;
        ScriptedProvider provider(row.answer);
        FakeEditor::Log log;
        std::vector<std::string> lines;
        OverlayWindowController::Dependencies deps;
        deps.snapshotProvider = &provider;
        deps.windowSnapshotLoader = [](double) { return std::vector<DetectedWindow>{}; };
        deps.editorFactory = [&log](CaptureEditor::Setup setup) {
            return std::make_unique<FakeEditor>(std::move(setup), log);
        };
        deps.log = [&lines](const std::string& line) {
            // Drops the lines of the stage called exactly snapshot. The blank at the end of the
            // search text matters: without it stage=snapshot.capture and stage=snapshot.timeout,
            // which the rows expect, would be dropped as well.
            if (line.find("stage=snapshot ") == std::string::npos)
                lines.push_back(line);
        };
        auto controller = make(deps, request(row.timeout));
        controller->start();
        // The expected lines name one display, so the test asks for a setup with a single screen.
        ASSERT_EQ(provider.started.size(), 1u);
        const std::string id = std::to_string(provider.started.front().displayID);
        // The drag comes only after the batch has ended, so there is no picture left to wait for
        // and the selection has to fail.
        ASSERT_TRUE(testing::runEventsUntil(
            [&] { return controller->state().snapshotCaptureFinished; }, std::chrono::seconds(5)));
        ASSERT_FALSE(controller->selectionViews().empty());
        testing::leftDrag(*controller->selectionViews().front(), QPointF(20, 30), QPointF(120, 90));
        const auto result = waitForCompletion(std::chrono::seconds(5));
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
        EXPECT_FALSE(log.setup) << "no editor opens";
        std::vector<std::string> expected;
        for (std::string line : row.lines) {
            // Puts the display's identifier in place of each @. The identifier is made of digits,
            // so no new @ can appear and the loop ends. For display 5, [@] becomes [5].
            for (auto at = line.find('@'); at != std::string::npos; at = line.find('@'))
                line.replace(at, 1, id);
            expected.push_back("[Capture] mode=captureArea " + line);
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(alerts, 1) << "the capture error alert";
    }
    // Put back so that later tests do not reach these lambdas, one of which refers to the local
    // alerts.
    CaptureLatencyTrace::services() = saved;
}

/// A modal dialog of ours at the request is frozen with the display: the overlay comes only
/// once the display under the pointer reported, the dialog was ended and its modal loop is
/// over.
TEST_F(X11OverlayWindowController, AModalDialogHoldsThePresentationBackUntilTheDisplayIsFrozen) {
    struct Row {
        const char* name;
        bool changedMeanwhile; ///< another dialog took its place before the picture
        bool batchEndOnly;     ///< the display never reports; the batch's end lets it through
    };
    for (const Row row :
         {Row{"the dialog is ended", false, false}, Row{"a new dialog stays", true, false},
          Row{"the batch's end", false, true}}) {
        SCOPED_TRACE(row.name);
        ManualProvider provider;
        FakeEditor::Log log;
        std::vector<QWidget*> dismissed;
        OverlayWindowController::Dependencies deps;
        deps.snapshotProvider = &provider;
        deps.windowSnapshotLoader = [](double) { return std::vector<DetectedWindow>{}; };
        deps.editorFactory = [&log](CaptureEditor::Setup setup) {
            return std::make_unique<FakeEditor>(std::move(setup), log);
        };
        deps.modalWindowProvider = [] { return QApplication::activeModalWidget(); };
        // The dialog ends a little later, as a dialog's own loop would unwind.
        deps.modalWindowDismissal = [&dismissed](QWidget* window) {
            dismissed.push_back(window);
            // The dialog is the timer's context, so the timer is dropped if the dialog is
            // destroyed first. Until it fires, the dialog stays modal for another 100 ms, which is
            // the gap the checks below look into.
            QTimer::singleShot(100, window, [window] { window->hide(); });
        };
        QDialog first;
        first.setModal(true);
        first.resize(200, 100);
        // Shown before start(), which makes it the dialog that was up at the request and so the
        // one the session may end.
        first.show();
        ASSERT_TRUE(testing::runEventsUntil([&] { return QApplication::activeModalWidget(); }));
        auto controller = make(deps, request(8.0));
        controller->start();
        EXPECT_TRUE(controller->selectionViews().empty()) << "held back";
        // Only the showing is held back. The freezing has begun, since the dialog is meant to be
        // in the picture.
        ASSERT_FALSE(provider.started.empty());
        const ScreenSnapshotTarget target = provider.started.front();

        // Declared in each row but shown in one. Hiding the first dialog before showing this one
        // makes it the active modal widget by the time the picture arrives.
        QDialog second;
        if (row.changedMeanwhile) {
            first.hide();
            second.setModal(true);
            second.resize(200, 100);
            second.show();
            ASSERT_TRUE(testing::runEventsUntil(
                [&] { return QApplication::activeModalWidget() == &second; }));
        }
        if (row.batchEndOnly) {
            ScreenSnapshotTarget other = target;
            // Any number other than the target's will do: the session must not take this picture
            // for that of the display under the pointer.
            other.displayID = target.displayID + 1000;
            provider.image(other);
            EXPECT_TRUE(dismissed.empty()) << "another display's picture is not enough";
            provider.finished();
        } else {
            // The dismissal is expected as soon as this call returns, with no turn of the event
            // loop in between.
            provider.image(target);
        }
        if (row.changedMeanwhile) {
            EXPECT_TRUE(dismissed.empty()) << "the user's new dialog is not ended";
            // 200 ms is twice the delay of the dismissal above, time enough for an overlay that
            // should not come to show itself.
            testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
            EXPECT_TRUE(controller->selectionViews().empty()) << "not over a modal dialog";
            second.hide();
        } else {
            // One dismissal, of the dialog from the request. The overlay is not up yet, because
            // that dialog is hidden only when the timer fires.
            EXPECT_EQ(dismissed, std::vector<QWidget*>{&first});
            EXPECT_TRUE(controller->selectionViews().empty()) << "not inside its modal loop";
        }
        ASSERT_TRUE(testing::runEventsUntil([&] { return !controller->selectionViews().empty(); }));
        EXPECT_FALSE(QApplication::activeModalWidget());
        controller->cancel();
        ASSERT_TRUE(waitForCompletion(std::chrono::seconds(5)));
    }
}

TEST_F(X11OverlayWindowController, ADeferredPresentationAfterACancelShowsNothing) {
    ManualProvider provider;
    FakeEditor::Log log;
    // Stays true for the whole test: the request is made while a menu is tracking, and that alone
    // holds the presentation back, as no dialog is up when start() runs.
    bool tracking = true;
    int dismissals = 0;
    OverlayWindowController::Dependencies deps;
    deps.snapshotProvider = &provider;
    deps.windowSnapshotLoader = [](double) { return std::vector<DetectedWindow>{}; };
    deps.editorFactory = [&log](CaptureEditor::Setup setup) {
        return std::make_unique<FakeEditor>(std::move(setup), log);
    };
    deps.eventTrackingStateProvider = [&] { return tracking; };
    deps.eventTrackingDismissal = [&] { ++dismissals; };
    // A modal dialog that stays up keeps the scheduled presentation waiting.
    QDialog dialog;
    dialog.setModal(true);
    auto controller = make(deps, request(8.0));
    controller->start();
    ASSERT_FALSE(provider.started.empty());
    // Shown after start(), so it is not a dialog from the request. It just stands in the way of
    // the presentation that the picture sets off.
    dialog.show();
    ASSERT_TRUE(testing::runEventsUntil([&] { return QApplication::activeModalWidget(); }));
    provider.image(provider.started.front());
    EXPECT_EQ(dismissals, 1) << "the menu's tracking ends with the picture";
    // Gives the scheduled presentation time to run. It finds the dialog and has to keep waiting.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(controller->selectionViews().empty());
    // The cancel comes before the dialog is hidden. The waiting presentation then finds its way
    // clear, but the session it belongs to is over.
    controller->cancel();
    dialog.hide();
    ASSERT_TRUE(waitForCompletion(std::chrono::seconds(5)));
    // One more stretch of events after the completion, to catch a presentation that was still
    // scheduled when the session ended.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(controller->selectionViews().empty()) << "the old generation shows nothing";
    EXPECT_TRUE(controller->panels().empty());
}

TEST_F(X11OverlayWindowController, WithAnEditorThePictureOpensInItAndItsEndEndsTheSession) {
    struct Row {
        const char* name;
        bool confirm;
    };
    for (const Row row : {Row{"confirmed", true}, Row{"cancelled", false}}) {
        SCOPED_TRACE(row.name);
        FakeEditor::Log log;
        OverlayWindowController::Dependencies deps;
        deps.editorFactory = [&log](CaptureEditor::Setup setup) {
            return std::make_unique<FakeEditor>(std::move(setup), log);
        };
        // A deadline of 0.3 seconds, short enough to pass during the 500 ms of events below, while
        // the editor is open.
        auto request = this->request(0.3);
        // The tool named here has to come out again as the editor's startSelect.
        request.postCaptureAction =
            OverlayWindowController::PostCaptureAction::edit(ToolbarItemID::scrollCapture);
        auto controller = make(std::move(deps), std::move(request));
        controller->start();
        // Every display gets a panel with its frozen picture under a selection view.
        ASSERT_TRUE(testing::runEventsUntil(
            [&] {
                const auto views = controller->selectionViews();
                // One view for each screen, whatever their number. The picture and the visibility
                // are checked on the first view, the one the drag goes to.
                return views.size() == std::size_t(QGuiApplication::screens().size()) &&
                       !views.front()->backgroundSnapshot().isNull() &&
                       views.front()->window()->isVisible();
            },
            std::chrono::seconds(10)));
        EXPECT_FALSE(controller->state().editorOpen) << "the editor waits for a selection";
        SelectionView* view = controller->selectionViews().front();
        // Selects from (20, 30) to (120, 90), so 120 - 20 = 100 wide and 90 - 30 = 60 high.
        testing::leftDrag(*view, QPointF(20, 30), QPointF(120, 90));
        ASSERT_TRUE(testing::runEventsUntil([&] { return controller->state().editorOpen; },
                                            std::chrono::seconds(10)));
        ASSERT_TRUE(log.setup);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        ASSERT_TRUE(log.setup->preSnapshot);
        EXPECT_EQ(log.setup->preSnapshot->size(), QSizeF(100, 60));
        // The drag was in the view's coordinates, while captureRect is in global ones, hence the
        // screen's corner added to (20, 30). The size stays 100 x 60.
        EXPECT_EQ(log.setup->captureRect, QRectF(screen.x() + 20, screen.y() + 30, 100, 60));
        EXPECT_EQ(log.setup->hostSelectionView, view);
        EXPECT_EQ(log.setup->startSelect, ToolbarItemID::scrollCapture);
        EXPECT_EQ(log.setup->captureLogMode, "captureArea");
        EXPECT_EQ(log.installs, std::vector<bool>{true});

        // The snapshot deadline passes while the user edits: the session stays open.
        testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_FALSE(m_result);
        EXPECT_FALSE(controller->state().sessionEnded);

        // 12 x 7 is unlike the 100 x 60 selection, so the size of the result tells that the
        // editor's image was passed on and not the frozen crop.
        QImage edited(12, 7, QImage::Format_RGB32);
        edited.fill(Qt::red);
        if (row.confirm)
            log.setup->onComplete(Image::fromQImage(edited));
        else
            log.setup->cancelCallback();
        if (!row.confirm) {
            // The cancel orders the panels out first and ends on a later turn.
            ASSERT_TRUE(testing::runEventsUntil([&] { return log.tearDowns == 1; }));
        }
        EXPECT_EQ(log.tearDowns, 1);
        if (row.confirm) {
            EXPECT_FALSE(log.destroyed) << "the editor outlives the call it ends the session from";
        }
        // The turns run above may already have brought the completion. Only if they did not is
        // there something to wait for.
        const auto result = m_result ? m_result : waitForCompletion(std::chrono::seconds(5));
        ASSERT_TRUE(result);
        EXPECT_TRUE(log.destroyed);
        EXPECT_FALSE(controller->state().editorOpen);
        if (row.confirm) {
            ASSERT_TRUE(*result);
            EXPECT_EQ((*result)->size(), QSizeF(12, 7));
        } else {
            EXPECT_FALSE(*result);
        }
        // A late second end changes nothing.
        log.setup->cancelCallback();
        // The callback is called after the editor was destroyed. The count staying at 1 shows that
        // the session ends once, however often the end is asked for.
        EXPECT_EQ(log.tearDowns, 1);
    }
}

TEST_F(X11OverlayWindowController, TheWindowListLoadsSoAHoverMarksAWindowAndAClickPicksIt) {
    testing::X11TestScene scene;
    ASSERT_TRUE(scene.isValid());
    // In root coordinates, the ones the scene places its windows in.
    const QRect frame(140, 120, 260, 180);
    const std::uint32_t windowID = scene.addWindow(frame, QColor(30, 160, 90), "pick me");
    FakeEditor::Log log;
    OverlayWindowController::Dependencies deps;
    deps.editorFactory = [&log](CaptureEditor::Setup setup) {
        return std::make_unique<FakeEditor>(std::move(setup), log);
    };
    auto controller = make(deps, request(8.0));
    controller->start();
    ASSERT_TRUE(waitForWindowList(*controller));
    SelectionView* view = controller->selectionViews().front();
    // The centre of the frame, (269, 209) in whole numbers, is turned from root into global
    // coordinates and from there into the view's own, which is what mouse events carry.
    const QPointF inside =
        view->mapFromGlobal(view->displayMapping.globalFromRoot(QPointF(frame.center())));
    auto send = [view](QEvent::Type type, QPointF at, Qt::MouseButton button,
                       Qt::MouseButtons buttons) {
        testing::sendMouse(*view, type, at, button, buttons);
    };
    send(QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton);
    // A reference, so each check below sees the model as the last event left it.
    const auto& model = view->model();
    ASSERT_EQ(model.hoverWindowID, windowID);
    EXPECT_EQ(model.hoverWindowRect, view->viewRect(QRectF(frame)));
    // The window lies wholly on the display, so nothing is cut off and both rectangles are the
    // same.
    EXPECT_EQ(model.hoverWindowFullRect, model.hoverWindowRect);

    // Off the window the whole display is the target.
    send(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton);
    // No window is marked, yet the rectangle is not empty: it covers the view's bounds.
    EXPECT_FALSE(model.hoverWindowID);
    EXPECT_EQ(model.hoverWindowRect, model.bounds);

    send(QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    // Released (2, 1) away from the press. So small a movement still counts as a click on the
    // window, not as a drag.
    send(QEvent::MouseButtonRelease, inside + QPointF(2, 1), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(testing::runEventsUntil([&] { return controller->state().editorOpen; },
                                        std::chrono::seconds(10)));
    ASSERT_TRUE(log.setup);
    EXPECT_EQ(log.setup->captureRect, QRectF(frame));
    ASSERT_TRUE(log.setup->preSnapshot);
    // An empty image stands in when there is none, so the size check fails cleanly instead of a
    // read through an empty optional.
    const QImage crop = log.setup->preSnapshot->bestCGImage().value_or(QImage());
    ASSERT_EQ(crop.size(), frame.size());
    // A pixel well inside the window has the window's colour. Together with the size this shows
    // that the crop was cut at the window's place.
    EXPECT_EQ(QColor(crop.pixel(10, 10)), QColor(30, 160, 90));
    log.setup->cancelCallback();
    ASSERT_TRUE(waitForCompletion(std::chrono::seconds(5)));
}

/// What a user should see of the display: the view's whole drawing over its frozen picture;
/// our other windows (the hint chip by the pointer) are cut out of both pictures.
QImage fullDrawing(SelectionView& view) {
    // Starts from the frozen picture, in the same pixel format that the screen's picture gets
    // later, so the two can be compared value by value.
    QImage drawn = view.backgroundSnapshot().convertToFormat(QImage::Format_RGB32);
    // Set before render(), so that the view draws in its own units and fills the device pixels.
    drawn.setDevicePixelRatio(view.devicePixelRatioF());
    // DrawChildren alone leaves out the widget's background, which would otherwise be painted over
    // the frozen picture.
    view.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    return drawn;
}

// Compares what the root window shows with what should be there and returns the number of pixels
// that differ. A size mismatch gives -1, so it cannot pass for the 0 of a perfect match.
int differingPixels(SelectionView& view) {
    QImage expected = fullDrawing(view);
    // Taken from the root's corner, so the result means something only for a view that begins at
    // (0, 0).
    QImage shown = testing::rootPicture(QRect(QPoint(), expected.size()));
    if (shown.size() != expected.size())
        return -1;
    shown = shown.convertToFormat(QImage::Format_RGB32);
    for (QWidget* other : QApplication::topLevelWidgets()) {
        // A hidden window keeps its geometry, and painting it out would exclude a part of the
        // display that should be compared.
        if (other == view.window() || !other->isVisible())
            continue;
        // Each painter is a temporary that ends with its statement, so no painter is active on the
        // images when their lines are read below.
        QPainter(&shown).fillRect(other->frameGeometry(), Qt::magenta);
        QPainter(&expected).fillRect(other->frameGeometry(), Qt::magenta);
    }
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        // RGB32 stores one pixel in four bytes, which is what makes reading a line as QRgb values
        // right. Both images were converted to it first.
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        // The mask drops the top byte, which carries no colour in RGB32: 0xff1ea05a and 0x001ea05a
        // count as equal. Each pixel adds 0 or 1.
        for (int x = 0; x < shown.width(); ++x)
            differing += (a[x] & 0xffffff) != (b[x] & 0xffffff);
    }
    return differing;
}

TEST_F(X11OverlayWindowController, TheScreenShowsTheWholeDrawingAsTheHoverAndTheDragChange) {
    testing::X11TestScene scene;
    ASSERT_TRUE(scene.isValid());
    const QRect frame(140, 120, 260, 180);
    scene.addWindow(frame, QColor(30, 160, 90), "pick me");
    FakeEditor::Log log;
    OverlayWindowController::Dependencies deps;
    deps.editorFactory = [&log](CaptureEditor::Setup setup) {
        return std::make_unique<FakeEditor>(std::move(setup), log);
    };
    // A panel an earlier session's editor painted is replaced a little after that session.
    const auto id = OverlayScreen::from(QGuiApplication::primaryScreen()).displayID;
    ASSERT_TRUE(id);
    // Having no ready panel passes too. Without this wait the check for a window buffer below
    // could meet one that an earlier session's painting left behind.
    testing::runEventsUntil(
        [&] {
            const OverlayPanel* ready = OverlayPanelPool::shared().readyPanel(*id);
            return ready == nullptr || !ready->holdsWindowBuffer();
        },
        std::chrono::seconds(10));
    auto controller = make(deps, request(8.0));
    controller->start();
    ASSERT_TRUE(waitForWindowList(*controller));
    SelectionView* view = controller->selectionViews().front();
    // Until the first draw is reported, a missing buffer would prove nothing about how the view
    // draws.
    ASSERT_TRUE(testing::runEventsUntil([&] { return view->didReportFirstDraw(); },
                                        std::chrono::seconds(10)));
    // Only what differs from the frozen picture is drawn, straight into the window.
    EXPECT_TRUE(view->window()->backingStore() == nullptr ||
                view->window()->backingStore()->size().isEmpty())
        << "no buffer the size of the display";
    const auto send = [view](QEvent::Type type, QPointF at, Qt::MouseButton button,
                             Qt::MouseButtons buttons) {
        testing::sendMouse(*view, type, at, button, buttons);
    };
    // Compares again and again for up to five seconds, since a repaint reaches the screen some
    // time after the event. The count lives outside the predicate so that the last one appears in
    // a failure, -1 included.
    const auto shows = [&](const char* what) {
        int differing = -1;
        testing::runEventsUntil(
            [&] {
                differing = differingPixels(*view);
                return differing == 0;
            },
            std::chrono::seconds(5));
        EXPECT_EQ(differing, 0) << what;
    };
    const QPointF inside =
        view->mapFromGlobal(view->displayMapping.globalFromRoot(QPointF(frame.center())));
    send(QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton);
    shows("the window framed, the rest dimmed");
    // The window ends at (400, 300), so this point is off it and the whole display becomes the
    // target.
    send(QEvent::MouseMove, QPointF(700, 600), Qt::NoButton, Qt::NoButton);
    shows("the whole display framed, the dimming gone");
    // A drag out and back: what the larger selection drew leaves nothing behind.
    send(QEvent::MouseButtonPress, QPointF(60, 50), Qt::LeftButton, Qt::LeftButton);
    // From (60, 50) to here the selection is 840 x 650, so the test display has to be larger than
    // 900 x 700.
    send(QEvent::MouseMove, QPointF(900, 700), Qt::LeftButton, Qt::LeftButton);
    shows("the large selection");
    // The selection shrinks to 270 x 210. As only differences from the frozen picture are drawn,
    // the area given up has to be restored, or the old edge would stay on the screen.
    send(QEvent::MouseMove, QPointF(330, 260), Qt::LeftButton, Qt::LeftButton);
    shows("the smaller selection, with no trace of the larger");
    send(QEvent::MouseButtonRelease, QPointF(330, 260), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(testing::runEventsUntil([&] { return controller->state().editorOpen; },
                                        std::chrono::seconds(10)));
    // Ends the session through the editor; its log and the scene are still there while it winds
    // down.
    log.setup->cancelCallback();
    ASSERT_TRUE(waitForCompletion(std::chrono::seconds(5)));
}

TEST_F(X11OverlayWindowController, AFailedWindowListLeavesNoWindowToPick) {
    FakeEditor::Log log;
    OverlayWindowController::Dependencies deps;
    deps.editorFactory = [&log](CaptureEditor::Setup setup) {
        return std::make_unique<FakeEditor>(std::move(setup), log);
    };
    // Atomic, so the loader may run on another thread while the test polls the values.
    std::atomic<int> calls = 0;
    std::atomic<double> area = 0;
    deps.windowSnapshotLoader = [&](double a) -> WindowDetectionResult {
        // Written before calls goes up, so once the test sees calls == 1 the area is already
        // there.
        area = a;
        ++calls;
        return WindowDetectionError::windowListUnavailable();
    };
    deps.windowDetector = std::make_shared<WindowDetector>();
    // An entry put in beforehand, so that a list emptied by the failure can be told from one left
    // alone.
    deps.windowDetector->windows = {{"kept", 7, 0, QRectF(0, 0, 50, 50)}};
    auto controller = make(deps, request(8.0));
    controller->start();
    ASSERT_TRUE(testing::runEventsUntil([&] { return calls == 1; }));
    // The loader was called, but its result may be handled on a later turn. These 100 ms let a
    // wrong change of the list show up.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    const QScreen* first = QGuiApplication::screens().front();
    // The area is in device pixels, so the scale counts once for each direction: 1920 x 1080 at a
    // ratio of 2 gives 8294400.
    EXPECT_EQ(area, first->geometry().width() * first->geometry().height() *
                        first->devicePixelRatio() * first->devicePixelRatio());
    EXPECT_EQ(controller->dependencies().windowDetector->windows.size(), 1u)
        << "a failure leaves the list as it was";

    // A screen capture lists no windows.
    auto screenRequest = request(8.0);
    screenRequest.triggerContext->captureType = CaptureTriggerContext::CaptureType::captureScreen;
    // deps is copied, but its loader still refers to the same counter, so a call from this session
    // would raise it to 2.
    auto screenSession = make(deps, screenRequest);
    screenSession->start();
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(calls, 1);
}

/// The claim of the keys waits for the pictures of the displays that show focus-sensitive
/// windows, and so does a selection made meanwhile.
struct FocusCase {
    const char* name;
    // Also decides what the display provider is asked: only the keyboard shortcut has the
    // frontmost normal windows included.
    CaptureTriggerContext::Source source;
    bool sensitiveIsTheDisplay; ///< else a display that never reports, ended by the batch's end
    // When false, the provider names no display, so there is nothing to wait for and the keys are
    // claimed within start().
    bool sensitive;
    // Makes the selection before the awaited picture or the batch's end, so it has to be kept and
    // carried out later.
    bool selectFirst;
};

TEST_F(X11OverlayWindowController, FocusSensitiveDisplaysHoldBackTheClaimAndTheSelection) {
    using Source = CaptureTriggerContext::Source;
    const FocusCase cases[] = {
        {"nothing sensitive: the claim at once", Source::keyboardShortcut, true, false, false},
        {"the claim with the display's picture", Source::menu, true, true, false},
        {"a selection waits for the sensitive picture", Source::keyboardShortcut, true, true, true},
        {"a selection with its picture waits for the batch's end", Source::mainWindow, false, true,
         true},
    };
    for (const FocusCase& row : cases) {
        SCOPED_TRACE(row.name);
        ManualProvider provider;
        FakeEditor::Log log;
        std::vector<bool> includeNormal;
        OverlayWindowController::Dependencies deps;
        deps.snapshotProvider = &provider;
        deps.windowSnapshotLoader = [](double) { return std::vector<DetectedWindow>{}; };
        deps.editorFactory = [&log](CaptureEditor::Setup setup) {
            return std::make_unique<FakeEditor>(std::move(setup), log);
        };
        // Stands in for the search for sensitive windows. It names either the first target or an
        // identifier the test never sends a picture for, in which case only the end of the batch
        // can end the wait.
        deps.focusSensitiveDisplayProvider = [&](const std::vector<ScreenSnapshotTarget>& targets,
                                                 bool includeFrontmostNormalWindows) {
            includeNormal.push_back(includeFrontmostNormalWindows);
            if (!row.sensitive)
                return std::set<std::uint32_t>{};
            return std::set<std::uint32_t>{row.sensitiveIsTheDisplay ? targets.at(0).displayID
                                                                     : 0xFFFF0000u};
        };
        auto request = this->request(0);
        // A new trace carries the row's source in place of the keyboard shortcut from request().
        request.triggerContext->trace = std::make_shared<CaptureLatencyTrace>(row.source);
        auto controller = make(deps, request);
        controller->start();
        EXPECT_EQ(includeNormal, std::vector<bool>{row.source == Source::keyboardShortcut});
        ASSERT_FALSE(provider.started.empty());
        const ScreenSnapshotTarget target = provider.started.front();
        // A copy, not a view of the live state, which is why it is taken again once the pictures
        // are in.
        auto state = controller->state();
        EXPECT_EQ(state.pendingFocusSensitiveForegroundClaim, row.sensitive);
        EXPECT_EQ(state.foregroundClaimed, !row.sensitive);
        ASSERT_FALSE(controller->selectionViews().empty());
        SelectionView* view = controller->selectionViews().front();
        // Follows the claim: while it is put off, the view may not activate the application just
        // to set a cursor.
        EXPECT_EQ(view->model().mayActivateAppForCursor, !row.sensitive);

        const auto drag = [&] { testing::leftDrag(*view, QPointF(20, 30), QPointF(120, 90)); };
        if (!row.sensitiveIsTheDisplay) {
            // Its own picture is in, but another display is still being frozen.
            provider.image(target);
            // The selected display has its picture and the selection is still held, so the wait is
            // for the sensitive display and not for the one selected.
            drag();
            EXPECT_TRUE(controller->state().pendingSelection);
            // The held selection is the one that will be carried out, so the view takes no other
            // in the meantime.
            EXPECT_FALSE(view->model().selectionInteractionEnabled);
            EXPECT_FALSE(controller->state().editorOpen);
            provider.finished();
        } else {
            if (row.selectFirst) {
                drag();
                EXPECT_TRUE(controller->state().pendingSelection);
                EXPECT_FALSE(view->model().selectionInteractionEnabled);
            }
            provider.image(target);
        }
        // Read with no turn of the event loop in between: the last picture or the end of the batch
        // settles the claim and the selection within the call.
        state = controller->state();
        EXPECT_TRUE(state.pendingFocusSensitiveSnapshotDisplayIDs.empty());
        EXPECT_FALSE(state.pendingFocusSensitiveForegroundClaim);
        EXPECT_FALSE(state.pendingSelection);
        EXPECT_EQ(state.editorOpen, row.selectFirst) << "a waiting selection goes on at once";
        // With the editor open the claim is dropped (the editor has the keys); else it is made.
        EXPECT_EQ(state.foregroundClaimed, !row.selectFirst);
        EXPECT_TRUE(view->model().selectionInteractionEnabled);
        // An open editor ends the session through its own callback; without one the controller is
        // cancelled directly.
        if (row.selectFirst) {
            ASSERT_TRUE(log.setup);
            log.setup->cancelCallback();
        } else {
            controller->cancel();
        }
        ASSERT_TRUE(waitForCompletion(std::chrono::seconds(5)));
    }
}

TEST(OverlayWindowControllerPreset, FittedSizesAndSizeLabels) {
    struct Fit {
        const char* name;
        bool fullScreen;
        QSizeF image;
        // What is visible of the picture, cut at the height limit where a window is too tall.
        QSizeF display;
        // The whole picture after scaling, before any cut. It differs from display only when
        // something is cut off.
        QSizeF full;
    };
    // A visible frame of 1000 x 800: at most 860 wide and 680 high.
    const QRectF frame(0, 25, 1000, 800);
    // 1720 x 1360 has to halve to fit into 860 x 680. 100 x 50 would have room to grow 8.6 times
    // but stops at 2, which gives 200 x 100. The window of 430 x 1360 keeps its scale and shows
    // 680 of its height, while full still says 1360.
    for (const Fit& row : {
             Fit{"full screen shrinks to fit", true, {1720, 1360}, {860, 680}, {860, 680}},
             Fit{"a window is cut at the height", false, {430, 1360}, {430, 680}, {430, 1360}},
             Fit{"a tall window shrinks to the width", false, {1720, 1360}, {860, 680}, {860, 680}},
             Fit{"never more than twice", true, {100, 50}, {200, 100}, {200, 100}},
             Fit{"an empty size stays", false, {0, 50}, {0, 50}, {0, 50}},
         }) {
        SCOPED_TRACE(row.name);
        const auto size =
            OverlayWindowController::fittedPresetSize(frame, row.fullScreen, row.image);
        EXPECT_EQ(size.display, row.display);
        EXPECT_EQ(size.full, row.full);
    }

    QImage pixels(400, 200, QImage::Format_RGB32);
    pixels.setDevicePixelRatio(2);
    const Image image = Image::fromQImage(pixels); // 200 x 100 points
    struct Label {
        QSizeF display;
        std::optional<QString> text;
    };
    // The text gives pixels, the percentage compares the shown width with the 200 points of the
    // picture: 100 / 200 is 50%. 200.1 rounds to 100%, which is left out, and 0.2 is 0.1%, raised
    // to 1%. A width of 0 gives no text.
    for (const Label& row : {Label{{200, 100}, "400 x 200"}, Label{{100, 50}, "400 x 200 (50%)"},
                             Label{{200.1, 100.05}, "400 x 200"},
                             Label{{0.2, 0.1}, "400 x 200 (1%)"}, Label{{0, 100}, std::nullopt}}) {
        SCOPED_TRACE(row.display.width());
        EXPECT_EQ(OverlayWindowController::sizeLabelText(image, row.display), row.text);
    }
    // An image without content has no size to name, whatever the display size is.
    EXPECT_EQ(OverlayWindowController::sizeLabelText(Image(), {10, 10}), std::nullopt);
}

TEST_F(X11OverlayWindowController, APresetPictureOpensLockedAndCentredWithoutFreezingTheScreen) {
    ManualProvider provider;
    FakeEditor::Log log;
    int windowLists = 0;
    OverlayWindowController::Dependencies deps;
    deps.snapshotProvider = &provider;
    deps.windowSnapshotLoader = [&](double) {
        ++windowLists;
        return std::vector<DetectedWindow>{};
    };
    // Names the display as sensitive on purpose. A preset picture freezes nothing, so the claim
    // must not be put off for a picture that will not come.
    deps.focusSensitiveDisplayProvider = [](const std::vector<ScreenSnapshotTarget>& targets,
                                            bool) {
        return std::set<std::uint32_t>{targets.at(0).displayID};
    };
    deps.editorFactory = [&log](CaptureEditor::Setup setup) {
        return std::make_unique<FakeEditor>(std::move(setup), log);
    };
    QImage pixels(300, 200, QImage::Format_RGB32);
    pixels.fill(Qt::magenta);
    auto request = this->request(0);
    request.presetImage = Image::fromQImage(pixels);
    request.presetSource = OverlayWindowController::PresetSource::windowScreen;
    auto controller = make(deps, request);
    controller->start();
    // Checked without running events: with the picture at hand, start() itself opens the editor.
    ASSERT_TRUE(log.setup) << "the editor opens at once";
    EXPECT_TRUE(provider.started.empty()) << "nothing is frozen";
    EXPECT_FALSE(controller->state().pendingFocusSensitiveForegroundClaim);
    // There is no frozen crop; the picture comes in as overrideBaseImage instead, in its own size
    // and not in the enlarged one.
    EXPECT_FALSE(log.setup->preSnapshot);
    ASSERT_TRUE(log.setup->overrideBaseImage);
    EXPECT_EQ(log.setup->overrideBaseImage->size(), QSizeF(300, 200));
    SelectionView* view = log.setup->hostSelectionView;
    ASSERT_TRUE(view);
    QScreen* screen = view->window()->windowHandle()->screen();
    // availableGeometry() is global, so the screen's corner is taken off to get the coordinates
    // the selection uses.
    const QRect visible = screen->availableGeometry().translated(-screen->geometry().topLeft());
    const auto& model = view->model();
    ASSERT_TRUE(model.selectionRect);
    // 300 x 200 doubles to 600 x 400, the largest enlargement allowed, so the test display must
    // have room for that size.
    EXPECT_EQ(model.selectionRect->size(), QSizeF(600, 400)) << "shown at twice its size";
    EXPECT_EQ(model.selectionRect->center().x(), QRectF(visible).center().x());
    EXPECT_EQ(model.state, SelectionModel::State::selected);
    EXPECT_TRUE(model.selectionLocked);
    // Bounds equal to the selection leave no room to move or stretch it, in line with the lock.
    EXPECT_EQ(model.selectionAdjustmentBounds, model.selectionRect);
    // The label names the picture's own pixels and the scale, 600 / 300 = 200%, not the size of
    // the selection.
    EXPECT_EQ(model.selectionSizeLabelOverride, QString("300 x 200 (200%)"));
    EXPECT_EQ(log.setup->captureRect.size(), QSizeF(600, 400));
    EXPECT_TRUE(ToastWindow::current()) << "the exit hint";
    // The window list could also be asked for on a later turn, so events run before the count is
    // checked.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(windowLists, 0);
    log.setup->cancelCallback();
    ASSERT_TRUE(waitForCompletion(std::chrono::seconds(5)));
}

} // namespace
} // namespace zs

namespace zs {
namespace {

TEST(OverlayWindowController, OnlyAWindowFromAFocusSensitiveTriggerOpensTheEditorUnactivated) {
    using Source = CaptureTriggerContext::Source;
    using Type = CaptureTriggerContext::CaptureType;
    struct Case {
        const char* name;
        std::optional<Source> source;
        Type type;
        bool window;
        bool activates;
    };
    // In these rows the editor stays unactivated only when three things meet: a window was picked,
    // the source is the shortcut or the main window, and the type is not a screen capture. Each of
    // the last four rows breaks one of them.
    const Case cases[] = {
        {"window from the shortcut", Source::keyboardShortcut, Type::captureWindow, true, false},
        {"window from the dashboard", Source::mainWindow, Type::captureArea, true, false},
        {"window from the status menu", Source::menu, Type::captureArea, true, true},
        {"area from the shortcut", Source::keyboardShortcut, Type::captureArea, false, true},
        {"window of a screen capture", Source::keyboardShortcut, Type::captureScreen, true, true},
        {"window without a trigger", std::nullopt, Type::captureArea, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<CaptureTriggerContext> context;
        // Without a source the context stays empty, which is the case of a session with no trigger
        // at all.
        if (c.source)
            context =
                CaptureTriggerContext{std::make_shared<CaptureLatencyTrace>(*c.source), c.type};
        EXPECT_EQ(OverlayWindowController::editorActivates(context, c.window), c.activates);
    }
}

TEST_F(X11OverlayWindowController, AHoverPrefetchIsKeptForTheSameWindowAndTakenOverByItsPick) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRectF frame(screen.x() + 140, screen.y() + 120, 260, 180);
    // Guards loads, as the image loader may run on another thread than the checks.
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, QSizeF>> loads;
    FakeEditor::Log log;
    OverlayWindowController::Dependencies deps;
    deps.editorFactory = [&log](CaptureEditor::Setup setup) {
        return std::make_unique<FakeEditor>(std::move(setup), log);
    };
    // Answered with a fixed yes, so the outcome does not hang on whether the test display has a
    // compositor.
    deps.compositingProvider = [] { return true; };
    // The same single window each time, at a known place, so the test needs no real window on the
    // display.
    deps.windowSnapshotLoader = [frame](double) -> WindowDetectionResult {
        return std::vector<DetectedWindow>{{"app", 7, 0, frame}};
    };
    // Records which window was asked for and in what size, then gives back a red picture of that
    // size. The number of records is the number of real loads.
    deps.windowImageLoader = [&](std::uint32_t id, QSizeF size, std::stop_token) {
        std::lock_guard lock(mutex);
        loads.emplace_back(id, size);
        QImage pixels(size.toSize(), QImage::Format_ARGB32);
        pixels.fill(Qt::red);
        return std::optional<Image>(Image::fromQImage(pixels));
    };
    const auto loadCount = [&] {
        std::lock_guard lock(mutex);
        return loads.size();
    };
    auto request = this->request(8.0);
    request.windowCaptureTimeout = 2.0;
    // The hover below is sent by hand, but the overlay also hears the real pointer whenever
    // its enter event comes in; over the same window, that late event keeps the prefetch
    // instead of cancelling it before its load.
    QCursor::setPos(frame.center().toPoint());
    auto controller = make(deps, request);
    controller->start();
    ASSERT_TRUE(waitForWindowList(*controller));
    SelectionView* view = controller->selectionViews().front();
    // Turns root coordinates into the view's own, so the windows and the pointer positions below
    // can share one system.
    const auto at = [&](QPointF root) {
        return view->mapFromGlobal(view->displayMapping.globalFromRoot(root));
    };
    auto send = [view](QEvent::Type type, QPointF p, Qt::MouseButton button,
                       Qt::MouseButtons buttons) {
        testing::sendMouse(*view, type, p, button, buttons);
    };
    send(QEvent::MouseMove, at(frame.center()), Qt::NoButton, Qt::NoButton);
    // Remembered within the event itself, before the picture has been asked for or loaded.
    EXPECT_EQ(controller->state().prefetchedWindow, (DetectedWindow{"app", 7, 0, frame}));
    // (20, 10) off the centre is still inside the 260 x 180 window, so this second move must
    // neither cancel nor repeat the prefetch.
    send(QEvent::MouseMove, at(frame.center() + QPointF(20, 10)), Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(testing::runEventsUntil([&] { return loadCount() == 1; }));
    // The first load has been seen; a second one set off by the later move would have 150 ms to
    // appear.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(loadCount(), 1u) << "the same unmoved window keeps its prefetch";

    // Off every window the prefetch goes; the window moved, it starts again.
    send(QEvent::MouseMove, at(QPointF(screen.x() + 5, screen.y() + 5)), Qt::NoButton,
         Qt::NoButton);
    EXPECT_FALSE(controller->state().prefetchedWindow);
    const QRectF moved = frame.translated(30, 0);
    // The list is changed directly, as if the window had moved 30 to the right. Its size is the
    // same, so the second load is expected with the same size.
    controller->dependencies().windowDetector->windows = {{"app", 7, 0, moved}};
    send(QEvent::MouseMove, at(moved.center()), Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(testing::runEventsUntil([&] { return loadCount() == 2; }));
    EXPECT_EQ(loads.back(), std::make_pair(7u, moved.size()));

    // The pick of that window takes the prefetch over: no third load, and the editor opens at
    // once on the frozen crop while the preparation runs beside it.
    send(QEvent::MouseButtonPress, at(moved.center()), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at(moved.center()), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(testing::runEventsUntil([&] { return controller->state().editorOpen; }));
    ASSERT_TRUE(log.setup);
    EXPECT_TRUE(log.setup->isWindowCapture);
    ASSERT_TRUE(log.setup->windowBaseImage);
    // The editor's first picture is the crop from the frozen display, in the size of the window.
    EXPECT_EQ(log.setup->windowBaseImage->size(), moved.size());
    ASSERT_TRUE(log.preparation);
    // The editor was handed the running preparation, and it is for the picked window.
    EXPECT_EQ(log.preparation->windowID(), 7u);
    ASSERT_TRUE(testing::runEventsUntil([&] { return log.preparation->isComplete(); }));
    // Still two after the preparation is complete, so its picture came from the prefetch and not
    // from a load of its own.
    EXPECT_EQ(loadCount(), 2u);
    EXPECT_EQ(log.installs, std::vector<bool>{false}) << "a window pick from the hot key";
    log.setup->cancelCallback();
    ASSERT_TRUE(waitForCompletion(std::chrono::seconds(5)));
}

} // namespace
} // namespace zs
