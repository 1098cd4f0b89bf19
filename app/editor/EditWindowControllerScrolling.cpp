// The scrolling capture inside the editor: the overlay opens over the selection and lets the
// input through while the engine grabs, aligns and stitches frames of what the user scrolls
// below it; and the interaction flags that follow from it.
#include "DisplayMapping.h"
#include "EditCanvasView.h"
#include "EditWindowController.h"
#include "EditorScrollView.h"
#include "ImageBrowserWindowController.h"
#include "LocalizedBundle.h"
#include "LoggerManger.h"
#include "OverlayPanelPool.h"
#include "RawInputMonitor.h"
#include "ScreenCapturer.h"
#include "ScreenFrameSource.h"
#include "ScreenshotStatistics.h"
#include "SelectionView.h"
#include "ToolButtonV2.h"
#include "ToolbarItemEditTool.h"
#include "ToolbarView.h"
#include "WindowActivation.h"
#include "WindowShape.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace zs {

namespace {

using Phase = ScrollCaptureSession::Phase;

// The selection view's accent frame while capturing: 3 points wide, 1 point off the selection.
constexpr double kFrameGap = 1;
constexpr double kFrameWidth = 3;

// Returns 0 when no screen is listed, since value(0) on an empty list yields a null pointer. This
// height is the axis that turns the y-up selection into top-left coordinates, for the pinned
// picture as well as the preview window.
double firstScreenHeight() {
    const QScreen* first = QGuiApplication::screens().value(0);
    return first != nullptr ? first->geometry().height() : 0;
}

void publish(ScreenshotStatisticsType event) {
    ScreenshotStatistics::shared().sendValue.send(event);
}

} // namespace

QPoint EditWindowController::selectionTopLeft() const {
    // The selection is kept y-up; flipping at the first screen's height is its own inverse.
    return yUpScreenRect(m_selectionRect, firstScreenHeight()).topLeft().toPoint();
}

// Translates the session's phase into the dispatcher's own enum. The idle case leaves the switch,
// so the final return also answers for any kind the switch does not name.
EditorItemDispatcher::ScrollPhase EditWindowController::scrollPhase() const {
    switch (m_scrollCaptureSession.phase().kind) {
    case Phase::Kind::capturing:
        return EditorItemDispatcher::ScrollPhase::capturing;
    case Phase::Kind::finishing:
        return EditorItemDispatcher::ScrollPhase::finishing;
    case Phase::Kind::idle:
        break;
    }
    return EditorItemDispatcher::ScrollPhase::idle;
}

// A capture grabs live frames of the screen below the selection. It is therefore refused when the
// editor works on an override image, when there is no recording selection, or when a window was
// captured.
bool EditWindowController::scrollCaptureAvailable() const {
    return !m_overrideBaseImage && m_onRecordingSelection && !m_isWindowCapture;
}

// One button both starts and stops. While capturing, a press means confirm; while the last capture
// is still finishing, or a preview image is up, the press is ignored.
void EditWindowController::toggleScrollCapture() {
    if (m_ended || !scrollCaptureAvailable())
        return;
    if (m_scrollCaptureSession.phase().kind == Phase::Kind::finishing)
        return;
    if (m_canvasView && m_canvasView->model().previewImage)
        return;
    if (m_scrollCaptureSession.isCapturing()) {
        finishScrollCapture(ScrollCaptureStop::confirm);
        return;
    }
    publish(ScreenshotStatisticsType::scrollingScreenshot);
    // An open text edit is committed before startScrollCapture puts its question to the
    // dispatcher's text guard.
    if (m_canvasView)
        m_canvasView->model().commitActiveTextEditing();
    startScrollCapture();
}

// Sets the phase, adjusts the editor's views, opens the overlay, and leaves the first grab to a
// timer. It can be called without toggleScrollCapture, so it repeats the availability and preview
// checks itself.
void EditWindowController::startScrollCapture() {
    if (m_ended || !scrollCaptureAvailable() || m_scrollCaptureSession.isActive())
        return;
    if (m_canvasView && m_canvasView->model().previewImage)
        return;
    if (!dispatcher().passesTextGuard())
        return;
    if (m_isBeautifyActive)
        disableBeautify();
    // Asked a second time because the text guard and disableBeautify have run since the first
    // check. If a session became active meanwhile, its phase must not be overwritten here.
    if (m_scrollCaptureSession.isActive())
        return;

    // The phase has to change before the UI does: beginScrollCaptureUI ends in
    // refreshInteractionState, which reads the session to decide what stays interactive.
    m_scrollCaptureSession.setPhase(Phase::capturing());
    beginScrollCaptureUI();
    // A root-window grab sees every mapped window, ours included: the overlay is opened over
    // the selection before the first frame, not after it.
    passInputThroughForScrolling();

    // Numbers this start so that a late timer can tell it is outdated. If the start gets number 5
    // and the user stops at once, finishScrollCapture raises the counter to 6, and the timer
    // carrying 5 does nothing.
    const std::uint64_t start = ++m_scrollStart;
    // The windows under the new opening need a moment to repaint before they are grabbed. The
    // lifetime token covers an editor that is destroyed while the timer is pending.
    QTimer::singleShot(uncoveredRepaintTime, [this, alive = m_lifetime.token(), start] {
        if (alive)
            beginScrollFrames(start);
    });
}

// Second half of the start, run by the timer: it builds the frame source and the capturer,
// connects the callbacks, then begins polling. It returns at once if the editor ended, the start
// is outdated, or a capturer is already set.
void EditWindowController::beginScrollFrames(std::uint64_t start) {
    if (m_ended || start != m_scrollStart || !m_scrollCaptureSession.isCapturing() ||
        m_scrollCaptureSession.capturer())
        return;
    // The overlay panel's own window number goes to the frame source as one to exclude. The list
    // stays empty when the host is gone, is not in an OverlayPanel, or its number is 0.
    std::vector<std::uint32_t> excluded;
    SelectionView* host = m_hostSelectionView.data();
    if (auto* panel = host != nullptr ? dynamic_cast<OverlayPanel*>(host->window()) : nullptr) {
        if (const std::uint32_t number = panel->windowNumber(); number > 0)
            excluded.push_back(number);
    }
    ScrollCapturer::Dependencies deps;
    // A factory, when set, supplies the frames in place of the screen source. It gets the same
    // rectangle, screen and exclusions.
    deps.source = m_scrollFrameSourceFactory
                      ? m_scrollFrameSourceFactory(m_captureRect, m_screen.data(), excluded)
                      : std::make_shared<ScreenFrameSource>(
                            m_captureRect, CaptureScreen::of(m_screen.data()), excluded);
    // The first frame is grabbed here, on the main thread, within its own time limit.
    std::shared_ptr<ScrollCapturer> capturer = ScrollCapturer::create(std::move(deps));
    // The same conditions again, because creating the capturer includes the first grab. If the
    // capture ended or was restarted by then, the new capturer is dropped here without being
    // attached.
    if (m_ended || start != m_scrollStart || !m_scrollCaptureSession.isCapturing())
        return;
    m_scrollCaptureSession.setCapturer(capturer);
    // A new capture starts with its frames joined; a loss left over from the previous one would
    // otherwise show in the new preview window.
    m_scrollJoinLost = false;

    const ScrollCaptureSession::Handle session = m_scrollCaptureSession.handle();
    // The callbacks are stored inside the capturer, so they hold it weakly. A shared pointer there
    // would make the capturer own itself and never be freed.
    const std::weak_ptr<ScrollCapturer> weakCapturer = capturer;
    const LifetimeGuard::Token alive = m_lifetime.token();
    capturer->onPreviewUpdated = [this, alive, session, weakCapturer](const Image& image) {
        ScrollCaptureSession::forwardPreviewIfCurrent(image, session, weakCapturer,
                                                      [this, alive](const Image& shown) {
                                                          if (alive)
                                                              showScrollPreview(shown);
                                                      });
    };
    capturer->onJoinLost = [this, alive, weakCapturer](bool lost) {
        // Only the running capture's own news counts.
        if (!alive || m_ended || !m_scrollCaptureSession.isCapturing() ||
            m_scrollCaptureSession.capturer() != weakCapturer.lock())
            return;
        // Remembered as well as forwarded, because the news may come before the preview window
        // exists. showScrollPreview hands the stored value to the window when it builds it.
        m_scrollJoinLost = lost;
        if (m_scrollPreviewWindow)
            m_scrollPreviewWindow->setJoinLost(lost);
    };
    // Ends the capture as a confirm, provided the session and capturer are still the ones this
    // closure was made for. A key press that arrives late for an older capture therefore does not
    // stop a newer one.
    auto finish = [this, alive, session, weakCapturer] {
        ScrollCaptureSession::finishIfCurrent(session, weakCapturer, [this, alive] {
            if (alive)
                finishScrollCapture(ScrollCaptureStop::confirm);
        });
    };
    // Any key in another application ends the capture; which key it was is never known.
    m_scrollCaptureSession.setKeyMonitor(RawInputMonitor::shared().subscribe(
        kindBit(RawInputKind::keyDown), [finish](const RawInputEvent&) { finish(); }));
    // Polling comes last, when the session holds the capturer and the callbacks and key monitor
    // are in place, so no update from it finds them unset.
    m_scrollCaptureSession.startManualPolling(capturer);
}

// Puts the editor's own tools away for the capture: no active tool, no option bar, no emoji
// popover. Expects the phase to be capturing already, and the panel still whole, since the host is
// painted here for the last time before the cut.
void EditWindowController::beginScrollCaptureUI() {
    m_activeTool = EditTool::none;
    if (m_canvasView)
        m_canvasView->model().setActiveTool(EditTool::none);
    for (QWidget* widget : toolbarViews()) {
        auto* strip = qobject_cast<ToolbarView*>(widget);
        if (strip == nullptr)
            continue;
        for (const auto& [item, button] : strip->buttons()) {
            // Buttons that stand for an edit tool are deselected; the others keep their state. The
            // scroll capture button is marked separately below.
            if (ToolbarItem::editTool(item)) {
                button->setSelected(false);
                button->update();
            }
        }
    }
    if (m_emojiPopover)
        m_emojiPopover->closePopover();
    m_emojiPopover.clear();
    if (QWidget* bar = m_subToolbarView.data()) {
        bar->hide();
        // Deletion is left to the event loop, as the call may come from one of the bar's own
        // handlers. The pointer is cleared right away so that nothing places or restyles a bar on
        // its way out.
        bar->deleteLater();
    }
    m_subToolbarView.clear();
    setToolbarItemSelected(ToolbarItemID::scrollCapture, true);
    SelectionView* host = m_hostSelectionView.data();
    if (host != nullptr)
        host->setScrollCaptureActive(true);
    refreshInteractionState();
    // repaint() draws immediately, where update() would wait for the event loop. The accent frame
    // must be on the panel before passInputThroughForScrolling cuts the rest away.
    if (host != nullptr)
        host->repaint();
}

// Opens the overlay so that scrolling reaches the window below. restoreHostInput undoes the panel,
// shape and grab changes; the toolbars stay hidden until restoreEditorAfterScrollCapture shows
// them.
void EditWindowController::passInputThroughForScrolling() {
    showToolbars(false);
    SelectionView* host = m_hostSelectionView.data();
    auto* panel = host != nullptr ? dynamic_cast<OverlayPanel*>(host->window()) : nullptr;
    if (panel != nullptr) {
        panel->setIgnoresMouseEvents(true);
        // The selection in the panel's pixels: the panel starts where its display does.
        const QPointF origin =
            host->rootRect(QRectF(QPointF(0, 0), QSizeF(host->size()))).topLeft();
        // m_captureRect is in root coordinates, so the panel's origin is subtracted. With a panel
        // starting at x 1920, a capture at x 2100 lies at 180 inside the panel. toAlignedRect
        // rounds outwards, so no partly covered pixel is lost.
        const QRect selection = m_captureRect.toAlignedRect().translated(-QPoint(
            static_cast<int>(std::lround(origin.x())), static_cast<int>(std::lround(origin.y()))));
        // An opaque panel cannot show the live desktop dimmed, and what it painted before is
        // stale: only the selection's accent frame stays, the rest shows what lies below.
        const double scale = panel->devicePixelRatioF();
        // Rounded up so that the band never gets thinner than its size in points. At scale 1.5 the
        // gap is 2 pixels and the frame 5: the hole reaches 2 pixels beyond the selection, the
        // outer edge 7.
        const int gap = static_cast<int>(std::ceil(kFrameGap * scale));
        const int frame = static_cast<int>(std::ceil(kFrameWidth * scale));
        const QRect hole = selection.adjusted(-gap, -gap, gap, gap);
        // The result is kept so that restoreHostInput undoes the shape just when one was really
        // cut.
        m_hostShapeCut = WindowShape::cutOutAndPassInput(
            panel->windowNumber(), hole, hole.adjusted(-frame, -frame, frame, frame));
    }
    // The suspension lasts as long as this member holds it; restoreHostInput resets it.
    if (m_suspendInputGrab)
        m_inputGrabSuspension = m_suspendInputGrab();
    // The application steps back: the keys go to the window that had them before the editor,
    // or follow the pointer when none had them.
    if (panel != nullptr) {
        // Focus is moved only if our panel has it, so a window the user has already chosen keeps
        // the keys. The pointer root is the fallback when no earlier window is known or giving
        // focus to it fails.
        const auto focus = inputFocusTopLevel();
        if (focus && *focus == panel->windowNumber() &&
            !(m_focusBeforeActivation && giveInputFocus(*m_focusBeforeActivation)))
            giveInputFocusToPointerRoot();
    }
}

// Reverses the pass-through. Clearing the flag in the same step as reading it keeps a second call
// from restoring the shape again, and the flag is cleared even when the panel is gone.
void EditWindowController::restoreHostInput() {
    SelectionView* host = m_hostSelectionView.data();
    auto* panel = host != nullptr ? dynamic_cast<OverlayPanel*>(host->window()) : nullptr;
    if (panel != nullptr) {
        if (std::exchange(m_hostShapeCut, false))
            WindowShape::restore(panel->windowNumber());
        panel->setIgnoresMouseEvents(false);
    }
    m_hostShapeCut = false;
    m_inputGrabSuspension.reset();
}

// Builds the preview window on the first image and afterwards just updates it. Images that come
// once the phase has left capturing are ignored, so a stopped capture cannot open the window
// again.
void EditWindowController::showScrollPreview(const Image& image) {
    if (m_ended || !m_scrollCaptureSession.isCapturing())
        return;
    if (!m_scrollPreviewWindow) {
        const LifetimeGuard::Token alive = m_lifetime.token();
        // Makes one button handler per way of stopping. Each tests the lifetime token before it
        // touches the controller.
        const auto stopWith = [this, alive](ScrollCaptureStop stop) {
            return [this, alive, stop] {
                if (alive)
                    finishScrollCapture(stop);
            };
        };
        m_scrollPreviewWindow = std::make_unique<ScrollingCapturePreviewWindowController>(
            image, stopWith(ScrollCaptureStop::pin), stopWith(ScrollCaptureStop::save),
            [this, alive] {
                if (alive)
                    cancelScrollCaptureSession();
            },
            stopWith(ScrollCaptureStop::confirm));
        m_scrollPreviewWindow->setJoinLost(m_scrollJoinLost);
        // Placed first: shown where it was built, it could be in the next frame.
        m_scrollPreviewWindow->update(image, yUpScreenRect(m_selectionRect, firstScreenHeight()));
        m_scrollPreviewWindow->showWindow();
        return;
    }
    m_scrollPreviewWindow->update(image, yUpScreenRect(m_selectionRect, firstScreenHeight()));
}

// Moves the session from capturing to finishing, gives the editor its input back and asks the
// capturer for the stitched image. A second stop finds the phase changed and returns, so one
// capture is delivered once.
void EditWindowController::finishScrollCapture(ScrollCaptureStop stop) {
    if (m_ended || !m_scrollCaptureSession.isCapturing())
        return;
    // The fresh id tells this finishing from any other. The same phase value travels with the
    // completion, which can then be matched against the session's current phase.
    const Phase finishing = Phase::finishing(QUuid::createUuid());
    m_scrollCaptureSession.setPhase(finishing);
    // Taken before stop(), so that the capturer stays alive for finish() whatever the session lets
    // go of.
    const std::shared_ptr<ScrollCapturer> capturer = m_scrollCaptureSession.capturer();
    ++m_scrollStart;
    m_scrollCaptureSession.stop();
    endScrollCaptureUI();
    refreshInteractionState();
    restoreToolbarState();
    if (capturer) {
        capturer->finish([this, alive = m_lifetime.token(),
                          session = m_scrollCaptureSession.handle(), finishing,
                          stop](std::optional<Image> image) {
            ScrollCaptureSession::completeFinishing(
                std::move(image), session, finishing,
                [this, alive, stop](std::optional<Image> stitched) {
                    if (alive)
                        deliverScrollCaptureResult(std::move(stitched), stop);
                });
        });
        return;
    }
    // No capturer means the stop came before the first frame, within the timer's delay. There is
    // nothing to wait for: the session goes idle and the empty result brings the editor back.
    m_scrollCaptureSession.setPhase(Phase::idle());
    deliverScrollCaptureResult(std::nullopt, stop);
}

void EditWindowController::endScrollCaptureUI() {
    restoreHostInput();
    if (SelectionView* host = m_hostSelectionView.data())
        host->setScrollCaptureActive(false);
    setToolbarItemSelected(ToolbarItemID::scrollCapture, false);
}

// Last step of a capture. Without an image the editor returns; with one, the way of stopping
// decides whether it is pinned, saved or handed out as the editor's result.
void EditWindowController::deliverScrollCaptureResult(std::optional<Image> image,
                                                      ScrollCaptureStop stop) {
    if (m_ended)
        return;
    if (!image) {
        logPrint("[ScrollCapture] no stitched image was produced for " +
                 scrollingCapturePreviewStopTypeName(stop).toStdString());
        restoreEditorAfterScrollCapture();
        return;
    }
    switch (stop) {
    case ScrollCaptureStop::pin: {
        // With every viewer slot taken the editor comes back rather than losing the picture.
        if (!ImageBrowserWindowController::showPinnedImage(*image, selectionTopLeft())) {
            showCentredToast(QStringLiteral("pinLimitReached"));
            restoreEditorAfterScrollCapture();
            return;
        }
        publish(ScreenshotStatisticsType::pinScreenshotToTop);
        closeWithoutImage(false);
        return;
    }
    case ScrollCaptureStop::save:
        // The save flow closes the editor, or cancels the session with its panel.
        saveImage(*image, true);
        return;
    case ScrollCaptureStop::confirm:
        tearDown();
        end(std::move(image));
        return;
    }
}

// Closes the preview unless it is closing already, then parks it. The move destroys the window
// parked before it, so at most one retired window is kept.
void EditWindowController::retireScrollPreviewWindow() {
    if (!m_scrollPreviewWindow)
        return;
    if (!m_scrollPreviewWindow->isCloseing()) {
        m_scrollPreviewWindow->setLockClose(true);
        m_scrollPreviewWindow->close();
    }
    // We may be inside one of its callbacks: it goes with the next retirement or the editor.
    m_retiredScrollPreviewWindow = std::move(m_scrollPreviewWindow);
}

void EditWindowController::restoreEditorAfterScrollCapture() {
    retireScrollPreviewWindow();
    showToolbars(true);
    refreshInteractionState();
    restoreToolbarState();
    bringToFront();
}

// Drops the capture without producing an image. The raised counter also disarms a start whose
// timer is still pending.
void EditWindowController::cancelScrollCaptureSession() {
    if (m_ended)
        return;
    m_scrollCaptureSession.setPhase(Phase::idle());
    ++m_scrollStart;
    m_scrollCaptureSession.stop();
    retireScrollPreviewWindow();
    if (m_cancelCallback) {
        // Run through a copy, since the callback may destroy this controller and with it the
        // member function object. Nothing of the controller is used afterwards.
        auto cancel = m_cancelCallback;
        cancel();
    }
}

// Derives what the user may touch from the session, the preview image, the active tool and the
// beautify and override flags. It holds no state of its own, so it is to be called after any of
// these changes.
void EditWindowController::refreshInteractionState() {
    const bool busy = m_scrollCaptureSession.isActive();
    const bool hasPreview = m_canvasView && m_canvasView->model().previewImage;
    SelectionView* host = m_hostSelectionView.data();
    if (host != nullptr) {
        SelectionModel& selection = host->model();
        selection.annotationToolActive = !busy;
        const bool interaction = !(busy || hasPreview);
        // Written and repainted on a real change only. The selection can be dragged when neither a
        // capture nor a preview image is in the way.
        if (selection.selectionInteractionEnabled != interaction) {
            selection.selectionInteractionEnabled = interaction;
            host->update();
        }
    }
    if (EditorScrollView* scroll = m_canvasScrollView.data()) {
        // The canvas takes input when a tool is active or when it shows something other than the
        // plain live selection: a preview, an override image or the beautified picture.
        scroll->setInteractionEnabled(m_activeTool != EditTool::none || hasPreview ||
                                      m_overrideBaseImage || m_isBeautifyActive);
    }
    if (EditCanvasView* canvas = m_canvasView.data()) {
        const bool across = !busy && !hasPreview && !m_overrideBaseImage && !m_isBeautifyActive;
        if (canvas->model().previewsAcrossSelectionEdge != across)
            canvas->setPreviewsAcrossSelectionEdge(across);
    }
    updateSelectionChromeState(std::nullopt);
    if (host != nullptr)
        host->setNeedsDisplay();
}

} // namespace zs
