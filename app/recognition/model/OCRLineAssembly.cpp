// The line assembly of OCRService: observations to fragments, fragments to lines.
#include "OCRService.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace zs {

namespace {

struct Grapheme {
    qsizetype start;
    qsizetype end;
};

// Splits the range from `from` up to `to` into user-perceived characters, as UTF-16 offsets: "e"
// with a combining accent followed by "x" gives {0, 2} and {2, 3}. When the finder reports no
// boundary, or one past `to`, the piece ends at `to`, so the pieces cover the range without gaps.
std::vector<Grapheme> graphemesOf(const QString& text, qsizetype from, qsizetype to) {
    std::vector<Grapheme> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(from);
    qsizetype start = from;
    while (start < to) {
        qsizetype next = finder.toNextBoundary();
        if (next < 0 || next > to)
            next = to;
        result.push_back({start, next});
        start = next;
    }
    return result;
}

// The first scalar decides for the whole character; an empty view is not white space.
bool isWhiteSpace(QStringView character) {
    if (character.isEmpty())
        return false;
    const QList<uint> scalars = character.toUcs4();
    return !scalars.isEmpty() && QChar::isSpace(char32_t(scalars.first()));
}

// A QRectF may have a negative height, which puts bottom() before top(). These helpers give the
// true ends either way.
double minY(const QRectF& r) {
    return std::min(r.top(), r.bottom());
}
double maxY(const QRectF& r) {
    return std::max(r.top(), r.bottom());
}
double midY(const QRectF& r) {
    return (minY(r) + maxY(r)) / 2;
}
double minX(const QRectF& r) {
    return std::min(r.left(), r.right());
}
double maxX(const QRectF& r) {
    return std::max(r.left(), r.right());
}

} // namespace

qsizetype OCRService::graphemeCount(const QString& text) {
    return qsizetype(graphemesOf(text, 0, text.size()).size());
}

// Unlike QRectF::united(), a null rectangle is not skipped but counts as a point at its position.
// The result never has a negative size.
QRectF OCRService::unionRect(const QRectF& a, const QRectF& b) {
    const double left = std::min(minX(a), minX(b));
    const double bottom = std::min(minY(a), minY(b));
    return QRectF(left, bottom, std::max(maxX(a), maxX(b)) - left,
                  std::max(maxY(a), maxY(b)) - bottom);
}

// One scalar in these ranges is enough. Punctuation such as U+3002 lies outside them, so it is
// treated like a Latin letter.
bool OCRService::isCJK(QStringView character) {
    for (uint scalar : character.toUcs4()) {
        if ((scalar >= 0x3040 && scalar <= 0x30FF) || (scalar >= 0x3400 && scalar <= 0x4DBF) ||
            (scalar >= 0x4E00 && scalar <= 0x9FFF) || (scalar >= 0xAC00 && scalar <= 0xD7AF) ||
            (scalar >= 0xF900 && scalar <= 0xFAFF))
            return true;
    }
    return false;
}

// Each CJK character becomes a token of its own, and other characters run together up to white
// space or a CJK character: "Hi 你好 x" gives "Hi", "你", "好" and "x". A token without a box is left
// out, so the tokens may cover less than the line's text.
std::vector<RecognizedTextToken> OCRService::makeTokens(const TextCandidate& candidate,
                                                        qsizetype start, qsizetype end) {
    const QString& string = candidate.string;
    const std::vector<Grapheme> characters = graphemesOf(string, start, end);
    const auto view = [&](std::size_t i) {
        return QStringView(string).mid(characters[i].start,
                                       characters[i].end - characters[i].start);
    };
    std::vector<RecognizedTextToken> tokens;
    std::size_t i = 0;
    while (i < characters.size()) {
        if (isWhiteSpace(view(i))) {
            ++i;
            continue;
        }
        std::size_t last = i;
        if (!isCJK(view(i))) {
            while (last + 1 < characters.size() && !isWhiteSpace(view(last + 1)) &&
                   !isCJK(view(last + 1)))
                ++last;
        }
        const qsizetype from = characters[i].start;
        const qsizetype length = characters[last].end - from;
        // Moved on before the box is looked up, so that skipping a token cannot repeat it.
        i = last + 1;

        std::optional<QRectF> box;
        if (candidate.boundingBox) {
            try {
                // The offsets refer to the whole candidate string, not to the range being split. A
                // lookup that throws costs just this token.
                box = candidate.boundingBox(from, length);
            } catch (...) {
                box.reset();
            }
        }
        if (!box)
            continue;
        const QString text = string.mid(from, length).trimmed();
        if (!text.isEmpty())
            tokens.push_back({text, *box});
    }
    return tokens;
}

std::vector<RecognizedTextLine>
OCRService::makeLines(const std::vector<TextObservation>& observations) {
    std::vector<RecognizedTextLine> fragments;
    for (const TextObservation& observation : observations) {
        if (!observation.topCandidate)
            continue;
        const TextCandidate& candidate = *observation.topCandidate;
        const QString& string = candidate.string;
        if (string.isEmpty())
            continue;
        const std::vector<Grapheme> characters = graphemesOf(string, 0, string.size());
        // Finds the span between the outer white space: " ab c " gives first = 1 and end = 5.
        // Offsets into the untrimmed string are kept because makeTokens() needs them for its box
        // lookups.
        std::optional<qsizetype> first;
        qsizetype end = 0;
        for (const Grapheme& g : characters) {
            if (isWhiteSpace(QStringView(string).mid(g.start, g.end - g.start)))
                continue;
            if (!first)
                first = g.start;
            end = g.end;
        }
        if (!first)
            continue;
        const QString text = string.mid(*first, end - *first).trimmed();
        if (text.isEmpty())
            continue;
        fragments.push_back({text, observation.boundingBox, makeTokens(candidate, *first, end)});
    }
    return groupIntoLines(fragments);
}

// Sorts the fragments from the largest y down, then puts each into the nearest line it overlaps
// enough, or starts a new one. Lines therefore come out in the order of their first fragments.
std::vector<RecognizedTextLine>
OCRService::groupIntoLines(const std::vector<RecognizedTextLine>& fragments) {
    std::vector<RecognizedTextLine> ordered = fragments;
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        const double ma = midY(a.boundingBox);
        const double mb = midY(b.boundingBox);
        // Compared exactly, since a tolerance would make the order intransitive, which
        // std::stable_sort does not allow.
        if (ma != mb)
            return ma > mb;
        return minX(a.boundingBox) < minX(b.boundingBox);
    });

    std::vector<std::vector<RecognizedTextLine>> groups;
    for (RecognizedTextLine& fragment : ordered) {
        const QRectF& f = fragment.boundingBox;
        std::optional<std::size_t> chosen;
        double nearest = 0;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            // The group's first fragment is the measure, not the merged box, so a slanting row of
            // fragments cannot stretch a line step by step.
            const QRectF& g = groups[i].front().boundingBox;
            const double h = std::min(std::abs(g.height()), std::abs(f.height()));
            // A box without height matches nothing and ends up in a line of its own.
            if (!(h > 0))
                continue;
            const double overlap = std::min(maxY(g), maxY(f)) - std::max(minY(g), minY(f));
            const double distance = std::abs(midY(g) - midY(f));
            // Both tests use half the smaller height. For a group box at y 100 to 120, a fragment
            // at 106 to 126 overlaps by 14 with its middle 6 away and joins (limit 10); one at 112
            // to 132 overlaps by 8 and does not.
            if (overlap < h / 2 || distance > h / 2)
                continue;
            if (!chosen || distance < nearest) {
                chosen = i;
                nearest = distance;
            }
        }
        if (chosen)
            groups[*chosen].push_back(std::move(fragment));
        else
            groups.push_back({std::move(fragment)});
    }

    std::vector<RecognizedTextLine> lines;
    lines.reserve(groups.size());
    for (auto& group : groups)
        lines.push_back(mergeLineFragments(std::move(group)));
    return lines;
}

// Joins the fragments from left to right, with a tab across a wide gap and a space otherwise.
RecognizedTextLine OCRService::mergeLineFragments(std::vector<RecognizedTextLine> group) {
    if (group.empty())
        return {};
    std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) {
        return minX(a.boundingBox) < minX(b.boundingBox);
    });
    if (group.size() == 1)
        return group.front();
    const auto averageWidth = [](const RecognizedTextLine& fragment) {
        // At least 1, so that empty text does not divide by zero.
        const qsizetype count = std::max<qsizetype>(1, graphemeCount(fragment.text));
        return std::abs(fragment.boundingBox.width()) / double(count);
    };
    // A copy, because the loop still reads group.front() as the first left neighbour.
    RecognizedTextLine line = group.front();
    for (std::size_t i = 1; i < group.size(); ++i) {
        const RecognizedTextLine& left = group[i - 1];
        const RecognizedTextLine& right = group[i];
        // The wider average character sets the scale: "abcd" 40 wide and "xy" 30 wide average 10
        // and 15, so only a gap above 45 becomes a tab. Overlapping boxes give a negative gap and
        // so a space.
        const double w = std::max(averageWidth(left), averageWidth(right));
        const double gap = minX(right.boundingBox) - maxX(left.boundingBox);
        line.text += gap > 3 * w ? QStringLiteral("\t") : QStringLiteral(" ");
        line.text += right.text;
        line.boundingBox = unionRect(line.boundingBox, right.boundingBox);
        line.tokens.insert(line.tokens.end(), right.tokens.begin(), right.tokens.end());
    }
    return line;
}

} // namespace zs
