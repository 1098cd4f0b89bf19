/*
 * Drives the capture launcher with its outside services replaced by lambdas that record every call
 * in the fixture. A test asks for a capture, looks at the session held by the launcher's model,
 * ends it through the session's own completion callback and compares the recorded events,
 * outcomes, toasts and images. User defaults and the active-capturer flag are shared by the whole
 * process, so the fixture resets them before it builds a launcher. Encoded images and the real
 * alert arrive later, so tests that wait for them must run the event loop.
 */
#include "CancelEditManger.h"
#include "EventLoop.h"
#include "RecordingEngine.h"
#include "ScreenshotExtensionAppDelegate.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <filesystem>
#include <gtest/gtest.h>

namespace zs {
namespace {

using Launcher = ScreenshotExtensionAppDelegate;
using Source = Launcher::Source;
using CaptureType = Launcher::CaptureType;
using Stat = ScreenshotStatisticsType;

struct Toast {
    QString text;
    double seconds;
};

// One recordOutcome call. The source is copied out of the trace at that moment, because the trace
// is only passed by reference.
struct Outcome {
    CaptureOutcome outcome;
    std::optional<CaptureType> type;
    Source source;
};

class LauncherTest : public ::testing::Test {
protected:
    LauncherTest() {
        UserDefaults::standard().reset();
        CancelEditManger::shared().isActiveCapturer = false;
        Launcher::Services s;
        // Reads the member at each call, so a test can grant or withdraw access while the launcher
        // is running.
        s.screenCaptureAccess = [this] { return m_access; };
        s.sendUsageEvent = [this](Stat event) { m_events.push_back(rawValue(event)); };
        s.log = [this](std::string_view line) { m_log.emplace_back(line); };
        s.showToast = [this](const QString& text, double seconds) {
            m_toasts.push_back({text, seconds});
        };
        s.dismissToast = [this] { ++m_toastDismissals; };
        s.writePasteboard = [this](const EncodedClipboardImageOutput& output, std::string_view) {
            // The output is recorded even when the pasteboard is set to refuse, which lets a test
            // wait for the attempt itself.
            m_written.push_back(output);
            return m_pasteboardAccepts;
        };
        // The session is noted but not run, so it stays open until a test calls complete(). The
        // stored pointer owns nothing and must not be followed after that.
        s.startSession = [this](OverlayWindowController& controller) {
            m_started.push_back(&controller);
        };
        // The response handler is dropped: the alert is counted and never answered.
        s.presentPermissionAlert = [this](std::function<void(int)>) { ++m_alerts; };
        s.openAddress = [this](const QString& address) {
            m_opened.push_back(address);
            return true;
        };
        s.recordOutcome = [this](CaptureLatencyTrace& trace, CaptureOutcome outcome,
                                 std::optional<CaptureType> type) {
            m_outcomes.push_back({outcome, type, trace.contextSource});
        };
        s.prewarmPanels = [this] { ++m_prewarms; };
        s.prefetchContent = [this] { ++m_prefetches; };
        s.temporaryDirectory = [this] { return m_home.path() / "tmp"; };
        m_launcher = std::make_unique<Launcher>(std::move(s));
    }
    ~LauncherTest() override {
        // The launcher goes first, while the records its lambdas write to still exist and before
        // the defaults are cleared.
        m_launcher.reset();
        UserDefaults::standard().reset();
    }

    // Null when no session is running. The pointer is borrowed and ends with the session.
    OverlayWindowController* session() {
        return m_launcher->screenshotModel().overlayController.get();
    }
    /// Ends the running session the way the session does: through its completion.
    void complete(std::optional<Image> image) {
        // The callback is copied before it is called. Completion releases the controller, and
        // calling the controller's own copy would destroy the function while it is still running.
        auto onComplete = session()->callbacks().onComplete;
        onComplete(std::move(image));
    }
    static Image screenshot() {
        QImage pixels(40, 20, QImage::Format_RGB32);
        pixels.fill(Qt::darkCyan);
        return Image::fromQImage(pixels);
    }
    // Toasts, log lines, written images and the counters are kept, so tests that use those must
    // allow for earlier entries.
    void clearRecords() {
        m_events.clear();
        m_outcomes.clear();
        m_started.clear();
    }

    testing::TempHome m_home;
    bool m_access = true;
    bool m_pasteboardAccepts = true;
    std::vector<std::int32_t> m_events;
    std::vector<std::string> m_log;
    std::vector<Toast> m_toasts;
    int m_toastDismissals = 0;
    std::vector<EncodedClipboardImageOutput> m_written;
    std::vector<OverlayWindowController*> m_started;
    int m_alerts = 0;
    std::vector<QString> m_opened;
    std::vector<Outcome> m_outcomes;
    int m_prewarms = 0;
    int m_prefetches = 0;
    std::unique_ptr<Launcher> m_launcher;
};

TEST_F(LauncherTest, AnAreaRequestBuildsAndStartsOneSession) {
    m_launcher->captureArea(Source::keyboardShortcut);
    ASSERT_EQ(m_started.size(), 1u);
    OverlayWindowController* controller = session();
    ASSERT_EQ(m_started[0], controller);
    EXPECT_TRUE(CancelEditManger::shared().isActiveCapturer);

    // A copy taken before the second scheduling attempt below, so the checks on it describe the
    // session as the launcher left it.
    const auto state = controller->state();
    EXPECT_TRUE(state.presentationScheduled);
    // The launcher has already scheduled the presentation, so another attempt is turned down.
    EXPECT_FALSE(controller->schedulePresentation());
    EXPECT_FALSE(state.sessionEnded);
    EXPECT_EQ(state.presentationGeneration, 0);

    const auto& request = controller->request();
    EXPECT_EQ(request.snapshotTimeout, 8.0);
    EXPECT_EQ(request.windowCaptureTimeout, 2.0);
    EXPECT_EQ(request.postCaptureAction, Launcher::PostCaptureAction::edit());
    ASSERT_TRUE(request.triggerContext);
    EXPECT_EQ(request.triggerContext->captureType, CaptureType::captureArea);
    ASSERT_TRUE(request.triggerContext->trace);
    EXPECT_EQ(request.triggerContext->trace->contextSource, Source::keyboardShortcut);
    EXPECT_FALSE(request.presetImage);

    const auto& deps = controller->dependencies();
    ASSERT_TRUE(deps.windowDetector);
    EXPECT_TRUE(deps.windowDetector->windows.empty());
    EXPECT_TRUE(deps.snapshotProvider);
    EXPECT_TRUE(deps.panelPool);
    EXPECT_FALSE(deps.editorFactory) << "the services of this test make no editor";
    const auto& calls = controller->callbacks();
    // Only the presence of each function is checked here; none of them is called.
    for (bool set : {bool(deps.windowSnapshotLoader), bool(deps.windowImageLoader),
                     bool(deps.eventTrackingStateProvider), bool(deps.eventTrackingDismissal),
                     bool(deps.colorSamplerActiveProvider), bool(deps.modalWindowProvider),
                     bool(deps.modalWindowDismissal), bool(calls.onRecordingSelection),
                     bool(calls.onRequestFocusReturn), bool(calls.requestCancellationFocusReturn),
                     bool(calls.onComplete)})
        EXPECT_TRUE(set);
    EXPECT_FALSE(calls.onFirstFramePresented);
    EXPECT_EQ(m_toastDismissals, 1);
    // The event for the source comes first, then the one for the kind: 1002 for the keyboard
    // shortcut, 1003 for an area.
    EXPECT_EQ(m_events, (std::vector<std::int32_t>{1002, 1003}));
    // An outcome is not recorded for a session that has merely started.
    EXPECT_TRUE(m_outcomes.empty());
}

TEST_F(LauncherTest, EachRequestSendsItsSourceAndKindEvents) {
    struct Row {
        const char* name;
        Source source;
        CaptureType type;
        std::vector<std::int32_t> events;
    };
    // The first number follows the source (1000 main window, 1001 menu, 1002 shortcut) and the
    // second the kind (1003 area, 1004 window, 1005 screen). Scrolling has no kind event, so its
    // rows hold one number.
    const Row rows[] = {
        {"dashboardArea", Source::mainWindow, CaptureType::captureArea, {1000, 1003}},
        {"menuWindow", Source::menu, CaptureType::captureWindow, {1001, 1004}},
        {"shortcutScreen", Source::keyboardShortcut, CaptureType::captureScreen, {1002, 1005}},
        {"dashboardScrolling", Source::mainWindow, CaptureType::scrollingCapture, {1000}},
        {"shortcutScrolling", Source::keyboardShortcut, CaptureType::scrollingCapture, {1002}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clearRecords();
        switch (row.type) {
        case CaptureType::captureArea:
            m_launcher->captureArea(row.source);
            break;
        case CaptureType::captureWindow:
            m_launcher->captureWindow(row.source);
            break;
        case CaptureType::captureScreen:
            m_launcher->captureScreen(row.source);
            break;
        case CaptureType::scrollingCapture:
            m_launcher->captureScrolling(row.source);
            break;
        }
        EXPECT_EQ(m_events, row.events);
        ASSERT_TRUE(session());
        // A reference into the session, not to be used once complete() below has released it.
        const auto& request = session()->request();
        EXPECT_EQ(request.triggerContext->captureType, row.type);
        const bool scrolling = row.type == CaptureType::scrollingCapture;
        EXPECT_EQ(request.postCaptureAction.kind, Launcher::PostCaptureAction::Kind::edit);
        // Scrolling is an ordinary edit request that differs in the toolbar item chosen in
        // advance; the other kinds choose none.
        EXPECT_EQ(request.postCaptureAction.preselectedItem,
                  scrolling ? std::optional(ToolbarItemID::scrollCapture) : std::nullopt);
        // Without this the session would stay open and the next row would be refused as busy.
        complete(std::nullopt);
        EXPECT_FALSE(session());
    }
}

TEST_F(LauncherTest, RequestsWhileBusyAreRefusedByTheirOwnRules) {
    m_launcher->captureArea(Source::menu);
    // Drops what the accepted request recorded, so everything found below comes from the refused
    // ones.
    clearRecords();

    m_launcher->captureArea(Source::keyboardShortcut);
    m_launcher->captureWindow(Source::menu);
    m_launcher->captureScreen(Source::mainWindow);
    m_launcher->captureScrolling(Source::menu); // silently: no trace, no outcome
    EXPECT_TRUE(m_events.empty());
    EXPECT_TRUE(m_started.empty());
    // Four requests but three outcomes, since the scrolling one leaves none. The order is that of
    // the calls, which the index loop relies on.
    ASSERT_EQ(m_outcomes.size(), 3u);
    const CaptureType types[] = {CaptureType::captureArea, CaptureType::captureWindow,
                                 CaptureType::captureScreen};
    const Source sources[] = {Source::keyboardShortcut, Source::menu, Source::mainWindow};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m_outcomes[i].outcome, CaptureOutcome::ignored);
        EXPECT_EQ(m_outcomes[i].type, types[i]);
        EXPECT_EQ(m_outcomes[i].source, sources[i]);
    }

    // After the session ends without an image, the next request starts a new one.
    complete(std::nullopt);
    m_launcher->captureArea(Source::keyboardShortcut);
    // One and not two, because the records were cleared after the first session started.
    EXPECT_EQ(m_started.size(), 1u);
}

TEST_F(LauncherTest, ACountdownOrARecordingChangesWhatIsRefused) {
    auto& model = m_launcher->screenshotModel();
    // Set directly in the model, so no real countdown has to run.
    model.countdownActive = true;
    m_launcher->captureWindow(Source::menu);
    m_launcher->captureScrolling(Source::menu);
    // The window request leaves this outcome; the scrolling request is refused without one, as it
    // is during a session.
    ASSERT_EQ(m_outcomes.size(), 1u);
    EXPECT_EQ(m_outcomes[0].outcome, CaptureOutcome::ignored);
    EXPECT_TRUE(m_started.empty());
    model.countdownActive = false;
    clearRecords();

    auto recording =
        std::make_shared<RecordingEngine>(DispatchQueue::serial("com.zento.test.recording"));
    // The state is set by hand; nothing is really being recorded.
    recording->state = RecordingEngine::State::recording;
    model.recordingEngine = recording;
    m_launcher->captureArea(Source::keyboardShortcut);
    // An area request during a recording stops the recording instead of opening a session, and is
    // reported as rerouted rather than ignored.
    EXPECT_EQ(recording->state, RecordingEngine::State::stopping);
    ASSERT_EQ(m_outcomes.size(), 1u);
    EXPECT_EQ(m_outcomes[0].outcome, CaptureOutcome::rerouted);
    EXPECT_EQ(m_outcomes[0].type, CaptureType::captureArea);
    // The engine is already stopping here, and a screen request is ignored instead of stopping it
    // again.
    m_launcher->captureScreen(Source::keyboardShortcut);
    EXPECT_EQ(m_outcomes.back().outcome, CaptureOutcome::ignored);
    m_launcher->captureScrolling(Source::keyboardShortcut);
    // Still the rerouted area and the ignored screen: the scrolling request adds nothing.
    EXPECT_EQ(m_outcomes.size(), 2u);
    EXPECT_TRUE(m_started.empty());
    EXPECT_TRUE(m_events.empty());
    EXPECT_EQ(recording->streamConfigurationGeneration, 1) << "stopped once";
}

TEST_F(LauncherTest, AFinishedImageIsEncodedOffTheMainThreadAndCopiedWithAToast) {
    m_launcher->captureArea(Source::keyboardShortcut);
    // A weak pointer shows whether anything besides the model still keeps the session alive after
    // completion.
    std::weak_ptr<OverlayWindowController> released =
        m_launcher->screenshotModel().overlayController;
    // Removes the source and kind events, leaving only what completion sends.
    m_events.clear();
    complete(screenshot());
    // The session is released before the encoding finishes.
    EXPECT_FALSE(session());
    EXPECT_TRUE(released.expired());
    EXPECT_FALSE(CancelEditManger::shared().isActiveCapturer);
    // The result of the encoding needs the event loop, which has not run since completion, so
    // nothing can have been written yet.
    EXPECT_TRUE(m_written.empty());

    // The toast is the signal to wait for: the write and the usage event are expected to be there
    // once it appears.
    ASSERT_TRUE(testing::runEventsUntil([&] { return !m_toasts.empty(); }));
    ASSERT_EQ(m_written.size(), 1u);
    // The primary data begins with the PNG signature and keeps the 40 by 20 pixel size of
    // screenshot(); a TIFF version comes with it.
    EXPECT_TRUE(m_written[0].primary.data.startsWith("\x89PNG"));
    EXPECT_EQ(m_written[0].primary.pixelSize, QSizeF(40, 20));
    EXPECT_TRUE(m_written[0].tiffData);
    // 1007 is the event of a successful copy; the failures in the next test send 1032 instead.
    EXPECT_EQ(m_events, std::vector<std::int32_t>{1007});
    EXPECT_EQ(m_toasts[0].text, "Copied to clipboard");
    EXPECT_EQ(m_toasts[0].seconds, 1.5);
}

TEST_F(LauncherTest, FailedCopiesAreReportedByHowTheyFailed) {
    // The pasteboard refuses: 1032, no toast.
    m_pasteboardAccepts = false;
    m_launcher->captureScreen(Source::menu);
    m_events.clear();
    complete(screenshot());
    // No toast will come, so the attempted write is what the test waits for.
    ASSERT_TRUE(testing::runEventsUntil([&] { return !m_written.empty(); }));
    // The condition never holds, so the loop runs for the full 50 ms. That gives an unwanted toast
    // time to show up before its absence is checked; the return value does not matter.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(m_events, std::vector<std::int32_t>{1032});
    EXPECT_TRUE(m_toasts.empty());

    // An image without pixels: logged, 1032 and the compression toast, at once.
    m_launcher->captureWindow(Source::menu);
    m_events.clear();
    complete(Image());
    // Checked without running the event loop, so the failure has to be reported before completion
    // returns.
    EXPECT_EQ(m_events, std::vector<std::int32_t>{1032});
    ASSERT_EQ(m_toasts.size(), 1u);
    EXPECT_EQ(m_toasts[0].text, "The screenshot could not be compressed.");
    EXPECT_EQ(m_toasts[0].seconds, 3.0);
    ASSERT_FALSE(m_log.empty());
    // A match at position 0 means the line starts with this text. The reason that follows is left
    // open.
    EXPECT_EQ(m_log.back().rfind("[Capture] mode=captureWindow stage=clipboard.encode reason=", 0),
              0u);
}

TEST_F(LauncherTest, WithoutAccessEveryRequestStopsAtTheGate) {
    m_access = false;
    struct Row {
        CaptureType type;
        const char* line;
    };
    const Row rows[] = {
        {CaptureType::captureArea,
         "[Capture] mode=captureArea stage=permission reason=screen recording access denied"},
        {CaptureType::captureWindow,
         "[Capture] mode=captureWindow stage=permission reason=screen recording access denied"},
        {CaptureType::captureScreen,
         "[Capture] mode=captureScreen stage=permission reason=screen recording access denied"},
        {CaptureType::scrollingCapture,
         "[Capture] mode=scrollingCapture stage=permission reason=screen recording access "
         "denied"},
    };
    int alerts = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        m_events.clear();
        // Area and scrolling have entry points of their own here, while window and screen go
        // through requestModeCapture with the type as argument.
        if (row.type == CaptureType::captureArea)
            m_launcher->captureArea(Source::menu);
        else if (row.type == CaptureType::scrollingCapture)
            m_launcher->captureScrolling(Source::menu);
        else
            m_launcher->requestModeCapture(Source::menu, row.type);
        EXPECT_EQ(m_log.back(), row.line);
        // Only 1030 is sent: the source and kind events belong to requests that pass the gate.
        EXPECT_EQ(m_events, std::vector<std::int32_t>{1030});
        // The alert counter is not cleared between rows, so the expected number grows with them,
        // from 1 in the first row to 4 in the last.
        EXPECT_EQ(m_alerts, ++alerts);
        EXPECT_TRUE(m_started.empty());
        EXPECT_TRUE(m_outcomes.empty());
    }
    // Access granted while running: the next request passes without a restart.
    m_access = true;
    m_launcher->captureArea(Source::menu);
    EXPECT_EQ(m_started.size(), 1u);
}

TEST_F(LauncherTest, TheAlertsSecondButtonOpensTheSettingsPage) {
    int first = 0, second = 0;
    const std::function<void()> onFirst = [&] { ++first; }, onSecond = [&] { ++second; };
    // The counts are running totals. 1001 runs the second action, giving 0 and 1; 1000 runs the
    // first, giving 1 and 1; 1002 and 0 match neither button and change nothing.
    const std::pair<int, std::pair<int, int>> rows[] = {
        {1001, {0, 1}}, {1000, {1, 1}}, {1002, {1, 1}}, {0, {1, 1}}};
    for (const auto& [response, counts] : rows) {
        SCOPED_TRACE(response);
        // The action of the second button is passed before that of the first.
        Launcher::handleAlertResponse(response, onSecond, onFirst);
        EXPECT_EQ(first, counts.first);
        EXPECT_EQ(second, counts.second);
    }
    Launcher::handleAlertResponse(1001, {}, {}); // no action: nothing happens

    m_launcher->openScreenCaptureSettings();
    EXPECT_EQ(m_opened, std::vector<QString>{"x-apple.systempreferences:com.apple.settings."
                                             "PrivacySecurity.extension?Privacy_ScreenCapture"});
}

TEST_F(LauncherTest, ThePermissionAlertExplainsAndItsSecondButtonOpensTheSettings) {
    // Starts from the standard services and leaves their permission alert in place, so a real
    // message box appears. Access, events, log and the opening of addresses are replaced.
    Launcher::Services services = Launcher::standardServices();
    services.screenCaptureAccess = [] { return false; };
    services.sendUsageEvent = [this](Stat event) { m_events.push_back(rawValue(event)); };
    services.log = [](std::string_view) {};
    services.openAddress = [this](const QString& address) {
        m_opened.push_back(address);
        return true;
    };
    Launcher launcher(std::move(services));
    // The first round cancels and the second opens the settings, which also shows that a cancelled
    // alert can come back.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        launcher.captureArea(Source::keyboardShortcut);
        QMessageBox* alert = nullptr;
        // The launcher hands out no pointer to its alert, so the visible message box is looked for
        // among the application's top-level widgets.
        ASSERT_TRUE(testing::runEventsUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                    alert = box;
            }
            return alert != nullptr;
        }));
        EXPECT_EQ(alert->icon(), QMessageBox::Critical);
        EXPECT_EQ(alert->text(), "Screen Recording Permission Required");
        EXPECT_TRUE(alert->informativeText().endsWith(
            "needs screen recording permission to take screenshots. Please allow it in System "
            "Settings, then try again."))
            << alert->informativeText().toStdString();
        const auto buttons = alert->buttons();
        ASSERT_EQ(buttons.size(), 2);
        QAbstractButton* cancel = nullptr;
        QAbstractButton* open = nullptr;
        // Found by their texts, so their order in the list does not matter.
        for (auto* button : buttons) {
            if (button->text() == "Cancel")
                cancel = button;
            if (button->text() == "Open System Settings")
                open = button;
        }
        ASSERT_TRUE(cancel && open);
        (round == 0 ? cancel : open)->click();
        // Lets the box close before the next round, whose search would otherwise find this one
        // again.
        testing::runEventsUntil([&] { return !alert->isVisible(); });
    }
    // One address after two rounds: cancelling opened nothing.
    EXPECT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_events, (std::vector<std::int32_t>{1030, 1030}));
}

TEST_F(LauncherTest, WarmUpRunsOnceAndPrefetchesOnlyWithAccess) {
    const auto editFolder = m_home.path() / "tmp" / Launcher::temporaryEditFolderName;
    // Stands for a draft left by an earlier run; warming up must remove the edit folder but keep
    // the temporary folder around it.
    testing::writeFile(editFolder / "draft.png", "x");
    m_access = false;
    m_launcher->warmUpCapture();
    EXPECT_FALSE(std::filesystem::exists(editFolder));
    EXPECT_TRUE(std::filesystem::exists(m_home.path() / "tmp"));
    // Panels are prepared even without access; only prefetching content depends on it.
    EXPECT_EQ(m_prewarms, 1);
    EXPECT_EQ(m_prefetches, 0);
    EXPECT_TRUE(m_launcher->screenshotModel().appInitialized);

    m_access = true;
    // The second call does nothing, although access has been granted in the meantime: the prefetch
    // skipped the first time is not made up for.
    m_launcher->warmUpCapture();
    EXPECT_EQ(m_prewarms, 1);
    EXPECT_EQ(m_prefetches, 0);
}

} // namespace
} // namespace zs
