#pragma once

#include "MarkStyles.h"
#include "TextAnnotation.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace zs {

class UserDefaults;

/// The style values the editor keeps per tool for one editing session; the option bars and a
/// selected mark change them, and choosing a tool copies them into the canvas's styles. Only
/// the marker width outlives the session ("lastMarkerLineWidth").
struct EditorToolSettings {
    struct Stroke {
        QColor color;
        double lineWidth = 4;
    };

    QColor color;
    double lineWidth = 4;
    Stroke rectangle;
    Stroke ellipse;
    Stroke line;
    Stroke pen;
    Stroke arrow;
    Stroke number;
    double textFontSize = 20;
    TextAlignment textAlignment = TextAlignment::left;
    QColor textColor;
    ArrowStyle arrowStyle = ArrowStyle::line;
    double mosaicBlockSize = 20;
    MosaicStyle mosaicStyle = MosaicStyle::pixelate;
    double mosaicBlurRadius = 12;
    /// None is the bold interface font.
    std::optional<QString> textFontName;
    bool textStroke = false;
    bool textCallout = false;
    ShapeFillMode shapeFillMode = ShapeFillMode::none;
    ShapeStrokeStyle shapeStrokeStyle = ShapeStrokeStyle::standard;
    QColor markerColor;
    double markerLineWidth = 5;

    /// Every colour the asset colour "ColorFA514D", and the marker width read from the store
    /// now (5 when absent, else held to 1...10).
    static EditorToolSettings defaultSettings();
    static EditorToolSettings defaultSettings(UserDefaults& store);
};

/// The base colours of the marker's and the magnifier's option bars: "ColorFA514D", white,
/// black; made once.
const QList<QColor>& defaultAnnotationPalette();

} // namespace zs
