#pragma once

#include "CaptureEditor.h"
#include "CaptureTriggerContext.h"
#include "Image.h"
#include "LifetimeGuard.h"
#include "ScreenSnapshotProvider.h"
#include "ToolbarItemID.h"
#include "WindowDetector.h"

#include <QRectF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QWidget;

namespace zs {

class OverlayPanelPool;

/// One capture session over the displays, confined to the main thread.
///
/// start() freezes the display under the pointer with the snapshot provider. Without an editor
/// factory the whole picture goes to onComplete, with no overlay or selection; with one, the
/// picture opens in the editor the factory makes and the editor's end ends the session.
class OverlayWindowController {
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
        /// The on-screen windows for a backing scale.
        std::function<std::vector<WindowInfo>(double scale)> windowSnapshotLoader;
        /// One window's picture (window number, timeout in seconds, whether it is a prefetch).
        std::function<std::optional<Image>(std::uint32_t, double, bool)> windowImageLoader;
        /// The shared provider when none is given.
        ScreenSnapshotProviding* snapshotProvider = nullptr;
        /// The shared pool when none is given.
        OverlayPanelPool* panelPool = nullptr;
        std::function<bool()> eventTrackingStateProvider;
        std::function<void()> eventTrackingDismissal;
        std::function<bool()> colorSamplerActiveProvider;
        std::function<QWidget*()> modalWindowProvider;
        std::function<void(QWidget*)> modalWindowDismissal;
        /// Makes the editor; without one the frozen picture is the session's result.
        CaptureEditorFactory editorFactory;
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
        bool editorOpen = false;
        std::int64_t presentationGeneration = 0;
        std::optional<std::uint32_t> firstFrameTargetDisplayID;
        std::optional<QRectF> pendingSelection;
        std::optional<std::uint32_t> pendingWindowCapture;
        std::optional<WindowInfo> prefetchedWindow;
    };

    OverlayWindowController(Dependencies dependencies, Request request, Callbacks callbacks);
    ~OverlayWindowController();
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

    /// The display the session freezes: the one under the pointer, else the primary one; its
    /// bounds in root pixels.
    static std::optional<ScreenSnapshotTarget> targetUnderPointer();
    /// The Qt screen that shows a target's display.
    static QScreen* screenOf(const ScreenSnapshotTarget& target);

private:
    void openEditor(const ScreenSnapshotTarget& target);
    void finish(std::optional<Image> image);

    Dependencies m_dependencies;
    Request m_request;
    Callbacks m_callbacks;
    State m_state;
    ScreenSnapshotProviding::Cancellation m_cancelSnapshot;
    std::optional<Image> m_image;
    std::unique_ptr<CaptureEditor> m_editor;
    LifetimeGuard m_lifetime;
};

} // namespace zs
