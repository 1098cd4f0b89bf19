#include "OverlayWindowController.h"

#include "Dispatch.h"
#include "DisplayMapping.h"
#include "LoggerManger.h"
#include "OverlayPanelPool.h"
#include "RequiredService.h"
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

OverlayWindowController::OverlayWindowController(Dependencies dependencies, Request request,
                                                 Callbacks callbacks)
    : m_dependencies(std::move(dependencies)), m_request(std::move(request)),
      m_callbacks(std::move(callbacks)) {
    ZS_REQUIRE_SERVICE(m_callbacks.onComplete);
    if (!m_dependencies.snapshotProvider)
        m_dependencies.snapshotProvider = &ScreenSnapshotProvider::shared();
    if (!m_dependencies.panelPool)
        m_dependencies.panelPool = &OverlayPanelPool::shared();
}

OverlayWindowController::~OverlayWindowController() {
    if (m_cancelSnapshot)
        m_cancelSnapshot();
    if (m_editor)
        m_editor->tearDown();
}

OverlayWindowController::State OverlayWindowController::state() const {
    State state = m_state;
    state.editorOpen = m_editor != nullptr;
    return state;
}

bool OverlayWindowController::schedulePresentation() {
    return !std::exchange(m_state.presentationScheduled, true);
}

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
    auto monitors = capture->monitors();
    if (auto* list = std::get_if<std::vector<MonitorInfo>>(&monitors)) {
        for (const auto& monitor : *list) {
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

void OverlayWindowController::start() {
    const std::string mode = modeText(m_request.triggerContext);
    const auto target = targetUnderPointer();
    if (!target) {
        logPrint("[Capture] mode=" + mode + " stage=snapshot reason=no display");
        finish(std::nullopt);
        return;
    }
    logPrint("[Capture] mode=" + mode +
             " stage=snapshot display=" + std::to_string(target->displayID));
    const LifetimeGuard::Token alive = m_lifetime.token();
    m_cancelSnapshot = m_dependencies.snapshotProvider->start(
        {*target}, {}, [this, alive, mode, shot = *target](const ScreenSnapshotEvent& event) {
            if (!alive)
                return;
            switch (event.kind) {
            case ScreenSnapshotEvent::Kind::image:
                m_image = ScreenCapturer::makeImage(event.image, shot.scale);
                break;
            case ScreenSnapshotEvent::Kind::failure:
                logPrint("[Capture] mode=" + mode +
                         " stage=snapshot reason=" + errorDescription(event.error));
                break;
            case ScreenSnapshotEvent::Kind::finished:
                m_state.snapshotCaptureFinished = true;
                if (m_image && m_dependencies.editorFactory)
                    openEditor(shot);
                else
                    finish(m_image);
                break;
            }
        });
    if (m_request.snapshotTimeout > 0 && !m_state.sessionEnded) {
        QTimer::singleShot(static_cast<int>(m_request.snapshotTimeout * 1000), [this, alive, mode] {
            // An open editor has its picture: the deadline no longer applies.
            if (!alive || m_state.sessionEnded || m_state.snapshotCaptureFinished)
                return;
            logPrint("[Capture] mode=" + mode + " stage=snapshot reason=timeout");
            finish(std::nullopt);
        });
    }
}

void OverlayWindowController::openEditor(const ScreenSnapshotTarget& target) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    CaptureEditor::Setup setup;
    setup.captureRect = target.bounds;
    setup.screen = screenOf(target);
    if (setup.screen) {
        const QRectF global(setup.screen->geometry());
        const QScreen* first = QGuiApplication::screens().value(0);
        setup.selectionRect = yUpScreenRect(global, first ? first->geometry().height() : 0);
        setup.selectionViewRect = QRectF(QPointF(), global.size());
    }
    setup.preSnapshot = m_image;
    setup.overrideBaseImage = m_request.presetImage;
    if (m_request.postCaptureAction.kind == PostCaptureAction::Kind::edit)
        setup.startSelect = m_request.postCaptureAction.preselectedItem;
    setup.captureLogMode = modeText(m_request.triggerContext);
    setup.allowsCanvasScrolling = m_request.presetSource != PresetSource::fullScreen;
    setup.onComplete = [this, alive](std::optional<Image> image) {
        if (alive)
            finish(std::move(image));
    };
    setup.cancelCallback = [this, alive] {
        if (alive)
            finish(std::nullopt);
    };
    m_editor = m_dependencies.editorFactory(std::move(setup));
    if (!m_editor) {
        finish(m_image);
        return;
    }
    m_editor->installEditingViews(true);
}

void OverlayWindowController::finish(std::optional<Image> image) {
    if (m_state.sessionEnded)
        return;
    m_state.sessionEnded = true;
    if (m_cancelSnapshot)
        std::exchange(m_cancelSnapshot, {})();
    // The editor may be ending from inside one of its own calls: it is torn down now and
    // destroyed from the main queue, off its stack.
    std::shared_ptr<CaptureEditor> editor = std::move(m_editor);
    if (editor)
        editor->tearDown();
    if (image) {
        logPrint("[Capture] mode=" + modeText(m_request.triggerContext) +
                 " stage=complete size=" + std::to_string(static_cast<int>(image->size().width())) +
                 "x" + std::to_string(static_cast<int>(image->size().height())));
    }
    // The receiver drops this controller, so the callbacks run from the main queue, off its
    // stack, and hold copies of what they need.
    DispatchQueue::main().async(
        [editor = std::move(editor), focusReturn = m_callbacks.onRequestFocusReturn,
         complete = m_callbacks.onComplete, image = std::move(image)]() mutable {
            editor.reset();
            if (focusReturn)
                focusReturn();
            complete(image);
        });
}

} // namespace zs
