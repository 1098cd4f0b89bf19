#pragma once

#include "EditCanvasHost.h"
#include "EditCanvasTextField.h"

#include <QFont>
#include <QRectF>
#include <optional>
#include <vector>

namespace zs::testing {

/// Records what the model asks of its view.
class RecordingCanvasHost : public EditCanvasHost {
public:
    void setNeedsDisplay() override { ++fullRepaints; }
    void setNeedsDisplayInRect(const QRectF& rect) override { repaints.push_back(rect); }
    void setCursor(CanvasCursor cursor) override { cursors.push_back(cursor); }
    void showToast(const QString& key, double) override { toasts.push_back(key); }
    std::optional<QPointF> pointerLocation() const override {
        ++pointerQueries;
        return pointer;
    }
    std::optional<QRectF> visibleCanvasRect() const override { return visible; }
    std::optional<std::uint64_t> liveModifierFlags() const override { return liveFlags; }

    int fullRepaints = 0;
    std::vector<QRectF> repaints;
    std::vector<CanvasCursor> cursors;
    std::vector<QString> toasts;
    std::optional<QPointF> pointer;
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
    void setTextAlignment(TextAlignment a) override { alignment = a; }
    void setAnnotationFontName(const std::optional<QString>& name) override {
        state.annotationFontName = name;
        ++fontNameChanges;
    }
    void applyFont(const QFont& f) override {
        font = f;
        ++fontChanges;
    }
    void commitEditing() override { ++commits; }
    void cancelEditing() override { ++cancels; }

    LiveState state;
    std::optional<TextAlignment> alignment;
    std::optional<QFont> font;
    int restyles = 0;
    int fontNameChanges = 0;
    int fontChanges = 0;
    int commits = 0;
    int cancels = 0;
};

} // namespace zs::testing
