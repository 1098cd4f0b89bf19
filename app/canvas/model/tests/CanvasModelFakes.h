/*
 * Stands in for the view side of the canvas model, noting calls in public members that tests read
 * back or set beforehand. When the model asks the host for a text field, the host builds a
 * recording field from the setup, keeps ownership and returns a plain pointer. The field then
 * reports its end through the setup's callbacks, at most once, whether by commit or by cancel.
 * Optional answers such as the pointer location stay empty until a test fills them.
 */
#pragma once

#include "EditCanvasHost.h"
#include "EditCanvasTextField.h"
#include "RectAnnotation.h"

#include <QFont>
#include <QRectF>
#include <memory>
#include <optional>
#include <vector>

namespace zs::testing {

/// The tests' rectangle mark: red, 4 wide, turned by `rotation`.
inline RectAnnotation rectMark(const QRectF& rect, double rotation = 0) {
    RectAnnotation mark;
    mark.rect = rect;
    mark.color = Qt::red;
    mark.lineWidth = 4;
    mark.rotation = rotation;
    return mark;
}

/// The same mark filled opaque.
inline RectAnnotation filledRect(const QRectF& rect) {
    RectAnnotation mark = rectMark(rect);
    mark.fillMode = ShapeFillMode::opaque;
    return mark;
}

// Declared early because the host stores and returns pointers to fields before the class is
// defined.
class RecordingTextField;

/// Records what the model asks of its view.
class RecordingCanvasHost : public EditCanvasHost {
public:
    void setNeedsDisplay() override { ++fullRepaints; }
    void setNeedsDisplayInRect(const QRectF& rect) override { repaints.push_back(rect); }
    void setCursor(CanvasCursor cursor) override { cursors.push_back(cursor); }
    // Only the key is kept; the second argument is dropped.
    void showToast(const QString& key, double) override { toasts.push_back(key); }
    std::optional<QPointF> pointerLocation() const override {
        ++pointerQueries;
        return pointer;
    }
    std::optional<QRectF> visibleCanvasRect() const override { return visible; }
    std::optional<std::uint64_t> liveModifierFlags() const override { return liveFlags; }
    /// Opens a recording field on the setup unless `opensTextFields` is off.
    EditCanvasTextField* openTextField(const EditCanvasTextField::Setup& setup) override;
    void focusCanvas() override { ++canvasFocusRequests; }
    /// Inside `selectionHandleArea` the selection's handle cursor shows.
    bool showSelectionHandleCursor(QPointF point) override {
        if (selectionHandleArea && selectionHandleArea->contains(point)) {
            ++selectionHandleCursors;
            return true;
        }
        return false;
    }
    /// The last field opened.
    RecordingTextField* lastField() const {
        return openedFields.empty() ? nullptr : openedFields.back().get();
    }

    std::optional<QRectF> selectionHandleArea;
    int selectionHandleCursors = 0;
    bool opensTextFields = true;
    // The host owns the fields until it is destroyed, so pointers to them survive both growth of
    // the vector and removeFromCanvas(), which only counts.
    std::vector<std::unique_ptr<RecordingTextField>> openedFields;
    int canvasFocusRequests = 0;
    int fullRepaints = 0;
    std::vector<QRectF> repaints;
    std::vector<CanvasCursor> cursors;
    std::vector<QString> toasts;
    std::optional<QPointF> pointer;
    // Mutable because pointerLocation() is const and still has to count.
    mutable int pointerQueries = 0;
    std::optional<QRectF> visible;
    std::optional<std::uint64_t> liveFlags;
};

/// A text field that records how it was restyled.
class RecordingTextField : public EditCanvasTextField {
public:
    LiveState liveState() const override { return state; }
    void restyleColor(const QColor& color) override {
        state.annotationColor = color;
        ++restyles;
    }
    // Stored apart from `state`, so liveState() goes on reporting the alignment taken from the
    // setup.
    void setTextAlignment(TextAlignment a) override { alignment = a; }
    void setAnnotationFontName(const std::optional<QString>& name) override {
        state.annotationFontName = name;
        ++fontNameChanges;
    }
    void setHasStroke(bool on) override { state.hasStroke = on; }
    void setHasCallout(bool on) override {
        state.hasCallout = on;
        ++calloutChanges;
    }
    // As with the alignment, `state.font` and `state.fontPointSize` keep their opening values.
    void applyFont(const QFont& f) override {
        font = f;
        ++fontChanges;
    }
    /// Counts, and once opened by a host reports the text as the real field does.
    void commitEditing() override {
        ++commits;
        if (setup.onCommit && !finished) {
            // Set before the callback runs, so a commit or cancel made from inside it is counted
            // but not reported again.
            finished = true;
            setup.onCommit(state.text);
        }
    }
    void cancelEditing() override {
        ++cancels;
        if (setup.onCancel && !finished) {
            finished = true;
            setup.onCancel();
        }
    }
    bool isOverflowing() const override { return overflowing; }
    void removeFromCanvas() override { ++removals; }

    LiveState state;
    EditCanvasTextField::Setup setup;
    // Shared by commit and cancel: whichever comes first with a callback set silences the other.
    bool finished = false;
    bool overflowing = false;
    int removals = 0;
    std::optional<TextAlignment> alignment;
    std::optional<QFont> font;
    int restyles = 0;
    int fontNameChanges = 0;
    int fontChanges = 0;
    int calloutChanges = 0;
    int commits = 0;
    int cancels = 0;
};

// Defined down here because it needs the complete field class, and inline because several test
// sources may include this header.
inline EditCanvasTextField*
RecordingCanvasHost::openTextField(const EditCanvasTextField::Setup& setup) {
    if (!opensTextFields) {
        // Refusing leaves `openedFields` untouched, so lastField() still gives the previous field
        // or null.
        return nullptr;
    }
    auto field = std::make_unique<RecordingTextField>();
    field->setup = setup;
    EditCanvasTextField::LiveState& s = field->state;
    s.text = setup.text;
    s.frame = setup.frame;
    // QFont::pointSizeF() gives -1 for a font sized in pixels, so the setup's font needs a point
    // size for a usable value here.
    s.fontPointSize = setup.font.pointSizeF();
    s.annotationColor = setup.annotationColor;
    s.annotationFontName = setup.annotationFontName;
    s.rotation = setup.rotation;
    s.hasStroke = setup.hasStroke;
    s.hasCallout = setup.hasCallout;
    s.calloutTip = setup.calloutTip;
    s.secondCalloutTip = setup.secondCalloutTip;
    s.font = setup.font;
    s.alignment = setup.alignment;
    s.textBox = setup.textBox;
    s.wrappingWidth = setup.wrappingWidth;
    s.maximumHeight = setup.maximumHeight;
    openedFields.push_back(std::move(field));
    // `field` is empty after the move, so the pointer has to be read from the vector.
    return openedFields.back().get();
}

} // namespace zs::testing
