#pragma once

#include "EditCanvasTextField.h"

#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QRectF>
#include <QTextEdit>
#include <functional>
#include <limits>
#include <optional>

class QInputMethodEvent;

namespace zs {

/// The text field the canvas lays over the capture while a text mark is typed: frameless and
/// transparent, in the mark's font, colour and alignment, growing downward with its lines and
/// marked orange when the text no longer fits below. Return ends the editing (onCommit),
/// Escape cancels it (onCancel), Shift+Return and Alt+Return break the line; the editing keys
/// (Ctrl+A, C, V, X, Z, Ctrl+Shift+Z) act on its own document before any shortcut of the
/// editor. An input method's preedit shows inline in the text colour and belongs to the text:
/// it counts for sizing, keeps its colour, and is taken in when the editing ends from outside.
/// The outcome is reported once.
///
/// Its frame is in canvas coordinates (y up); the placement maps it into the parent, scaled,
/// and the field stays upright over the mapped box however the canvas is turned. Main thread
/// only.
class EditableTextField : public QTextEdit, public EditCanvasTextField {
    Q_OBJECT
public:
    /// How canvas coordinates reach the parent widget: a point mapping and the scale of one
    /// canvas point on screen.
    struct Placement {
        std::function<QPointF(QPointF)> toParent;
        double scale = 1;
    };

    explicit EditableTextField(const QRectF& frame, QWidget* parent = nullptr);
    ~EditableTextField() override;

    /// The box reserved when the field opened, margins included; its height sets the
    /// minimum height.
    std::optional<QRectF> textBox;
    std::function<void(const QString&)> onCommit;
    std::function<void()> onCancel;
    std::function<void()> onChange;
    std::function<void()> onOverflow;
    bool hasStroke = false;
    std::optional<QString> annotationFontName;
    QColor annotationColor;
    bool hasCallout = false;
    std::optional<QPointF> calloutTip;
    std::optional<QPointF> secondCalloutTip;
    double rotation = 0;
    double maximumHeight = std::numeric_limits<double>::max();

    bool didFinish() const { return m_didFinish; }
    bool wasCanceled() const { return m_wasCanceled; }
    unsigned sizeUpdateGeneration() const { return m_sizeUpdateGeneration; }
    bool showedOverflowWarning() const { return m_showedOverflowWarning; }
    /// Whether the document's changes are being followed.
    bool isObservingTextStorage() const { return static_cast<bool>(m_contentsConnection); }

    /// The frame in canvas coordinates.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    std::optional<double> wrappingWidth() const { return m_wrappingWidth; }
    void setWrappingWidth(std::optional<double> width);
    /// The font in canvas points; shown scaled by the placement.
    std::optional<QFont> canvasFont() const { return m_font; }
    void setCanvasFont(const QFont& font);
    TextAlignment textAlignment() const { return m_textAlignment; }
    void setPlacement(Placement placement);
    /// Lays the widget out again after the placement's mapping changed.
    void relayout();

    /// The text colour: the colour contrasting with the bubble for a callout, else the mark's.
    QColor textColor() const;
    /// Styles the text and the background from `annotationColor` and `hasCallout`.
    void applyAppearance();
    /// Resizes for the text, top edge kept, and keeps the overflow state; onOverflow on each
    /// change into overflowing.
    void updateSize(const QString& text);
    /// The height the text needs in canvas points: measured, plus 8 with a callout; 0 without
    /// a font.
    double neededHeight(const QString& text) const;
    /// The document's text with an input method's preedit in place.
    QString currentText() const;
    /// The input method's composition in progress; empty when none.
    QString preeditText() const { return m_preedit; }
    /// Ends the editing as a commit, taking a composition in first; nothing once finished.
    void finishEditing();
    /// Drops deferred size updates and stops following the document.
    void stopObservingTextStorage();
    /// Follows the document's changes with coalesced size updates.
    void startObservingTextStorage();

    // The canvas's view of the field.
    LiveState liveState() const override;
    void restyleColor(const QColor& color) override;
    void setTextAlignment(TextAlignment alignment) override;
    void setAnnotationFontName(const std::optional<QString>& name) override;
    void setHasStroke(bool on) override;
    void setHasCallout(bool on) override;
    void applyFont(const QFont& font) override;
    void commitEditing() override { finishEditing(); }
    void cancelEditing() override;
    bool isOverflowing() const override;
    void removeFromCanvas() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    /// Which of the field's own keys the event is, if any.
    enum class OwnKey { none, endOrCancel, selectAll, copy, paste, cut, undo, redo };
    OwnKey ownKey(const QKeyEvent& event) const;
    void endEditing();
    void takeInPreedit();
    void insertLineBreak();
    void scheduleSizeUpdate();
    /// Rewrites the text's colour when a run differs from it; stops at the first such run.
    void keepTextColor();
    void applyDisplayFont();
    void paintBackground();

    QRectF m_frame;
    std::optional<double> m_wrappingWidth;
    std::optional<QFont> m_font;
    TextAlignment m_textAlignment = TextAlignment::left;
    Placement m_placement;
    QString m_preedit;
    bool m_didFinish = false;
    bool m_wasCanceled = false;
    bool m_showedOverflowWarning = false;
    unsigned m_sizeUpdateGeneration = 0;
    QMetaObject::Connection m_contentsConnection;
};

} // namespace zs
