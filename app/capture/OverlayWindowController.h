#pragma once

#include "CaptureEditor.h"
#include "CaptureTriggerContext.h"
#include "Image.h"
#include "LifetimeGuard.h"
#include "ScreenSnapshotProvider.h"
#include "ScreenshotStatisticsType.h"
#include "SelectionView.h"
#include "ToolbarItemID.h"
#include "WindowCapturePreparation.h"
#include "WindowCaptureSource.h"
#include "WindowDetector.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QMouseEvent;
class QObject;
class QScreen;
class QWidget;

namespace zs {

class CursorChipWindow;
class KeyboardHold;
class OverlayInputGrab;
class OverlayPanel;
class OverlayPanelPool;
class RawInputMonitor;

/// One capture session over the displays, confined to the main thread.
///
/// start() freezes every display with the snapshot provider and covers each with a leased
/// overlay panel that shows its frozen picture under a selection view; the overlay takes the
/// keyboard through the input grab. A resolved selection opens the editor the factory makes
/// over the frozen picture, and the editor's end ends the session. A modal dialog or an open
/// menu of ours at the start stays in the picture: the overlay comes once the display under
/// the pointer is frozen and that interaction has ended. Escape and a right click cancel.
class OverlayWindowController : private SelectionViewDelegate {
public:
    /// What the session does with a resolved selection.
    struct PostCaptureAction {
        enum class Kind { edit, record };
        Kind kind = Kind::edit;
        /// `edit` only: the toolbar item to preselect.
        std::optional<ToolbarItemID> preselectedItem;

        static PostCaptureAction edit(std::optional<ToolbarItemID> item = std::nullopt) {
            return {Kind::edit, item};
        }
        static PostCaptureAction record() { return {Kind::record, std::nullopt}; }
        bool operator==(const PostCaptureAction&) const = default;
    };
    /// Where a preset picture came from.
    enum class PresetSource { fullScreen, windowScreen };
    /// A saved editor session.
    struct SuspendedEditDraft {};

    /// The services the session works through.
    struct Dependencies {
        std::shared_ptr<WindowDetector> windowDetector;
        /// The selectable on-screen windows, given the first screen's area in square root
        /// pixels; called off the main thread. WindowDetector::loadWindows when none is given.
        std::function<WindowDetectionResult(double primaryScreenArea)> windowSnapshotLoader;
        /// One window's own picture (window number, size of the selected rectangle).
        WindowImageLoader windowImageLoader;
        /// The shared provider when none is given.
        ScreenSnapshotProviding* snapshotProvider = nullptr;
        /// The shared pool when none is given.
        OverlayPanelPool* panelPool = nullptr;
        std::function<bool()> eventTrackingStateProvider;
        std::function<void()> eventTrackingDismissal;
        std::function<bool()> colorSamplerActiveProvider;
        /// The displays showing windows that vanish once the overlay takes the keys (pop-up
        /// menus, the front application's panels); WindowDetector's query when none is given.
        std::function<std::set<std::uint32_t>(const std::vector<ScreenSnapshotTarget>&,
                                              bool includeFrontmostNormalWindows)>
            focusSensitiveDisplayProvider;
        std::function<QWidget*()> modalWindowProvider;
        std::function<void(QWidget*)> modalWindowDismissal;
        /// Makes the editor; without one (or when it makes none) a selection fails.
        CaptureEditorFactory editorFactory;
        /// The shared grab owner and raw-input monitor when none is given.
        OverlayInputGrab* inputGrab = nullptr;
        RawInputMonitor* rawInput = nullptr;
        /// Whether a compositing manager redirects windows, so that a window's own pixels can
        /// be had; compositingManagerRunning() when none is given. Without one a picked window
        /// is edited from the frozen picture and hovering prefetches nothing.
        std::function<bool()> compositingProvider;
        /// The usage-event channel when none is given.
        std::function<void(ScreenshotStatisticsType)> sendUsageEvent;
        /// Where the session's log lines go; the application's log when none is given.
        std::function<void(const std::string&)> log;
        /// The keyboard held since the hot key that started the session, if one did:
        /// HotKeySystem::takeKeyboardHold when none is given. What is typed meanwhile goes
        /// to the session, and the hold ends when the overlay's own grab takes over.
        std::function<std::shared_ptr<KeyboardHold>()> keyboardHold;
    };

    /// What this session was asked for.
    struct Request {
        /// None when no capture request started the session.
        std::optional<CaptureTriggerContext> triggerContext;
        PostCaptureAction postCaptureAction;
        /// Deadlines in seconds; the snapshot's is off at 0.
        double snapshotTimeout = 0;
        double windowCaptureTimeout = 0;
        std::optional<Image> presetImage;
        std::optional<PresetSource> presetSource;
        bool keepsEditorAcrossSpaces = false;
    };

    /// What the session reports. onComplete is required.
    struct Callbacks {
        /// The session's end, exactly once: the image, or none on cancel and failure.
        std::function<void(std::optional<Image>)> onComplete;
        std::function<void()> onFirstFramePresented;
        std::function<void(const QRectF&, QScreen*)> onRecordingSelection;
        /// Asks the shell to give focus back to the source application.
        std::function<void()> onRequestFocusReturn;
        /// On cancel: activates the source application now and answers its process ID, or
        /// none when nothing was activated.
        std::function<std::optional<std::int32_t>()> requestCancellationFocusReturn;
        /// Calls done once on the main thread when the application activated by the cancel
        /// reports its activation, or when the seconds pass; without it the cancel waits out
        /// the seconds.
        std::function<void(double seconds, std::function<void()> done)> awaitCancellationActivation;
    };

    /// The session's progress, as a value.
    struct State {
        bool presentationScheduled = false;
        bool sessionEnded = false;
        bool isCancelling = false;
        bool snapshotCaptureFinished = false;
        bool firstFrameReported = false;
        bool cursorWasPushed = false;
        bool cursorPopped = false;
        bool pendingFocusSensitiveForegroundClaim = false;
        /// The overlay took the keys and the views may set their cursor.
        bool foregroundClaimed = false;
        bool editorOpen = false;
        std::int64_t presentationGeneration = 0;
        std::optional<std::uint32_t> firstFrameTargetDisplayID;
        std::optional<QRectF> pendingSelection;
        /// The window whose picture the session waits for, with no editor yet.
        std::optional<std::uint32_t> pendingWindowCapture;
        std::optional<DetectedWindow> prefetchedWindow;
        std::set<std::uint32_t> pendingFocusSensitiveSnapshotDisplayIDs;
        /// A window's composition or capture runs before the editor opens.
        bool windowCaptureRunning = false;
        /// The open editor edits a picked window (not a plain rectangle).
        bool editingWindowCapture = false;
    };

    /// What an Escape press does: let it go on, cancel the session, or nothing more (consumed).
    enum class EscapeDisposition { letThrough = 0, cancel = 1, consumed = 2 };

    OverlayWindowController(Dependencies dependencies, Request request, Callbacks callbacks);
    ~OverlayWindowController() override;
    OverlayWindowController(const OverlayWindowController&) = delete;
    OverlayWindowController& operator=(const OverlayWindowController&) = delete;

    const Dependencies& dependencies() const { return m_dependencies; }
    const Request& request() const { return m_request; }
    const Callbacks& callbacks() const { return m_callbacks; }
    State state() const;

    /// Marks the session as presented; false when it already was, so it starts only once.
    bool schedulePresentation();
    /// Starts the session; called once, on the main thread. onComplete runs later, from the
    /// main queue, never from inside start(), so its receiver may destroy the controller.
    void start();

    /// The local key-down monitor: true lets the key go on, false swallows it.
    bool handleLocalKeyDown(const EditorKeyEvent& event);
    /// The local left-button monitor: true lets the press go on.
    bool handleLocalLeftMouseDown(const QMouseEvent& event);
    /// The local right-button monitor: true lets the press go on.
    bool handleLocalRightMouseDown();
    /// A modal dialog of ours (not the editor's wait sheet) is up over the overlay.
    bool dialogOverOverlay() const;
    /// Keys and right clicks that went to another client (the grab was refused).
    void handleGlobalKeyDown(const EditorKeyEvent& event);
    void handleGlobalRightMouseDown();
    EscapeDisposition escapeDisposition();
    /// Ends the session as cancelled; while the editor waits for a window capture it only
    /// ends that wait.
    void cancel();

    /// The selection views of the shown panels, in screen order.
    std::vector<SelectionView*> selectionViews() const;
    /// The panels shown, in screen order.
    std::vector<OverlayPanel*> panels() const;
    QString sessionHintText() const;

    /// A trigger from the keyboard shortcut or the dashboard for an area or a window: the
    /// source application's focus (its open menus) matters.
    static bool isFocusSensitiveTrigger(const std::optional<CaptureTriggerContext>& context);
    /// Whether the editor opens activated: not for a window selection from such a trigger,
    /// which only raises the overlay.
    static bool editorActivates(const std::optional<CaptureTriggerContext>& context,
                                bool isWindowSelection);
    /// The sizes a preset picture of the point size is shown at on a screen's visible frame: its
    /// display size (height cut to the frame) and its full size; never more than twice as big.
    struct PresetSize {
        QSizeF display;
        QSizeF full;
    };
    static PresetSize fittedPresetSize(const QRectF& visibleFrame, bool fullScreen,
                                       QSizeF imageSize);
    /// "W x H" of the image's pixels, with " (P%)" when shown at another scale; none for an
    /// empty image or display size.
    static std::optional<QString> sizeLabelText(const Image& image, QSizeF displaySize);

    /// The display the session freezes: the one under the pointer, else the primary one; its
    /// bounds in root pixels.
    static std::optional<ScreenSnapshotTarget> targetUnderPointer();
    /// The Qt screen that shows a target's display.
    static QScreen* screenOf(const ScreenSnapshotTarget& target);

private:
    struct PendingSelection {
        QRectF rect;
        QRectF screenRect;
        QRectF captureRect;
        QPointer<SelectionView> selectionView;
        std::uint32_t displayID = 0;
        bool isWindowSelection = false;
        std::optional<std::uint32_t> windowID;
    };
    class Monitor;
    using WindowImageTask = WindowCapturePreparation::CaptureTask;
    /// A window selection waiting for its picture with no editor yet.
    struct PendingWindowCapture {
        QUuid id;
        std::int64_t generation = 0;
        PendingSelection request;
    };
    /// The open editor's frame of reference.
    struct ActiveEditorContext {
        QRectF captureRect;
        QScreen* screen = nullptr;
        QRectF selectionRect;
        QRectF selectionViewRect;
        QPointer<SelectionView> hostSelectionView;
        std::optional<Image> windowBaseImage;
        bool isWindowCapture = false;
    };

    /// What holds the overlay back at the start: a modal window of ours, or an open menu or
    /// a mouse drag (event tracking).
    struct PresentationBlocker {
        enum class Kind { applicationModal, eventTracking };
        Kind kind = Kind::eventTracking;
        QPointer<QWidget> window;
    };

    void finish(std::optional<Image> image);

    std::vector<ScreenSnapshotTarget> displayTargets() const;
    void startSnapshotCapture(const std::vector<ScreenSnapshotTarget>& targets,
                              std::int64_t generation);
    void handleSnapshotEvent(const ScreenSnapshotEvent& event, std::int64_t generation);
    void startWindowEnumeration(std::int64_t generation);
    void windowEnumerationFinished(const WindowDetectionResult& result, std::int64_t generation);
    /// Every idle, unlocked selection view hovers what lies under the pointer now.
    void refreshHoverAtPointer();
    /// Lets the deferred presentation through once the display under the pointer has its
    /// first event (none: the batch's end).
    void checkPresentationReady(std::optional<std::uint32_t> displayID, std::int64_t generation,
                                bool batchFinished);
    void clearPresentationBlocker(const PresentationBlocker& blocker);
    void schedulePresentIfCurrent(std::int64_t generation);
    void presentIfCurrent(std::int64_t generation);
    void present(std::int64_t generation);
    void orderFrontPanelOf(std::uint32_t displayID);
    /// Shows the preset picture as a locked selection on the screen under the pointer and
    /// opens the editor on it.
    void presentPresetImage();
    /// Takes the keyboard for the display's panel; none is the display under the pointer, else
    /// the first panel shown. Nothing before the focus-sensitive displays are frozen.
    void grabKeys(std::optional<std::uint32_t> displayID);
    /// The overlay's grab for the panel; with the keyboard still held since the hot key, once
    /// the panel can take a grab, so the keys pass from the hold to it without a gap.
    void acquireKeys(OverlayPanel* panel, int triesLeft);
    void focusSensitiveSnapshotArrived(std::uint32_t displayID);
    void claimForegroundIfReady();
    void claimForeground();
    void installMonitors();
    void removeMonitors();
    /// The keyboard reaches one of our windows: the overlay's grab holds or a window of ours
    /// has the focus.
    bool keysComeToUs() const;
    void resolvePendingSelectionIfReady(std::uint32_t displayID);
    void handOff(const PendingSelection& selection);
    std::optional<std::uint32_t> directWindowCaptureID(const PendingSelection& selection) const;
    void handOffWindowCapture(std::uint32_t windowID, const PendingSelection& selection);
    void handOffFrozenSelection(const PendingSelection& selection);
    WindowImageTask makeWindowImageLoader(std::uint32_t windowID,
                                          const PendingSelection& selection);
    WindowImageTask startWindowImageLoad(std::uint32_t windowID, QSizeF size, bool isPrefetch);
    void finishPendingWindowCapture(std::optional<Image> image, const QUuid& id,
                                    std::int64_t generation, const QRectF& visibleCaptureRect,
                                    bool isWholeWindow);
    void openEditor(const PendingSelection& selection, std::optional<Image> windowImage);
    bool createEditor(const PendingSelection& selection, std::optional<Image> windowImage,
                      bool isWindowCapture, std::optional<ToolbarItemID> startSelect);
    void editorDidComplete(std::optional<Image> image);
    void editorDidCancel();
    std::optional<Image> cropSnapshot(const PendingSelection& selection,
                                      const QRectF& captureRect) const;
    std::optional<QRectF> displayBounds(std::uint32_t displayID) const;
    /// The selection moved to the part of its window on its display.
    PendingSelection movedToVisiblePart(const PendingSelection& selection,
                                        const QRectF& visible) const;
    std::optional<std::pair<PendingSelection, Image>>
    visibleWindowFallback(const PendingSelection& selection) const;
    void showSelection(const PendingSelection& selection);
    void cancelWindowPrefetch();
    bool directCaptureAvailable() const;
    void failSelectionCapture(const std::string& reason);
    void logCaptureFailure(const std::string& stage, const std::string& reason) const;
    void finishCancellation();
    void completeCancellation();
    void awaitCancellationFocusReturn(std::int32_t pid);
    void teardown();
    void dropEditor();
    bool isCurrent(std::int64_t generation) const;

    void selectionViewDidChangeSelection(SelectionView& view, const QRectF& rect) override;
    void resolveSelection(SelectionView& view, bool isWindowSelection,
                          std::optional<std::uint32_t> windowNumber, const QRectF& rect) override;
    void selectionViewDidChangeHoverWindow(SelectionView& view,
                                           const std::optional<DetectedWindow>& window) override;
    void selectionViewDidRequestConfirm(SelectionView& view) override;
    void selectionViewDidBeginInteraction(SelectionView& view) override;

    Dependencies m_dependencies;
    Request m_request;
    Callbacks m_callbacks;
    State m_state;
    ScreenSnapshotProviding::Cancellation m_cancelSnapshot;
    WorkItemPtr m_snapshotDeadline;
    std::optional<PresentationBlocker> m_deferredPresentationBlocker;
    std::unique_ptr<CaptureEditor> m_editor;
    std::optional<ActiveEditorContext> m_activeEditorContext;
    std::optional<PendingWindowCapture> m_pendingWindowCapture;
    std::optional<DetectedWindow> m_prefetchedWindow;
    std::optional<WindowImageTask> m_windowPrefetchTask;
    /// Cancels the composition or capture that runs before the editor opens.
    std::optional<std::stop_source> m_windowCaptureTask;

    std::vector<QPointer<OverlayPanel>> m_windows;
    std::map<std::uint32_t, QPointer<OverlayPanel>> m_preparedOverlayPanels;
    std::vector<QPointer<SelectionView>> m_views;
    std::map<std::uint32_t, QPointer<SelectionView>> m_selectionViewsByDisplayID;
    std::map<std::uint32_t, QImage> m_screenSnapshots;
    std::map<std::uint32_t, ScreenSnapshotTarget> m_targets;
    std::set<std::uint32_t> m_expectedSnapshotDisplayIDs;
    std::set<std::uint32_t> m_failedSnapshotDisplayIDs;
    std::set<std::uint32_t> m_orderedFront;
    std::set<std::uint32_t> m_pendingFocusSensitiveSnapshotDisplayIDs;
    std::optional<PendingSelection> m_pendingSelection;
    std::shared_ptr<CursorChipWindow> m_chip;
    std::unique_ptr<QObject> m_localMonitor;
    std::shared_ptr<KeyboardHold> m_keyboardHold;
    std::shared_ptr<void> m_escGlobalMonitor;
    std::shared_ptr<void> m_globalMonitor;
    std::shared_ptr<void> m_cancellationFocusObserver;
    bool m_grabbed = false;
    bool m_completed = false;
    bool m_presented = false;
    LifetimeGuard m_lifetime;
};

} // namespace zs
