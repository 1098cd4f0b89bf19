/*
 * Holds the tool settings as plain public fields and turns them into one live bar at a time.
 * showBar and showColorSizeBar both delete the current bar, work out a frame with optionBarFrame,
 * build the new bar from the settings and connect its callbacks. Settings are read only while a
 * bar is built, so tests change them beforehand, and the callbacks write to the log without
 * storing anything back. They capture this object, which must therefore still exist whenever a bar
 * reports.
 */
#pragma once

// A stand-in for the editor controller's option-bar builders: each bar is made as the editor
// makes it (styles, initial values, frame, callbacks) in a host view, and every report lands
// in `log` as one line.

#include "AssetColors.h"
#include "ColorSizeAlignmentSubToolbar.h"
#include "ColorSizeSubToolbar.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace zs::testing {

// showBar gives text and mosaic their own items and treats all other tools as colour plus line
// width. showColorSizeBar only tells the marker from the rest.
enum class FakeTool {
    pen,
    rectangle,
    ellipse,
    arrow,
    line,
    numbered,
    text,
    mosaic,
    marker,
    magnifier
};

struct EditorOptionBarsFake {
    explicit EditorOptionBarsFake(QWidget* hostView) : host(hostView) {}

    QWidget* host;
    /// Where the tool's button starts in the host and where the bars go below the strip.
    double buttonLeft = 300;
    double barTop = 120;
    QStringList log;
    // Becomes null by itself when a test or the host deletes the bar, so remove() can't delete it
    // twice.
    QPointer<QWidget> subToolbarView;

    // The tool settings at the start of a session.
    QColor toolColor = AssetColors::named("ColorFA514D").light;
    QColor pickedColorSwatch = AssetColors::named("ColorFA514D").light;
    QColor markerColor = AssetColors::named("ColorFA514D").light;
    double lineWidth = 4;
    double markerLineWidth = 5;
    double fontSize = 20;
    // Zero-based, while the bar counts alignments from 1.
    int alignmentIndex = 0;
    double mosaicBlockSize = 20;

    static QList<QColor> defaultPalette() {
        return {AssetColors::named("ColorFA514D").light, QColor(Qt::white), QColor(Qt::black)};
    }

    // With a first style, the bar is shifted left by that item's caption, so its control starts at
    // the tool button. Without one it is centred on buttonLeft: a width of 265 gives 300 - 132.5 =
    // 167.5, rounded to 168.
    QRect optionBarFrame(QSizeF size,
                         std::optional<ColorSizeAlignmentSubToolbar::ShowStyle> first) const {
        double x =
            first ? std::max(0.0, buttonLeft - ColorSizeAlignmentSubToolbar::labelWidth(*first))
                  : buttonLeft - size.width() / 2;
        // Keeps 8 free on both sides. std::clamp needs its lower bound not to exceed the upper, so
        // the host has to be at least 16 wider than the bar.
        x = std::clamp(x, 8.0, host->width() - size.width() - 8);
        // Sizes are rounded up so that a fractional width never cuts off the last item.
        return QRect(static_cast<int>(std::round(x)), static_cast<int>(barTop),
                     static_cast<int>(std::ceil(size.width())),
                     static_cast<int>(std::ceil(size.height())));
    }

    void remove() {
        delete subToolbarView;
        subToolbarView = nullptr;
    }

    ColorSizeAlignmentSubToolbar* showBar(FakeTool tool) {
        using Style = ColorSizeAlignmentSubToolbar::ShowStyle;
        remove();
        QList<Style> styles;
        ColorSizeAlignmentSubToolbar::InitialValues values;
        values.selectedColor = toolColor;
        if (tool == FakeTool::text) {
            styles = {Style::color, Style::fontSize, Style::alignment};
            // The casts drop any fraction, because the bar's entries are whole numbers.
            values.selectedFontSize = static_cast<int>(fontSize);
            values.selectedAlignment = alignmentIndex + 1;
        } else if (tool == FakeTool::mosaic) {
            styles = {Style::brushSize};
            values.selectedColor = AssetColors::named("ColorFA514D").light;
            values.selectedBrushSize = static_cast<int>(mosaicBlockSize);
        } else {
            styles = {Style::color, Style::lineWidth};
            values.selectedLineWidth = static_cast<int>(lineWidth);
        }
        // Every branch above fills `styles`, so front() is valid.
        const QRect frame = optionBarFrame({ColorSizeAlignmentSubToolbar::fittingWidth(styles), 42},
                                           styles.front());
        auto* bar = new ColorSizeAlignmentSubToolbar(frame, styles, values, host);
        QPointer<ColorSizeAlignmentSubToolbar> weak(bar);
        // name() gives #rrggbb, so alpha doesn't appear in the log.
        bar->colorChange = [this](QColor c) { log << "color " + c.name(); };
        bar->lineWidthChange = [this](int v) { log << QString("lineWidth %1").arg(v); };
        bar->brushSizeChange = [this](int v) { log << QString("brushSize %1").arg(v); };
        bar->fontSizeChange = [this](int v) { log << QString("fontSize %1").arg(v); };
        bar->alignmentChange = [this](int v) { log << QString("alignment %1").arg(v); };
        bar->show();
        subToolbarView = bar;
        return bar;
    }

    ColorSizeSubToolbar* showColorSizeBar(FakeTool tool) {
        remove();
        const bool marker = tool == FakeTool::marker;
        const QList<QColor> palette = defaultPalette();
        // The palette's three colours plus the picked one, which has a swatch of its own.
        const int n = static_cast<int>(palette.size()) + 1;
        const QRect frame =
            optionBarFrame({ColorSizeSubToolbar::preferredWidth(n), 36}, std::nullopt);
        auto* bar = new ColorSizeSubToolbar(
            frame, marker ? markerColor : toolColor, marker ? markerLineWidth : lineWidth,
            marker ? std::vector<double>{3, 5, 8} : std::vector<double>{2, 4, 6}, marker ? 10 : 4,
            palette, pickedColorSwatch, host);
        bar->onColorChanged = [this](QColor c) { log << "color " + c.name(); };
        bar->onSizeBegan = [this] { log << "sizeBegan"; };
        // arg() prints at most six significant digits, which hides the tiny errors of
        // floating-point steps.
        bar->onSizeChanged = [this](double v) { log << QString("size %1").arg(v); };
        bar->onSizeEnded = [this] { log << "sizeEnded"; };
        bar->show();
        subToolbarView = bar;
        return bar;
    }
};

} // namespace zs::testing
