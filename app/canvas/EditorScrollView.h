#pragma once

#include <QPointer>
#include <QScrollArea>

class QWheelEvent;

namespace zs {

class EditCanvasView;

/// The scroll view whose document holds the edit canvas. Nothing scrolls unless the canvas
/// shows a preview or an override picture taller than the visible area, which the wheel then
/// scrolls vertically. While interaction is off only the canvas takes clicks: the view masks
/// its input to the canvas's visible part, so every other click reaches what lies beneath.
/// Main thread only.
class EditorScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit EditorScrollView(const QRect& frame, QWidget* parent = nullptr);
    ~EditorScrollView() override;

    bool allowsImageScrolling() const { return m_allowsImageScrolling; }
    void setAllowsImageScrolling(bool allows) { m_allowsImageScrolling = allows; }
    EditCanvasView* editorCanvasView() const { return m_editorCanvasView.data(); }
    void setEditorCanvasView(EditCanvasView* canvas);
    bool isInteractionEnabled() const { return m_isInteractionEnabled; }
    void setInteractionEnabled(bool enabled);

    /// Makes the widget the document, keeping its own background (none).
    void setDocumentView(QWidget* document);
    /// Scrolls so that the top of the document is visible; nothing without a document.
    void scrollToTop();

    /// The wheel scrolls: allowed, the canvas alive with a preview or override picture, and
    /// the document more than 0.5 points taller than the visible area.
    bool canScrollImage() const;
    static bool documentOverflows(double documentHeight, double visibleHeight);

    /// The widget a click at the point (this view's coordinates) goes to: the inherited one
    /// while interaction is on, else only the canvas or a widget inside it; none means the
    /// click goes to whatever lies behind the view.
    QWidget* hitTest(QPoint point) const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateInputMask();
    void watch(QObject* object);

    bool m_allowsImageScrolling = true;
    QPointer<EditCanvasView> m_editorCanvasView;
    bool m_isInteractionEnabled = false;
    std::vector<QPointer<QObject>> m_watched;
};

} // namespace zs
