/*
 * Holds the edit canvas in a scroll area and settles which clicks and wheel turns stay here.
 * Scroll bar changes, moves and resizes of the watched widgets, the view's own resizing and the
 * interaction switch all lead to updateInputMask, which works the mask out afresh from the present
 * geometry. hitTest answers the same question for a single point from the widget tree, without
 * reading this view's mask. The canvas is held through a QPointer, so its destruction turns
 * scrolling off.
 */
#include "EditorScrollView.h"

#include "EditCanvasView.h"

#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace zs {
namespace {

// The front-most visible widget under the point (the widget's coordinates), below its own
// input mask, which QWidget::childAt would apply.
QWidget* deepestChildAt(const QWidget* widget, QPoint point) {
    // Qt keeps child widgets in stacking order with the topmost last, so the walk runs backwards
    // and the first hit wins.
    const QObjectList& children = widget->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (child == nullptr || child->isWindow() || child->isHidden() ||
            !child->geometry().contains(point))
            continue;
        // childAt wants the child's own coordinates: point (50, 40) over a child at (10, 10)
        // becomes (40, 30).
        QWidget* deeper = child->childAt(point - child->pos());
        return deeper != nullptr ? deeper : child;
    }
    return nullptr;
}

} // namespace

EditorScrollView::EditorScrollView(const QRect& frame, QWidget* parent) : QScrollArea(parent) {
    setGeometry(frame);
    watch(viewport());
    // Scrolling moves the canvas under a viewport that stays put, so its visible part changes.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateInputMask(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateInputMask(); });
    updateInputMask();
}

EditorScrollView::~EditorScrollView() {
    for (const auto& watched : m_watched) {
        if (watched)
            watched->removeEventFilter(this);
    }
}

void EditorScrollView::watch(QObject* object) {
    if (object == nullptr)
        return;
    // Qt registers a filter once per object, so an object watched twice, such as a document that
    // is also the canvas's ancestor, still reports each event once.
    object->installEventFilter(this);
    m_watched.emplace_back(object);
}

void EditorScrollView::setEditorCanvasView(EditCanvasView* canvas) {
    m_editorCanvasView = canvas;
    watch(canvas);
    // The canvas's place follows every widget between it and the viewport.
    for (QWidget* w = canvas != nullptr ? canvas->parentWidget() : nullptr;
         w != nullptr && w != viewport(); w = w->parentWidget())
        watch(w);
    updateInputMask();
}

void EditorScrollView::setInteractionEnabled(bool enabled) {
    m_isInteractionEnabled = enabled;
    updateInputMask();
}

void EditorScrollView::setDocumentView(QWidget* document) {
    // The scroll area takes ownership of the document and deletes the one it replaces.
    setWidget(document);
    // QScrollArea gives its document a filled background; the drawing host paints it instead.
    if (document != nullptr) {
        // Has to come after setWidget, which turns the fill on.
        document->setAutoFillBackground(false);
        watch(document);
    }
    updateInputMask();
}

void EditorScrollView::scrollToTop() {
    if (widget() == nullptr)
        return;
    // Widget coordinates grow downward, so the top of the document is the scroll origin.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

bool EditorScrollView::documentOverflows(double documentHeight, double visibleHeight) {
    // Half a point of slack absorbs rounding: 600.4 in 600 fits, 601 overflows.
    return documentHeight - visibleHeight > 0.5;
}

bool EditorScrollView::canScrollImage() const {
    if (!m_allowsImageScrolling || !m_editorCanvasView)
        return false;
    const EditCanvasModel& model = m_editorCanvasView->model();
    if (!model.previewImage && !model.overrideBaseImage)
        return false;
    return widget() != nullptr && documentOverflows(widget()->height(), viewport()->height());
}

void EditorScrollView::wheelEvent(QWheelEvent* event) {
    if (canScrollImage()) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Dropped here: passed on, the view beneath would take it.
    event->accept();
}

QWidget* EditorScrollView::hitTest(QPoint point) const {
    if (!rect().contains(point))
        return nullptr;
    QWidget* inherited = deepestChildAt(this, point);
    if (inherited == nullptr)
        inherited = const_cast<EditorScrollView*>(this);
    if (m_isInteractionEnabled)
        return inherited;
    EditCanvasView* canvas = m_editorCanvasView.data();
    // isAncestorOf is false for the widget itself, hence the separate comparison.
    if (canvas != nullptr && (inherited == canvas || canvas->isAncestorOf(inherited)))
        return inherited;
    return nullptr;
}

void EditorScrollView::updateInputMask() {
    if (m_isInteractionEnabled) {
        clearMask();
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        return;
    }
    QRect area;
    if (EditCanvasView* canvas = m_editorCanvasView.data();
        canvas != nullptr && !canvas->isHidden()) {
        // The mapped origin includes the scroll offset: a canvas 1000 high scrolled by 200 starts
        // at y -200, and the intersection with a viewport 600 high leaves 0 to 600.
        const QRect canvasRect(canvas->mapTo(this, QPoint(0, 0)), canvas->size());
        area = canvasRect & viewport()->geometry();
    }
    // An empty mask would mean no mask: the view then takes no clicks at all.
    setAttribute(Qt::WA_TransparentForMouseEvents, area.isEmpty());
    if (area.isEmpty())
        clearMask();
    else
        setMask(QRegion(area));
}

bool EditorScrollView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        updateInputMask();
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void EditorScrollView::resizeEvent(QResizeEvent* event) {
    // The base class goes first, since it may resize the document and change the scroll range that
    // the mask depends on.
    QScrollArea::resizeEvent(event);
    updateInputMask();
}

} // namespace zs
