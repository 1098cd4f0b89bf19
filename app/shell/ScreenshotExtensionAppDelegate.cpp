/*
 * Starts screen captures and takes their images to the clipboard. A request passes the permission
 * check and reaches startCapture(), which refuses to run beside a session or recording held in
 * m_model; otherwise it wires an overlay session, stores it there and starts it. The session
 * reports back to captureDidComplete(), which frees that slot at once while the image is encoded
 * on the encoder's queue, and copyCaptureToPasteboard() then writes it and tells the user. Toasts,
 * usage events and the clipboard are reached through m_services, and callbacks that may arrive
 * late test a lifetime token before using this object. The AppDelegate methods at the end forward
 * to a single instance made on first use.
 */
#include "ScreenshotExtensionAppDelegate.h"

#include "AppDelegate.h"
#include "Bundle.h"
#include "CancelEditManger.h"
#include "ColorPickerRunner.h"
#include "Dispatch.h"
#include "EditWindowController.h"
#include "Folders.h"
#include "LocalizedBundle.h"
#include "LoggerManger.h"
#include "OverlayPanelPool.h"
#include "Pasteboard.h"
#include "RecordingEngine.h"
#include "RequiredService.h"
#include "ScreenCapture.h"
#include "ScreenSnapshotProvider.h"
#include "ScreenshotStatistics.h"
#include "SourceAppFocusRestorer.h"
#include "ToastWindow.h"
#include "WindowCaptureSource.h"
#include "WindowDetector.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <malloc.h>
#include <system_error>

namespace zs {
namespace {

using Stat = ScreenshotStatisticsType;

constexpr const char* kSettingsAddress =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension";
constexpr const char* kSettingsAnchor = "Privacy_ScreenCapture";

// Makes an owning copy, because the encoder's callbacks carry the mode beyond the call that
// produced it.
std::string modeOf(CaptureTriggerContext::CaptureType type) {
    return std::string(text(type));
}

/// A session whose destruction lowers the busy flag that its creation raised.
std::shared_ptr<OverlayWindowController> makeController(OverlayWindowController::Dependencies deps,
                                                        OverlayWindowController::Request request,
                                                        OverlayWindowController::Callbacks calls) {
    // Built with new rather than make_shared, which cannot take the custom deleter that lowers the
    // flag.
    auto controller = std::shared_ptr<OverlayWindowController>(
        new OverlayWindowController(std::move(deps), std::move(request), std::move(calls)),
        [](OverlayWindowController* c) {
            // Deleted before the flag falls, so the capturer still counts as active while the
            // session's destructor runs. The flag follows the last reference, not the moment
            // m_model lets go.
            delete c;
            CancelEditManger::shared().isActiveCapturer = false;
        });
    // Raised only after construction has succeeded; an exception from the constructor leaves the
    // flag as it was.
    CancelEditManger::shared().isActiveCapturer = true;
    return controller;
}

// Returns without waiting for an answer: the alert lives on the heap, deletes itself on closing
// and reports through onResponse.
void presentAlert(const std::function<void(int response)>& onResponse) {
    // The title is the message box's main text, the explanation its informative text.
    const QString title = localized("Screen_Recording_Required_Title");
    auto* alert = new QMessageBox(QMessageBox::Critical, title, title);
    alert->setInformativeText(localizedFormat("Screen_Recording_Required_Content",
                                              {QString::fromStdString(Bundle::displayName())}));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* cancel = alert->addButton(localized("CANCEL"), QMessageBox::RejectRole);
    QPushButton* open =
        alert->addButton(localized("Open_System_Settings"), QMessageBox::AcceptRole);
    open->setStyleSheet(QStringLiteral("QPushButton { background-color: #007AFF; color: white; }"));
    alert->setDefaultButton(open);
    // Buttons are told apart by pointer, and opening the settings is the second response although
    // it is the default button. The alert is the connection's context and the buttons' parent, so
    // the captured pointers are valid whenever this runs.
    QObject::connect(alert, &QMessageBox::buttonClicked, alert,
                     [onResponse, cancel, open](QAbstractButton* button) {
                         if (button == open)
                             onResponse(ScreenshotExtensionAppDelegate::secondButtonResponse);
                         else if (button == cancel)
                             onResponse(ScreenshotExtensionAppDelegate::firstButtonResponse);
                     });
    // open() does not block, unlike exec(), so the caller's event handling carries on.
    alert->open();
    alert->raise();
    alert->activateWindow();
}

// A capture's snapshots and encoding buffers are tens of megabytes at 4K, and glibc keeps freed
// heap pages (also in the encoder workers' arenas) for reuse until it is told otherwise; between
// captures they are only resident memory nobody uses. The trim waits a moment: it holds the
// heap's locks for tens of milliseconds, while the clipboard's first reads allocate on the main
// thread. Captures in quick succession share one trim.
void returnFreedMemory() {
    // Each call takes a ticket, and only the holder of the newest one trims. With calls at 0 s and
    // 0.4 s the tickets are 1 and 2: the block at 1 s finds 2 and does nothing, the one at 1.4 s
    // trims. The counter is atomic because the blocks read it on a background queue.
    static std::atomic<std::uint64_t> latest{0};
    const std::uint64_t mine = ++latest;
    DispatchQueue::global(QoS::background).asyncAfter(std::chrono::seconds(1), [mine] {
        if (latest.load() == mine)
            malloc_trim(0);
    });
}

} // namespace

ScreenshotExtensionAppDelegate::Services ScreenshotExtensionAppDelegate::standardServices() {
    Services services;
    // X11 lets every client read the screen; the gate stays for the denied path.
    services.screenCaptureAccess = [] { return true; };
    services.sendUsageEvent = [](Stat event) {
        ScreenshotStatistics::shared().sendValue.send(event);
    };
    services.log = [](std::string_view message) { logPrint(message); };
    services.showToast = [](const QString& text, double seconds) {
        ToastWindow::present(text, ToastWindow::mainScreenCenter(), seconds);
    };
    services.dismissToast = [] { ToastWindow::dismissCurrent(); };
    services.writePasteboard = [](const EncodedClipboardImageOutput& output,
                                  std::string_view mode) {
        return Pasteboard::writeEncodedImage(output, mode);
    };
    services.startSession = [](OverlayWindowController& controller) { controller.start(); };
    services.editorFactory = [](CaptureEditor::Setup setup) {
        return EditWindowController::make(std::move(setup));
    };
    services.presentPermissionAlert = presentAlert;
    services.openAddress = [](const QString& address) {
        return QDesktopServices::openUrl(QUrl(address));
    };
    // An outcome without a capture type is recorded as an area capture.
    services.recordOutcome = [](CaptureLatencyTrace& trace, CaptureOutcome outcome,
                                std::optional<CaptureType> type) {
        CaptureLatencyTrace::recordOutcome(outcome, std::nullopt, trace,
                                           type.value_or(CaptureType::captureArea));
    };
    services.prewarmPanels = [] { OverlayPanelPool::shared().prewarm(QGuiApplication::screens()); };
    services.prefetchContent = [] { ScreenSnapshotProvider::shared().prefetchContent(); };
    // A missing folder becomes an empty path, which is not absolute, so warmUpCapture() skips its
    // clean-up.
    services.temporaryDirectory = [] {
        return Folders::temporary().value_or(std::filesystem::path());
    };
    return services;
}

ScreenshotExtensionAppDelegate::ScreenshotExtensionAppDelegate(Services services)
    : m_services(std::move(services)) {
    // These five are called further down without a test for an empty function, so a new
    // unconditional call needs its service added here.
    ZS_REQUIRE_SERVICE(m_services.screenCaptureAccess);
    ZS_REQUIRE_SERVICE(m_services.sendUsageEvent);
    ZS_REQUIRE_SERVICE(m_services.showToast);
    ZS_REQUIRE_SERVICE(m_services.writePasteboard);
    ZS_REQUIRE_SERVICE(m_services.startSession);
    // A failed capture's TRY_AGAIN leads here when the stream was refused.
    CaptureLatencyTrace::services().showScreenRecordingAlert = [this, alive = m_lifetime.token()] {
        if (alive)
            showScreenRecordingAlert();
    };
}

ScreenshotExtensionAppDelegate::~ScreenshotExtensionAppDelegate() = default;

void ScreenshotExtensionAppDelegate::log(std::string_view message) const {
    if (m_services.log)
        m_services.log(message);
}

void ScreenshotExtensionAppDelegate::report(const std::shared_ptr<CaptureLatencyTrace>& trace,
                                            CaptureOutcome outcome, CaptureType type) {
    // A null trace or an absent service records nothing, which lets callers report without testing
    // first.
    if (trace && m_services.recordOutcome)
        m_services.recordOutcome(*trace, outcome, type);
}

void ScreenshotExtensionAppDelegate::warmUpCapture() {
    if (m_model.appInitialized)
        return;
    // Set before the work, so the warm-up runs once even when access is denied, and later calls do
    // not retry the prefetch.
    m_model.appInitialized = true;
    // Without a private temporary folder there is nothing of ours to clear (never a relative
    // path in the working folder).
    const auto temporary =
        m_services.temporaryDirectory ? m_services.temporaryDirectory() : std::filesystem::path();
    if (temporary.is_absolute()) {
        // The error_code overload does not throw on a file system error, so a folder that cannot
        // be removed does not stop the warm-up.
        std::error_code ignored;
        std::filesystem::remove_all(temporary / temporaryEditFolderName, ignored);
    }
    // The panels are prepared even when access is denied; only the prefetch below depends on it.
    if (m_services.prewarmPanels)
        m_services.prewarmPanels();
    if (!m_services.screenCaptureAccess())
        return;
    if (m_services.prefetchContent)
        m_services.prefetchContent();
}

void ScreenshotExtensionAppDelegate::captureArea(Source source) {
    if (!checkScreenCapturePermission(CaptureType::captureArea))
        return;
    auto trace = std::make_shared<CaptureLatencyTrace>(source);
    // During a recording the area request acts as its stop command: no new capture starts, and the
    // trace is closed as rerouted rather than ignored.
    if (m_model.recordingEngine) {
        m_model.recordingEngine->stop();
        report(trace, CaptureOutcome::rerouted, CaptureType::captureArea);
        return;
    }
    if (m_model.overlayController) {
        report(trace, CaptureOutcome::ignored, CaptureType::captureArea);
        return;
    }
    startCapture(PostCaptureAction::edit(), trace, CaptureType::captureArea);
}

void ScreenshotExtensionAppDelegate::requestModeCapture(Source source, CaptureType type) {
    if (!checkScreenCapturePermission(type))
        return;
    auto trace = std::make_shared<CaptureLatencyTrace>(source);
    // Only the countdown is tested here; a running session or recording is turned away by
    // startCapture() with the same ignored outcome.
    if (m_model.countdownActive) {
        report(trace, CaptureOutcome::ignored, type);
        return;
    }
    startCapture(PostCaptureAction::edit(), trace, type);
}

void ScreenshotExtensionAppDelegate::captureScrolling(Source source) {
    if (!checkScreenCapturePermission(CaptureType::scrollingCapture))
        return;
    // Tested before a trace exists, so a scrolling request refused here leaves no outcome record,
    // unlike the other modes.
    if (m_model.overlayController || m_model.recordingEngine || m_model.countdownActive)
        return;
    auto trace = std::make_shared<CaptureLatencyTrace>(source);
    // Scrolling is an ordinary edit capture with the scroll tool preselected; startCapture() also
    // uses that item to keep it out of the area count.
    startCapture(PostCaptureAction::edit(ToolbarItemID::scrollCapture), trace,
                 CaptureType::scrollingCapture);
}

void ScreenshotExtensionAppDelegate::startCapture(const PostCaptureAction& action,
                                                  const std::shared_ptr<CaptureLatencyTrace>& trace,
                                                  CaptureType type,
                                                  std::function<void()> onFirstFramePresented) {
    // The last guard for every mode: one session or recording at a time. It comes before anything
    // is built, so a refused request leaves m_model untouched and sends no usage events.
    if (m_model.overlayController || m_model.recordingEngine) {
        report(trace, CaptureOutcome::ignored, type);
        return;
    }
    // Shared by the three focus callbacks below, which keep it alive for as long as the session
    // holds them.
    auto restorer = std::make_shared<SourceAppFocusRestorer>();
    auto windowSource = std::make_shared<WindowCaptureSource>();

    OverlayWindowController::Dependencies deps;
    deps.windowDetector = std::make_shared<WindowDetector>();
    deps.windowSnapshotLoader = [](double area) { return WindowDetector::loadWindows(area); };
    // The loader owns a share of the source, so it outlives this method. The requested size is
    // ignored, and the stop token is handed on so that a load can be cancelled.
    deps.windowImageLoader = [windowSource](std::uint32_t windowID, QSizeF, std::stop_token stop) {
        return windowSource->captureImage(windowID, stop);
    };
    deps.snapshotProvider = &ScreenSnapshotProvider::shared();
    deps.panelPool = &OverlayPanelPool::shared();
    // An open popup or a mouse grab means that some widget is in the middle of tracking input.
    deps.eventTrackingStateProvider = [] {
        return QApplication::activePopupWidget() != nullptr || QWidget::mouseGrabber() != nullptr;
    };
    deps.eventTrackingDismissal = [] {
        // Ends the tracking as Escape would: an open popup closes.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    };
    deps.colorSamplerActiveProvider = [] {
        const auto& flags = CancelEditManger::shared();
        return flags.isColorPanelActive || flags.isSelectEdit ||
               ColorPickerRunner::shared().isActive();
    };
    deps.modalWindowProvider = [] { return QApplication::activeModalWidget(); };
    deps.modalWindowDismissal = [](QWidget* window) {
        // The pointer is only compared until it proves to be the current modal widget, so one that
        // has been closed meanwhile is never dereferenced.
        if (!window || window != QApplication::activeModalWidget())
            return;
        // reject() ends a dialog with its cancelled result; a modal widget that is not a dialog
        // can only be closed.
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        else
            window->close();
    };
    deps.editorFactory = m_services.editorFactory;

    OverlayWindowController::Request request;
    request.triggerContext = CaptureTriggerContext{trace, type};
    request.snapshotTimeout = 8.0;
    request.windowCaptureTimeout = 2.0;
    request.postCaptureAction = action;

    OverlayWindowController::Callbacks calls;
    calls.onFirstFramePresented = std::move(onFirstFramePresented);
    calls.onRecordingSelection = [](const QRectF&, QScreen*) {};
    calls.onRequestFocusReturn = [restorer] { restorer->scheduleRestore(); };
    calls.requestCancellationFocusReturn = [restorer] {
        return restorer->restoreForCancellation();
    };
    calls.awaitCancellationActivation = [restorer](double seconds, std::function<void()> done) {
        // The flag passed in is dropped: done runs the same way whichever value arrives.
        restorer->awaitActivation(seconds, [done = std::move(done)](bool) { done(); });
    };
    // The session may finish after this object is gone, hence the token. An empty optional means
    // that it ended without an image.
    calls.onComplete = [this, alive = m_lifetime.token(), trace, type](std::optional<Image> image) {
        if (alive)
            captureDidComplete(image, type);
    };
    auto controller = makeController(std::move(deps), std::move(request), std::move(calls));
    // The local reference keeps the session alive until this method returns, even if it completes
    // during the start and captureDidComplete() clears the one in m_model.
    m_model.overlayController = controller;

    // A capture without a trace counts as started from the keyboard. Each capture sends this
    // source event first and may add a mode event below.
    switch (trace ? trace->contextSource : Source::keyboardShortcut) {
    case Source::keyboardShortcut:
        m_services.sendUsageEvent(Stat::screenshotViaShortcutKey);
        break;
    case Source::mainWindow:
        m_services.sendUsageEvent(Stat::screenshotViaMainWindow);
        break;
    case Source::menu:
        m_services.sendUsageEvent(Stat::screenshotViaMenuBar);
        break;
    }
    // Recordings send no mode event and scrolling captures send only the source event. A window
    // capture from the menu sends screenshotViaMenuBar, then windowScreenshot.
    if (action.kind != PostCaptureAction::Kind::record) {
        if (type == CaptureType::captureScreen)
            m_services.sendUsageEvent(Stat::fullScreenScreenshot);
        else if (type == CaptureType::captureWindow)
            m_services.sendUsageEvent(Stat::windowScreenshot);
        else if (action.preselectedItem != ToolbarItemID::scrollCapture)
            m_services.sendUsageEvent(Stat::areaScreenshot);
    }

    // An earlier toast is taken down only if the presentation goes ahead, and before the session
    // starts; otherwise it stays for its full time.
    if (controller->schedulePresentation()) {
        if (m_services.dismissToast)
            m_services.dismissToast();
        m_services.startSession(*controller);
    }
}

void ScreenshotExtensionAppDelegate::captureDidComplete(const std::optional<Image>& image,
                                                        CaptureType type) {
    const std::string mode = modeOf(type);
    if (image) {
        // An image that yields no bitmap takes the same route as a failed encoding, so the user
        // gets the same toast and the log a reason.
        auto bitmap = ImageOutputEncoder::cgImageAndPointSize(*image);
        if (!bitmap) {
            copyCaptureToPasteboard(ImageOutputEncodingError::missingImage, mode);
        } else {
            // Pixels, size and mode are captured by value, so the encoding needs neither the
            // session nor the image passed in, both of which may be gone by then.
            ImageOutputEncoder::queue().async([this, alive = m_lifetime.token(), mode,
                                               pixels = bitmap->first, size = bitmap->second] {
                ImageOutputEncoder::encodeClipboardImage(
                    pixels, size,
                    [this, alive, mode](EncodingResult<EncodedClipboardImageOutput> result) {
                        if (alive)
                            copyCaptureToPasteboard(result, mode);
                        // Outside the token test because it touches no member: the buffers are
                        // worth returning even when this object no longer exists.
                        returnFreedMemory();
                    });
            });
        }
    }
    // The next capture may start while this image is still being encoded.
    m_model.overlayController.reset();
    // With an image the trim is requested once encoding has ended; asking here as well would start
    // the wait too early.
    if (!image)
        returnFreedMemory();
}

void ScreenshotExtensionAppDelegate::copyCaptureToPasteboard(
    const EncodingResult<EncodedClipboardImageOutput>& result, const std::string& mode) {
    // A failed encoding is logged, counted and shown to the user, and the clipboard is not
    // written.
    if (!result.ok()) {
        log("[Capture] mode=" + mode + " stage=clipboard.encode reason=" +
            result.error().localizedDescription().toStdString());
        m_services.sendUsageEvent(Stat::imageCopyFailed);
        m_services.showToast(localized("screenshotCompressionFailed"), 3.0);
        return;
    }
    // A failed write is counted under the same event as a failed encoding, but neither a toast nor
    // a log line comes from here.
    if (!m_services.writePasteboard(result.value(), mode)) {
        m_services.sendUsageEvent(Stat::imageCopyFailed);
        return;
    }
    m_services.sendUsageEvent(Stat::finishandCopyScreenshot);
    m_services.showToast(localized("copiedToClipboard"), 1.5);
}

// More than a query: a denial is logged, counted and answered with the alert, so call it once per
// request, before a trace is made.
bool ScreenshotExtensionAppDelegate::checkScreenCapturePermission(CaptureType type) {
    if (m_services.screenCaptureAccess())
        return true;
    log("[Capture] mode=" + modeOf(type) +
        " stage=permission reason=screen recording access denied");
    m_services.sendUsageEvent(Stat::screenRecordingPermissionUnavailable);
    showScreenRecordingAlert();
    return false;
}

void ScreenshotExtensionAppDelegate::showScreenRecordingAlert() {
    if (!m_services.presentPermissionAlert)
        return;
    // The token is tested when a button is pressed, since the alert may outlast this object. The
    // empty last argument means that cancelling does nothing beyond closing the alert.
    m_services.presentPermissionAlert([this, alive = m_lifetime.token()](int response) {
        handleAlertResponse(response,
                            [this, alive] {
                                if (alive)
                                    openScreenCaptureSettings();
                            },
                            {});
    });
}

QString ScreenshotExtensionAppDelegate::screenCaptureSettingsAddress() {
    // Letters and underscores pass through the encoding unchanged, so the result is the address,
    // "?" and "Privacy_ScreenCapture".
    const QByteArray anchor = QUrl::toPercentEncoding(QString::fromLatin1(kSettingsAnchor));
    if (anchor.isEmpty())
        return QString::fromLatin1(kSettingsAddress);
    return QString::fromLatin1(kSettingsAddress) + '?' + QString::fromLatin1(anchor);
}

void ScreenshotExtensionAppDelegate::openScreenCaptureSettings() {
    const QString address = screenCaptureSettingsAddress();
    // Strict parsing does not repair a malformed address; one that fails is dropped without a
    // message.
    if (!QUrl(address, QUrl::StrictMode).isValid())
        return;
    if (m_services.openAddress)
        m_services.openAddress(address);
}

void ScreenshotExtensionAppDelegate::handleAlertResponse(int response,
                                                         const std::function<void()>& secondButton,
                                                         const std::function<void()>& firstButton) {
    // Either action may be empty, and a response other than these two runs nothing.
    if (response == secondButtonResponse) {
        if (secondButton)
            secondButton();
    } else if (response == firstButtonResponse) {
        if (firstButton)
            firstButton();
    }
}

// The application delegate's capture steps.

ScreenshotExtensionAppDelegate& AppDelegate::captureLauncher() {
    // Later calls get the same instance, so all the steps below share one m_model, and with it the
    // rule of one capture at a time.
    if (!m_captureLauncher)
        m_captureLauncher = std::make_shared<ScreenshotExtensionAppDelegate>();
    return *m_captureLauncher;
}

// Warming up is not a precondition for the steps below: whichever is called first creates the
// launcher.
void AppDelegate::warmUpCapture() {
    captureLauncher().warmUpCapture();
}

void AppDelegate::captureArea(Source source) {
    captureLauncher().captureArea(source);
}

void AppDelegate::captureWindow(Source source) {
    captureLauncher().captureWindow(source);
}

void AppDelegate::captureScreen(Source source) {
    captureLauncher().captureScreen(source);
}

void AppDelegate::captureScrolling(Source source) {
    captureLauncher().captureScrolling(source);
}

} // namespace zs
