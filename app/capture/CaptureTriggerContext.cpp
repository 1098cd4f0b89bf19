/*
 * Reports how a capture request ended and, after a failure, lets the user start the application
 * anew. A failed outcome sends a usage event and opens an alert without waiting; the button
 * pressed later leads either to the permission alert or to a shell script that outlives this
 * process and runs the executable again. Outside effects go through one shared, replaceable set of
 * functions, and an empty one is skipped. The enum tables at the end give the names used for
 * reading and writing sources, kinds and outcomes.
 */
#include "CaptureTriggerContext.h"

#include "EnumTable.h"
#include "LocalizedBundle.h"
#include "ScreenshotStatistics.h"
#include "ShellScript.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <unistd.h>

namespace zs {
namespace {

// Response numbers handed to the alert's callback; recordOutcome acts on the second and lets the
// first pass without effect.
constexpr int kCancelResponse = 1000;
constexpr int kTryAgainResponse = 1001;

// Returns as soon as the box is open, so onResponse runs later from the event loop. The box
// deletes itself on close, which is why nothing here keeps or frees it.
void presentAlert(const QString& title, const QString& informative,
                  std::function<void(int)> onResponse) {
    auto* alert = new QMessageBox(QMessageBox::Critical, title, title);
    alert->setInformativeText(informative);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* cancel = alert->addButton(localized("CANCEL"), QMessageBox::RejectRole);
    QPushButton* retry = alert->addButton(localized("TRY_AGAIN"), QMessageBox::AcceptRole);
    retry->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #007AFF; color: white; }"));
    // The first button is the default, as the alert lists it first.
    alert->setDefaultButton(cancel);
    // Buttons are told apart by pointer, so the translated labels play no part in which response
    // is sent.
    QObject::connect(alert, &QMessageBox::buttonClicked, alert,
                     [onResponse, cancel, retry](QAbstractButton* button) {
                         if (button == retry)
                             onResponse(kTryAgainResponse);
                         else if (button == cancel)
                             onResponse(kCancelResponse);
                     });
    alert->open();
    alert->raise();
    alert->activateWindow();
}

// The script gets this process's id as $1 and the executable's path as $2. It must be started
// while this process still runs, since it waits for that id to disappear.
bool startRelaunch() {
    const std::string executable = QCoreApplication::applicationFilePath().toStdString();
    return spawnShellScript(CaptureLatencyTrace::relaunchScript(),
                            CaptureLatencyTrace::relaunchScriptName,
                            {std::to_string(::getpid()), executable})
        .has_value();
}

} // namespace

CaptureLatencyTrace::Services CaptureLatencyTrace::standardServices() {
    Services services;
    services.sendUsageEvent = [](ScreenshotStatisticsType event) {
        ScreenshotStatistics::shared().sendValue.send(event);
    };
    services.presentFailureAlert = presentAlert;
    services.startRelaunch = startRelaunch;
    services.terminate = [] {
        // Queued, so the quit happens on a later turn of the event loop, after the button handler
        // that asked for it has returned.
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return services;
}

CaptureLatencyTrace::Services& CaptureLatencyTrace::services() {
    // Built on first use and returned by reference, so a function assigned through it stays in
    // place for later calls.
    static Services services = standardServices();
    return services;
}

void CaptureLatencyTrace::recordOutcome(CaptureOutcome outcome,
                                        const std::optional<CaptureStreamError>& error,
                                        CaptureLatencyTrace&, CaptureTriggerContext::CaptureType) {
    // Compared by table name; "failed" stands in one row only, so no other outcome gets past this
    // line.
    if (text(outcome) != text(CaptureOutcome::failed))
        return;
    // An error without a description is treated like no error at all: the alert shows the general
    // text.
    const QString informative = error && !error->localizedDescription.isEmpty()
                                    ? error->localizedDescription
                                    : localized("Capture_Error_Content");
    auto& s = services();
    if (s.sendUsageEvent)
        s.sendUsageEvent(ScreenshotStatisticsType::screenshotCaptureFailed);
    if (!s.presentFailureAlert)
        return;
    // The error is captured by value because the alert is answered after this call has returned.
    s.presentFailureAlert(localized("Capture_Error_Title"), informative, [error](int response) {
        if (response == kTryAgainResponse)
            retryCaptureAfterFailure(error);
    });
}

void CaptureLatencyTrace::retryCaptureAfterFailure(const std::optional<CaptureStreamError>& error) {
    auto& s = services();
    if (error && (error->code == CaptureStreamError::userDeclined ||
                  error->code == CaptureStreamError::missingEntitlements)) {
        // A relaunch would not grant the permission, so this branch ends here even when no alert
        // is installed.
        if (s.showScreenRecordingAlert)
            s.showScreenRecordingAlert();
        return;
    }
    // A script that cannot start leaves this copy running; nothing to tell the user.
    if (s.startRelaunch && s.startRelaunch() && s.terminate)
        s.terminate();
}

// kill -0 sends no signal and only tests whether the process exists. With the default interval of
// 0.2, 150 sleeps make about 30 seconds before the script gives up with exit 1. The interval is
// pasted in as written, so it must be something sleep accepts.
std::string CaptureLatencyTrace::relaunchScript(std::string_view pollInterval) {
    std::string script = "attempts=0\n"
                         "while kill -0 \"$1\" 2>/dev/null; do\n"
                         "    [ \"$attempts\" -lt 150 ] || exit 1\n"
                         "    attempts=$((attempts + 1))\n"
                         "    /bin/sleep ";
    script += pollInterval;
    // exec puts the application in the shell's place, so no waiting shell is left behind it.
    script += "\n"
              "done\n"
              "exec \"$2\"";
    return script;
}

namespace {

using Source = CaptureTriggerContext::Source;
using CaptureType = CaptureTriggerContext::CaptureType;

// One table serves both directions, so a name written by text() is read back by sourceFromRawValue
// as the same source. A new case needs a row and a larger count.
constexpr EnumTable<Source, 3> kSources{{
    {Source::keyboardShortcut, "keyboardShortcut"},
    {Source::mainWindow, "mainWindow"},
    {Source::menu, "menu"},
}};

constexpr EnumTable<CaptureType, 4> kCaptureTypes{{
    {CaptureType::captureArea, "captureArea"},
    {CaptureType::captureWindow, "captureWindow"},
    {CaptureType::captureScreen, "captureScreen"},
    {CaptureType::scrollingCapture, "scrollingCapture"},
}};

// The names must stay distinct: recordOutcome recognises a failure by its name.
constexpr EnumTable<CaptureOutcome, 6> kOutcomes{{
    {CaptureOutcome::presented, "presented"},
    {CaptureOutcome::cancelled, "cancelled"},
    {CaptureOutcome::superseded, "superseded"},
    {CaptureOutcome::failed, "failed"},
    {CaptureOutcome::ignored, "ignored"},
    {CaptureOutcome::rerouted, "rerouted"},
}};

} // namespace

std::string_view text(CaptureTriggerContext::Source source) {
    return toText(kSources, source);
}

std::optional<CaptureTriggerContext::Source> sourceFromRawValue(std::string_view rawValue) {
    return fromText(kSources, rawValue);
}

std::string_view text(CaptureTriggerContext::CaptureType type) {
    return toText(kCaptureTypes, type);
}

std::string_view text(CaptureOutcome outcome) {
    return toText(kOutcomes, outcome);
}

} // namespace zs
