/*
 * Runs one screenshot session from the hot key to the result. start() asks for frozen pictures of
 * the displays and shows a panel with a selection view on each; resolveSelection() and the
 * snapshot events then meet, and whichever comes later leads to handOff(), which opens the editor
 * or passes the area to a recording. Work that finishes off the main thread returns to it and
 * tests the lifetime token first, then that its session is still the running one. Completing,
 * failing and cancelling end in finish(), which tears down at once and reports from the main
 * queue.
 */
#include "OverlayWindowController.h"

#include "CancelEditManger.h"
#include "ColorPickerRunner.h"
#include "Compositing.h"
#include "CursorChipWindow.h"
#include "Dispatch.h"
#include "DisplayMapping.h"
#include "EditorHandOff.h"
#include "HotKeys.h"
#include "KeyEventTranslation.h"
#include "LocalizedBundle.h"
#include "LoggerManger.h"
#include "MainRunLoop.h"
#include "OverlayInputGrab.h"
#include "OverlayPanelPool.h"
#include "RawInputMonitor.h"
#include "RequiredService.h"
#include "ScreenCapture.h"
#include "ScreenCapturer.h"
#include "ScreenshotStatistics.h"
#include "ToastWindow.h"
#include "VirtualKeyCode.h"
#include "WindowEffects.h"
#include "WindowStates.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

namespace zs {
namespace {

// Bit 20 of the modifier flags. The two masks below contain this bit, so a change here has to be
// carried into both of them.
constexpr std::uint64_t commandKey = 0x100000;
// How long the keyboard held since the hot key waits for the overlay to map: 5 ms at a time,
// a second at most.
constexpr int kHoldHandOverInterval = 5;
constexpr int kHoldHandOverTries = 200;

// Control, option and command; with shift as well for "command alone".
bool noCommandKey(std::uint64_t flags) {
    // The mask is 0x40000 + 0x80000 + 0x100000. Flags of 0x20000 (shift) give 0, so shift with
    // delete still counts as a plain delete in handleLocalKeyDown().
    return (flags & 0x1C0000) == 0;
}
bool commandAlone(std::uint64_t flags) {
    // The wider mask also covers 0x20000. Command with shift is 0x120000, which is not equal to
    // 0x100000, so the test fails; a bit outside the mask, as in 0x110000, is dropped and the test
    // still holds.
    return (flags & 0x1E0000) == commandKey;
}

// Gives the mode= part of the log lines. A session without a trigger context, or with one that
// names no capture type, is logged as "editor".
std::string modeText(const std::optional<CaptureTriggerContext>& context) {
    if (context && context->captureType)
        return std::string(text(*context->captureType));
    return "editor";
}

// False for every type when there is no context or the context has no type, because an empty
// optional never equals a value. Such a session therefore behaves as a free area selection.
bool isCaptureType(const std::optional<CaptureTriggerContext>& context,
                   CaptureTriggerContext::CaptureType type) {
    return context && context->captureType == type;
}

EditorKeyEvent editorKeyEvent(const QKeyEvent& event) {
    const TranslatedKey key = KeyEventTranslation::translate(event);
    EditorKeyEvent out;
    // A key that has no virtual key code gets 0xFFFF instead of being dropped, so the editor can
    // still go by its characters. start() fills in the same number for the keys it replays.
    out.keyCode = key.virtualKeyCode.value_or(0xFFFF);
    out.modifierFlags = key.modifierFlags;
    out.characters = event.text().toStdString();
    out.isRepeat = event.isAutoRepeat();
    return out;
}

} // namespace

/// The local monitors: an application event filter that offers the session every key and
/// button press delivered to one of our windows, once (at the window, before its widgets).
class OverlayWindowController::Monitor : public QObject {
public:
    explicit Monitor(OverlayWindowController& session) : m_session(session) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application filter sees the same press again for each widget it is passed on to.
        // Taking QWindow receivers only is what keeps one press from running a shortcut twice.
        if (!watched->isWindowType())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // A modifier pressed alone is not offered to the session; it takes effect through the
            // flags of the key that follows. start() skips held modifiers in the same way.
            if (KeyEventTranslation::isModifierKey(key->key()))
                return false;
            // The meaning flips here: the session's handlers return true to let an event through,
            // while Qt takes true from a filter as "stop it". Dropping the negation would swallow
            // ordinary keys and let handled ones reach the widgets.
            return !m_session.handleLocalKeyDown(editorKeyEvent(*key));
        }
        case QEvent::MouseButtonPress:
        // Both event types take one path, so a right double click cancels just as a single press
        // does, and isConfirmDoubleClick() is handed the event in either form.
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton)
                return !m_session.handleLocalRightMouseDown();
            if (mouse->button() == Qt::LeftButton)
                return !m_session.handleLocalLeftMouseDown(*mouse);
            return false;
        }
        default:
            return false;
        }
    }

private:
    // A plain reference without a lifetime token: removeMonitors(), which teardown() and so the
    // destructor run, takes the filter off the application before the controller goes.
    OverlayWindowController& m_session;
};

OverlayWindowController::OverlayWindowController(Dependencies dependencies, Request request,
                                                 Callbacks callbacks)
    : m_dependencies(std::move(dependencies)), m_request(std::move(request)),
      m_callbacks(std::move(callbacks)) {
    // finish() calls onComplete without testing it, so it has to be there from the start. The
    // controller tests the other callbacks before it calls them.
    ZS_REQUIRE_SERVICE(m_callbacks.onComplete);
    // What the caller left empty from here on gets the program's shared object or a default
    // function, so later code uses these without a test. The modal window, event tracking, colour
    // sampler and compositing providers and the editor factory get no default and are tested where
    // they are used.
    if (!m_dependencies.snapshotProvider)
        m_dependencies.snapshotProvider = &ScreenSnapshotProvider::shared();
    if (!m_dependencies.panelPool)
        m_dependencies.panelPool = &OverlayPanelPool::shared();
    if (!m_dependencies.inputGrab)
        m_dependencies.inputGrab = &OverlayInputGrab::shared();
    if (!m_dependencies.rawInput)
        m_dependencies.rawInput = &RawInputMonitor::shared();
    if (!m_dependencies.sendUsageEvent) {
        m_dependencies.sendUsageEvent = [](ScreenshotStatisticsType event) {
            ScreenshotStatistics::shared().sendValue.send(event);
        };
    }
    // One detector serves the whole session: present() hands the same pointer to each selection
    // view, so the list stored by windowEnumerationFinished() reaches them all without being
    // passed round.
    if (!m_dependencies.windowDetector)
        m_dependencies.windowDetector = std::make_shared<WindowDetector>();
    if (!m_dependencies.log)
        m_dependencies.log = [](const std::string& line) { logPrint(line); };
    if (!m_dependencies.keyboardHold)
        m_dependencies.keyboardHold = [] { return HotKeySystem::takeKeyboardHold(); };
    if (!m_dependencies.focusSensitiveDisplayProvider) {
        m_dependencies.focusSensitiveDisplayProvider =
            [](const std::vector<ScreenSnapshotTarget>& targets, bool includeNormal) {
                return WindowDetector::focusSensitiveDisplayIDs(targets, includeNormal);
            };
    }
    if (!m_dependencies.windowSnapshotLoader) {
        m_dependencies.windowSnapshotLoader = [](double area) {
            return WindowDetector::loadWindows(area);
        };
    }
}

OverlayWindowController::~OverlayWindowController() {
    // Every path out releases the grabs and gives the panels back, also a session dropped
    // while it still runs (the program ending during a capture).
    teardown();
    // finish() moves the editor out, so one is left here only when the session is dropped before
    // it completed. The member is emptied before tearDown() runs, so a call back into the
    // controller finds no editor.
    if (m_editor)
        std::exchange(m_editor, {})->tearDown();
}

OverlayWindowController::State OverlayWindowController::state() const {
    // Whether an editor is open and which displays are still awaited are kept outside m_state.
    // They are filled into a copy, so the stored struct holds stale values for these two fields
    // and should not be read for them directly.
    State state = m_state;
    state.editorOpen = m_editor != nullptr;
    state.pendingFocusSensitiveSnapshotDisplayIDs = m_pendingFocusSensitiveSnapshotDisplayIDs;
    return state;
}

bool OverlayWindowController::schedulePresentation() {
    // The exchange sets the flag and hands back its old value: true for the caller that found it
    // down, false for one that found it already set.
    return !std::exchange(m_state.presentationScheduled, true);
}

// The test behind nearly every delayed call. start(), cancel(), finishCancellation() and
// teardown() raise the generation, so work queued under 1 does nothing once cancel() has made it
// 2. A callback has to test its lifetime token before calling this, since the call itself needs a
// living controller.
bool OverlayWindowController::isCurrent(std::int64_t generation) const {
    return generation == m_state.presentationGeneration && !m_state.sessionEnded;
}

// Uses the screen under the pointer, or the primary one when the pointer is on none. The bounds
// are in root pixels, not in Qt's scaled coordinates, because captureRect and the cropping work in
// root pixels. Empty when there is no screen or no monitor can be matched to it.
std::optional<ScreenSnapshotTarget> OverlayWindowController::targetUnderPointer() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    ScreenSnapshotTarget target;
    target.scale = screen->devicePixelRatio();
    if (auto monitor = DisplayMapping::monitorOf(screen)) {
        target.displayID = monitor->displayID;
        target.bounds = QRectF(monitor->pixelBounds);
        return target;
    }
    // A screen the monitor list does not name (a nested or offscreen platform): the monitor
    // that holds its centre.
    auto capture = ScreenCapture::shared();
    if (!capture)
        return std::nullopt;
    const QPointF centre =
        DisplayMapping::of(screen).rootFromGlobal(QRectF(screen->geometry()).center());
    // The answer holds either the list or an error; with an error the function falls through to an
    // empty result.
    auto monitors = capture->monitors();
    if (auto* list = std::get_if<std::vector<MonitorInfo>>(&monitors)) {
        for (const auto& monitor : *list) {
            // A list of one monitor is taken without the position test, since there is nothing
            // else the screen could be. With several, the one that contains the centre wins.
            if (QRectF(monitor.pixelBounds).contains(centre) || list->size() == 1) {
                target.displayID = monitor.displayID;
                target.bounds = QRectF(monitor.pixelBounds);
                target.scale = monitor.scale;
                return target;
            }
        }
    }
    return std::nullopt;
}

// Tries three matches in turn: the display ID, then equal bounds in root pixels for a screen whose
// ID does not lead back to the target, then the primary screen. The result is null only when Qt
// knows no screen at all.
QScreen* OverlayWindowController::screenOf(const ScreenSnapshotTarget& target) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (displayIDForScreen(screen) == target.displayID)
            return screen;
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        if (DisplayMapping::of(screen).rootFromGlobal(QRectF(screen->geometry())) == target.bounds)
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

// Screens the monitor list does not name are left out here. Only if that leaves nothing is the
// pointer's display tried, with its wider search, so a nested or offscreen platform can still get
// one target. The list may still be empty.
std::vector<ScreenSnapshotTarget> OverlayWindowController::displayTargets() const {
    std::vector<ScreenSnapshotTarget> targets;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (auto monitor = DisplayMapping::monitorOf(screen)) {
            targets.push_back(
                {monitor->displayID, QRectF(monitor->pixelBounds), screen->devicePixelRatio()});
        }
    }
    if (targets.empty()) {
        if (auto target = targetUnderPointer())
            targets.push_back(*target);
    }
    return targets;
}

// Builds a new list without the null entries, so a caller can walk it while the session's own list
// changes.
std::vector<SelectionView*> OverlayWindowController::selectionViews() const {
    std::vector<SelectionView*> views;
    for (const auto& view : m_views) {
        if (view)
            views.push_back(view);
    }
    return views;
}

std::vector<OverlayPanel*> OverlayWindowController::panels() const {
    std::vector<OverlayPanel*> panels;
    for (const auto& panel : m_windows) {
        if (panel)
            panels.push_back(panel);
    }
    return panels;
}

QString OverlayWindowController::sessionHintText() const {
    using Type = CaptureTriggerContext::CaptureType;
    // The trigger's type is tested before the action after the capture: a captureWindow trigger
    // that ends in a recording shows the click hint, not dragToRecord.
    if (isCaptureType(m_request.triggerContext, Type::captureWindow))
        return localized("clickWindowToScreenshot");
    if (isCaptureType(m_request.triggerContext, Type::captureScreen))
        return localized("clickScreenToScreenshot");
    return localized(m_request.postCaptureAction.kind == PostCaptureAction::Kind::record
                         ? "dragToRecord"
                         : "dragToScreenshot");
}

void OverlayWindowController::logCaptureFailure(const std::string& stage,
                                                const std::string& reason) const {
    // Only writes a line, for instance "[Capture] mode=editor stage=input.grab reason=the keyboard
    // could not be grabbed". It does not end the session; failSelectionCapture() does both.
    m_dependencies.log("[Capture] mode=" + modeText(m_request.triggerContext) + " stage=" + stage +
                       " reason=" + reason);
}

// ---- start ----

void OverlayWindowController::start() {
    // Taken before the slower work below, so that keys typed while the displays are being listed
    // and captured are kept. The presses are replayed at the end of this method, and the hold is
    // given up in acquireKeys() or, if that never gets so far, in teardown().
    m_keyboardHold = m_dependencies.keyboardHold();
    // The rest of the start carries this number. Callbacks compare it through isCurrent(), which
    // is how results of an earlier presentation are told apart and dropped.
    const std::int64_t g = ++m_state.presentationGeneration;
    m_state.sessionEnded = false;
    m_state.isCancelling = false;
    m_state.snapshotCaptureFinished = false;
    m_state.firstFrameReported = false;
    m_pendingSelection.reset();
    m_screenSnapshots.clear();
    m_failedSnapshotDisplayIDs.clear();

    const auto targets = displayTargets();
    // An empty list is logged and the start goes on; present() goes by Qt's screens, not by this
    // list.
    if (targets.empty()) {
        logCaptureFailure("display.enumerate",
                          "no displays with valid IDs are available for screen capture");
    }
    m_pendingFocusSensitiveSnapshotDisplayIDs.clear();
    // A preset picture and a recording take no snapshots, so nothing would ever empty the set of
    // awaited displays and grabKeys() would hold back for good. startSnapshotCapture() leaves
    // early in the same two cases, and the two conditions have to stay in step.
    if (!m_request.presetImage &&
        m_request.postCaptureAction.kind != PostCaptureAction::Kind::record) {
        const bool fromShortcut = m_request.triggerContext && m_request.triggerContext->trace &&
                                  m_request.triggerContext->trace->contextSource ==
                                      CaptureTriggerContext::Source::keyboardShortcut;
        m_pendingFocusSensitiveSnapshotDisplayIDs =
            m_dependencies.focusSensitiveDisplayProvider(targets, fromShortcut);
    }
    // Says that the claim on the foreground is owed but waits. It goes down in
    // claimForegroundIfReady() once the awaited set is empty, or in claimForeground() itself.
    m_state.pendingFocusSensitiveForegroundClaim =
        !m_pendingFocusSensitiveSnapshotDisplayIDs.empty();
    m_state.foregroundClaimed = false;
    for (const auto& target : targets) {
        // The expected IDs let resolveSelection() tell a picture that is still to come from a
        // display that was never asked for. The targets keep the bounds and scale that
        // cropSnapshot() needs later.
        m_expectedSnapshotDisplayIDs.insert(target.displayID);
        m_targets[target.displayID] = target;
    }
    // This one display sets the pace: a waiting blocker is cleared on its picture, its first frame
    // is the one reported, and its panel gets the keys. Without a display under the pointer the
    // first target takes the part.
    if (auto under = targetUnderPointer())
        m_state.firstFrameTargetDisplayID = under->displayID;
    else if (!targets.empty())
        m_state.firstFrameTargetDisplayID = targets.front().displayID;

    // A modal dialog or an open menu would take the input the overlay needs, but it belongs in
    // the picture: the overlay waits for the display's picture and ends it then.
    std::optional<PresentationBlocker> blocker;
    // One blocker is kept at most. A modal window is asked for first, and menu tracking is looked
    // at only when there is none.
    if (QWidget* modal =
            m_dependencies.modalWindowProvider ? m_dependencies.modalWindowProvider() : nullptr)
        blocker = PresentationBlocker{PresentationBlocker::Kind::applicationModal, modal};
    else if (m_dependencies.eventTrackingStateProvider &&
             m_dependencies.eventTrackingStateProvider())
        blocker = PresentationBlocker{PresentationBlocker::Kind::eventTracking, nullptr};
    const bool recording = m_request.postCaptureAction.kind == PostCaptureAction::Kind::record;
    // Waiting makes sense only when a snapshot event will come to end the wait. With a preset
    // picture or a recording none does, so the blocker is not deferred and is cleared further down
    // in this method instead.
    m_deferredPresentationBlocker = m_request.presetImage || recording ? std::nullopt : blocker;

    // A preset picture needs no frozen displays: its panels are leased when shown.
    for (const auto& target :
         m_request.presetImage ? std::vector<ScreenSnapshotTarget>{} : targets) {
        // The panels are leased before the capture starts because startSnapshotCapture() reads
        // their window numbers to keep them out of the pictures. present() later takes them from
        // this map by display ID, and teardown() gives back the ones it never took.
        QScreen* screen = screenOf(target);
        if (OverlayPanel* panel = m_dependencies.panelPool->leasePanel(screen))
            m_preparedOverlayPanels[target.displayID] = panel;
    }
    // Choosing a whole screen needs no list of windows, so the enumeration is left out for that
    // trigger.
    if (!isCaptureType(m_request.triggerContext, CaptureTriggerContext::CaptureType::captureScreen))
        startWindowEnumeration(g);
    startSnapshotCapture(targets, g);
    // There are three ways on. Without a blocker the panels are presented now; with a deferred one
    // checkPresentationReady() does it when the picture is in; with a blocker that was not
    // deferred it is cleared now and the presentation follows on a later turn.
    if (!blocker) {
        present(g);
    } else if (!m_deferredPresentationBlocker) {
        // Nothing to freeze first: the interaction ends now and the overlay follows it.
        clearPresentationBlocker(*blocker);
        schedulePresentIfCurrent(g);
    }
    // Keys typed since the hot key count as typed into the overlay.
    if (m_keyboardHold && !m_state.sessionEnded) {
        // The held presses run through the same handler as live ones, with no characters and never
        // as repeats. A held Escape can cancel the session here; the presses behind it are then
        // ignored through isCancelling.
        m_keyboardHold->deliverPresses([this, alive = m_lifetime.token()](const HeldKeyPress& key) {
            if (!alive || m_state.sessionEnded || key.isModifierKey)
                return;
            handleLocalKeyDown(
                EditorKeyEvent{key.virtualKeyCode.value_or(0xFFFF), key.modifierFlags, "", false});
        });
    }
}

void OverlayWindowController::checkPresentationReady(std::optional<std::uint32_t> displayID,
                                                     std::int64_t g, bool batchFinished) {
    // With the pointer on display 2, the picture of display 1 returns here or just below, while
    // the picture or failure of display 2 goes on. The end of the batch passes no display ID but
    // sets batchFinished, so the overlay also comes up when display 2 never answered.
    if (!m_deferredPresentationBlocker || !isCurrent(g))
        return;
    // The display under the pointer comes first: its picture (or failure), else the batch's end.
    if (!batchFinished && m_state.firstFrameTargetDisplayID &&
        displayID != m_state.firstFrameTargetDisplayID)
        return;
    // The blocker is taken out before it is cleared. Ending a modal window or a menu can run other
    // code, and a snapshot event arriving then finds nothing left to do, so the presentation is
    // scheduled once.
    const PresentationBlocker blocker = *std::exchange(m_deferredPresentationBlocker, std::nullopt);
    clearPresentationBlocker(blocker);
    schedulePresentIfCurrent(g);
}

void OverlayWindowController::clearPresentationBlocker(const PresentationBlocker& blocker) {
    switch (blocker.kind) {
    case PresentationBlocker::Kind::applicationModal:
        // A modal window that changed meanwhile is the user's new one: it stays.
        if (blocker.window && m_dependencies.modalWindowProvider &&
            m_dependencies.modalWindowProvider() == blocker.window &&
            m_dependencies.modalWindowDismissal)
            m_dependencies.modalWindowDismissal(blocker.window);
        break;
    case PresentationBlocker::Kind::eventTracking:
        // The menu may have closed by itself since start(), so the tracking state is asked again
        // and the dismissal runs only while it still holds.
        if (m_dependencies.eventTrackingStateProvider &&
            m_dependencies.eventTrackingStateProvider() && m_dependencies.eventTrackingDismissal)
            m_dependencies.eventTrackingDismissal();
        break;
    }
}

void OverlayWindowController::schedulePresentIfCurrent(std::int64_t g) {
    // Not inside the modal loop or the menu's tracking: they end first.
    performOnMainRunLoop([this, alive = m_lifetime.token(), g] {
        if (alive)
            presentIfCurrent(g);
    });
}

void OverlayWindowController::presentIfCurrent(std::int64_t g) {
    if (isCurrent(g))
        present(g);
}

void OverlayWindowController::startWindowEnumeration(std::int64_t g) {
    // A preset picture comes with its selection, so there is no hovering and no window to find.
    if (!isCurrent(g) || m_request.presetImage)
        return;
    const QScreen* first = QGuiApplication::screens().value(0);
    if (!first)
        return;
    // The window list is in root pixels, so the area is too.
    const QRectF frame = DisplayMapping::of(first).rootFromGlobal(QRectF(first->geometry()));
    // For a first screen of 3840 x 2160 root pixels the loader gets 8294400. Only the first screen
    // counts, whichever display the pointer is on.
    const double area = frame.width() * frame.height();
    const LifetimeGuard::Token alive = m_lifetime.token();
    // The loader and the area are copied into the job, and the worker does not touch the
    // controller. It is used only in the closure that runs back on the main loop, after the token
    // has shown it still exists.
    DispatchQueue::global(QoS::userInitiated)
        .async([loader = m_dependencies.windowSnapshotLoader, area, alive, g, this] {
            auto result = std::make_shared<WindowDetectionResult>(loader(area));
            performOnMainRunLoopCommonModes([result, alive, g, this] {
                if (alive)
                    windowEnumerationFinished(*result, g);
            });
        });
}

void OverlayWindowController::windowEnumerationFinished(const WindowDetectionResult& result,
                                                        std::int64_t g) {
    if (!isCurrent(g))
        return;
    // A failed enumeration is logged and the session goes on: areas can still be dragged, there is
    // just no new list of windows to hover over.
    if (const auto* error = std::get_if<WindowDetectionError>(&result)) {
        logCaptureFailure("window.enumerate", "window enumeration failed: " + error->description());
        return;
    }
    // The pointer may have been resting on a window since before the list arrived. Without the
    // refresh nothing would be marked until the mouse moved.
    m_dependencies.windowDetector->windows = std::get<std::vector<DetectedWindow>>(result);
    refreshHoverAtPointer();
}

void OverlayWindowController::refreshHoverAtPointer() {
    const QPoint global = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(global);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QPointF root = DisplayMapping::of(screen).rootFromGlobal(QPointF(global));
    for (SelectionView* view : selectionViews()) {
        // Only a view that is still idle and unlocked follows the pointer, so a late window list
        // cannot disturb a drag in progress or a settled selection. The position is in root
        // pixels, like the window frames.
        if (view->state() == SelectionModel::State::idle && !view->model().selectionLocked)
            view->updateWindowHover(root);
    }
}

void OverlayWindowController::startSnapshotCapture(const std::vector<ScreenSnapshotTarget>& targets,
                                                   std::int64_t g) {
    // The conditions match those in start() that decide on focus-sensitive displays. If this
    // returned early while displays were awaited, the keyboard grab would wait for events that
    // never come.
    if (!isCurrent(g) || m_request.presetImage ||
        m_request.postCaptureAction.kind == PostCaptureAction::Kind::record)
        return;
    const LifetimeGuard::Token alive = m_lifetime.token();
    // A timeout of 0 or less sets no deadline; the batch then ends only when the provider reports
    // it or the session is torn down.
    if (m_request.snapshotTimeout > 0) {
        // The deadline logs the displays that gave neither a picture nor a failure: with 1, 2 and
        // 3 expected, 1 captured and 3 failed, it names 2. It then stops the provider and feeds in
        // a finished event itself, so a timeout takes the same path as a normal end.
        m_snapshotDeadline = std::make_shared<DispatchWorkItem>([this, alive, g] {
            if (!alive || !isCurrent(g) || m_state.snapshotCaptureFinished)
                return;
            std::string missing;
            for (std::uint32_t id : m_expectedSnapshotDisplayIDs) {
                if (!m_screenSnapshots.count(id) && !m_failedSnapshotDisplayIDs.count(id))
                    missing += (missing.empty() ? "" : ", ") + std::to_string(id);
            }
            if (!missing.empty()) {
                logCaptureFailure(
                    "snapshot.timeout",
                    "screen snapshot timed out after " +
                        QString::number(m_request.snapshotTimeout, 'f', 1).toStdString() +
                        "s; missing displays: [" + missing + "]");
            }
            if (m_cancelSnapshot)
                std::exchange(m_cancelSnapshot, {})();
            handleSnapshotEvent(ScreenSnapshotEvent::makeFinished(), g);
        });
        // The timeout is in seconds: 2.5 becomes 2500 ms, and fractions of a millisecond are cut
        // off.
        DispatchQueue::main().asyncAfter(
            std::chrono::milliseconds(static_cast<long long>(m_request.snapshotTimeout * 1000)),
            m_snapshotDeadline);
    }
    std::set<std::uint32_t> excluded;
    for (const auto& [id, panel] : m_preparedOverlayPanels) {
        // Our own panels are kept out of the pictures. A panel without a window number above 0 has
        // nothing to exclude and is passed over.
        if (panel && panel->windowNumber() > 0)
            excluded.insert(panel->windowNumber());
    }
    m_dependencies.log(
        "[Capture] mode=" + modeText(m_request.triggerContext) + " stage=snapshot display=" +
        (targets.empty() ? std::string("none") : std::to_string(targets.front().displayID)));
    // The provider hands back a function that stops it. The deadline and teardown() both swap it
    // out of the member before calling it, so it runs once at most.
    m_cancelSnapshot = m_dependencies.snapshotProvider->start(
        targets, excluded, [this, alive, g](const ScreenSnapshotEvent& event) {
            if (alive)
                handleSnapshotEvent(event, g);
        });
}

void OverlayWindowController::handleSnapshotEvent(const ScreenSnapshotEvent& event,
                                                  std::int64_t g) {
    // Once the batch is finished, later events are dropped. A picture that arrives after the
    // timeout is not used, even if its display is still on show.
    if (!isCurrent(g) || m_state.snapshotCaptureFinished)
        return;
    switch (event.kind) {
    case ScreenSnapshotEvent::Kind::image: {
        // The order matters: the picture is stored first, because the panel's frozen content and
        // the crop both read it from this map. The awaited set is reduced before the pending
        // selection is tried, since resolvePendingSelectionIfReady() refuses while that set holds
        // anything.
        m_screenSnapshots[event.displayID] = event.image;
        if (auto it = m_selectionViewsByDisplayID.find(event.displayID);
            it != m_selectionViewsByDisplayID.end() && it->second)
            it->second->setBackgroundSnapshot(event.image);
        orderFrontPanelOf(event.displayID);
        focusSensitiveSnapshotArrived(event.displayID);
        resolvePendingSelectionIfReady(event.displayID);
        checkPresentationReady(event.displayID, g, false);
        break;
    }
    case ScreenSnapshotEvent::Kind::failure: {
        const std::string id = std::to_string(event.displayID);
        logCaptureFailure("snapshot.capture", "screen snapshot failed for display " + id + ": " +
                                                  errorDescription(event.error));
        m_failedSnapshotDisplayIDs.insert(event.displayID);
        // The panel still comes up: the user may select on the other displays or cancel.
        orderFrontPanelOf(event.displayID);
        // If the user has already chosen on this display, there is nothing left to wait for and
        // the session ends inside this call. The two calls below then do nothing, because
        // teardown() has emptied the awaited set and the deferred blocker.
        if (m_pendingSelection && m_pendingSelection->displayID == event.displayID)
            failSelectionCapture("selected display " + id + " could not be captured");
        focusSensitiveSnapshotArrived(event.displayID);
        checkPresentationReady(event.displayID, g, false);
        break;
    }
    case ScreenSnapshotEvent::Kind::finished:
        if (m_snapshotDeadline)
            std::exchange(m_snapshotDeadline, {})->cancel();
        m_state.snapshotCaptureFinished = true;
        // Displays that never answered stop counting as awaited. Without this a single missing one
        // would keep back the keyboard and a pending selection.
        m_pendingFocusSensitiveSnapshotDisplayIDs.clear();
        // Brings up the panels that were still waiting for a picture. Before present() has run
        // there are no views yet, so these calls have no effect, and present() orders the panels
        // itself because the batch is marked as finished.
        for (const auto& [id, panel] : m_preparedOverlayPanels)
            orderFrontPanelOf(id);
        for (const auto& [id, view] : m_selectionViewsByDisplayID)
            orderFrontPanelOf(id);
        if (m_pendingSelection) {
            const std::uint32_t id = m_pendingSelection->displayID;
            resolvePendingSelectionIfReady(id);
            // A successful resolve has emptied the pending selection. If it is still here and its
            // display has no picture, none will come any more, so the session fails instead of
            // waiting on.
            if (m_pendingSelection && !m_screenSnapshots.count(id)) {
                failSelectionCapture("snapshot batch ended without an image for display " +
                                     std::to_string(id));
            }
        }
        checkPresentationReady(std::nullopt, g, true);
        claimForegroundIfReady();
        break;
    }
}

// ---- presentation ----

void OverlayWindowController::present(std::int64_t g) {
    // Besides a stale generation, panels that are already up end the call. Several paths can lead
    // here, and the second one must not lease a second set.
    if (!isCurrent(g) || !m_windows.empty())
        return;
    // Tells teardown() that the colour picker's provider is this session's. A session that never
    // presented must leave the one it finds alone.
    m_presented = true;
    using Type = CaptureTriggerContext::CaptureType;
    for (QScreen* screen : QGuiApplication::screens()) {
        const auto monitor = DisplayMapping::monitorOf(screen);
        std::optional<std::uint32_t> id;
        // A screen the monitor list does not name still gets an ID when there is exactly one
        // screen and one target, since they must belong together. Otherwise it stays without one:
        // its panel shows, but a selection on it fails in resolveSelection().
        if (monitor)
            id = monitor->displayID;
        else if (m_targets.size() == 1 && QGuiApplication::screens().size() == 1)
            id = m_targets.begin()->first;
        OverlayPanel* panel = nullptr;
        if (id) {
            // The panel leaves the prepared map as it goes into m_windows. teardown() returns the
            // panels of both, so one left in the map would be given back twice.
            if (auto it = m_preparedOverlayPanels.find(*id); it != m_preparedOverlayPanels.end()) {
                panel = it->second;
                m_preparedOverlayPanels.erase(it);
            }
        }
        if (!panel)
            panel = m_dependencies.panelPool->leasePanel(screen);
        if (!panel)
            continue;
        panel->setIgnoresMouseEvents(false);
        auto* view = new SelectionView(QRect(QPoint(), screen->geometry().size()));
        view->delegate = this;
        view->windowDetector = m_dependencies.windowDetector;
        view->displayMapping = DisplayMapping::of(screen);
        auto& model = view->model();
        // False while the foreground claim is owed, so the cursor does not cause an activation
        // before the focus-sensitive pictures are in. claimForeground() sets it to true on the
        // views.
        model.mayActivateAppForCursor = !m_state.pendingFocusSensitiveForegroundClaim;
        model.requiresWindowSelection =
            isCaptureType(m_request.triggerContext, Type::captureWindow);
        model.requiresScreenSelection =
            isCaptureType(m_request.triggerContext, Type::captureScreen);
        // At most one kind of selection is forced: a captureWindow trigger asks for a window, a
        // captureScreen trigger for a screen. The desktop can be chosen only when neither is
        // forced and the session does not end in a recording.
        model.allowsDesktopSelection =
            !model.requiresWindowSelection && !model.requiresScreenSelection &&
            m_request.postCaptureAction.kind != PostCaptureAction::Kind::record;
        const LifetimeGuard::Token alive = m_lifetime.token();
        // The first frame is reported once per session and only for the display that start()
        // picked; if it picked none, the first view to draw counts. The outcome is recorded only
        // with a trace and a capture type, but the callback runs either way.
        view->onFirstFramePresented = [this, alive, g, id] {
            if (!alive || !isCurrent(g) || m_state.firstFrameReported)
                return;
            if (m_state.firstFrameTargetDisplayID && id != m_state.firstFrameTargetDisplayID)
                return;
            m_state.firstFrameReported = true;
            if (m_request.triggerContext && m_request.triggerContext->trace &&
                m_request.triggerContext->captureType) {
                CaptureLatencyTrace::recordOutcome(CaptureOutcome::presented, std::nullopt,
                                                   *m_request.triggerContext->trace,
                                                   *m_request.triggerContext->captureType);
            }
            if (m_callbacks.onFirstFramePresented)
                m_callbacks.onFirstFramePresented();
        };
        // A picture can arrive before the presentation, for instance while a modal window held it
        // back, and is handed to the view now. Later ones find the view through
        // m_selectionViewsByDisplayID.
        if (id) {
            if (auto it = m_screenSnapshots.find(*id); it != m_screenSnapshots.end())
                view->setBackgroundSnapshot(it->second);
            m_selectionViewsByDisplayID[*id] = view;
        }
        // orderFrontPanelOf() looks for the panel in the view's parentWidget(), so the view has to
        // be placed in its panel, and entered in the map, before the ordering below.
        panel->setContentView(view);
        m_views.emplace_back(view);
        m_windows.emplace_back(panel);
        // A display without a picture to wait for comes up at once.
        if (!id)
            panel->orderFront();
        else if (m_request.presetImage || m_screenSnapshots.count(*id) ||
                 m_failedSnapshotDisplayIDs.count(*id) || m_state.snapshotCaptureFinished)
            orderFrontPanelOf(*id);
    }
    // The editor's colour picker looks at the frozen displays.
    ColorPickerRunner::shared().pictureProvider =
        [this, alive = m_lifetime.token()](
            QScreen* screen) -> std::optional<std::pair<QImage, DisplayMapping>> {
        if (!alive || !screen)
            return std::nullopt;
        // Finds the view that sits on the asked screen and returns its frozen picture with the
        // mapping for that screen. A display whose picture is missing gives an empty result. The
        // provider stays set until teardown() takes it away.
        for (const auto& [id, view] : m_selectionViewsByDisplayID) {
            auto picture = m_screenSnapshots.find(id);
            if (view && view->window()->windowHandle() &&
                view->window()->windowHandle()->screen() == screen &&
                picture != m_screenSnapshots.end())
                return std::make_pair(picture->second, DisplayMapping::of(screen));
        }
        return std::nullopt;
    };
    // The display under the pointer is marked at once.
    if (isCaptureType(m_request.triggerContext, Type::captureScreen))
        refreshHoverAtPointer();
    m_chip = CursorChipWindow::make(sessionHintText());
    if (m_chip)
        m_chip->show();
    installMonitors();
    // A preset picture has no selecting phase: the hint goes again, no cross cursor is set, and
    // cursorPopped is raised so that nobody later restores a cursor that was never pushed.
    if (m_request.presetImage) {
        m_state.cursorPopped = true;
        if (m_chip) {
            m_chip->hide();
            m_chip.reset();
        }
        presentPresetImage();
        return;
    }
    // Qt keeps override cursors on a stack, so this one needs exactly one restore. The two flags
    // below see to that: handOff() or teardown(), whichever comes first, restores it and raises
    // cursorPopped.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    m_state.cursorWasPushed = true;
    m_state.cursorPopped = false;
    // The pictures of the focus-sensitive displays bring the claim.
    if (m_state.pendingFocusSensitiveForegroundClaim &&
        !m_pendingFocusSensitiveSnapshotDisplayIDs.empty())
        return;
    claimForeground();
}

// Returns the size shown and the full scaled size. In a 1920 x 1080 frame the limits are 1651 wide
// and 960 high. A 1000 x 3000 picture that is not a full screen keeps scale 1 and gives 1000 x 960
// shown of 1000 x 3000. As a full screen it scales by 0.32, and both sizes are 320 x 960.
OverlayWindowController::PresetSize
OverlayWindowController::fittedPresetSize(const QRectF& visibleFrame, bool fullScreen,
                                          QSizeF imageSize) {
    const double width = imageSize.width();
    const double height = imageSize.height();
    // Written as "not greater than 0" so that NaN is caught along with zero and negative sizes.
    // The divisions below need real sizes.
    if (!(width > 0) || !(height > 0))
        return {imageSize, imageSize};
    const double maxWidth = std::max(1.0, std::floor(0.86 * visibleFrame.width()));
    const double maxHeight = std::max(1.0, std::floor(visibleFrame.height() - 120));
    const double sW = maxWidth / width;
    const double sH = maxHeight / height;
    // Nothing is enlarged more than twice, and the width always has to fit. Only a full screen
    // picture is also shrunk to the height; others never go below 1 on account of it and may come
    // out taller than the frame.
    const double scale = std::min({2.0, sW, fullScreen ? sH : std::max(sH, 1.0)});
    const double w = std::max(1.0, std::floor(width * scale));
    const double h = std::max(1.0, std::floor(height * scale));
    return {QSizeF(w, std::min(h, maxHeight)), QSizeF(w, h)};
}

// A picture of 800 x 600 points and 1600 x 1200 pixels, shown at 400 x 300, gives "1600 x 1200
// (50%)". At its own size the percentage is left out, and it never reads less than 1%. Empty when
// one of the sizes is not positive.
std::optional<QString> OverlayWindowController::sizeLabelText(const Image& image,
                                                              QSizeF displaySize) {
    const QSizeF points = image.size();
    if (!(points.width() > 0) || !(points.height() > 0) || !(displaySize.width() > 0) ||
        !(displaySize.height() > 0))
        return std::nullopt;
    const QSizeF pixels = image.pixelSize();
    const auto text = [](double value) { return QString::number(std::llround(value)); };
    const double scale =
        std::min(displaySize.width() / points.width(), displaySize.height() / points.height());
    QString label = text(pixels.width()) + " x " + text(pixels.height());
    if (std::abs(scale - 1) > 0.001)
        label += " (" + QString::number(std::max(1LL, std::llround(scale * 100))) + "%)";
    return label;
}

void OverlayWindowController::presentPresetImage() {
    if (!m_request.presetImage)
        return;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::screens().value(0);
    SelectionView* view = nullptr;
    for (const auto& shown : m_views) {
        if (shown && shown->window()->windowHandle() &&
            shown->window()->windowHandle()->screen() == screen)
            view = shown;
    }
    if (!view)
        return;
    const Image& preset = *m_request.presetImage;
    // geometry is the whole screen, visible the part left free on it, both counted from the top.
    // On a 1920 x 1080 screen with 30 taken at the top, visible has y 30 and height 1050, so in
    // the y-up view it starts at 1080 - 30 - 1050 = 0.
    const QRect geometry = screen->geometry();
    const QRect visible = screen->availableGeometry();
    const PresetSize size = fittedPresetSize(
        visible, m_request.presetSource == PresetSource::fullScreen, preset.size());
    // The visible frame in the view's y-up coordinates, the picture centred in it.
    const QRectF visibleInView(visible.x() - geometry.x(),
                               geometry.height() - (visible.y() - geometry.y()) - visible.height(),
                               visible.width(), visible.height());
    const QSizeF shown = size.display;
    const QRectF rect(visibleInView.center().x() - shown.width() / 2,
                      visibleInView.center().y() - shown.height() / 2, shown.width(),
                      shown.height());
    auto& model = view->model();
    // The view goes straight to the selected state without a drag, and resolveSelection() below
    // then treats the rect like one the user chose. The same rect is set as the bounds for
    // adjusting it.
    model.selectionRect = rect;
    model.state = SelectionModel::State::selected;
    model.selectionSizeLabelOverride = sizeLabelText(preset, shown);
    model.selectionLocked = true;
    model.selectionInteractionEnabled = true;
    model.selectionAdjustmentBounds = rect;
    view->setNeedsDisplay();
    resolveSelection(*view, false, std::nullopt, rect);
    // resolveSelection() can end the session inside the call, for instance when no editor could be
    // opened. The grab and the hint must not follow then.
    if (m_state.sessionEnded)
        return;
    // The editor works in the overlay: it takes the keys.
    grabKeys(std::nullopt);
    // Turns the centre back from the view's y-up coordinates to Qt's, which count from the top,
    // and adds the position of the screen.
    const QPointF centre = QPointF(geometry.topLeft()) +
                           QPointF(rect.center().x(), geometry.height() - rect.center().y());
    ToastWindow::present(localized(m_request.presetSource == PresetSource::windowScreen
                                       ? "windowScreenEditExitHint"
                                       : "fullScreenEditExitHint"),
                         centre, 3.0);
}

void OverlayWindowController::orderFrontPanelOf(std::uint32_t displayID) {
    // Before the presentation there is no panel to order front yet: it comes up with it.
    auto it = m_selectionViewsByDisplayID.find(displayID);
    if (it == m_selectionViewsByDisplayID.end() || !it->second)
        return;
    auto* panel = dynamic_cast<OverlayPanel*>(it->second->parentWidget());
    // The insert doubles as the test for "already up". A display's picture, the end of the batch
    // and present() may all ask for the same panel; only the first request orders it.
    if (!panel || !m_orderedFront.insert(displayID).second)
        return;
    // The server shows the frozen picture at the map, before the content's first paint.
    if (const auto snapshot = m_screenSnapshots.find(displayID);
        snapshot != m_screenSnapshots.end()) {
        panel->setFrozenPicture(snapshot->second);
        // Only what differs from that picture is drawn: no copy of the display in Qt's buffer.
        it->second->beginDrawingIntoPanel();
    }
    panel->orderFront();
    // The keys go to the display under the pointer once its panel is up (it maps after the
    // screen grabs, so the grab retries until then).
    if (displayID == m_state.firstFrameTargetDisplayID || !m_grabbed)
        grabKeys(displayID);
}

void OverlayWindowController::grabKeys(std::optional<std::uint32_t> displayID) {
    // The grab closes other clients' pop-up menus: it waits for their frozen pictures.
    if (m_state.sessionEnded || !m_pendingFocusSensitiveSnapshotDisplayIDs.empty())
        return;
    // Without a display given, the one under the pointer is taken if its panel is up, otherwise
    // one that is. With none up yet the call does nothing, and orderFrontPanelOf() asks again
    // because m_grabbed is still false.
    if (!displayID) {
        if (m_state.firstFrameTargetDisplayID &&
            m_orderedFront.count(*m_state.firstFrameTargetDisplayID))
            displayID = m_state.firstFrameTargetDisplayID;
        else if (!m_orderedFront.empty())
            displayID = *m_orderedFront.begin();
        else
            return; // the first panel shown takes them
    }
    auto it = m_selectionViewsByDisplayID.find(*displayID);
    if (it == m_selectionViewsByDisplayID.end() || !it->second)
        return;
    auto* panel = dynamic_cast<OverlayPanel*>(it->second->parentWidget());
    if (!panel)
        return;
    // Raised before the grab has succeeded. It keeps the retries in acquireKeys() going and tells
    // teardown() that there is something to release.
    m_grabbed = true;
    panel->createNativeWindow();
    acquireKeys(panel, kHoldHandOverTries);
}

// Keeps the hold on the keyboard until the panel can take over, looking again every 5 ms. With no
// tries left, or without a hold, it goes straight to the grab, so a panel that never becomes
// viewable delays it by about a second and no more.
void OverlayWindowController::acquireKeys(OverlayPanel* panel, int triesLeft) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    // The panel maps on a later turn: the hold keeps the keys until it can take them.
    if (m_keyboardHold && triesLeft > 0 && !isWindowViewable(panel->windowNumber())) {
        QTimer::singleShot(kHoldHandOverInterval,
                           [this, alive, panel = QPointer<OverlayPanel>(panel), triesLeft] {
                               // Each retry checks that controller and panel still exist and that
                               // teardown() has not lowered m_grabbed. Otherwise a late timer
                               // would grab the keyboard for a session that is over.
                               if (alive && panel && !m_state.sessionEnded && m_grabbed)
                                   acquireKeys(panel, triesLeft - 1);
                           });
        return;
    }
    // The hold ends directly before the overlay's own grab begins, which keeps the moment in which
    // keys could reach another application as short as possible.
    if (m_keyboardHold)
        std::exchange(m_keyboardHold, nullptr)->release();
    // A refused grab is logged and the session goes on. The keys may still come through the focus,
    // and the raw monitor passes on Escape when they do not.
    m_dependencies.inputGrab->acquire(panel->windowHandle(), false, [this, alive] {
        if (alive && !m_state.sessionEnded)
            logCaptureFailure("input.grab", "the keyboard could not be grabbed");
    });
}

void OverlayWindowController::focusSensitiveSnapshotArrived(std::uint32_t displayID) {
    // Only the event that empties the set goes on. With 1 and 2 awaited, the arrival of 1 leaves 2
    // and returns; the arrival of 2 releases the pending selection and the claim. A display that
    // was not awaited erases nothing and returns as well.
    if (m_pendingFocusSensitiveSnapshotDisplayIDs.erase(displayID) == 0 ||
        !m_pendingFocusSensitiveSnapshotDisplayIDs.empty())
        return;
    // A selection may have its picture already and be waiting only for the other focus-sensitive
    // displays. It goes first, so that the claim below sees whether an editor has opened.
    if (m_pendingSelection)
        resolvePendingSelectionIfReady(m_pendingSelection->displayID);
    claimForegroundIfReady();
}

void OverlayWindowController::claimForegroundIfReady() {
    // While no panel is up the flag is left standing: present() finds the awaited set empty later
    // and claims the foreground itself.
    if (!m_state.pendingFocusSensitiveForegroundClaim ||
        !m_pendingFocusSensitiveSnapshotDisplayIDs.empty() || m_windows.empty())
        return;
    m_state.pendingFocusSensitiveForegroundClaim = false;
    // The full claim is made only while the user is still selecting, which the pushed and not yet
    // popped cursor shows. After a selection the views no longer need it.
    if (!m_state.sessionEnded && !m_editor && !m_pendingSelection && m_state.cursorWasPushed &&
        !m_state.cursorPopped) {
        claimForeground();
        return;
    }
    // An editor opened meanwhile lives in the overlay: it still needs the keys.
    if (!m_state.sessionEnded && m_editor && !m_grabbed)
        grabKeys(std::nullopt);
}

void OverlayWindowController::claimForeground() {
    m_state.pendingFocusSensitiveForegroundClaim = false;
    // Has to be empty before grabKeys() below, which does nothing while displays are awaited.
    m_pendingFocusSensitiveSnapshotDisplayIDs.clear();
    m_state.foregroundClaimed = true;
    for (SelectionView* view : selectionViews())
        view->model().mayActivateAppForCursor = true;
    grabKeys(std::nullopt);
}

void OverlayWindowController::installMonitors() {
    if (!m_localMonitor) {
        m_localMonitor = std::make_unique<Monitor>(*this);
        if (auto* app = QCoreApplication::instance())
            app->installEventFilter(m_localMonitor.get());
    }
    if (!m_escGlobalMonitor) {
        const LifetimeGuard::Token alive = m_lifetime.token();
        m_escGlobalMonitor = m_dependencies.rawInput->subscribe(
            kindBit(RawInputKind::keyDown), [this, alive](const RawInputEvent& event) {
                // A key that reached one of our windows went through the local monitor: only
                // keys another client got (the grab refused or suspended) count here.
                if (alive && event.isEscape && !keysComeToUs())
                    handleGlobalKeyDown(EditorKeyEvent{VirtualKeyCode::escape, 0, "\x1b", false});
            });
    }
    // A right click on one of our windows can come in here and through the local monitor. That
    // does not cancel twice, because cancel() returns once isCancelling is set.
    if (!m_globalMonitor) {
        const LifetimeGuard::Token alive = m_lifetime.token();
        m_globalMonitor = m_dependencies.rawInput->subscribe(
            kindBit(RawInputKind::buttonDown), [this, alive](const RawInputEvent& event) {
                // Only the right button counts; nothing of the event is kept.
                if (alive && event.button == 3)
                    handleGlobalRightMouseDown();
            });
    }
}

void OverlayWindowController::removeMonitors() {
    // Each member is empty after the first call, so a second teardown() passes through without
    // effect. The filter is taken off the application before the object is destroyed.
    if (m_localMonitor) {
        if (auto* app = QCoreApplication::instance())
            app->removeEventFilter(m_localMonitor.get());
        m_localMonitor.reset();
    }
    m_escGlobalMonitor.reset();
    m_globalMonitor.reset();
}

bool OverlayWindowController::keysComeToUs() const {
    // One of three is enough: the hold from the hot key, the overlay's grab, or a focused window
    // of ours. In these cases Escape arrives by the local route, and the raw monitor must not act
    // on it as well.
    return m_keyboardHold || m_dependencies.inputGrab->holdsKeyboard() ||
           QGuiApplication::focusWindow() != nullptr;
}

// ---- input ----

bool OverlayWindowController::handleLocalKeyDown(const EditorKeyEvent& event) {
    // Returns true to let the key through to the widgets and false when it is used up. The order
    // of the tests is the order of precedence: wait sheet, dialog, text field, marks on the
    // canvas, Escape, command with S or C, then the editor's own shortcuts. While a cancel runs,
    // keys are swallowed.
    if (m_state.isCancelling)
        return false;
    if (m_editor && m_editor->handleWaitAlertKey(event))
        return false;
    // A dialog of ours over the overlay (the save panel) takes its own keys: Return saves,
    // Escape closes it.
    if (dialogOverOverlay())
        return true;
    EditCanvasServices* canvas = m_editor ? m_editor->canvas() : nullptr;
    // While a text is being edited each key belongs to it, Escape and the shortcuts below
    // included.
    if (canvas && canvas->hasActiveTextField())
        return true;
    // These keys change the marks on the canvas, so they are left out during a scroll capture.
    // Undo and redo use the key up only if there was something to do; otherwise it goes on to the
    // tests below.
    if (m_editor && canvas && !m_editor->isScrollCaptureActive()) {
        if (m_editor->matchesEditorShortcut(event, ToolbarItemID::undo) && canvas->undo())
            return false;
        if (m_editor->matchesEditorShortcut(event, ToolbarItemID::redo) && canvas->redo())
            return false;
        if (canvas->handleEditCommandKey(event))
            return false;
        if (canvas->nudgeSelection(event))
            return false;
        // Delete together with control, option or command is not a request to remove marks and
        // goes on. With no marks to delete the key goes on too.
        if (noCommandKey(event.modifierFlags) &&
            (event.keyCode == VirtualKeyCode::deleteKey ||
             event.keyCode == VirtualKeyCode::forwardDelete) &&
            canvas->deleteSelection())
            return false;
    }
    if (event.keyCode == VirtualKeyCode::escape) {
        switch (escapeDisposition()) {
        case EscapeDisposition::cancel:
            cancel();
            return false;
        case EscapeDisposition::consumed:
            return false;
        case EscapeDisposition::letThrough:
            return true;
        }
    }
    // Command with S, and with C below, is swallowed even before an editor is open, so it never
    // reaches the widgets during the selection. Shift or another modifier with it fails
    // commandAlone() and leaves the key to the editor's shortcuts.
    if (event.keyCode == VirtualKeyCode::s && commandAlone(event.modifierFlags)) {
        if (m_editor)
            m_editor->handleSaveKey();
        return false;
    }
    if (event.keyCode == VirtualKeyCode::c && commandAlone(event.modifierFlags)) {
        if (m_editor)
            m_editor->handleConfirmKey();
        return false;
    }
    if (m_editor && m_editor->handleShortcutKey(event))
        return false;
    return true;
}

bool OverlayWindowController::handleLocalLeftMouseDown(const QMouseEvent& event) {
    if (m_state.isCancelling)
        return false;
    // Before an editor exists clicks belong to the selection, and while the wait sheet shows they
    // belong to the sheet. After that only a confirming double click is used up here.
    if (!m_editor || m_editor->isShowingWindowCaptureWait())
        return true;
    if (m_editor->isConfirmDoubleClick(event)) {
        m_editor->handleConfirmKey();
        return false;
    }
    return true;
}

bool OverlayWindowController::dialogOverOverlay() const {
    // The editor's wait sheet is modal too, but the session decides its keys and its cancel.
    return QGuiApplication::modalWindow() != nullptr &&
           !(m_editor && m_editor->isShowingWindowCaptureWait());
}

bool OverlayWindowController::handleLocalRightMouseDown() {
    // A right click in a dialog of ours over the overlay belongs to the dialog.
    if (dialogOverOverlay())
        return true;
    // A right click while a text is being edited goes to the text field. Everywhere else it
    // cancels and is used up.
    EditCanvasServices* canvas = m_editor ? m_editor->canvas() : nullptr;
    if (canvas && canvas->hasActiveTextField())
        return true;
    cancel();
    return false;
}

void OverlayWindowController::handleGlobalKeyDown(const EditorKeyEvent& event) {
    EditCanvasServices* canvas = m_editor ? m_editor->canvas() : nullptr;
    if (canvas && canvas->hasActiveTextField())
        return;
    // escapeDisposition() acts as well as answers: with marks selected, this Escape drops them and
    // the session stays open. The text field is tested first for that reason.
    if (event.keyCode == VirtualKeyCode::escape && escapeDisposition() == EscapeDisposition::cancel)
        cancel();
}

void OverlayWindowController::handleGlobalRightMouseDown() {
    if (dialogOverOverlay())
        return;
    EditCanvasServices* canvas = m_editor ? m_editor->canvas() : nullptr;
    if (canvas && canvas->hasActiveTextField())
        return;
    cancel();
}

// Not a pure query: the consumed case clears the selected marks, so it must be asked once per key
// press. Without an editor, or when the provider does not claim the key, the answer is cancel.
OverlayWindowController::EscapeDisposition OverlayWindowController::escapeDisposition() {
    // The provider says whether the open editor owns the key: a colour panel, the loupe or a
    // selection of marks.
    if (!m_editor || !m_dependencies.colorSamplerActiveProvider ||
        !m_dependencies.colorSamplerActiveProvider())
        return EscapeDisposition::cancel;
    // With the colour panel open, or with no marks selected, the key is let through to the
    // widgets, which deal with it themselves.
    auto& flags = CancelEditManger::shared();
    if (flags.isColorPanelActive || !flags.isSelectEdit)
        return EscapeDisposition::letThrough;
    // A first Escape drops the selected marks; the next one cancels.
    if (EditCanvasServices* canvas = m_editor->canvas())
        canvas->clearSelection();
    flags.isSelectEdit = false;
    return EscapeDisposition::consumed;
}

// ---- selection ----

void OverlayWindowController::selectionViewDidChangeSelection(SelectionView& view,
                                                              const QRectF& rect) {
    // Before an editor is open a changing selection has nobody to tell; resolveSelection() takes
    // the final rect later.
    if (!view.window() || !m_editor)
        return;
    // A moved or resized window selection is an area from now on.
    m_editor->clearWindowCapture();
    m_state.editingWindowCapture = false;
    const QScreen* first = QGuiApplication::screens().value(0);
    const double firstHeight = first ? first->geometry().height() : 0;
    // The same area is kept in three coordinate systems: rect in the view's, screenRect in the
    // screen's, and captureRect in root pixels. They are derived together here so that they cannot
    // drift apart.
    const QRectF screenRect = view.screenRect(rect, firstHeight);
    const QRectF captureRect = view.rootRect(rect);
    // The stored context follows the editor: the window's image is dropped and the flag cleared,
    // since that image no longer matches the new area.
    if (m_activeEditorContext) {
        m_activeEditorContext->captureRect = captureRect;
        m_activeEditorContext->selectionRect = screenRect;
        m_activeEditorContext->selectionViewRect = rect;
        m_activeEditorContext->windowBaseImage.reset();
        m_activeEditorContext->isWindowCapture = false;
    }
    m_editor->updateSelectionGeometry(screenRect, rect, captureRect);
}

void OverlayWindowController::selectionViewDidChangeHoverWindow(
    SelectionView&, const std::optional<DetectedWindow>& window) {
    // Loading ahead is useful only while the user is still choosing. An open editor or a running
    // window capture has already made the choice.
    if (m_editor || m_pendingWindowCapture || m_state.sessionEnded)
        return;
    if (!window && !m_prefetchedWindow)
        return;
    // Moving the pointer within the same window reports it again. As long as the ID and the frame
    // are unchanged, the running load is kept instead of being started over.
    if (window && m_prefetchedWindow && window->windowID == m_prefetchedWindow->windowID &&
        window->frame == m_prefetchedWindow->frame)
        return;
    cancelWindowPrefetch();
    // The old load is cancelled in any case, but a new one needs a compositing manager: without it
    // directWindowCaptureID() is told that direct capture is unavailable, and the image would go
    // unused.
    if (!window || !directCaptureAvailable())
        return;
    std::vector<QRectF> displays;
    for (const auto& [id, target] : m_targets)
        displays.push_back(target.bounds);
    if (!EditorHandOff::prefetches(*window, displays))
        return;
    // Kept in two places: m_prefetchedWindow is what makeWindowImageLoader() compares with, and
    // the copy in m_state is for state(). They are set and cleared together.
    m_prefetchedWindow = window;
    m_state.prefetchedWindow = window;
    m_windowPrefetchTask = startWindowImageLoad(window->windowID, window->frame.size(), true);
}

void OverlayWindowController::selectionViewDidRequestConfirm(SelectionView&) {
    if (!m_editor || m_editor->isShowingWindowCaptureWait())
        return;
    // Active but no longer capturing means that the scroll capture is putting its result together.
    // A second confirm in that time is ignored; while it is still capturing, a confirm stops it.
    if (m_editor->isScrollCaptureActive() && !m_editor->isScrollCapturing())
        return; // finishing
    if (m_editor->isScrollCapturing())
        m_editor->finishScrollCapture(CaptureEditor::ScrollCaptureStop::confirm);
    else
        m_editor->confirmEdit();
}

void OverlayWindowController::selectionViewDidBeginInteraction(SelectionView&) {
    if (m_chip) {
        m_chip->hide();
        m_chip.reset();
    }
}

void OverlayWindowController::resolveSelection(SelectionView& view, bool isWindowSelection,
                                               std::optional<std::uint32_t> windowNumber,
                                               const QRectF& rect) {
    if (m_chip) {
        m_chip->hide();
        m_chip.reset();
    }
    QScreen* screen = view.window() && view.window()->windowHandle()
                          ? view.window()->windowHandle()->screen()
                          : nullptr;
    // Without a screen the rect cannot be turned into screen or root coordinates. The session is
    // cancelled, so the user's focus return and the usage event follow as for a cancel.
    if (!screen) {
        logCaptureFailure("selection.resolve",
                          "selection window is no longer attached to a display");
        cancel();
        return;
    }
    const QScreen* first = QGuiApplication::screens().value(0);
    const double firstHeight = first ? first->geometry().height() : 0;
    PendingSelection selection;
    selection.rect = rect;
    selection.screenRect = view.screenRect(rect, firstHeight);
    selection.captureRect = view.rootRect(rect);
    selection.selectionView = &view;
    selection.isWindowSelection = isWindowSelection;
    selection.windowID = windowNumber;
    // With an editor open, a new selection only moves it. The window image is dropped, because the
    // new area need not be that window any more.
    if (m_editor) {
        m_editor->clearWindowCapture();
        m_editor->updateSelectionGeometry(selection.screenRect, rect, selection.captureRect);
        return;
    }
    if (m_state.sessionEnded)
        return;
    std::optional<std::uint32_t> displayID;
    // The display is found by the view itself, not by its position. A view that present() showed
    // without an ID is not in this map and leads to the failure below.
    for (const auto& [id, shown] : m_selectionViewsByDisplayID) {
        if (shown == &view)
            displayID = id;
    }
    if (!displayID) {
        failSelectionCapture("could not resolve the selected display ID");
        return;
    }
    selection.displayID = *displayID;
    // The other displays go; the chosen one stays under the editor.
    for (const auto& panel : m_windows) {
        if (panel && panel != view.parentWidget())
            panel->orderOut();
    }
    view.model().selectionLocked = true;
    if (m_request.presetImage) {
        handOff(selection);
        return;
    }
    // Both are needed: the picture to crop from, and no focus-sensitive display still awaited,
    // because opening the editor leads to a keyboard grab that closes menus not yet in a picture.
    if (m_screenSnapshots.count(*displayID) && m_pendingFocusSensitiveSnapshotDisplayIDs.empty()) {
        handOff(selection);
        return;
    }
    const std::string suffix = " (display=" + std::to_string(*displayID) + ")";
    const bool expected = m_expectedSnapshotDisplayIDs.count(*displayID) > 0;
    const bool failed = m_failedSnapshotDisplayIDs.count(*displayID) > 0;
    // The answer is still to come, so the selection is parked and its view takes no input. Each
    // outcome settles it: a picture hands it off, a failure of this display or a batch that ends
    // without its picture ends the session.
    if (expected && !failed && !m_state.snapshotCaptureFinished) {
        view.model().selectionInteractionEnabled = false;
        view.setNeedsDisplay();
        m_pendingSelection = selection;
        m_state.pendingSelection = selection.captureRect;
        return;
    }
    // Nothing can bring the picture any more. The three texts differ only for the log, so that a
    // failed capture, a batch that ended early and a display that was never a target can be told
    // apart.
    if (expected && failed)
        failSelectionCapture("snapshot acquisition failed for the selected display" + suffix);
    else if (expected)
        failSelectionCapture("snapshot batch ended without an image for the selected display" +
                             suffix);
    else
        failSelectionCapture("selected display was not in the snapshot targets" + suffix);
}

void OverlayWindowController::resolvePendingSelectionIfReady(std::uint32_t displayID) {
    if (!m_pendingFocusSensitiveSnapshotDisplayIDs.empty() || !m_pendingSelection ||
        m_pendingSelection->displayID != displayID || !m_screenSnapshots.count(displayID))
        return;
    // The selection is taken out before it is handed off, so an event that arrives meanwhile finds
    // none pending and cannot open a second editor.
    PendingSelection selection = *std::exchange(m_pendingSelection, std::nullopt);
    m_state.pendingSelection.reset();
    if (selection.selectionView) {
        selection.selectionView->model().selectionInteractionEnabled = true;
        selection.selectionView->setNeedsDisplay();
    }
    if (!m_state.sessionEnded)
        handOff(selection);
}

namespace {

// A view that waits takes no input; a change shows at once.
void setInteractionEnabled(SelectionView* view, bool enabled) {
    // Accepts a null view, since a selection can outlive the view it came from, and asks for no
    // redraw when nothing changes.
    if (!view || view->model().selectionInteractionEnabled == enabled)
        return;
    view->model().selectionInteractionEnabled = enabled;
    view->setNeedsDisplay();
}

// The picture an image draws from, as the compositions take it.
std::optional<QImage> pictureOf(const Image& image) {
    return image.bestCGImage();
}

// An image of the composed picture at the point size of the one it was composed from, or that
// one when the composition gave nothing.
Image composedOrItself(const std::optional<QImage>& composed, const Image& image) {
    if (!composed)
        return image;
    return Image(image.size(), {BitmapImageRep(*composed, image.size())});
}

} // namespace

void OverlayWindowController::handOff(const PendingSelection& selection) {
    // The cross cursor ends with the selecting phase. The raised flag keeps teardown() from
    // restoring a second time, which would take someone else's cursor off the stack.
    if (m_state.cursorWasPushed && !m_state.cursorPopped) {
        QGuiApplication::restoreOverrideCursor();
        m_state.cursorPopped = true;
    }
    // A window that can be captured directly is loaded as an image of its own. Areas, and windows
    // for which that is not possible, are cut from the frozen picture.
    if (auto windowID = directWindowCaptureID(selection))
        handOffWindowCapture(*windowID, selection);
    else
        handOffFrozenSelection(selection);
}

bool OverlayWindowController::directCaptureAvailable() const {
    return m_dependencies.compositingProvider ? m_dependencies.compositingProvider()
                                              : compositingManagerRunning();
}

std::optional<QRectF> OverlayWindowController::displayBounds(std::uint32_t displayID) const {
    const auto target = m_targets.find(displayID);
    if (target == m_targets.end())
        return std::nullopt;
    return target->second.bounds;
}

std::optional<std::uint32_t>
OverlayWindowController::directWindowCaptureID(const PendingSelection& selection) const {
    EditorHandOff::WindowChoice choice;
    choice.isWindowSelection = selection.isWindowSelection;
    choice.windowID = selection.windowID;
    choice.hasSnapshot = m_screenSnapshots.count(selection.displayID) > 0;
    choice.captureRect = selection.captureRect;
    choice.displayBounds = displayBounds(selection.displayID);
    // Without a compositing manager a window's pixels are what the screen shows, and the
    // screen now shows our overlay: the frozen picture is the window as it was.
    choice.directCaptureAvailable = selection.isWindowSelection && directCaptureAvailable();
    return EditorHandOff::directWindowCaptureID(choice, m_dependencies.windowDetector->windows);
}

OverlayWindowController::WindowImageTask
OverlayWindowController::startWindowImageLoad(std::uint32_t windowID, QSizeF size,
                                              bool isPrefetch) {
    // The job copies all it needs and does not refer to the controller, so it can run on after the
    // session is gone. Its result counts only for whoever holds the task.
    return WindowImageTask::start(
        [loader = m_dependencies.windowImageLoader, windowID, size,
         timeout = m_request.windowCaptureTimeout, isPrefetch,
         mode = modeText(m_request.triggerContext)](std::stop_token stop) {
            return WindowCaptureSource::loadImage(loader, windowID, size, timeout, isPrefetch, mode,
                                                  stop);
        });
}

void OverlayWindowController::cancelWindowPrefetch() {
    // The task leaves the member before it is cancelled, and the window it belonged to is
    // forgotten with it. makeWindowImageLoader() relies on the two being set or cleared together.
    if (m_windowPrefetchTask)
        std::exchange(m_windowPrefetchTask, std::nullopt)->cancel();
    m_prefetchedWindow.reset();
    m_state.prefetchedWindow.reset();
}

OverlayWindowController::WindowImageTask
OverlayWindowController::makeWindowImageLoader(std::uint32_t windowID,
                                               const PendingSelection& selection) {
    // Takes over the load begun while hovering if it is for the same window at the same place. A
    // window hovered at 100,100 with 800 x 600 and then clicked matches; if it moved in between,
    // the frame differs from captureRect and a new load starts.
    if (m_prefetchedWindow && m_prefetchedWindow->windowID == windowID &&
        m_prefetchedWindow->frame == selection.captureRect && m_windowPrefetchTask) {
        // Moving the task out of the member hands it to the caller. Left inside, it would be
        // stopped by the next cancelWindowPrefetch(), which teardown() also calls.
        WindowImageTask taken = *std::exchange(m_windowPrefetchTask, std::nullopt);
        m_prefetchedWindow.reset();
        m_state.prefetchedWindow.reset();
        return taken;
    }
    cancelWindowPrefetch();
    return startWindowImageLoad(windowID, selection.rect.size(), false);
}

std::optional<Image> OverlayWindowController::cropSnapshot(const PendingSelection& selection,
                                                           const QRectF& captureRect) const {
    const auto picture = m_screenSnapshots.find(selection.displayID);
    const auto target = m_targets.find(selection.displayID);
    // The whole rect has to lie on the display. On one of 1920 x 1080 at 0,0, a window at 1800,100
    // with 400 x 300 reaches x 2200 and gives an empty result; visibleWindowFallback() then tries
    // its visible part.
    if (picture == m_screenSnapshots.end() || target == m_targets.end() ||
        !target->second.bounds.contains(captureRect))
        return std::nullopt;
    return ScreenCapturer::cropDisplayImage(picture->second, captureRect, target->second.bounds,
                                            target->second.scale);
}

OverlayWindowController::PendingSelection
OverlayWindowController::movedToVisiblePart(const PendingSelection& selection,
                                            const QRectF& visible) const {
    PendingSelection moved = selection;
    // All three rects of the selection have to describe the same area, so the view's and the
    // screen's are derived again from the new root rect. Without a view only captureRect can
    // change.
    moved.captureRect = visible;
    if (SelectionView* view = selection.selectionView) {
        const QScreen* first = QGuiApplication::screens().value(0);
        const double firstHeight = first ? first->geometry().height() : 0;
        moved.rect = view->viewRect(visible);
        moved.screenRect = view->screenRect(moved.rect, firstHeight);
    }
    return moved;
}

std::optional<std::pair<OverlayWindowController::PendingSelection, Image>>
OverlayWindowController::visibleWindowFallback(const PendingSelection& selection) const {
    const auto bounds = displayBounds(selection.displayID);
    // Empty if the display is unknown, no part of the window is on it, or the crop fails.
    // Otherwise the returned selection and image cover the same area.
    if (!bounds)
        return std::nullopt;
    const auto visible = EditorHandOff::visiblePart(selection.captureRect, *bounds);
    if (!visible)
        return std::nullopt;
    auto image = cropSnapshot(selection, *visible);
    if (!image)
        return std::nullopt;
    return std::make_pair(movedToVisiblePart(selection, *visible), std::move(*image));
}

void OverlayWindowController::showSelection(const PendingSelection& selection) {
    SelectionView* view = selection.selectionView;
    if (!view)
        return;
    // A picked window has no selection of the view's own yet: it is set, not moved.
    view->model().selectionRect = selection.rect;
    view->model().state = SelectionModel::State::selected;
    view->setNeedsDisplay();
}

void OverlayWindowController::handOffWindowCapture(std::uint32_t windowID,
                                                   const PendingSelection& selection) {
    WindowImageTask loader = makeWindowImageLoader(windowID, selection);
    const bool record = m_request.postCaptureAction.kind == PostCaptureAction::Kind::record;
    std::optional<Image> crop;
    // A recording needs no editor and so no placeholder. With the crop left empty it takes the
    // waiting path further down.
    if (!record)
        crop = cropSnapshot(selection, selection.captureRect);
    const QRectF bounds = displayBounds(selection.displayID).value_or(QRectF());
    // With a crop at hand the editor opens at once on the frozen pixels, and the preparation
    // supplies the window's own image afterwards. The user does not wait for the load.
    if (crop) {
        WindowCapturePreparation::Inputs inputs;
        inputs.mode = modeText(m_request.triggerContext);
        inputs.placeholder = *crop;
        inputs.selectionRect = selection.captureRect;
        inputs.displayBounds = bounds;
        inputs.retryTimeout = m_request.windowCaptureTimeout;
        auto preparation = WindowCapturePreparation::start(loader, windowID, std::move(inputs));
        setInteractionEnabled(selection.selectionView, true);
        if (!createEditor(selection, crop, true, std::nullopt))
            return;
        // The preparation is observed only after the views are installed, so its result finds an
        // editor that is ready to show it.
        m_editor->installEditingViews(editorActivates(m_request.triggerContext, true));
        m_editor->observeWindowCapturePreparation(std::move(preparation));
        return;
    }

    setInteractionEnabled(selection.selectionView, false);
    QScreen* screen = selection.selectionView && selection.selectionView->window()->windowHandle()
                          ? selection.selectionView->window()->windowHandle()->screen()
                          : nullptr;
    // No placeholder exists, so the user is told to wait. The message would stay 60 seconds;
    // finishPendingWindowCapture() or teardown() takes it down sooner.
    ToastWindow::present(localized("windowCapturePreparing"),
                         screen ? std::optional<QPointF>(QRectF(screen->geometry()).center())
                                : ToastWindow::mainScreenCenter(),
                         60.0);
    const QUuid id = QUuid::createUuid();
    const std::int64_t generation = m_state.presentationGeneration;
    // Kept so that the result can be matched on its return. finishPendingWindowCapture() compares
    // both the ID and the generation, so a late result cannot end a newer request.
    m_pendingWindowCapture = PendingWindowCapture{id, generation, selection};
    m_state.pendingWindowCapture = windowID;
    m_state.windowCaptureRunning = true;
    std::optional<QRectF> fallbackRect;
    std::optional<Image> fallbackImage;
    // Worked out here on the main thread, because it reads the session's pictures and targets and
    // asks the view. The worker below gets copies only.
    if (auto fallback = visibleWindowFallback(selection)) {
        fallbackRect = fallback->first.captureRect;
        fallbackImage = std::move(fallback->second);
    }
    std::stop_source stop;
    m_windowCaptureTask = stop;
    const LifetimeGuard::Token alive = m_lifetime.token();
    DispatchQueue::global(QoS::userInitiated)
        .async([this, alive, loader, crop, selection, bounds, fallbackRect, fallbackImage, id,
                generation, token = stop.get_token()] {
            auto loaded = loader.wait(token);
            // Stopped or without a result: the loader is cancelled too, and nothing is reported,
            // since teardown() has already cleared the pending capture.
            if (!loaded || token.stop_requested()) {
                loader.cancel();
                return;
            }
            std::optional<Image> usable = loaded->hasValue() ? loaded->get() : std::nullopt;
            // A window image that is nearly all transparent shows nothing useful and is treated
            // like a failed load, so the visible part from the frozen picture is used instead.
            if (usable && ScreenCapturer::isNearlyTransparent(*usable, 3))
                usable.reset();
            std::optional<Image> image;
            bool whole = true;
            QRectF visible;
            if (crop) {
                image = composedOrItself(
                    WindowEffects::finalWindowImage(pictureOf(*crop), selection.captureRect, bounds,
                                                    usable ? pictureOf(*usable) : std::nullopt,
                                                    false, crop->size(), token),
                    *crop);
            } else if (usable) {
                image = usable;
            } else if (fallbackImage) {
                image = composedOrItself(WindowEffects::finalWindowImage(
                                             pictureOf(*fallbackImage), *fallbackRect, bounds,
                                             std::nullopt, false, fallbackImage->size(), token),
                                         *fallbackImage);
                // The fallback covers only the visible part, so its rect travels back with the
                // image and the selection is moved to it. If there was no fallback either, the
                // image stays empty and the session fails on the main thread.
                whole = false;
                visible = *fallbackRect;
            }
            if (token.stop_requested())
                return;
            performOnMainRunLoopCommonModes([this, alive, image, id, generation, visible, whole] {
                if (alive)
                    finishPendingWindowCapture(image, id, generation, visible, whole);
            });
        });
}

void OverlayWindowController::finishPendingWindowCapture(std::optional<Image> image,
                                                         const QUuid& id, std::int64_t generation,
                                                         const QRectF& visibleCaptureRect,
                                                         bool isWholeWindow) {
    // The token has only shown that the controller lives. These tests drop a result whose session
    // has ended, was cancelled, or has another capture pending.
    if (generation != m_state.presentationGeneration || m_state.sessionEnded ||
        !m_pendingWindowCapture || m_pendingWindowCapture->id != id ||
        m_pendingWindowCapture->generation != generation)
        return;
    m_windowCaptureTask.reset();
    m_state.windowCaptureRunning = false;
    PendingSelection selection = std::exchange(m_pendingWindowCapture, std::nullopt)->request;
    m_state.pendingWindowCapture.reset();
    ToastWindow::dismissCurrent();
    if (!isWholeWindow)
        selection = movedToVisiblePart(selection, visibleCaptureRect);
    // Input comes back before the result is looked at, so the view is not left dead if the editor
    // opens with it.
    setInteractionEnabled(selection.selectionView, true);
    if (!image) {
        failSelectionCapture(EditorHandOff::noUsableImageReason(selection.windowID));
        return;
    }
    if (!isWholeWindow) {
        showSelection(selection);
        m_dependencies.log(EditorHandOff::visibleFallbackLine(
            modeText(m_request.triggerContext), selection.windowID, selection.captureRect));
    }
    openEditor(selection, std::move(image));
}

void OverlayWindowController::handOffFrozenSelection(const PendingSelection& selection) {
    // An area is cut from the frozen picture by createEditor() itself, so there is nothing to
    // compose and the editor opens at once.
    if (!selection.isWindowSelection) {
        openEditor(selection, std::nullopt);
        return;
    }
    PendingSelection chosen = selection;
    std::optional<Image> image = cropSnapshot(selection, selection.captureRect);
    if (!image) {
        auto fallback = visibleWindowFallback(selection);
        if (!fallback) {
            // Neither the window nor a visible part could be cropped. The editor still opens, but
            // with no window image openEditor() treats the selection as an area.
            openEditor(selection, std::nullopt);
            return;
        }
        chosen = std::move(fallback->first);
        image = std::move(fallback->second);
        showSelection(chosen);
        m_dependencies.log(EditorHandOff::visibleFallbackLine(modeText(m_request.triggerContext),
                                                              chosen.windowID, chosen.captureRect));
    }
    // The view takes no input while the worker composes the picture; a selection moved meanwhile
    // would no longer fit the image.
    setInteractionEnabled(chosen.selectionView, false);
    m_state.windowCaptureRunning = true;
    std::stop_source stop;
    m_windowCaptureTask = stop;
    const LifetimeGuard::Token alive = m_lifetime.token();
    const std::int64_t generation = m_state.presentationGeneration;
    const QRectF bounds = displayBounds(chosen.displayID).value_or(QRectF());
    DispatchQueue::global(QoS::userInitiated)
        .async([this, alive, chosen, image = *image, bounds, generation, token = stop.get_token()] {
            Image composed = composedOrItself(
                WindowEffects::finalWindowImage(pictureOf(image), chosen.captureRect, bounds,
                                                std::nullopt, false, image.size(), token),
                image);
            performOnMainRunLoopCommonModes([this, alive, chosen, composed, generation, token] {
                // The stop token is tested again here, because teardown() may have requested the
                // stop after the worker queued this closure.
                if (!alive || token.stop_requested() || m_state.sessionEnded ||
                    generation != m_state.presentationGeneration)
                    return;
                m_windowCaptureTask.reset();
                m_state.windowCaptureRunning = false;
                setInteractionEnabled(chosen.selectionView, true);
                openEditor(chosen, composed);
            });
        });
}

void OverlayWindowController::openEditor(const PendingSelection& selection,
                                         std::optional<Image> windowImage) {
    if (m_request.postCaptureAction.kind == PostCaptureAction::Kind::record) {
        // Read before finish(), which takes the view out of its panel and schedules it for
        // deletion.
        const QRectF screenRect = selection.screenRect;
        QScreen* screen =
            selection.selectionView && selection.selectionView->window()->windowHandle()
                ? selection.selectionView->window()->windowHandle()->screen()
                : nullptr;
        auto onRecording = m_callbacks.onRecordingSelection;
        finish(std::nullopt);
        // Queued after the block that finish() queues, so the panels are already gone when the
        // recording is announced. The callback is a copy, because the controller may have been
        // dropped by then.
        if (onRecording) {
            DispatchQueue::main().async(
                [onRecording, screenRect, screen] { onRecording(screenRect, screen); });
        }
        return;
    }
    // A window selection counts as a window capture only if there is an image of the window.
    // Without one the editor works on the area.
    const bool isWindowCapture = selection.isWindowSelection && windowImage.has_value();
    if (!createEditor(selection, std::move(windowImage), isWindowCapture,
                      m_request.postCaptureAction.preselectedItem))
        return;
    m_editor->installEditingViews(
        editorActivates(m_request.triggerContext, selection.isWindowSelection));
}

bool OverlayWindowController::createEditor(const PendingSelection& selection,
                                           std::optional<Image> windowImage, bool isWindowCapture,
                                           std::optional<ToolbarItemID> startSelect) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    CaptureEditor::Setup setup;
    setup.captureRect = selection.captureRect;
    setup.screen = selection.selectionView && selection.selectionView->window()->windowHandle()
                       ? selection.selectionView->window()->windowHandle()->screen()
                       : QGuiApplication::primaryScreen();
    setup.selectionRect = selection.screenRect;
    setup.selectionViewRect = selection.rect;
    setup.hostSelectionView = selection.selectionView;
    // Empty when the area is not wholly on the display or its picture is missing, as with a preset
    // picture, which comes in through overrideBaseImage instead.
    setup.preSnapshot = cropSnapshot(selection, selection.captureRect);
    setup.overrideBaseImage = m_request.presetImage;
    setup.windowBaseImage = windowImage;
    setup.isWindowCapture = isWindowCapture;
    setup.startSelect = startSelect;
    setup.captureLogMode = modeText(m_request.triggerContext);
    setup.allowsCanvasScrolling = m_request.presetSource != PresetSource::fullScreen;
    // The editor can outlive this controller, as finish() hands it to the main queue. The
    // callbacks that use the controller therefore test the token first.
    setup.onComplete = [this, alive](std::optional<Image> image) {
        if (alive)
            editorDidComplete(std::move(image));
    };
    setup.cancelCallback = [this, alive] {
        if (alive)
            editorDidCancel();
    };
    setup.onRequestFocusReturn = m_callbacks.onRequestFocusReturn;
    setup.onRecordingSelection = m_callbacks.onRecordingSelection;
    // Holds the grab itself and not the controller, so it needs no token.
    setup.suspendInputGrab = [grab = m_dependencies.inputGrab]() -> std::shared_ptr<void> {
        return grab->suspend();
    };
    // Filled in before the factory runs and cleared again if no editor comes back, so the context
    // exists only together with an editor.
    m_activeEditorContext = ActiveEditorContext{
        selection.captureRect,   setup.screen, selection.screenRect, selection.rect,
        selection.selectionView, windowImage,  isWindowCapture};
    m_state.editingWindowCapture = isWindowCapture;
    if (m_dependencies.editorFactory)
        m_editor = m_dependencies.editorFactory(std::move(setup));
    // A missing factory and one that returns nothing are handled alike. failSelectionCapture() has
    // torn the session down when this returns false, so the caller has to stop there.
    if (!m_editor) {
        m_activeEditorContext.reset();
        failSelectionCapture("the editor could not be opened");
        return false;
    }
    return true;
}

void OverlayWindowController::editorDidComplete(std::optional<Image> image) {
    finish(std::move(image));
}

void OverlayWindowController::editorDidCancel() {
    cancel();
}

bool OverlayWindowController::editorActivates(
    const std::optional<CaptureTriggerContext>& triggerContext, bool isWindowSelection) {
    // An area always activates the editor. A window does so unless the trigger is focus-sensitive:
    // captureWindow from a keyboard shortcut gives false, because taking the focus could change
    // the look of the window being captured.
    return !isWindowSelection || !isFocusSensitiveTrigger(triggerContext);
}

bool OverlayWindowController::isFocusSensitiveTrigger(
    const std::optional<CaptureTriggerContext>& triggerContext) {
    using Source = CaptureTriggerContext::Source;
    using Type = CaptureTriggerContext::CaptureType;
    // Without both the trace, which names the source, and the capture type the question cannot be
    // answered, and the trigger counts as not focus-sensitive.
    if (!triggerContext || !triggerContext->trace || !triggerContext->captureType)
        return false;
    const Source source = triggerContext->trace->contextSource;
    const Type type = *triggerContext->captureType;
    return (source == Source::keyboardShortcut || source == Source::mainWindow) &&
           (type == Type::captureArea || type == Type::captureWindow);
}

void OverlayWindowController::failSelectionCapture(const std::string& reason) {
    // Ends the session as failed. The teardown runs inside this call, so callers return right
    // after it. The receiver gets an empty image, as after a cancel; only the log and the recorded
    // outcome show the difference.
    if (m_state.sessionEnded)
        return;
    logCaptureFailure("selection.capture", reason);
    if (m_request.triggerContext && m_request.triggerContext->trace &&
        m_request.triggerContext->captureType) {
        CaptureLatencyTrace::recordOutcome(CaptureOutcome::failed, std::nullopt,
                                           *m_request.triggerContext->trace,
                                           *m_request.triggerContext->captureType);
    }
    finish(std::nullopt);
}

// ---- cancel ----

void OverlayWindowController::cancel() {
    if (m_state.sessionEnded || m_state.isCancelling)
        return;
    // While the editor waits for a window image, a cancel is meant for that wait. It is passed to
    // the sheet as an Escape, and the session stays open.
    if (m_editor && m_editor->isShowingWindowCaptureWait()) {
        m_editor->clearPendingWindowCaptureAction();
        m_editor->handleWaitAlertKey(EditorKeyEvent{VirtualKeyCode::escape, 0, "\x1b", false});
        return;
    }
    m_state.isCancelling = true;
    // Raising the generation makes snapshot events, a queued presentation and image results
    // ignored from now on, although sessionEnded is set only at the very end.
    ++m_state.presentationGeneration;
    using Type = CaptureTriggerContext::CaptureType;
    bool anyVisible = false;
    for (const auto& panel : m_windows)
        anyVisible = anyVisible || (panel && panel->isVisible());
    const bool focusSensitive = isCaptureType(m_request.triggerContext, Type::captureArea) ||
                                isCaptureType(m_request.triggerContext, Type::captureWindow);
    // This path gives the focus back before the panels go, so the user does not see another window
    // activated in between. It needs a panel on show and a callback that can name the application.
    if (focusSensitive && anyVisible && m_callbacks.requestCancellationFocusReturn) {
        for (SelectionView* view : selectionViews())
            view->model().mayActivateAppForCursor = false;
        // The grab goes first, so the application given the focus gets its keys.
        m_dependencies.inputGrab->release();
        // With a process named, the session waits for its activation; with none there is nothing
        // to wait for.
        if (auto pid = m_callbacks.requestCancellationFocusReturn())
            awaitCancellationFocusReturn(*pid);
        else
            finishCancellation();
        return;
    }
    finishCancellation();
    // Called here directly. completeCancellation() clears the callback later, so finish() does not
    // ask for the focus a second time.
    if (m_callbacks.onRequestFocusReturn)
        m_callbacks.onRequestFocusReturn();
}

void OverlayWindowController::awaitCancellationFocusReturn(std::int32_t) {
    // Read after cancel() has raised it, so it is the number that finishCancellation() will make
    // stale.
    const std::int64_t g = m_state.presentationGeneration;
    const LifetimeGuard::Token alive = m_lifetime.token();
    // The activation notice or 160 ms, whichever comes first: finishCancellation raises the
    // generation, so the later one does nothing.
    auto done = [this, alive, g] {
        if (alive && isCurrent(g))
            finishCancellation();
    };
    if (m_callbacks.awaitCancellationActivation)
        m_callbacks.awaitCancellationActivation(0.16, done);
    QTimer::singleShot(160, done);
}

void OverlayWindowController::finishCancellation() {
    if (m_state.sessionEnded)
        return;
    ++m_state.presentationGeneration;
    // The panels disappear now and the rest follows on a later turn of the main queue, which keeps
    // the teardown off the stack of the event that cancelled.
    for (const auto& panel : m_windows) {
        if (panel && panel->isVisible())
            panel->orderOut();
    }
    const LifetimeGuard::Token alive = m_lifetime.token();
    DispatchQueue::main().async([this, alive] {
        if (alive)
            completeCancellation();
    });
}

void OverlayWindowController::completeCancellation() {
    if (m_state.sessionEnded)
        return;
    auto context = m_request.triggerContext;
    auto send = m_dependencies.sendUsageEvent;
    // The usage event and the outcome go out before the completion may drop this session.
    send(ScreenshotStatisticsType::cancelScreenshot);
    if (context && context->trace && context->captureType) {
        CaptureLatencyTrace::recordOutcome(CaptureOutcome::cancelled, std::nullopt, *context->trace,
                                           *context->captureType);
    }
    // cancel() has already returned the focus by one of its two paths. Left set, this callback
    // would be copied by finish() and called again.
    m_callbacks.onRequestFocusReturn = nullptr;
    finish(std::nullopt);
}

// ---- end ----

void OverlayWindowController::teardown() {
    // Every step is idempotent: the destructor runs it again.
    m_state.sessionEnded = true;
    // sessionEnded was raised first, so a callback set off by one of the steps below finds the
    // session over and returns.
    m_cancellationFocusObserver.reset();
    ++m_state.presentationGeneration;
    if (m_cancelSnapshot)
        std::exchange(m_cancelSnapshot, {})();
    if (m_snapshotDeadline)
        std::exchange(m_snapshotDeadline, {})->cancel();
    m_pendingSelection.reset();
    m_state.pendingSelection.reset();
    cancelWindowPrefetch();
    if (m_windowCaptureTask)
        std::exchange(m_windowCaptureTask, std::nullopt)->request_stop();
    m_state.windowCaptureRunning = false;
    // The message is taken down only if this session was waiting for a window; otherwise one that
    // belongs to somebody else would vanish.
    if (std::exchange(m_pendingWindowCapture, std::nullopt))
        ToastWindow::dismissCurrent();
    m_state.pendingWindowCapture.reset();
    m_activeEditorContext.reset();
    if (m_state.cursorWasPushed && !m_state.cursorPopped) {
        QGuiApplication::restoreOverrideCursor();
        m_state.cursorPopped = true;
    }
    m_state.cursorWasPushed = false;
    if (m_chip) {
        m_chip->hide();
        m_chip.reset();
    }
    removeMonitors();
    if (m_presented) {
        // The loupe shows this session's pictures: it goes with them.
        ColorPickerRunner::shared().dismissActiveSampler();
        ColorPickerRunner::shared().pictureProvider = nullptr;
        m_presented = false;
    }
    if (m_grabbed) {
        m_dependencies.inputGrab->release();
        m_grabbed = false;
    }
    for (const auto& view : m_views) {
        if (!view)
            continue;
        // The views are cut off from the controller before the panels are hidden and emptied, so
        // nothing they report on the way out comes back here.
        view->delegate = nullptr;
        view->onFirstDrawCompleted = nullptr;
        view->onFirstFramePresented = nullptr;
    }
    for (const auto& panel : m_windows) {
        if (!panel)
            continue;
        panel->orderOut();
        // The view leaves the panel before the panel returns to the pool; otherwise the next
        // session would lease a panel that still holds this one's view.
        panel->setContentView(nullptr);
        m_dependencies.panelPool->returnPanel(panel);
    }
    m_windows.clear();
    // What is left here was leased by start() but never shown, because the session ended before
    // present() or its screen was gone.
    for (const auto& [id, panel] : m_preparedOverlayPanels) {
        if (panel)
            m_dependencies.panelPool->returnPanel(panel);
    }
    m_preparedOverlayPanels.clear();
    for (const auto& view : m_views) {
        // Deleted later, not now: the teardown may have been started by a call from one of these
        // views, which is then still on the stack.
        if (view)
            view->deleteLater();
    }
    m_views.clear();
    m_selectionViewsByDisplayID.clear();
    m_screenSnapshots.clear();
    m_expectedSnapshotDisplayIDs.clear();
    m_failedSnapshotDisplayIDs.clear();
    m_orderedFront.clear();
    m_pendingFocusSensitiveSnapshotDisplayIDs.clear();
    m_targets.clear();
    m_state.pendingFocusSensitiveForegroundClaim = false;
    m_deferredPresentationBlocker.reset();
    // Still held only if acquireKeys() never got to its grab. Without the release the keyboard
    // would stay taken after the session.
    if (m_keyboardHold)
        std::exchange(m_keyboardHold, nullptr)->release();
}

void OverlayWindowController::finish(std::optional<Image> image) {
    // A cancel, a failure and the editor's completion can all arrive here. The first one wins, so
    // onComplete is called once and the images of later ones are dropped.
    if (std::exchange(m_completed, true))
        return;
    // The teardown comes before the editor's: by the time the editor closes, the session has ended
    // and a call from it is ignored.
    teardown();
    // The editor may be ending from inside one of its own calls: it is torn down now and
    // destroyed from the main queue, off its stack.
    std::shared_ptr<CaptureEditor> editor = std::move(m_editor);
    if (editor)
        editor->tearDown();
    if (image) {
        m_dependencies.log(
            "[Capture] mode=" + modeText(m_request.triggerContext) +
            " stage=complete size=" + std::to_string(static_cast<int>(image->size().width())) +
            "x" + std::to_string(static_cast<int>(image->size().height())));
    }
    // The receiver drops this controller, so the callbacks run from the main queue, off its
    // stack, and hold copies of what they need.
    DispatchQueue::main().async(
        [editor = std::move(editor), focusReturn = m_callbacks.onRequestFocusReturn,
         complete = m_callbacks.onComplete, image = std::move(image)]() mutable {
            // The editor is destroyed first, then the focus is returned, and the completion comes
            // last, since its receiver may drop the controller. An empty image tells it that there
            // was no result.
            editor.reset();
            if (focusReturn)
                focusReturn();
            complete(image);
        });
}

} // namespace zs
