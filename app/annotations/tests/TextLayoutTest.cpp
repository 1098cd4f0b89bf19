/*
 * Checks how text marks are wrapped, measured, aligned, fitted to an editing box, given callout
 * tails and painted. The tests build a plain mark with textMark, change a few of its members, then
 * compare the geometry it reports with values computed from the same font, or compare pictures
 * made by render. Coordinates run y-up throughout, so a frame's top is its maxY and a mark's
 * origin is the bottom-left corner of its unfitted text frame. No state passes from one test to
 * another except through whatever the font and emoji helpers keep themselves.
 */
#include "Annotation.h"
#include "MarkGeometry.h"
#include "ShapeDrawing.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

// Expected widths come from the same font metrics the marks use (DejaVu Sans Bold), never
// from pixel counts written down here.
namespace zs {
namespace {

using namespace ShapeDrawing;
using geometry::maxX;
using geometry::maxY;
using geometry::minX;
using geometry::minY;

// The mark has no selectionFrame, so it counts as never fitted: it wraps only at hard breaks until
// a test sets a frame or calls TextAnnotation::layout.
TextAnnotation textMark(const QString& text, double fontSize = 20) {
    TextAnnotation t;
    t.text = text;
    t.origin = {40, 40};
    t.color = Qt::red;
    t.fontSize = fontSize;
    return t;
}

// Turns the painter y-up before drawing, so a point at height y lands in image row side - 1 - y.
// The mark has to fit within side, since paint beyond the image is lost and would drop out of
// pixel counts and comparisons.
QImage render(const Annotation& mark, int side = 300) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, side);
    painter.scale(1, -1);
    drawAnnotation(mark, painter, QRectF(0, 0, side, side));
    return image;
}

// Wrapping takes the padding off the width first, then breaks at spaces, and inside a word only
// when that word is too wide by itself.
TEST(TextLayout, WrappedLineCounts) {
    const QFont font = boldInterfaceFont(20);
    const double twoWords = std::ceil(lineWidth(QStringLiteral("alpha beta"), font));
    const double oneWord = std::ceil(
        std::max({lineWidth(QStringLiteral("alpha"), font), lineWidth(QStringLiteral("beta"), font),
                  lineWidth(QStringLiteral("gamma"), font)}));
    struct Row {
        const char* name;
        QString text;
        std::optional<double> width;
        QStringList lines;
    };
    // In the two-word row, 4 is the padding and 1 is slack, which is less than a space at this
    // size. The expected "alpha beta " therefore shows that a space at the end of a line stays in
    // the line but does not count against the width. In the hard-break row, CR LF is one break and
    // the lone CR after it a second, which gives the empty middle line.
    const Row rows[] = {
        {"no wrapping width: hard lines only",
         QStringLiteral("alpha beta gamma"),
         std::nullopt,
         {QStringLiteral("alpha beta gamma")}},
        {"two words fit inside the padding of 2 a side",
         QStringLiteral("alpha beta gamma"),
         twoWords + 4 + 1,
         {QStringLiteral("alpha beta "), QStringLiteral("gamma")}},
        {"one word a line",
         QStringLiteral("alpha beta gamma"),
         oneWord + 4 + 1,
         {QStringLiteral("alpha "), QStringLiteral("beta "), QStringLiteral("gamma")}},
        {"hard breaks stay and an empty line is kept",
         QStringLiteral("a\r\n\rb"),
         500,
         {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"a text ending in LF gets an empty last line",
         QStringLiteral("a\n"),
         500,
         {QStringLiteral("a"), QString()}},
        {"an empty text is one empty line", QString(), 500, {QString()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(wrappedLines(row.text, font, row.width), row.lines);
    }
    // A word wider than the line is split rather than overflowing it.
    const QStringList split = wrappedLines(QStringLiteral("abcdefghijklmnop"), font, 40);
    EXPECT_GT(split.size(), 2);
    // Joining the pieces with nothing between them shows that splitting neither drops a character
    // nor adds a hyphen.
    EXPECT_EQ(split.join(QString()), QStringLiteral("abcdefghijklmnop"));
    for (const QString& line : split) {
        // 36 is the width of 40 less the padding of 2 on each side.
        EXPECT_LE(lineWidth(line, font), 36 + 1e-6) << line.toStdString();
    }
}

TEST(TextLayout, SizesFramesAndOffsets) {
    const QFont font = boldInterfaceFont(20);
    const double lineH = lineHeight(font);
    const double wide = std::ceil(lineWidth(QStringLiteral("wide line"), font));
    const double narrow = std::ceil(lineWidth(QStringLiteral("ab"), font));
    const QString text = QStringLiteral("wide line\nab");

    // Without a wrapping width the size is the longest line plus 12, by one line height for each
    // line.
    EXPECT_EQ(measureTextSize(text, font, std::nullopt), QSizeF(wide + 12, 2 * lineH));
    // An empty text still gets a usable box: one line high and 32 wide, which is the 20 of an
    // empty mark's frame plus the same 12.
    EXPECT_EQ(measureTextSize(QString(), font, std::nullopt), QSizeF(32, lineH));
    // A given width comes back unchanged, without the extra 12. Both lines fit into 300, so the
    // height stays at two lines.
    EXPECT_EQ(measureTextSize(text, font, 300.0), QSizeF(300, 2 * lineH));

    // An unfitted mark never wraps, however long its lines.
    TextAnnotation t = textMark(QString(200, QLatin1Char('x')));
    EXPECT_EQ(t.lines().size(), 1);
    EXPECT_EQ(textMark(QString()).textFrame(), QRectF(40, 40, 20, lineH));

    struct Row {
        const char* name;
        TextAlignment alignment;
        std::optional<QRectF> selectionFrame;
        QList<double> offsets;
    };
    // The last row's box is 204 wide. The wrapping width is 4 less, 200, and alignment stops
    // another 4 short of that, at 196, so each line is moved by 196 minus its own width.
    const Row rows[] = {
        {"left alignment moves nothing", TextAlignment::left, std::nullopt, {0, 0}},
        {"right, aligned to the longest line",
         TextAlignment::right,
         std::nullopt,
         {0, wide - narrow}},
        {"centre, half of that", TextAlignment::center, std::nullopt, {0, (wide - narrow) / 2}},
        {"right, aligned to the wrapping width less 4",
         TextAlignment::right,
         QRectF(-2, 0, 204, 40),
         {196 - wide, 196 - narrow}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextAnnotation m = textMark(text);
        m.alignment = row.alignment;
        m.selectionFrame = row.selectionFrame;
        const QList<double> offsets = m.lineOffsets(m.lines(), font);
        // This has to stop the test on a mismatch, because the loop below indexes both lists by
        // the same i.
        ASSERT_EQ(offsets.size(), row.offsets.size());
        for (qsizetype i = 0; i < offsets.size(); ++i) {
            EXPECT_DOUBLE_EQ(offsets[i], row.offsets[i]);
        }
    }
}

// Both lines hold the same letter, so one measured glyph box gives the gap above and below the ink
// for either line.
TEST(TextLayout, InkIsCentredInItsLineBoxesAndDrawnUpright) {
    TextAnnotation t = textMark(QStringLiteral("T\nT"), 40);
    const QFont font = t.resolvedFont();
    const double lineH = lineHeight(font);
    const QRectF ink = t.glyphBounds();
    const QRectF frame = t.textFrame();
    const QRectF g = lineGlyphBounds(QStringLiteral("T"), font);
    // Each line's ink sits in the middle of its box; the first line is the top one.
    EXPECT_NEAR(maxY(ink), maxY(frame) - (lineH - g.height()) / 2, 1e-6);
    EXPECT_NEAR(minY(ink), minY(frame) + (lineH - g.height()) / 2, 1e-6);

    // A T drawn upright has its bar at the top: the top rows of its ink hold more paint.
    const QImage image = render(textMark(QStringLiteral("T"), 60));
    const QRectF one = textMark(QStringLiteral("T"), 60).glyphBounds();
    // Counts the pixels more than half opaque in the row at y-up height y. The 300 must match the
    // default side of render: y = 100 is read from row 199.
    auto rowPaint = [&](double y) {
        int count = 0;
        const int row = static_cast<int>(300 - 1 - y);
        for (int x = 0; x < 300; ++x) {
            count += qAlpha(image.pixel(x, row)) > 128 ? 1 : 0;
        }
        return count;
    };
    // Both rows are taken 3 inside the ink to stay off its soft edges. The bar of the T is much
    // wider than its stem, so a text drawn upside down would reverse the comparison.
    EXPECT_GT(rowPaint(maxY(one) - 3), 2 * rowPaint(minY(one) + 3));
}

// The tail leaves the bubble where the ray from its centre to the tip crosses the border, and its
// base is then shifted along that edge to keep clear of the corners.
TEST(CalloutTails, GeometryByTip) {
    const QRectF bubble(0, 0, 200, 60);
    using Side = TextAnnotation::CalloutTailSide;
    struct Row {
        const char* name;
        double fontSize;
        QRectF bubble;
        QPointF tip;
        Side side;
        QPointF baseStart;
        QPointF baseEnd;
    };
    // The base runs counter-clockwise round the bubble: rightward at the bottom, up on the right,
    // leftward at the top. For the tip (-90, -30), the ray from (100, 30) crosses the bottom edge
    // at x = 5, so the base centre moves to 8 + 9 = 17 and the base spans 8 to 26. The tip (300,
    // 90) points exactly at the corner (200, 60); 200 across beats 60 up, so the side is right,
    // and the centre is held at 60 - 17 = 43.
    const Row rows[] = {
        {"below the middle: bottom, half base 9",
         20,
         bubble,
         {100, -40},
         Side::bottom,
         {91, 0},
         {109, 0}},
        {"right: the base runs up", 20, bubble, {260, 30}, Side::right, {200, 21}, {200, 39}},
        {"above: the base runs leftward", 20, bubble, {100, 100}, Side::top, {109, 60}, {91, 60}},
        {"large text: half base 15", 40, bubble, {100, -40}, Side::bottom, {85, 0}, {115, 0}},
        {"the base stays 8 clear of the corner",
         20,
         bubble,
         {-90, -30},
         Side::bottom,
         {8, 0},
         {26, 0}},
        {"a corner goes by the tip's dominant direction",
         20,
         bubble,
         {300, 90},
         Side::right,
         {200, 34},
         {200, 52}},
        {"an edge shorter than 18: half base 1, 9 before its end",
         20,
         QRectF(0, 0, 200, 17),
         {300, 8.5},
         Side::right,
         {200, 7},
         {200, 9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextAnnotation t = textMark(QStringLiteral("x"), row.fontSize);
        const TextAnnotation::TailGeometry g = t.tailGeometry(row.tip, row.bubble);
        EXPECT_EQ(g.side, row.side);
        EXPECT_NEAR(g.baseStart.x(), row.baseStart.x(), 1e-9);
        EXPECT_NEAR(g.baseStart.y(), row.baseStart.y(), 1e-9);
        EXPECT_NEAR(g.baseEnd.x(), row.baseEnd.x(), 1e-9);
        EXPECT_NEAR(g.baseEnd.y(), row.baseEnd.y(), 1e-9);
    }
    // Candidates within 0.5 of the nearest edge count as a corner.
    EXPECT_EQ(calloutTailSide({199.8, 59.7}, {100, 400}, bubble), Side::top);
    // The point is 0.2 from the right edge and 0.3 from the top one, so distance alone would give
    // right both times. The tip decides instead: (100, 400) is straight above the centre, while
    // (400, 100) lies 300 across and 70 up from it.
    EXPECT_EQ(calloutTailSide({199.8, 59.7}, {400, 100}, bubble), Side::right);
}

// One visibility rule has to drive drawing, bounds, hit testing and moving alike; if they
// disagreed, a tip could stay behind with no tail drawn to it.
TEST(CalloutTails, VisibilityDecidesDrawingBoundsAndDragging) {
    TextAnnotation t = textMark(QStringLiteral("Note"));
    t.hasCallout = true;
    const QRectF bubble = t.bubbleRect();
    // From the middle of the bottom edge a tip straight below lies exactly row.distance from the
    // border, on the ray from the centre.
    const QPointF middleBottom(bubble.center().x(), minY(bubble));
    struct Row {
        const char* name;
        double distance;
        bool visible;
    };
    const Row rows[] = {
        {"17 from the border: no tail, the tip follows the text", 17, false},
        {"18 from the border: a tail, the tip stays on its target", 18, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextAnnotation m = t;
        const QPointF tip = middleBottom - QPointF(0, row.distance);
        m.calloutTip = tip;
        EXPECT_EQ(m.isTipVisible(tip), row.visible);
        // A visible tail stretches the bounds to at least 3 below its tip. A hidden one must leave
        // them short of that.
        EXPECT_EQ(minY(m.bounds()) <= tip.y() - 3 + 1e-6, row.visible);
        const TextAnnotation moved = m.movedKeepingDetachedTips(30, 5);
        // The text moves in both cases; only a tip with a visible tail keeps its place. A hidden
        // tip left behind could end up far enough away to grow a tail.
        EXPECT_EQ(*moved.calloutTip, row.visible ? tip : tip + QPointF(30, 5));
        EXPECT_EQ(moved.origin, m.origin + QPointF(30, 5));
        // The tail is part of the mark for the hit test.
        EXPECT_EQ(m.hitTest(tip + QPointF(0, 4)), row.visible);
    }
    // Without a callout a tip is never drawn and always moves along.
    TextAnnotation plain = t;
    // The tip is 100 away, far past the limit of 18, so only the missing callout can hide it.
    plain.hasCallout = false;
    plain.calloutTip = middleBottom - QPointF(0, 100);
    EXPECT_FALSE(plain.isTipVisible(*plain.calloutTip));
    EXPECT_EQ(*plain.movedKeepingDetachedTips(1, 2).calloutTip,
              middleBottom - QPointF(0, 100) + QPointF(1, 2));

    // Two visible tails join the bubble; hidden ones leave a plain rounded rect.
    TextAnnotation two = t;
    two.calloutTip = QPointF(minX(bubble) - 40, minY(bubble) - 40);
    two.secondCalloutTip = QPointF(maxX(bubble) + 40, minY(bubble) - 40);
    for (const QPointF tip : {*two.calloutTip, *two.secondCalloutTip}) {
        // A point on the tail, a third of the way from the tip to its base.
        const QPointF base = two.tailGeometry(tip, bubble).baseCenter;
        EXPECT_TRUE(two.hitTest(tip + (base - tip) / 3));
        // The same distance beyond the tip, on the far side from the bubble, must miss, so the
        // tail ends near its tip.
        EXPECT_FALSE(two.hitTest(tip + (tip - base) / 3));
    }
    // The tips were set on copies, so t is still a bare bubble whose bounds are its rect grown by
    // 3.
    EXPECT_EQ(t.bounds(), geometry::grown(bubble, 3));
}

TEST(CalloutTails, TextColourOnTheBubbleAndNoOutline) {
    struct Row {
        QColor bubble;
        QColor text;
    };
    const Row rows[] = {
        {Qt::white, Qt::black},
        {QColor::fromRgbF(1, 0.8f, 0), Qt::black},
        {QColor::fromRgbF(0, 0.83f, 0.42f), Qt::black},
        {QColor::fromRgbF(0.98f, 0.78f, 0.02f), Qt::black},
        {Qt::red, Qt::white},
        {Qt::black, Qt::white},
    };
    // The strongest channel does not settle the colour: red has one at 1 and takes white text,
    // while the green with 0.83 takes black.
    for (const Row& row : rows) {
        EXPECT_EQ(contrastingTextColor(row.bubble), row.text) << row.bubble.name().toStdString();
    }
    TextAnnotation t = textMark(QStringLiteral("Bubble"));
    t.hasCallout = true;
    TextAnnotation outlined = t;
    outlined.hasStroke = true;
    EXPECT_EQ(render(t), render(outlined));
    // Outside a callout the outline does paint.
    t.hasCallout = false;
    outlined.hasCallout = false;
    // Without this check the equality above would also hold if hasStroke never painted anything.
    EXPECT_NE(render(t), render(outlined));
}

// Fitting places the ink, not the line box, against the top of the editing box, then stores the
// box in selectionFrame relative to the new origin.
TEST(TextFitting, FitsTheInkToTheEditingBox) {
    struct Row {
        const char* name;
        bool hasStroke;
        double fontSize;
        double topInset;
        std::optional<double> lowestBottom;
    };
    // The inset is 3 % of the font size but at least 2: size 100 gives 3, while size 20 would give
    // 0.6 and so gets 2.
    const Row rows[] = {
        {"plain text: ink 2 below the top", false, 20, 2, std::nullopt},
        {"outlined, large: 3 % of the size", true, 100, 3, std::nullopt},
        {"outlined, small: still 2", true, 20, 2, std::nullopt},
        {"the box's bottom stops at the lowest bottom", false, 20, 2, 50.0},
    };
    // The frame spans y from 20 to 140, so a lowest bottom of 50 cuts its lower part off.
    const QRectF frame(30, 20, 150, 120);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextAnnotation t = textMark(QStringLiteral("Fit me into the box"), row.fontSize);
        t.hasStroke = row.hasStroke;
        const TextAnnotation fitted =
            TextAnnotation::layout(t, frame, {0, 0}, false, row.lowestBottom);
        EXPECT_EQ(fitted.origin.x(), minX(frame) + 2);
        ASSERT_TRUE(fitted.selectionFrame);
        // The origin sits 2 inside the frame, at x = 32, so an offset of -2 brings the box back to
        // 30.
        EXPECT_EQ(fitted.selectionFrame->x(), -2);
        EXPECT_EQ(fitted.selectionFrame->width(), frame.width());
        EXPECT_EQ(*fitted.wrappingWidth(), frame.width() - 4);
        EXPECT_NEAR(maxY(fitted.glyphBounds()), maxY(frame) - row.topInset, 1e-6);
        // The box's top is the frame's top; its bottom reaches at least the frame's bottom.
        const QRectF box = fitted.selectionFrame->translated(fitted.origin);
        EXPECT_NEAR(maxY(box), maxY(frame), 1e-6);
        if (row.lowestBottom) {
            EXPECT_NEAR(minY(box), *row.lowestBottom, 1e-6);
        } else {
            // The box may reach below the frame but not stop above its bottom: at size 100 the
            // wrapped text needs more than the frame's height of 120.
            EXPECT_LE(minY(box), minY(frame) + 1e-6);
        }
    }
    // The wrapped width shows in the line count: a narrow box takes more lines.
    TextAnnotation t = textMark(QStringLiteral("Fit me into the box"));
    EXPECT_GT(TextAnnotation::layout(t, QRectF(0, 0, 60, 40), {0, 0}, false).lines().size(),
              TextAnnotation::layout(t, QRectF(0, 0, 400, 40), {0, 0}, false).lines().size());
    // A callout is left as it is.
    t.hasCallout = true;
    EXPECT_EQ(TextAnnotation::layout(t, frame, {0, 0}, false), t);
}

TEST(TextFitting, FontSizeAndAlignmentChanges) {
    // The corner as it appears on the canvas: the ink's top-left turned about the ink's own
    // centre. A new font size moves that centre, so keeping this corner still takes a shift of the
    // origin.
    auto rotatedTopLeft = [](const TextAnnotation& m) {
        const QRectF ink = m.glyphBounds();
        return geometry::rotatedPoint(QPointF(minX(ink), maxY(ink)), ink.center(), m.rotation);
    };
    // A rotated text that was never fitted keeps the rotated top-left corner of its ink.
    const TextAnnotation turned = textMark(QStringLiteral("Turned text"), 20).withRotation(0.7);
    const TextAnnotation bigger = turned.withFontSize(36);
    EXPECT_EQ(bigger.fontSize, 36);
    EXPECT_NEAR(geometry::length(rotatedTopLeft(bigger) - rotatedTopLeft(turned)), 0, 1e-6);

    // A callout keeps its bubble's top edge.
    TextAnnotation callout = textMark(QStringLiteral("Two\nlines"), 20);
    callout.hasCallout = true;
    const TextAnnotation smaller = callout.withFontSize(14);
    // The origin is at the bottom, so the shorter text at size 14 would lose its height from the
    // top unless the origin rose to make up for it.
    EXPECT_NEAR(maxY(smaller.textFrame()), maxY(callout.textFrame()), 1e-6);

    // A fitted text is refitted to its box: same box, ink 2 below its top.
    const QRectF frame(10, 10, 160, 90);
    const TextAnnotation fitted =
        TextAnnotation::layout(textMark(QStringLiteral("Grow me")), frame, {0, 0}, false);
    const TextAnnotation grown = fitted.withFontSize(30);
    EXPECT_EQ(grown.origin.x(), fitted.origin.x());
    EXPECT_NEAR(maxY(grown.glyphBounds()), maxY(frame) - 2, 1e-6);
    // Asking for the size it already has must give back an equal mark, so repeated refitting does
    // not make the text drift.
    EXPECT_EQ(fitted.withFontSize(20), fitted);

    // Alignment: a text never fitted only changes its alignment; a fitted one keeps its box.
    const TextAnnotation loose = textMark(QStringLiteral("a\nbbbb"));
    TextAnnotation expected = loose;
    expected.alignment = TextAlignment::center;
    EXPECT_EQ(loose.withAlignment(TextAlignment::center), expected);
    const TextAnnotation right = fitted.withAlignment(TextAlignment::right);
    EXPECT_EQ(right.alignment, TextAlignment::right);
    EXPECT_EQ(right.selectionFrame->width(), fitted.selectionFrame->width());
    // Right-aligned lines end at the wrapping width less 4: 6 inside the box.
    EXPECT_NEAR(maxX(right.glyphBounds()), maxX(frame) - 6, 3);
}

TEST(TextLayout, EmojiInTextLeavesEmojiStampsIntact) {
    // Measuring an emoji in a text line must not disturb the colour emoji font the stamps
    // are drawn with.
    auto opaque = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        return count;
    };
    // Establishes that stamps paint properly before any text is measured, so a failure of the last
    // check points at the measuring.
    EXPECT_GT(opaque(emojiImage(QStringLiteral("\U0001F600"))), 1000);
    (void)textMark(QStringLiteral("Launch \U0001F680"), 22).glyphBounds();
    // A different emoji from the first, so a stored picture of that one cannot satisfy the check.
    EXPECT_GT(opaque(emojiImage(QStringLiteral("\U0001F34E"))), 1000);
}

} // namespace
} // namespace zs

namespace zs {
namespace {

TEST(TextLayout, FontRule) {
    struct Row {
        const char* name;
        std::optional<QString> fontName;
        QString family;
        bool bold;
    };
    // Only a name that matches a full face keeps that face's own weight; a plain family name is
    // made bold, and so is the fallback.
    const Row rows[] = {
        {"no name: the bold interface font", std::nullopt, QStringLiteral("DejaVu Sans"), true},
        {"an empty name counts as none", QString(), QStringLiteral("DejaVu Sans"), true},
        {"a family, in bold", QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Serif"), true},
        {"a full font name: that face", QStringLiteral("DejaVu Sans ExtraLight"),
         QStringLiteral("DejaVu Sans"), false},
        {"an unknown name falls back", QStringLiteral("No Such Typeface"),
         QStringLiteral("DejaVu Sans"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextAnnotation t;
        // Half of the 50 used in the height check below, so halving that height should give this
        // one to within rounding.
        t.fontSize = 25;
        t.fontName = row.fontName;
        // QFontInfo reports the font actually matched, not the one requested, which is what makes
        // a fallback visible.
        const QFontInfo info(t.resolvedFont());
        EXPECT_EQ(info.family(), row.family);
        EXPECT_EQ(info.bold(), row.bold);
        // Sizes are device-independent pixels whatever the screen's resolution.
        EXPECT_NEAR(QFontMetricsF(t.resolvedFont()).height(),
                    QFontMetricsF(ShapeDrawing::fontAtPixelSize(t.resolvedFont(), 50)).height() / 2,
                    1);
    }
}

} // namespace
} // namespace zs

namespace zs {
namespace {

// The same count is made unrotated and at 0.5 radians, so a colour glyph lost only when the text
// is turned still fails.
TEST(TextLayout, EmojiInRotatedTextKeepsItsColour) {
    TextAnnotation t = textMark(QStringLiteral("Go \U0001F680"), 40);
    for (double angle : {0.0, 0.5}) {
        SCOPED_TRACE(angle);
        const QImage image = render(t.withRotation(angle));
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The text is red; the rocket brings blues and greys.
                coloured += c.alpha() > 200 && c.blue() > c.red() + 30 ? 1 : 0;
            }
        }
        EXPECT_GT(coloured, 50);
    }
}

} // namespace
} // namespace zs
