#pragma once

#include "TextAnnotation.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <limits>
#include <optional>

namespace zs {

/// What the canvas model reads and restyles of the text field open on it; the editable text
/// field implements it. Main thread only.
class EditCanvasTextField {
public:
    /// The field as the canvas draws its callout bubble under it.
    struct LiveState {
        QString text;
        /// The field's frame in canvas coordinates.
        QRectF frame;
        /// The point size of the field's font; none when it has no font.
        std::optional<double> fontPointSize;
        QColor annotationColor;
        std::optional<QString> annotationFontName;
        double rotation = 0;
        bool hasStroke = false;
        bool hasCallout = false;
        std::optional<QPointF> calloutTip;
        std::optional<QPointF> secondCalloutTip;
        /// The field's font in canvas points; none when it has none.
        std::optional<QFont> font;
        TextAlignment alignment = TextAlignment::left;
        /// The box reserved when the field opened, margins included.
        std::optional<QRectF> textBox;
        /// Where lines wrap; none for no wrapping.
        std::optional<double> wrappingWidth;
        double maximumHeight = std::numeric_limits<double>::max();
    };

    /// Everything a new field opens with, in canvas coordinates, and its four callbacks.
    struct Setup {
        QRectF frame;
        std::optional<QRectF> textBox;
        std::optional<double> wrappingWidth;
        double maximumHeight = std::numeric_limits<double>::max();
        QFont font;
        TextAlignment alignment = TextAlignment::left;
        std::optional<QString> annotationFontName;
        QColor annotationColor;
        bool hasStroke = false;
        bool hasCallout = false;
        std::optional<QPointF> calloutTip;
        std::optional<QPointF> secondCalloutTip;
        double rotation = 0;
        QString text;
        /// All of a non-empty text starts selected, so typing replaces it.
        bool selectsAll = false;
        /// The final text when the editing ends normally; reported once.
        std::function<void(const QString&)> onCommit;
        /// The editing was cancelled; reported once.
        std::function<void()> onCancel;
        /// The frame or look changed.
        std::function<void()> onChange;
        /// The text began to overflow the maximum height.
        std::function<void()> onOverflow;
    };

    virtual ~EditCanvasTextField() = default;

    virtual LiveState liveState() const = 0;

    /// Takes the colour for its text (or bubble), draws itself in it and reports the change
    /// through its own change callback when it has one.
    virtual void restyleColor(const QColor& color) = 0;
    /// Applies the alignment to all of its text.
    virtual void setTextAlignment(TextAlignment alignment) = 0;
    virtual void setAnnotationFontName(const std::optional<QString>& name) = 0;
    /// Takes the outline setting for the text it will put onto the canvas.
    virtual void setHasStroke(bool hasStroke) = 0;
    /// Takes the callout setting: grows or shrinks by the bubble's margins so that the text
    /// stays where it is, restyles itself and reports the change through its change callback.
    virtual void setHasCallout(bool hasCallout) = 0;
    /// Takes the font and resizes itself for its current text.
    virtual void applyFont(const QFont& font) = 0;
    /// Ends the editing and puts the text onto the canvas.
    virtual void commitEditing() = 0;
    /// Ends the editing and throws the edit away.
    virtual void cancelEditing() = 0;
    /// The text is not blank and needs more than the maximum height.
    virtual bool isOverflowing() const { return false; }
    /// Takes the field off the canvas; it is destroyed later, never inside its own callback.
    virtual void removeFromCanvas() {}
};

} // namespace zs
