#include "BeautifyContainerView.h"
#include "BigEditCanvasView.h"
#include "CancelEditManger.h"
#include "EditCanvasView.h"
#include "EditWindowController.h"
#include "EditorScrollView.h"
#include "SelectionChromeOverlay.h"
#include "SelectionView.h"

#include <QScrollBar>
#include <algorithm>
#include <cmath>

// The selection geometry of the open editor and the placement of its bars.
namespace zs {
namespace {

double maxY(const QRectF& r) {
    return r.y() + r.height();
}

} // namespace

QRect EditWindowController::hostWidgetRect(const QRectF& regionRect) const {
    const double height = m_hostSelectionView ? m_hostSelectionView->height() : 0;
    return QRectF(regionRect.x(), height - maxY(regionRect), regionRect.width(),
                  regionRect.height())
        .toRect();
}

QSizeF EditWindowController::canvasBoundsSize(QSizeF viewSize) const {
    const std::optional<Image> image = activeOverrideImage();
    if (!image || image->size().width() <= 0 || image->size().height() <= 0 ||
        viewSize.width() <= 0)
        return viewSize;
    const ImageRotation rotation =
        m_canvasView ? m_canvasView->model().imageRotation : ImageRotation::none;
    const bool quarter = rotation == ImageRotation::left || rotation == ImageRotation::right;
    const double displayedWidth = quarter ? image->size().height() : image->size().width();
    const double scale = m_canvasView ? m_canvasView->model().presentationScale : 1;
    const double f = viewSize.width() / displayedWidth / scale;
    return QSizeF(f * image->size().width(), std::max(1.0, std::floor(f * image->size().height())));
}

QRectF EditWindowController::toolbarFrame(const QRectF& selection, const QRectF& area, QSizeF size,
                                          double topInset) {
    const double w = size.width();
    const double h = size.height();
    const double t = std::max(0.0, topInset);
    // Right edges aligned with the selection's.
    const double x =
        std::max(area.left() + 18, std::min(selection.right() - w, area.right() - w - 18));
    double y = selection.y() - h - 18;
    if (y < area.y() + 18)
        y = std::min(maxY(selection) + 18, maxY(area) - t - h - 18);
    y = std::max(area.y() + 18, std::min(y, maxY(area) - t - h - 18));
    return QRectF(x, y, w, h);
}

QRectF EditWindowController::displayedSelectionRect() const {
    return m_selectionViewRect;
}

void EditWindowController::layoutFloatingBars(
    const std::optional<QRectF>& proposedSelectionViewRect) {
    SelectionView* host = m_hostSelectionView.data();
    if (m_isAdjustingBeautifyShadowSize || host == nullptr)
        return;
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
    updateSelectionChromeState(proposedSelectionViewRect);
}

void EditWindowController::updateSelectionChromeState(
    const std::optional<QRectF>& proposedSelectionViewRect) {
    const bool visible = !(m_canvasView && m_canvasView->model().previewImage);
    SelectionView* host = m_hostSelectionView.data();
    if (host != nullptr)
        host->setEditorDrawsSelectionChrome(visible);
    if (!visible)
        setMoveSelectionMode(false);
    SelectionChromeOverlay* chrome = m_selectionChromeOverlay.data();
    if (chrome == nullptr)
        return;
    chrome->updateSelectionChrome(
        visible, host != nullptr ? host->model().selectionSizeLabelOverride : std::nullopt,
        proposedSelectionViewRect.value_or(m_selectionViewRect));
}

void EditWindowController::setMoveSelectionMode(bool enabled) {
    if (SelectionChromeOverlay* chrome = m_selectionChromeOverlay.data())
        chrome->setMoveModeEnabled(enabled);
    if (EditCanvasView* canvas = m_canvasView.data()) {
        EditCanvasModel& model = canvas->model();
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
    if (enabled)
        m_currentSelectedItemID = ToolbarItemID::moveSelection;
    else if (m_currentSelectedItemID == ToolbarItemID::moveSelection)
        m_currentSelectedItemID.reset();
}

void EditWindowController::updateVerticalScroller() {
    EditorScrollView* scroll = m_canvasScrollView.data();
    if (scroll == nullptr || scroll->widget() == nullptr)
        return;
    const bool shows = m_allowsCanvasScrolling &&
                       EditorScrollView::documentOverflows(scroll->widget()->height(),
                                                           scroll->viewport()->height());
    const Qt::ScrollBarPolicy policy = shows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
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
        scroll->setGeometry(hostWidgetRect(displayedSelectionRect()));
        updateVerticalScroller();
    }
}

void EditWindowController::renderSelectionAdjustmentPreview(const QRectF& rect) {
    if (!m_bigEditCanvasView)
        return;
    previewSelectionAdjustment(rect);
    // The bars follow the dragged rectangle at once, not on a later paint.
    for (QWidget* strip : toolbarViews())
        strip->repaint();
}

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
        const bool current = host->selectionRect() && *host->selectionRect() == m_selectionViewRect;
        host->commitSelectionAdjustment(startRect, current);
    }
    updateSelectionChromeState(std::nullopt);
}

void EditWindowController::imageRotationDidChange() {
    if (m_beautifyContainerView)
        m_beautifyContainerView->canvasGeometryDidChange();
    refreshInteractionState();
    layoutFloatingBars(std::nullopt);
}

void EditWindowController::refreshInteractionState() {
    // The scrolling capture comes later: the session is idle, never busy.
    const bool busy = false;
    const bool hasPreview = m_canvasView && m_canvasView->model().previewImage;
    SelectionView* host = m_hostSelectionView.data();
    if (host != nullptr) {
        SelectionModel& selection = host->model();
        selection.annotationToolActive = !busy;
        const bool interaction = !(busy || hasPreview);
        if (selection.selectionInteractionEnabled != interaction) {
            selection.selectionInteractionEnabled = interaction;
            host->update();
        }
    }
    if (EditorScrollView* scroll = m_canvasScrollView.data()) {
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
