#pragma once

#include "TextAnnotation.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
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
    };

    virtual ~EditCanvasTextField() = default;

    virtual LiveState liveState() const = 0;

    /// Takes the colour for its text (or bubble), draws itself in it and reports the change
    /// through its own change callback when it has one.
    virtual void restyleColor(const QColor& color) = 0;
    /// Applies the alignment to all of its text.
    virtual void setTextAlignment(TextAlignment alignment) = 0;
    virtual void setAnnotationFontName(const std::optional<QString>& name) = 0;
    /// Takes the font and resizes itself for its current text.
    virtual void applyFont(const QFont& font) = 0;
    /// Ends the editing and puts the text onto the canvas.
    virtual void commitEditing() = 0;
    /// Ends the editing and throws the edit away.
    virtual void cancelEditing() = 0;
};

} // namespace zs
