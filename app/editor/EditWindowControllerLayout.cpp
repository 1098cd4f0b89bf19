/*
 * Keeps the editor's selection rectangles, canvas, scroll view and bars in agreement when the
 * selection moves, is resized or the picture is rotated. Geometry is worked out in the host's y-up
 * points and flipped to Qt's y-down widget coordinates just before a widget is placed. A settled
 * change goes through updateSelectionGeometry, which recrops or shifts the content, resizes the
 * canvas, then places the scroll view and the bars in that order. A drag still in progress passes
 * a proposed rectangle to layoutFloatingBars and leaves the stored rectangles alone. Rotation
 * refits the selection to the screen and ends with the same scroll view and bar steps.
 */
#include "BeautifyContainerView.h"
#include "BigEditCanvasView.h"
#include "CancelEditManger.h"
#include "EditCanvasView.h"
#include "EditWindowController.h"
#include "EditorLayoutGeometry.h"
#include "EditorScrollView.h"
#include "OutputImageComposer.h"
#include "SelectionChromeOverlay.h"
#include "SelectionView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

// The selection geometry of the open editor and the placement of its bars.
namespace zs {
namespace {

// With y growing upwards this is the upper edge of the rectangle, which becomes the top of the
// widget after the flip.
double maxY(const QRectF& r) {
    return r.y() + r.height();
}

} // namespace

// Flips a y-up region into the host's widget coordinates and rounds to whole points. In a host 800
// high, a region at y 100 with height 200 has its upper edge at 300, so the widget rectangle
// starts at 800 - 300 = 500. Without a host the height counts as 0.
QRect EditWindowController::hostWidgetRect(const QRectF& regionRect) const {
    const double height = m_hostSelectionView ? m_hostSelectionView->height() : 0;
    return QRectF(regionRect.x(), height - maxY(regionRect), regionRect.width(),
                  regionRect.height())
        .toRect();
}

// Combines the given view size with the override picture's size, the rotation and the presentation
// scale. Its result depends on the current override picture as well as on the argument, so calls
// before and after a recrop can differ for the same view size.
QSizeF EditWindowController::canvasBoundsSize(QSizeF viewSize) const {
    const std::optional<Image> image = activeOverrideImage();
    const ImageRotation rotation =
        m_canvasView ? m_canvasView->model().imageRotation : ImageRotation::none;
    const double scale = m_canvasView ? m_canvasView->model().presentationScale : 1;
    return EditorLayoutGeometry::canvasBoundsSize(
        viewSize, image ? std::optional<QSizeF>(image->size()) : std::nullopt, rotation, scale);
}

QRectF EditWindowController::toolbarFrame(const QRectF& selection, const QRectF& area, QSizeF size,
                                          double topInset) {
    return EditorLayoutGeometry::toolbarFrame(selection, area, size, topInset);
}

ImageRotation EditWindowController::canvasRotation() const {
    return m_canvasView ? m_canvasView->model().imageRotation : ImageRotation::none;
}

// Works out the pixel size a dragged rectangle would cut from the override picture, without
// changing stored state. An unchanged rectangle or a missing picture or crop gives no label, and
// updateSelectionChromeState then falls back to the host's own label.
std::optional<QString> EditWindowController::proposedSizeLabel(const QRectF& viewRect) const {
    if (viewRect == m_selectionViewRect || !m_overrideBaseImage || !m_overrideBaseImageCropRect)
        return std::nullopt;
    const QSizeF imageSize = m_overrideBaseImage->size();
    const QRectF imageBounds(QPointF(0, 0), imageSize);
    // The crop is in the picture's points and may reach past its edge, so it is clipped to the
    // picture before being turned into pixels.
    const QRectF crop =
        EditorLayoutGeometry::recrop(m_selectionViewRect, viewRect, *m_overrideBaseImageCropRect,
                                     imageSize, canvasRotation())
            .intersected(imageBounds);
    if (crop.isEmpty())
        return std::nullopt;
    const QSizeF pixels = m_overrideBaseImage->pixelSize();
    const QRectF pixelRect =
        OutputImageComposer::pixelCropRect(crop, imageBounds, pixels.width(), pixels.height());
    return EditorLayoutGeometry::pixelSizeLabel(pixelRect.size(), canvasRotation());
}

// Takes over a new selection in its three coordinate spaces: screen, view and capture. The old
// view rectangle, canvas size and scroll position are read first, because the later steps work
// from the difference between old and new.
void EditWindowController::updateSelectionGeometry(const QRectF& screenRect, const QRectF& viewRect,
                                                   const QRectF& captureRect) {
    m_qrCodeRecognition.dismiss();
    setToolbarItemSelected(ToolbarItemID::qrCode, false);
    // Outside a window capture and without an override picture, the window picture no longer
    // stands for the selected area. Its preparation is stopped before the picture is dropped.
    if (!m_isWindowCapture && !m_overrideBaseImage) {
        stopObservingWindowCapturePreparation();
        m_windowBaseImage.reset();
    }
    // Must be measured before the stored rectangle and the crop change, or the comparison with the
    // new size further down would find no difference.
    const QSizeF oldCanvasSize = canvasBoundsSize(m_selectionViewRect.size());
    const bool hadScrollView = m_canvasScrollView;
    const int scrollY = hadScrollView ? m_canvasScrollView->verticalScrollBar()->value() : 0;
    const QRectF oldView = m_selectionViewRect;
    m_selectionRect = screenRect;
    m_selectionViewRect = viewRect;
    m_captureRect = captureRect;
    EditCanvasView* canvas = m_canvasView.data();
    const ImageRotation rotation = canvasRotation();

    // The view rectangle selects a part of the override picture, so a changed view rectangle means
    // a new crop. When just the screen or capture rectangle differs, the crop stays as it is.
    if (viewRect != oldView && m_overrideBaseImage && m_overrideBaseImageCropRect) {
        const QRectF crop = EditorLayoutGeometry::recrop(
            oldView, viewRect, *m_overrideBaseImageCropRect, m_overrideBaseImage->size(), rotation);
        if (crop != *m_overrideBaseImageCropRect) {
            // The marks are rebased from the old crop to the new one, so this has to come before
            // the stored crop is overwritten.
            if (canvas != nullptr)
                canvas->model().rebase(*m_overrideBaseImageCropRect, crop);
            m_overrideBaseImageCropRect = crop;
            // The previous cropped picture stays in place when the cut yields nothing.
            if (auto cropped = OutputImageComposer::croppedImage(*m_overrideBaseImage, crop))
                m_croppedOverrideBaseImage = std::move(cropped);
            // The canvas model has its own override picture field, which has to be refreshed after
            // the crop changes.
            if (canvas != nullptr)
                canvas->model().overrideBaseImage = activeOverrideImage();
            if (SelectionView* host = m_hostSelectionView.data()) {
                const std::optional<Image> shown = activeOverrideImage();
                // Without a picture to show, the override is emptied rather than left with the
                // size of the former crop.
                host->model().selectionSizeLabelOverride =
                    shown ? EditorLayoutGeometry::pixelSizeLabel(shown->pixelSize(), rotation)
                          : std::nullopt;
                host->update();
            }
        }
    }
    if (!m_isWindowCapture && canvas != nullptr)
        canvas->model().windowBaseImage.reset();
    // With an override picture the marks were already moved by the rebase above. Shifting them
    // here too would move them twice, so this step is for screen content alone.
    if (!m_overrideBaseImage && canvas != nullptr) {
        // Marks and history stay over the same screen content.
        const QPointF offset = EditorLayoutGeometry::canvasOffset(
            oldView.topLeft(), viewRect.topLeft(), rotation, canvas->model().presentationScale);
        canvas->model().translateAll(offset.x(), offset.y());
    }
    // Read after the new rectangle and crop are stored, since both feed into the size.
    const QSizeF newCanvasSize = canvasBoundsSize(viewRect.size());
    if (newCanvasSize != oldCanvasSize) {
        // While a preview picture is shown the canvas keeps its size. The beautify container is
        // told about the change in either case.
        if (canvas != nullptr && !canvas->model().previewImage) {
            canvas->setCanvasSize(newCanvasSize);
            canvas->setNeedsDisplay();
        }
        if (m_beautifyContainerView)
            m_beautifyContainerView->canvasGeometryDidChange();
    }
    if (canvas != nullptr) {
        EditCanvasModel& model = canvas->model();
        // Both flags compare with the model's old capture rectangle and must be set before it is
        // replaced. Going from (100, 50) to (80, 50) gives xChanged true and yStayed true. If the
        // model had no rectangle yet, both are false.
        const bool xChanged = model.captureRect && model.captureRect->x() != captureRect.x();
        const bool yStayed = model.captureRect && model.captureRect->y() == captureRect.y();
        model.captureRect = captureRect;
        model.captureScreen = m_screen.data();
        model.refreshMagnifierSources(xChanged, yStayed);
        canvas->setNeedsDisplay();
    }
    updateScrollViewFrame();
    // The scroll position is put back after the frame is set, because a scroll bar clamps its
    // value to the range it has at that moment. A scroll view that did not exist when the update
    // began starts at the top instead.
    if (EditorScrollView* scroll = m_canvasScrollView.data()) {
        if (hadScrollView)
            scroll->verticalScrollBar()->setValue(scrollY);
        else
            resetCanvasScroll();
    }
    restoreToolbarState();
    layoutFloatingBars(std::nullopt);
}

QRectF EditWindowController::displayedSelectionRect() const {
    return beautifiedSelectionRect();
}

// Places the strip, then the option bar and the beautify bar, and last the selection chrome. An
// empty argument means the settled selection. The early return skips the chrome too, so nothing
// moves while the beautify shadow size is being adjusted.
void EditWindowController::layoutFloatingBars(
    const std::optional<QRectF>& proposedSelectionViewRect) {
    SelectionView* host = m_hostSelectionView.data();
    if (m_isAdjustingBeautifyShadowSize || host == nullptr)
        return;
    // The displayed rectangle can differ from the plain selection when beautify is on, so the drag
    // is applied to it as a difference. With a selection at x 100 and width 200 and a proposal at
    // x 90 and width 210, it moves left by 10 and grows by 10, keeping its distance from the
    // selection.
    QRectF r = displayedSelectionRect();
    if (proposedSelectionViewRect) {
        const QRectF& p = *proposedSelectionViewRect;
        r.translate(p.topLeft() - m_selectionViewRect.topLeft());
        r.setSize(r.size() + (p.size() - m_selectionViewRect.size()));
    }
    if (QWidget* strip = m_toolbarView.data()) {
        const QRectF frame =
            toolbarFrame(r, QRectF(QPointF(0, 0), QSizeF(host->size())), QSizeF(strip->sizeHint()));
        strip->setGeometry(hostWidgetRect(frame));
    }
    placeOptionBar();
    // The beautify bar hangs from the strip: beautify's own frame moves the strip after the
    // bar was made.
    placeBeautifyBar();
    updateSelectionChromeState(proposedSelectionViewRect);
}

// Passes the overlay its visibility, size label and rectangle.
void EditWindowController::updateSelectionChromeState(
    const std::optional<QRectF>& proposedSelectionViewRect) {
    // While a scrolling capture lets the input through, the selection cannot be adjusted: the
    // overlay shows only its frame then.
    const bool visible =
        !(m_canvasView && m_canvasView->model().previewImage) && !m_scrollCaptureSession.isActive();
    SelectionView* host = m_hostSelectionView.data();
    if (host != nullptr)
        host->setEditorDrawsSelectionChrome(visible);
    // Done before the check for the overlay, so that the canvas model and the toolbar leave move
    // mode even when no overlay exists.
    if (!visible)
        setMoveSelectionMode(false);
    SelectionChromeOverlay* chrome = m_selectionChromeOverlay.data();
    if (chrome == nullptr)
        return;
    // The label for the proposed rectangle wins; the host's stored label is the fallback when
    // there is no proposal or no label can be computed for it.
    std::optional<QString> label =
        proposedSelectionViewRect ? proposedSizeLabel(*proposedSelectionViewRect) : std::nullopt;
    if (!label && host != nullptr)
        label = host->model().selectionSizeLabelOverride;
    chrome->updateSelectionChrome(visible, label,
                                  proposedSelectionViewRect.value_or(m_selectionViewRect));
}

// Keeps move mode the same in the overlay, the canvas model, the toolbar item and the current item
// ID. Change it through this method, since setting one of them alone would let them drift apart.
void EditWindowController::setMoveSelectionMode(bool enabled) {
    if (SelectionChromeOverlay* chrome = m_selectionChromeOverlay.data())
        chrome->setMoveModeEnabled(enabled);
    if (EditCanvasView* canvas = m_canvasView.data()) {
        EditCanvasModel& model = canvas->model();
        // Detects the change from off to on and so has to be read before the flag is written.
        // Enabling a mode that is already on does not clear the selection or the hover again.
        const bool turnsOn = enabled && !model.isSelectionMoveModeEnabled;
        model.isSelectionMoveModeEnabled = enabled;
        if (turnsOn) {
            model.clearSelection();
            CancelEditManger::shared().isSelectEdit = false;
            if (model.hoveredAnnotationIndex) {
                model.hoveredAnnotationIndex.reset();
                canvas->setNeedsDisplay();
            }
        }
    }
    setToolbarItemSelected(ToolbarItemID::moveSelection, enabled);
    // Turning the mode off clears the current item just when that item is moveSelection, so
    // another chosen item survives the call.
    if (enabled)
        m_currentSelectedItemID = ToolbarItemID::moveSelection;
    else if (m_currentSelectedItemID == ToolbarItemID::moveSelection)
        m_currentSelectedItemID.reset();
}

// Decides whether the vertical bar may appear, from the document height, the visible height and
// the controller's permission to scroll. It does nothing until the scroll view holds a widget.
void EditWindowController::updateVerticalScroller() {
    EditorScrollView* scroll = m_canvasScrollView.data();
    if (scroll == nullptr || scroll->widget() == nullptr)
        return;
    // The canvas's own height against the selection's, not the widgets' whole points: at a
    // scale of 2 a half-point height rounds the document one point past its view.
    const EditCanvasView* canvas = canvasView();
    // Without a canvas view the heights of the widgets themselves are compared instead. Both
    // values switch together, so fractional canvas points are not measured against a rounded
    // viewport.
    const double document =
        canvas != nullptr ? canvas->canvasSize().height() : double(scroll->widget()->height());
    const double visible =
        canvas != nullptr ? m_selectionViewRect.height() : double(scroll->viewport()->height());
    const bool shows =
        m_allowsCanvasScrolling && EditorScrollView::documentOverflows(document, visible);
    const Qt::ScrollBarPolicy policy = shows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    // Set just on a change, so repeated layout passes do not make the scroll area arrange its
    // children again for nothing.
    if (scroll->verticalScrollBarPolicy() != policy)
        scroll->setVerticalScrollBarPolicy(policy);
}

void EditWindowController::resetCanvasScroll() {
    updateVerticalScroller();
    if (EditorScrollView* scroll = m_canvasScrollView.data())
        scroll->scrollToTop();
}

void EditWindowController::updateScrollViewFrame() {
    if (EditorScrollView* scroll = m_canvasScrollView.data()) {
        if (m_beautifyContainerView)
            m_beautifyContainerView->layoutCanvas();
        // The frame comes before the scroller decision, because without a canvas view that
        // decision reads the viewport height, which follows from this geometry.
        scroll->setGeometry(hostWidgetRect(displayedSelectionRect()));
        updateVerticalScroller();
    }
}

// Runs during a drag and does nothing without the big canvas view. The repaint is synchronous,
// whereas update() would wait for the event loop.
void EditWindowController::renderSelectionAdjustmentPreview(const QRectF& rect) {
    if (!m_bigEditCanvasView)
        return;
    previewSelectionAdjustment(rect);
    // The bars follow the dragged rectangle at once, not on a later paint.
    for (QWidget* strip : toolbarViews())
        strip->repaint();
}

// With an override picture the drag is reported through the host's delegate, using the host's
// current selection and not the argument. Otherwise just the bars and the chrome follow the
// rectangle, and the stored selection stays unchanged.
void EditWindowController::previewSelectionAdjustment(const QRectF& rect) {
    SelectionView* host = m_hostSelectionView.data();
    if (m_overrideBaseImage && host != nullptr) {
        if (host->selectionRect() && host->delegate != nullptr)
            host->delegate->selectionViewDidChangeSelection(*host, *host->selectionRect());
        return;
    }
    layoutFloatingBars(rect);
}

void EditWindowController::applySelectionAdjustment(const QRectF& startRect) {
    if (SelectionView* host = m_hostSelectionView.data()) {
        // Tells the host whether its selection already equals the controller's stored one. It is
        // evaluated before the commit, which is handed the answer.
        const bool current = host->selectionRect() && *host->selectionRect() == m_selectionViewRect;
        host->commitSelectionAdjustment(startRect, current);
    }
    updateSelectionChromeState(std::nullopt);
}

// Refits the selection after the model's rotation has changed; the rotation must already be set,
// as it is read from the model here. The canvas size, scale and rectangles are settled first, then
// the scroll view, and the bars last.
void EditWindowController::imageRotationDidChange() {
    EditCanvasView* canvas = m_canvasView.data();
    SelectionView* host = m_hostSelectionView.data();
    if (canvas == nullptr || host == nullptr || host->window() == nullptr)
        return;
    m_qrCodeRecognition.dismiss();
    setToolbarItemSelected(ToolbarItemID::qrCode, false);
    EditCanvasModel& model = canvas->model();
    const ImageRotation rotation = model.imageRotation;
    const QSizeF bounds = model.bounds().size();
    const QSizeF displayed = EditorLayoutGeometry::displayedSize(rotation, bounds);
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes, before the width goes into the scale.
    if (!(displayed.width() > 0) || !(displayed.height() > 0))
        return;
    QScreen* screen = m_screen ? m_screen.data() : host->screen();
    // Example for the flip below: on a screen of height 1080 at y 0 whose available area starts at
    // 25 and is 1015 high, the y-up bottom is 1080 - 1040 = 40.
    const QRectF frame = screen != nullptr ? QRectF(screen->geometry()) : QRectF(host->rect());
    const QRectF available =
        screen != nullptr ? QRectF(screen->availableGeometry()) : QRectF(host->rect());
    // The visible frame in the host's y-up points, relative to the screen's origin.
    const QRectF visible(available.x() - frame.x(),
                         frame.y() + frame.height() - (available.y() + available.height()),
                         available.width(), available.height());

    const double scale =
        EditorLayoutGeometry::presentationScale(visible.width(), displayed.width());
    canvas->setPresentationScale(scale);
    const QRectF viewRect =
        EditorLayoutGeometry::rotatedSelectionRect(m_selectionViewRect, displayed, scale, visible);
    // value(0) gives null on an empty screen list, and the height of the frame chosen above is
    // then used for the conversion to screen coordinates.
    const QScreen* first = QGuiApplication::screens().value(0);
    const double firstHeight = first != nullptr ? first->geometry().height() : frame.height();
    // These three describe one area in view, screen and root coordinates and must change together,
    // as in updateSelectionGeometry.
    m_selectionViewRect = viewRect;
    m_selectionRect = host->screenRect(viewRect, firstHeight);
    m_captureRect = host->rootRect(viewRect);

    SelectionModel& selection = host->model();
    selection.selectionRect = viewRect;
    selection.state = SelectionModel::State::selected;
    selection.selectionLocked = true;
    host->update();
    if (m_overrideBaseImage && m_overrideBaseImageCropRect) {
        // The selection can then be enlarged only over the picture.
        const QTransform t =
            EditorLayoutGeometry::rotationTransform(rotation, m_overrideBaseImage->size());
        const QRectF crop = t.mapRect(*m_overrideBaseImageCropRect);
        // Guards the division that follows. k is the number of view points per point of the
        // rotated picture. A crop at x 50 and 200 wide, shown at x 100 and 400 wide, gives k = 2;
        // the whole picture then starts at 100 - 100 = 0, and a width of 500 covers 1000 points
        // before clipping to the visible area.
        if (crop.width() > 0) {
            const double k = viewRect.width() / crop.width();
            const QSizeF image =
                EditorLayoutGeometry::displayedSize(rotation, m_overrideBaseImage->size());
            selection.selectionAdjustmentBounds =
                QRectF(viewRect.topLeft() - crop.topLeft() * k, image * k).intersected(visible);
        }
    }
    // When no base picture can be resolved, the label set earlier is kept.
    if (const std::optional<Image> base = model.resolveBaseImage()) {
        selection.selectionSizeLabelOverride =
            EditorLayoutGeometry::pixelSizeLabel(base->pixelSize(), rotation);
        host->update();
    }
    if (m_beautifyContainerView)
        m_beautifyContainerView->canvasGeometryDidChange();
    updateScrollViewFrame();
    // Unlike a selection change, a rotation does not restore the former scroll position but
    // returns to the top.
    resetCanvasScroll();
    refreshInteractionState();
    restoreToolbarState();
    layoutFloatingBars(std::nullopt);
}

} // namespace zs
