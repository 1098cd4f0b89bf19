/*
 * Connects a Qt widget to the selection model. Mouse events are turned into y-up view points and
 * handed to the model, whose listener calls come back here as delegate notices, repaint requests
 * and cursor changes. The drawing in drawRegion is reached either from paintEvent or from an
 * overlay panel that draws directly through callbacks; with a drawing canvas set, paintEvent
 * leaves the picture to that canvas. For the direct route, decoration works out which pixels the
 * current state touches, so it has to mirror the branches and sizes used in drawRegion. The model
 * keeps its own copy of the bounds, which must follow the widget's size.
 */
#include "SelectionView.h"

#include "AssetColors.h"
#include "BigEditCanvasView.h"
#include "OverlayPanelPool.h"
#include "PrecisePointer.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>
#include <utility>

namespace zs {
namespace {

// Takes the light variant of a named asset colour; the fallback covers a name that the lookup
// doesn't find.
QColor namedColor(const char* name, QColor fallback) {
    if (auto color = AssetColors::find(QString::fromLatin1(name)))
        return color->light;
    return fallback;
}

QColor dimming() {
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(SelectionModel::dimmingOverlayAlpha));
}

// With the odd-even rule a point in both rectangles is crossed twice and stays clear, while a
// point in the bounds alone is dimmed. A hole equal to the bounds therefore dims nothing.
void fillOutside(QPainter& painter, const QRectF& bounds, const QRectF& hole) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(bounds);
    path.addRect(hole);
    painter.fillPath(path, dimming());
}

// Text in a y-up painter comes out mirrored; this draws it upright in its rectangle.
void drawUprightText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                     const QColor& color) {
    painter.save();
    // Mirrors y about the rectangle's middle: with top 10 and bottom 30, y 10 becomes 30 and 30
    // becomes 10. The rectangle lands on itself and only its content turns over. The flip stands
    // on the left of the product so that it applies before the painter's own transform.
    const QTransform flip(1, 0, 0, -1, 0, rect.top() + rect.bottom());
    painter.setTransform(flip * painter.transform());
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace

SelectionView::SelectionView(const QRect& frame, QWidget* parent)
    : EditorDrawingRegion(parent), m_model(*this) {
    setBoundsTransform({1.0, 0, true});
    setGeometry(frame);
    // Without tracking, Qt sends move events only while a button is held, and the hover target
    // would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt delays the resize event of a hidden widget until it is shown, so the model gets its first
    // bounds here, after the geometry is set.
    m_model.bounds = bounds();
    PrecisePointer::install();
}

SelectionView::~SelectionView() {
    // The panel's drawing calls back into this view.
    if (OverlayPanel* panel = directPanel())
        panel->endDirectDrawing();
}

QColor SelectionView::accentColor() {
    return namedColor("Color2B6EE5", QColor(0x2B, 0x6E, 0xE5));
}

QColor SelectionView::labelTextColor() {
    return namedColor("ColorFFFFFF", Qt::white);
}

void SelectionView::resizeEvent(QResizeEvent*) {
    m_model.bounds = bounds();
}

// Compares the addresses of the pixel data, not the pixels: a shared copy of the same image keeps
// direct drawing going, while an equal picture in another buffer ends it. The check must come
// before the new picture is stored.
void SelectionView::setBackgroundSnapshot(const QImage& picture) {
    // The panel's X background shows the picture the view was given first.
    if (OverlayPanel* panel = directPanel();
        panel && picture.constBits() != m_backgroundSnapshot.constBits())
        panel->endDirectDrawing();
    m_backgroundSnapshot = picture;
    setNeedsDisplay();
}

// The exchange returns the old value, so setting the same value again causes no repaint.
void SelectionView::setEditorDrawsSelectionChrome(bool draws) {
    if (std::exchange(m_model.editorDrawsSelectionChrome, draws) != draws)
        setNeedsDisplay();
}

void SelectionView::setScrollCaptureActive(bool active) {
    if (std::exchange(m_model.scrollCaptureActive, active) == active)
        return;
    // The capture lets the live screen through where the frozen picture was.
    if (active)
        if (OverlayPanel* panel = directPanel())
            panel->endDirectDrawing();
    setNeedsDisplay();
}

// A null result sends callers down the ordinary Qt route. The stored pointer alone is not enough,
// since the panel may have stopped drawing directly or taken another content view.
OverlayPanel* SelectionView::directPanel() const {
    // Only while this view is still the content the panel draws.
    return m_directPanel && m_directPanel->drawsDirectly() && m_directPanel->contentView() == this
               ? m_directPanel.data()
               : nullptr;
}

// Returns false and leaves the current state alone unless this view is the content of an overlay
// panel, no canvas hosts it, no scroll capture runs and a background picture exists. The callbacks
// passed on hold a bare pointer to this view, which is why the destructor ends direct drawing.
bool SelectionView::beginDrawingIntoPanel() {
    auto* panel = dynamic_cast<OverlayPanel*>(window());
    if (panel == nullptr || panel->contentView() != this || isHosted() ||
        m_model.scrollCaptureActive || m_backgroundSnapshot.isNull())
        return false;
    const bool began = panel->beginDirectDrawing(
        {[this] { return changedRegion().translated(widgetOffset(this, window()).toPoint()); },
         [this](QPainter& painter) {
             painter.translate(widgetOffset(this, window()));
             // The second argument combines with the translation instead of replacing it: a point
             // goes from region to widget coordinates first, then by the widget's offset into the
             // window.
             painter.setTransform(regionToWidget(), true);
             drawRegion(painter);
         },
         [this] {
             // The same two reports as in paintEvent. Each is guarded by a flag, so whichever
             // route draws first triggers them.
             reportFirstDraw();
             scheduleFirstFramePresentation();
         }});
    m_directPanel = began ? panel : nullptr;
    // Starts from an empty decoration, so the first whole redraw compares against nothing and
    // marks the full dimmed area and all details.
    m_askedDecoration = {};
    return began;
}

void SelectionView::setDrawingCanvas(BigEditCanvasView* canvas) {
    // The editor paints through Qt's buffer, over the whole display.
    if (canvas != nullptr)
        if (OverlayPanel* panel = directPanel())
            panel->endDirectDrawing();
    EditorDrawingRegion::setDrawingCanvas(canvas);
}

// Without a direct panel the request goes to the base class. With one, a partial rectangle is
// passed on as it is, moved into window coordinates, and a request covering the whole widget is
// narrowed to what differs.
void SelectionView::requestRepaint(const QRect& rect) {
    OverlayPanel* panel = directPanel();
    if (panel == nullptr) {
        EditorDrawingRegion::requestRepaint(rect);
        return;
    }
    const QPoint offset = widgetOffset(this, window()).toPoint();
    if (!rect.contains(this->rect())) {
        panel->invalidateDirect(QRegion(rect).translated(offset));
        return;
    }
    // A whole redraw, as every change of the selection asks: the dimming both before and after
    // stays as it is, so only where it changed and the details around it are drawn again.
    const Decoration now = decoration();
    // The exclusive-or keeps only pixels whose dimming changes. If a hole's right edge moves from
    // x 200 to 210, its inner edge moves from 196 to 206, so that strip ten wide is marked rather
    // than the whole view. Old details are included to erase them, new ones to paint them.
    const QRegion dirty =
        (m_askedDecoration.dimmed ^ now.dimmed) | m_askedDecoration.details | now.details;
    // Remembered when asked for, not when painted, so the next whole request is compared with this
    // one.
    m_askedDecoration = now;
    panel->invalidateDirect(dirty.translated(offset));
}

QRegion SelectionView::changedRegion() const {
    const Decoration d = decoration();
    return d.dimmed | d.details;
}

// Gives the dimmed area and the detail areas in widget coordinates, following the same cases as
// drawRegion. Anything newly painted there must be added here too, or direct drawing leaves stale
// pixels behind. Covering too much only costs extra drawing.
SelectionView::Decoration SelectionView::decoration() const {
    const SelectionModel& m = m_model;
    const QTransform toWidget = regionToWidget();
    const QRect whole = rect();
    // Soft edges and pens reach a few pixels past the shapes' rectangles.
    constexpr double margin = 4;
    Decoration d;
    const auto add = [&](const QRectF& r) {
        // The margin is added after mapping, so it is in widget units, and toAlignedRect rounds
        // outwards so partly covered pixels are included.
        d.details += toWidget.mapRect(r).adjusted(-margin, -margin, margin, margin).toAlignedRect();
    };
    // Everything outside the hole is dimmed; its edge is part of the outline.
    const auto dimOutside = [&](const QRectF& hole) {
        // The clear area is shrunk by the margin, so the hole's border stays in the dimmed region
        // and gets redrawn. A hole 8 or less in width or height has no inner part, and the whole
        // widget counts as dimmed.
        const QRectF inner = toWidget.mapRect(hole).adjusted(margin, margin, -margin, -margin);
        d.dimmed = QRegion(whole);
        // Rounds inwards, so a partly covered pixel stays dimmed. The QRect corners are inclusive,
        // hence the minus one: an inner span from 10.4 to 20.6 takes out pixels 11 to 19.
        if (inner.width() > 0 && inner.height() > 0)
            d.dimmed -= QRect(
                QPoint(int(std::ceil(inner.left())), int(std::ceil(inner.top()))),
                QPoint(int(std::floor(inner.right())) - 1, int(std::floor(inner.bottom())) - 1));
    };
    // Four bands centred on the edges rather than one filled rectangle, so the middle of a large
    // selection isn't redrawn. With reach 3 an edge at x 100 gives a band from 97 to 103, or 93 to
    // 107 once the margin is added.
    const auto outline = [&](const QRectF& r, double reach) {
        add(QRectF(r.left() - reach, r.top() - reach, r.width() + 2 * reach, 2 * reach));
        add(QRectF(r.left() - reach, r.bottom() - reach, r.width() + 2 * reach, 2 * reach));
        add(QRectF(r.left() - reach, r.top() - reach, 2 * reach, r.height() + 2 * reach));
        add(QRectF(r.right() - reach, r.top() - reach, 2 * reach, r.height() + 2 * reach));
    };
    // Uses the same layout and placement functions as drawSizeLabel, so the reserved area matches
    // the painted bubble.
    const auto label = [&](const QRectF& r, const std::optional<QString>& text) {
        add(SelectionModel::placedSizeLabel(SelectionModel::sizeLabelLayout(r, text).rect, r,
                                            m.bounds));
    };
    // Bands and margins can stick out past the widget, so both regions are cut to it before they
    // are returned.
    const auto clipped = [&] {
        d.dimmed &= whole;
        d.details &= whole;
        return d;
    };
    // Marking the whole widget as detail makes each whole request redraw everything, both during
    // scroll capture and on the first request after it.
    if (m.scrollCaptureActive) {
        d.details = QRegion(whole);
        return d;
    }
    if (const auto target = m.paintedHoverTarget()) {
        // A target equal to the bounds leaves nothing outside it to dim.
        if (*target != m.bounds)
            dimOutside(*target);
        outline(*target, 3);
        label(*target, std::nullopt);
        return clipped();
    }
    const bool selecting =
        m.state == SelectionModel::State::drawing || m.state == SelectionModel::State::selected;
    // A rectangle with neither width nor height, such as a press without movement, shows nothing.
    // One with a single non-zero side still counts.
    if (!selecting || !m.selectionRect ||
        !(m.selectionRect->width() > 0 || m.selectionRect->height() > 0))
        return d;
    const QRectF s = *m.selectionRect;
    dimOutside(s);
    if (m.editorDrawsSelectionChrome)
        return clipped();
    outline(s, 3);
    const double r = SelectionModel::handleSize / 2;
    for (const QPointF& p : SelectionModel::handlePoints(s))
        add(QRectF(p.x() - r, p.y() - r, 2 * r, 2 * r));
    // Both label sizes are reserved although drawRegion paints at most one, so the choice between
    // them need not be repeated here.
    label(s, std::nullopt);
    if (m.selectionSizeLabelOverride)
        label(s, m.selectionSizeLabelOverride);
    return clipped();
}

QPointF SelectionView::exactPosition(const QSinglePointEvent* event) const {
    // Qt rounds positions to whole points; at a fractional pixel per point the selection
    // would snap to every other pixel.
    const QPointF approximate = displayMapping.rootFromGlobal(event->globalPosition());
    // The difference between the precise and the rounded global position is added to the widget
    // position. With a rounded global x of 101, a widget x of 41 and a precise global x of 100.67,
    // the result is 40.67. If no precise position is found, Qt's own is used.
    if (const auto root =
            PrecisePointer::rootPositionOf(event->timestamp(), approximate, displayMapping.ratio))
        return event->position() + (displayMapping.globalFromRoot(*root) - event->globalPosition());
    return event->position();
}

QPointF SelectionView::viewPoint(QPointF widgetPoint) const {
    return regionPointFromWidget(widgetPoint);
}

// Goes from view to widget coordinates, then to the global position by adding the display's
// logical origin and the view's offset in the screen, and last to root coordinates.
QPointF SelectionView::rootPoint(QPointF v) const {
    const QPointF local = regionToWidget().map(v);
    return displayMapping.rootFromGlobal(displayMapping.logicalOrigin + offsetInScreen + local);
}

QRectF SelectionView::rootRect(const QRectF& v) const {
    const QRectF local = regionToWidget().mapRect(v);
    return displayMapping.rootFromGlobal(
        local.translated(displayMapping.logicalOrigin + offsetInScreen));
}

// The reverse of rootRect, with the steps undone in the opposite order: the root mapping, then the
// origin and offset, then the view transform.
QRectF SelectionView::viewRect(const QRectF& root) const {
    const QRectF local = displayMapping.globalFromRoot(root).translated(
        -(displayMapping.logicalOrigin + offsetInScreen));
    return regionToWidget().inverted().mapRect(local);
}

QRectF SelectionView::screenRect(const QRectF& v, double firstScreenHeight) const {
    const QRectF local = regionToWidget().mapRect(v);
    return yUpScreenRect(local.translated(displayMapping.logicalOrigin + offsetInScreen),
                         firstScreenHeight);
}

std::optional<QRectF> SelectionView::setSelectionRect(const QRectF& rect) {
    return m_model.setSelectionRect(rect);
}

std::optional<QRectF> SelectionView::resizeSelection(SelectionModel::HandlePosition handle,
                                                     const QRectF& startRect, QPointF from,
                                                     QPointF to) {
    return m_model.resizeSelection(handle, startRect, from, to);
}

void SelectionView::commitSelectionAdjustment(const QRectF& reference, bool skipChangeNotice) {
    m_model.commitSelectionAdjustment(reference, skipChangeNotice);
}

// Without a window or screen the remaining facts keep their defaults. The window's frame is filled
// in only when a window was found, so check the window before using it.
SelectionModel::HoverProbe SelectionView::probeAt(QPointF root) const {
    SelectionModel::HoverProbe probe;
    probe.hasScreen = window() != nullptr && screen() != nullptr;
    if (!probe.hasScreen)
        return probe;
    const QRectF display = rootRect(m_model.bounds);
    // Left and top are included, right and bottom are not, so a point on the border between two
    // adjoining displays belongs to just one of them.
    probe.pointOnDisplay = root.x() >= display.left() && root.x() < display.right() &&
                           root.y() >= display.top() && root.y() < display.bottom();
    probe.hasDetector = windowDetector != nullptr;
    if (probe.hasDetector) {
        probe.window = windowDetector->window(root);
        if (probe.window)
            probe.windowFrameInView = viewRect(probe.window->frame);
    }
    return probe;
}

// Nothing is looked up until the model calls the function, so an event that needs no hover facts
// costs no window search. It holds a bare pointer to the view and must not be kept beyond the
// view's life.
std::function<SelectionModel::HoverProbe()>
SelectionView::probeForEvent(QPointF widgetPoint) const {
    return [this, widgetPoint] { return probeAt(rootPoint(viewPoint(widgetPoint))); };
}

void SelectionView::updateWindowHover(QPointF root) {
    m_model.updateWindowHover(probeAt(root));
}

void SelectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = exactPosition(event);
    m_model.mouseDown(viewPoint(at), 1, probeForEvent(at));
}

// Qt sends this event in place of the second press, so it has to go to mouseDown as well, with a
// click count of 2.
void SelectionView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = exactPosition(event);
    m_model.mouseDown(viewPoint(at), 2, probeForEvent(at));
}

void SelectionView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = exactPosition(event);
    const QPointF p = viewPoint(at);
    // Move events carry no single changed button, so the set of held buttons decides between a
    // drag and a hover.
    if (event->buttons() & Qt::LeftButton)
        m_model.mouseDragged(p);
    else
        m_model.mouseMoved(p, probeForEvent(at));
}

void SelectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = exactPosition(event);
    m_model.mouseUp(viewPoint(at), probeForEvent(at));
}

void SelectionView::enterEvent(QEnterEvent* event) {
    m_model.mouseEntered(viewPoint(event->position()), probeForEvent(event->position()));
}

void SelectionView::leaveEvent(QEvent*) {
    m_model.mouseExited();
}

// This and the notices below pass the model's calls to the delegate with the view as sender;
// without a delegate they are dropped.
void SelectionView::selectionDidChange(const QRectF& rect) {
    if (delegate)
        delegate->selectionViewDidChangeSelection(*this, rect);
}

void SelectionView::resolveSelection(bool isWindowSelection, std::optional<std::uint32_t> window,
                                     const QRectF& rect) {
    if (delegate)
        delegate->resolveSelection(*this, isWindowSelection, window, rect);
}

void SelectionView::hoverWindowDidChange(const std::optional<DetectedWindow>& window) {
    if (delegate)
        delegate->selectionViewDidChangeHoverWindow(*this, window);
}

void SelectionView::requestConfirm() {
    if (delegate)
        delegate->selectionViewDidRequestConfirm(*this);
}

void SelectionView::beginInteraction() {
    if (delegate)
        delegate->selectionViewDidBeginInteraction(*this);
}

void SelectionView::needsDisplay(const std::optional<QRectF>& rect) {
    if (rect)
        setNeedsDisplayInRect(*rect);
    else
        setNeedsDisplay();
}

void SelectionView::setCursor(Qt::CursorShape cursor) {
    // The qualifier is needed: a plain call with a cursor shape would pick this same method and
    // recurse without end.
    QWidget::setCursor(QCursor(cursor));
}

bool SelectionView::isHosted() const {
    return drawingCanvas() != nullptr;
}

void SelectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Returning here leaves the first-draw flags unset, so a later paint that succeeds still
    // counts as the first.
    if (!painter.isActive())
        return;
    if (!isHosted()) {
        painter.setTransform(regionToWidget());
        drawRegion(painter);
    }
    // Ended before the reports, so the callback doesn't run while a painter is open on the widget.
    // A hosted view reports too, although it painted nothing itself.
    painter.end();
    reportFirstDraw();
    scheduleFirstFramePresentation();
}

void SelectionView::reportFirstDraw() {
    if (m_didReportFirstDraw)
        return;
    // Set before the callback runs, so a repaint started from inside it can't report again.
    m_didReportFirstDraw = true;
    if (auto callback = std::exchange(onFirstDrawCompleted, {}))
        callback();
}

void SelectionView::scheduleFirstFramePresentation() {
    if (m_didScheduleFirstFramePresentation)
        return;
    m_didScheduleFirstFramePresentation = true;
    // The backing store is flushed to the window when this paint pass ends; a queued call
    // runs after that (and not at all once the view is gone).
    QTimer::singleShot(0, this, [this] { handleFirstFrame(); });
}

void SelectionView::handleFirstFrame() {
    if (auto callback = std::exchange(onFirstFramePresented, {}))
        callback();
}

void SelectionView::drawHandleDots(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentColor());
    const double r = SelectionModel::handleSize / 2;
    for (const QPointF& p : SelectionModel::handlePoints(rect))
        painter.drawEllipse(p, r, r);
    painter.restore();
}

void SelectionView::drawSizeLabel(QPainter& painter, const QRectF& rect,
                                  const std::optional<QString>& override) {
    const auto layout = SelectionModel::sizeLabelLayout(rect, override);
    const QRectF l = SelectionModel::placedSizeLabel(layout.rect, rect, m_model.bounds);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(l, 3, 3);
    painter.fillPath(bubble, dimming());
    // Padding of 4 at the sides and 2 above and below: a 60 by 20 bubble leaves 52 by 16 for the
    // text.
    const QRectF text(l.left() + 4, l.top() + 2, l.width() - 8, l.height() - 4);
    drawUprightText(painter, text, layout.text, layout.font, labelTextColor());
    painter.restore();
}

// Expects a painter already in the view's y-up coordinates. Paints from back to front: picture,
// dimming, outline, handles, label. A hover target takes precedence, and the selection is then not
// drawn.
void SelectionView::drawRegion(QPainter& painter) {
    const SelectionModel& m = m_model;
    const QRectF b = m.bounds;
    if (!m_backgroundSnapshot.isNull() && !m.scrollCaptureActive)
        drawPictureUnscaled(painter, m_backgroundSnapshot, b);

    if (const auto target = m.paintedHoverTarget()) {
        fillOutside(painter, b, *target);
        const bool wholeDisplay = !m.hoverWindowID && !m.pendingWindowID;
        // A pen 3 wide reaches 1.5 to each side of its path. Moved out by 1.5, the line covers 0
        // to 3 outside a window and leaves its content visible; for the whole display it is moved
        // in, since outside the bounds it would be cut off.
        const double inset = wholeDisplay ? 1.5 : -1.5;
        painter.save();
        painter.setPen(QPen(accentColor(), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(target->adjusted(inset, inset, -inset, -inset));
        painter.restore();
        drawSizeLabel(painter, *target, std::nullopt);
        return;
    }

    const bool selecting =
        m.state == SelectionModel::State::drawing || m.state == SelectionModel::State::selected;
    if (!selecting || !m.selectionRect ||
        !(m.selectionRect->width() > 0 || m.selectionRect->height() > 0))
        return;
    const QRectF s = *m.selectionRect;
    // During scroll capture the dimming starts half a point outside the selection, in the gap
    // before the frame: for a left edge at 100, the dimming ends at 99.5 and the frame covers 96
    // to 99.
    fillOutside(painter, b, m.scrollCaptureActive ? s.adjusted(-0.5, -0.5, 0.5, 0.5) : s);

    painter.save();
    if (m.scrollCaptureActive) {
        // Filled rather than stroked, so the frame's pixels are exactly those the overlay keeps
        // while the capture lets everything else through.
        QPainterPath frame;
        frame.addRect(s.adjusted(-4, -4, 4, 4));
        // The path's default odd-even fill leaves the inner rectangle clear, so the result is a
        // ring 3 wide.
        frame.addRect(s.adjusted(-1, -1, 1, 1));
        painter.fillPath(frame, accentColor());
    } else if (!m.editorDrawsSelectionChrome) {
        QPen pen(accentColor(), SelectionModel::borderWidth);
        // Qt's dash lengths are in units of the pen width.
        pen.setDashPattern({6 / SelectionModel::borderWidth, 4 / SelectionModel::borderWidth});
        pen.setDashOffset(0);
        painter.setPen(pen);
        // Drawn 1 outside with a pen 2 wide, the line covers 0 to 2 beyond the selection and none
        // of its content. The dash pattern of 3 and 2 pen widths gives 6 on and 4 off.
        painter.drawRect(s.adjusted(-1, -1, 1, 1));
    } else {
        // The early return needs its own restore to balance the save above.
        painter.restore();
        return;
    }
    painter.restore();

    const bool interactive = m.selectionInteractionEnabled;
    if (m.state == SelectionModel::State::selected && interactive)
        drawHandleDots(painter, s);
    // The measured size shows while drawing and while an interactive selection exists. The
    // override appears only on a finished selection with interaction turned off; without an
    // override that state has no label.
    if (m.state == SelectionModel::State::drawing ||
        (m.state == SelectionModel::State::selected && interactive))
        drawSizeLabel(painter, s, std::nullopt);
    else if (m.state == SelectionModel::State::selected && m.selectionSizeLabelOverride)
        drawSizeLabel(painter, s, m.selectionSizeLabelOverride);
}

} // namespace zs
