#pragma once

#include "CaptureTriggerContext.h"
#include "Image.h"
#include "ScreenSnapshotProvider.h"
#include "WindowDetector.h"

#include <QRectF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScreen;
class QWidget;

namespace zs {

/// One capture session over the displays, confined to the main thread.
///
/// For now the smallest session that completes: start() freezes the display under the
/// pointer with the snapshot provider and hands that whole picture to onComplete, with no
/// overlay, selection or editor. The launcher fills every field as it will for the full
/// session.
class OverlayWindowController {
public:
    /// What the session does with a resolved selection.
    struct PostCaptureAction {
        enum class Kind { edit, record };
        Kind kind = Kind::edit;
        /// `edit` only: the toolbar item to preselect, by its raw value ("scrollCapture").
        std::optional<std::string> preselectedItem;

        static PostCaptureAction edit(std::optional<std::string> item = std::nullopt) {
            return {Kind::edit, std::move(item)};
        }
        static PostCaptureAction record() { return {Kind::record, std::nullopt}; }
    };
    /// A saved editor session.
    struct SuspendedEditDraft {};

    OverlayWindowController() = default;
    ~OverlayWindowController();
    OverlayWindowController(const OverlayWindowController&) = delete;
    OverlayWindowController& operator=(const OverlayWindowController&) = delete;

    /// Starts the session; called once, on the main thread. onComplete runs later, from the
    /// main queue, never from inside start(), so its receiver may destroy the controller.
    void start();

    std::shared_ptr<WindowDetector> windowDetector;
    /// The on-screen windows for a backing scale.
    std::function<std::vector<WindowInfo>(double scale)> windowSnapshotLoader;
    /// One window's picture (window number, timeout in seconds, whether it is a prefetch).
    std::function<std::optional<Image>(std::uint32_t, double, bool)> windowImageLoader;
    /// The shared provider when empty.
    ScreenSnapshotProviding* snapshotProvider = nullptr;
    std::function<bool()> eventTrackingStateProvider;
    std::function<void()> eventTrackingDismissal;
    std::function<bool()> colorSamplerActiveProvider;
    std::function<QWidget*()> modalWindowProvider;
    std::function<void(QWidget*)> modalWindowDismissal;
    std::optional<CaptureTriggerContext> triggerContext;
    std::function<void()> onFirstFramePresented;
    double snapshotTimeout = 0;
    double windowCaptureTimeout = 0;
    PostCaptureAction postCaptureAction;
    std::optional<Image> presetImage;
    std::optional<std::uint32_t> presetSource;
    bool keepsEditorAcrossSpaces = false;
    std::function<bool()> deferredPresentationBlocker;
    std::optional<std::uint32_t> firstFrameTargetDisplayID;
    std::optional<QRectF> pendingSelection;
    std::optional<std::uint32_t> pendingWindowCapture;
    std::optional<WindowInfo> prefetchedWindow;
    bool presentationScheduled = false;
    bool sessionEnded = false;
    bool isCancelling = false;
    bool firstFrameReported = false;
    bool cursorPopped = false;
    bool cursorWasPushed = false;
    bool snapshotCaptureFinished = false;
    bool pendingFocusSensitiveForegroundClaim = false;
    std::int64_t presentationGeneration = 0;
    std::function<void(const QRectF&, QScreen*)> onRecordingSelection;
    std::function<void()> onRequestFocusReturn;
    std::function<std::optional<std::int32_t>()> requestCancellationFocusReturn;
    std::function<void(std::optional<Image>)> onComplete;

    /// The display the session freezes: the one under the pointer, else the primary one.
    static std::optional<ScreenSnapshotTarget> targetUnderPointer();

private:
    void finish(std::optional<Image> image);

    ScreenSnapshotProviding::Cancellation m_cancelSnapshot;
    std::optional<Image> m_image;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zs
