#pragma once

#include "CaptureEditor.h"
#include "CaptureTriggerContext.h"
#include "Image.h"
#include "ImageOutputEncoder.h"
#include "LifetimeGuard.h"
#include "OverlayWindowController.h"
#include "ScreenshotStatisticsType.h"

#include <QPointer>
#include <QRectF>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QScreen;

namespace zs {

class RecordingEngine;

/// The capture launcher: turns the four capture requests into capture sessions behind the
/// screen-recording gate and the busy rules, and copies a finished capture to the pasteboard
/// with a usage event and a toast. The application delegate owns one and forwards its capture
/// steps to it. Main thread only.
class ScreenshotExtensionAppDelegate {
public:
    using Source = CaptureTriggerContext::Source;
    using CaptureType = CaptureTriggerContext::CaptureType;
    using PostCaptureAction = OverlayWindowController::PostCaptureAction;

    /// The state of the current capture; one for the whole run.
    class ScreenshotModel {
    public:
        std::shared_ptr<RecordingEngine> recordingEngine;
        QRectF recordingScreenRect;
        QPointer<QScreen> recordingScreen;
        bool recordingCancelRequested = false;
        bool appInitialized = false;
        bool countdownActive = false;
        /// The running session, from startCapture to captureDidComplete.
        std::shared_ptr<OverlayWindowController> overlayController;
        std::optional<OverlayWindowController::SuspendedEditDraft> suspendedEditDraft;
        std::optional<int> recordingCancelLocalMonitor;
        std::optional<int> recordingCancelGlobalMonitor;
    };

    /// What the launcher uses outside itself; standardServices() binds the real ones. The
    /// access check, usage events, toasts, pasteboard and session start are required.
    struct Services {
        /// Screen-recording access without prompting (always granted on X11).
        std::function<bool()> screenCaptureAccess;
        std::function<void(ScreenshotStatisticsType)> sendUsageEvent;
        std::function<void(std::string_view)> log;
        /// Shows a toast with the localised text for the seconds given.
        std::function<void(const QString& text, double seconds)> showToast;
        /// Dismisses the visible toast as a session starts.
        std::function<void()> dismissToast;
        std::function<bool(const EncodedClipboardImageOutput&, std::string_view mode)>
            writePasteboard;
        /// Starts a fully built session (OverlayWindowController::start by default).
        std::function<void(OverlayWindowController&)> startSession;
        /// Shows the permission alert without waiting; the pressed button's response code
        /// (1000 first, 1001 second) goes to the function given.
        std::function<void(std::function<void(int response)>)> presentPermissionAlert;
        std::function<bool(const QString& address)> openAddress;
        /// Reports an outcome for a request's trace.
        std::function<void(CaptureLatencyTrace&, CaptureOutcome, std::optional<CaptureType>)>
            recordOutcome;
        /// The launch warm-up's display work: pre-warm panels, prefetch screen content.
        std::function<void()> prewarmPanels;
        std::function<void()> prefetchContent;
        /// The user's temporary folder (where the editor's folder lives).
        std::function<std::filesystem::path()> temporaryDirectory;
        /// Makes the editor a session opens; none yet, so a session hands back its picture.
        CaptureEditorFactory editorFactory;
    };
    static Services standardServices();

    explicit ScreenshotExtensionAppDelegate(Services services = standardServices());
    ~ScreenshotExtensionAppDelegate();
    ScreenshotExtensionAppDelegate(const ScreenshotExtensionAppDelegate&) = delete;
    ScreenshotExtensionAppDelegate& operator=(const ScreenshotExtensionAppDelegate&) = delete;

    static constexpr const char* temporaryEditFolderName = "Zento Screenshot-edit";
    static constexpr int firstButtonResponse = 1000;
    static constexpr int secondButtonResponse = 1001;

    ScreenshotModel& screenshotModel() { return m_model; }

    /// Once per run: clears the editor's temporary folder, pre-warms the panels and, with
    /// screen-recording access, prefetches the screen content.
    void warmUpCapture();
    void captureArea(Source source);
    void captureWindow(Source source) { requestModeCapture(source, CaptureType::captureWindow); }
    void captureScreen(Source source) { requestModeCapture(source, CaptureType::captureScreen); }
    void requestModeCapture(Source source, CaptureType type);
    void captureScrolling(Source source);

    /// Builds and starts a session; refused (outcome `ignored`) while one runs or a recording
    /// runs.
    void startCapture(const PostCaptureAction& action,
                      const std::shared_ptr<CaptureLatencyTrace>& trace, CaptureType type,
                      std::function<void()> onFirstFramePresented = {});
    /// The session ended: encodes a finished image off the main thread for the pasteboard and
    /// releases the session at once.
    void captureDidComplete(const std::optional<Image>& image, CaptureType type);
    void copyCaptureToPasteboard(const EncodingResult<EncodedClipboardImageOutput>& result,
                                 const std::string& mode);
    /// True with access; otherwise logs, sends 1030, shows the alert and answers false.
    bool checkScreenCapturePermission(CaptureType type);
    void showScreenRecordingAlert();
    /// The address of the screen-recording privacy page.
    static QString screenCaptureSettingsAddress();
    void openScreenCaptureSettings();
    /// 1001 runs the second button's action, 1000 the first's; anything else nothing.
    static void handleAlertResponse(int response, const std::function<void()>& secondButton,
                                    const std::function<void()>& firstButton);

private:
    void report(const std::shared_ptr<CaptureLatencyTrace>& trace, CaptureOutcome outcome,
                CaptureType type);
    void log(std::string_view message) const;

    Services m_services;
    ScreenshotModel m_model;
    LifetimeGuard m_lifetime;
};

} // namespace zs
