#include "OverlayWindowController.h"

#include "Dispatch.h"
#include "LoggerManger.h"
#include "ScreenCapture.h"
#include "ScreenCapturer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <string>
#include <utility>

namespace zs {
namespace {

std::string modeText(const std::optional<CaptureTriggerContext>& context) {
    if (context && context->captureType)
        return std::string(text(*context->captureType));
    return "unknown";
}

} // namespace

OverlayWindowController::~OverlayWindowController() {
    if (m_cancelSnapshot)
        m_cancelSnapshot();
}

std::optional<ScreenSnapshotTarget> OverlayWindowController::targetUnderPointer() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    ScreenSnapshotTarget target;
    target.bounds = screen->geometry();
    target.scale = screen->devicePixelRatio();
    if (auto id = displayIDForScreen(screen)) {
        target.displayID = *id;
        return target;
    }
    // A screen the monitor list does not name (a nested or offscreen platform): the monitor
    // that holds its centre.
    auto capture = ScreenCapture::shared();
    if (!capture)
        return std::nullopt;
    auto monitors = capture->monitors();
    if (auto* list = std::get_if<std::vector<MonitorInfo>>(&monitors)) {
        for (const auto& monitor : *list) {
            if (monitor.bounds.contains(target.bounds.center()) || list->size() == 1) {
                target.displayID = monitor.displayID;
                target.bounds = monitor.bounds;
                target.scale = monitor.scale;
                return target;
            }
        }
    }
    return std::nullopt;
}

void OverlayWindowController::start() {
    const std::string mode = modeText(triggerContext);
    const auto target = targetUnderPointer();
    if (!target) {
        logPrint("[Capture] mode=" + mode + " stage=snapshot reason=no display");
        finish(std::nullopt);
        return;
    }
    logPrint("[Capture] mode=" + mode +
             " stage=snapshot display=" + std::to_string(target->displayID));
    ScreenSnapshotProviding* provider =
        snapshotProvider ? snapshotProvider : &ScreenSnapshotProvider::shared();
    const double scale = target->scale;
    std::weak_ptr<bool> alive = m_alive;
    m_cancelSnapshot = provider->start(
        {*target}, {}, [this, alive, mode, scale](const ScreenSnapshotEvent& event) {
            if (alive.expired())
                return;
            switch (event.kind) {
            case ScreenSnapshotEvent::Kind::image:
                m_image = ScreenCapturer::makeImage(event.image, scale);
                break;
            case ScreenSnapshotEvent::Kind::failure:
                logPrint("[Capture] mode=" + mode +
                         " stage=snapshot reason=" + errorDescription(event.error));
                break;
            case ScreenSnapshotEvent::Kind::finished:
                snapshotCaptureFinished = true;
                finish(m_image);
                break;
            }
        });
    if (snapshotTimeout > 0 && !sessionEnded) {
        QTimer::singleShot(static_cast<int>(snapshotTimeout * 1000), [this, alive, mode] {
            if (alive.expired() || sessionEnded)
                return;
            logPrint("[Capture] mode=" + mode + " stage=snapshot reason=timeout");
            finish(std::nullopt);
        });
    }
}

void OverlayWindowController::finish(std::optional<Image> image) {
    if (sessionEnded)
        return;
    sessionEnded = true;
    if (m_cancelSnapshot)
        std::exchange(m_cancelSnapshot, {})();
    if (image) {
        logPrint("[Capture] mode=" + modeText(triggerContext) +
                 " stage=complete size=" + std::to_string(static_cast<int>(image->size().width())) +
                 "x" + std::to_string(static_cast<int>(image->size().height())));
    }
    // The receiver drops this controller, so the callbacks run from the main queue, off its
    // stack, and hold copies of what they need.
    DispatchQueue::main().async(
        [focusReturn = onRequestFocusReturn, complete = onComplete, image = std::move(image)] {
            if (focusReturn)
                focusReturn();
            if (complete)
                complete(image);
        });
}

} // namespace zs
