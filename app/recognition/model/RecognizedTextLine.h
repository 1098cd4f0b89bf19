#pragma once

#include <QRectF>
#include <QString>
#include <vector>

namespace zs {

/// One word, or one CJK character, of a recognised line. The box is in normalised image
/// coordinates: 0...1 on both axes, origin at the bottom left, y growing upwards.
struct RecognizedTextToken {
    QString text;
    QRectF boundingBox;

    bool operator==(const RecognizedTextToken& other) const = default;
};

/// One recognised line: its fragments' texts left to right, separated by a space or a tab; the
/// union of their boxes (normalised, y-up); their tokens left to right.
struct RecognizedTextLine {
    QString text;
    QRectF boundingBox;
    std::vector<RecognizedTextToken> tokens;

    bool operator==(const RecognizedTextLine& other) const = default;
};

} // namespace zs
