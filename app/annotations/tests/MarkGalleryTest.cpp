/*
 * Lays annotation marks out on a grid of 54 cells, paints them over a drawn page and measures the
 * resulting pixels. gallery() builds everything once, in a fixed order: the background comes first
 * because the mosaics and the loupe take their pixels from it, then the marks, then the captions,
 * then the painted picture. The tests share that result; where one mark has to be measured,
 * alone() paints it again on a clear image. The page is drawn in QImage's y-down coordinates and
 * the marks in y-up canvas coordinates, so cellTopDown() and cell() give the same cell in the two
 * systems.
 */
#include "Annotation.h"
#include "MarkGeometry.h"
#include "MosaicRegion.h"
#include "ShapeDrawing.h"

#include <QFontInfo>
#include <QPainter>
#include <gtest/gtest.h>
#include <numbers>

using zs::geometry::maxX;
using zs::geometry::maxY;
using zs::geometry::minX;
using zs::geometry::minY;

// Every mark kind and style painted onto one mock screenshot, saved as mark-gallery.png in the
// build tree, and checked: each mark paints only inside its drawing bounds, badge numbers show,
// and the spotlight dims everything outside its hole.
namespace zs {
namespace {

// Wide enough for nine columns: the last one starts at 35 + 8 * 170 = 1395 and ends at 1545.
constexpr int kWidth = 1600;
constexpr int kRows = 6;
// Comes to 1230. Each row takes 188: 146 for the cell and 42 for the caption and the gap below it.
constexpr int kHeight = 92 + kRows * 188 + 10;
const QRectF kCanvas(0, 0, kWidth, kHeight);
constexpr int kColumns = 9;

const QColor kRed(0xFA, 0x51, 0x4D);
const QColor kBlue(0x3B, 0x82, 0xF6);
const QColor kGreen = QColor::fromRgbF(0, 0.83f, 0.42f);
const QColor kYellow = QColor::fromRgbF(1, 0.8f, 0);
const QColor kPurple(0x8B, 0x5C, 0xF6);
const QColor kOrange(0xF9, 0x73, 0x16);
const QColor kInk(0x11, 0x18, 0x27);

// Cells are laid out top-down like a page; marks use y-up canvas coordinates.
QRectF cellTopDown(int index) {
    // Index 38, for example, is row 4, column 2, so its cell starts at x 375, y 844.
    const int row = index / kColumns;
    const int column = index % kColumns;
    return QRectF(35 + column * 170, 92 + row * 188, 150, 146);
}
// Flips a cell into canvas coordinates. Cell 0 has its top-down y at 92, so here it is 1230 - 92 -
// 146 = 992. In the result y() is the lower edge as seen in the picture and bottom() the upper
// one, which is why marks add to y() to move up.
QRectF cell(int index) {
    const QRectF r = cellTopDown(index);
    return QRectF(r.x(), kHeight - r.y() - r.height(), r.width(), r.height());
}

// One mark with its caption. The list is filled by position, so the order of these fields matters.
struct Exhibit {
    QString caption;
    // A negative value makes drawCaptions look the cell up from the bounds of the mark.
    int cell = 0;
    Annotation mark;
    /// The canvas rect the mark is painted with; the whole canvas unless said.
    QRectF canvasRect = kCanvas;
};

// Takes the passes last, unlike normalizedRoughShapeStyle. Callers pass the same rectangle and
// line width that they give the mark itself.
RoughShapeStyle rough(std::uint64_t seed, const QRectF& rect, double lineWidth, int passes) {
    return normalizedRoughShapeStyle(seed, passes, rect, lineWidth);
}

// Takes dx off both the left and right sides and dy off both the top and bottom. A 150 by 146 cell
// inset by 18 and 26 leaves 114 by 94.
QRectF inset(const QRectF& r, double dx, double dy) {
    return r.adjusted(dx, dy, -dx, -dy);
}

Image pictureStamp() {
    QImage pixels(160, 120, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&pixels);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 120);
    sky.setColorAt(0, QColor(0x60, 0xA5, 0xFA));
    sky.setColorAt(1, QColor(0xC7, 0xD2, 0xFE));
    // A new QImage holds undefined pixels, so this opaque fill over the whole stamp has to come
    // before the shapes.
    p.fillRect(pixels.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFD, 0xE0, 0x47));
    p.drawEllipse(QPointF(118, 34), 16, 16);
    p.setBrush(QColor(0x16, 0xA3, 0x4A));
    p.drawPolygon(QPolygonF({{0, 120}, {55, 52}, {105, 120}}));
    p.setBrush(QColor(0x15, 0x80, 0x3D));
    p.drawPolygon(QPolygonF({{60, 120}, {112, 70}, {160, 120}}));
    // Painting has to be finished before the pixels are handed on.
    p.end();
    return Image::fromQImage(pixels);
}

TextAnnotation text(const QString& content, QPointF origin, QColor colour, double size) {
    TextAnnotation t;
    t.text = content;
    t.origin = origin;
    t.color = colour;
    t.fontSize = size;
    return t;
}

// A calm, plausible screenshot: a window with faint copy, a few cards and avatars, so that
// the mosaic, the loupe and the dimming have something to work on.
QImage mockScreenshot() {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient desk(0, 0, kWidth, kHeight);
    desk.setColorAt(0, QColor(0xE0, 0xE7, 0xFF));
    desk.setColorAt(1, QColor(0xFC, 0xE7, 0xF3));
    // Covers every pixel of the new image, whose contents are undefined until then.
    p.fillRect(image.rect(), desk);

    const QRectF window(18, 18, kWidth - 36, kHeight - 36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(15, 23, 42, 28));
    p.drawRoundedRect(window.translated(0, 6), 16, 16);
    p.setBrush(Qt::white);
    p.drawRoundedRect(window, 16, 16);
    p.setBrush(QColor(0xF1, 0xF5, 0xF9));
    // The title bar has round upper corners and square lower ones: a 44 high rounded rectangle
    // joined with a plain one over its lower 22.
    QPainterPath bar;
    bar.addRoundedRect(QRectF(window.x(), window.y(), window.width(), 44), 16, 16);
    bar.addRect(QRectF(window.x(), window.y() + 22, window.width(), 22));
    // The two parts overlap, and under the default odd-even rule the shared area would be left as
    // a hole.
    bar.setFillRule(Qt::WindingFill);
    p.drawPath(bar);
    const QColor dots[] = {QColor(0xFF, 0x5F, 0x57), QColor(0xFE, 0xBC, 0x2E),
                           QColor(0x28, 0xC8, 0x40)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(dots[i]);
        p.drawEllipse(QPointF(44 + i * 20, 40), 6, 6);
    }
    p.setPen(QColor(0x47, 0x55, 0x69));
    p.setFont(ShapeDrawing::fontAtPixelSize(QFont(QStringLiteral("DejaVu Sans")), 13));
    p.drawText(QRectF(window.x(), window.y(), window.width(), 44), Qt::AlignCenter,
               QStringLiteral("Release notes \u2014 Q4 review.png"));

    // Every cell gets a panel reaching 6 beyond it on each side, with three faint bars as copy.
    // The bar widths vary with the index but stay between 40 and 129, inside the cell: the bars of
    // cell 0 are 40, 69 and 98 wide.
    for (int index = 0; index < kRows * kColumns; ++index) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF8, 0xFA, 0xFC));
        // The spotlight's cell is its whole canvas, dimmed to its square edges.
        const double corner = index == 45 ? 0 : 12;
        p.drawRoundedRect(cellTopDown(index).adjusted(-6, -6, 6, 6), corner, corner);
        p.setBrush(QColor(0xE2, 0xE8, 0xF0));
        for (int line = 0; line < 3; ++line) {
            const QRectF r = cellTopDown(index);
            p.drawRoundedRect(
                QRectF(r.x() + 4, r.y() + 6 + line * 9, 40 + ((index + line) * 29) % 90, 4), 2, 2);
        }
    }
    p.end();
    return image;
}

// Content for the cells of the last row: a card number and avatars under the mosaics, a row of
// coloured icons under the loupe.
void drawDetail(QImage& image) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = ShapeDrawing::fontAtPixelSize(QFont(QStringLiteral("DejaVu Sans")), 15);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    // These are the two cells that exhibits() covers with mosaics, so the indices have to match
    // there.
    for (int index : {36, 37}) {
        const QRectF r = cellTopDown(index);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xEE, 0xF2, 0xFF));
        p.drawRoundedRect(QRectF(r.x() + 5, r.y() + 28, 140, 90), 10, 10);
        for (int i = 0; i < 3; ++i) {
            // The hues differ between the avatars and between the two cells: 0, 110 and 220 in
            // cell 36, then 70, 180 and 290 in cell 37.
            p.setBrush(QColor::fromHsv((index * 70 + i * 110) % 360, 150, 235));
            p.drawEllipse(QPointF(r.x() + 30 + i * 30, r.y() + 56), 12, 12);
        }
        p.setPen(QColor(0x1E, 0x29, 0x3B));
        p.drawText(QPointF(r.x() + 14, r.y() + 100), QStringLiteral("4921 0375"));
    }
    const QRectF loupe = cellTopDown(38);
    // Four icons in a two by two block, at x 471 and 485 and top-down y 944 and 958. The
    // magnifier's last point in exhibits() falls in the middle of this block, so moving one means
    // moving the other.
    for (int i = 0; i < 4; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv(i * 80, 190, 240));
        p.drawRoundedRect(
            QRectF(loupe.x() + 96 + (i % 2) * 14, loupe.y() + 100 + (i / 2) * 14, 11, 11), 3, 3);
    }
    p.end();
}

// Builds the marks for cells 0 to 38, one after the other. The base image has to hold the finished
// cell contents already, because the mosaics are computed from it and the magnifier is given it.
QList<Exhibit> exhibits(const Image& base) {
    QList<Exhibit> list;
    auto add = [&](const char* caption, Annotation mark) {
        // Leaves the cell at -1, so a caption follows wherever the mark really lies.
        list.append({QString::fromUtf8(caption), -1, std::move(mark)});
    };
    auto box = [](int index) { return inset(cell(index), 18, 26); };

    // Shapes: every fill mode with every stroke style.
    const ShapeStrokeStyle strokes[] = {ShapeStrokeStyle::standard, ShapeStrokeStyle::rounded,
                                        ShapeStrokeStyle::handDrawn};
    const ShapeFillMode fills[] = {ShapeFillMode::none, ShapeFillMode::translucent,
                                   ShapeFillMode::opaque};
    const QColor shapeColours[] = {kRed, kBlue, kPurple};
    for (int f = 0; f < 3; ++f) {
        for (int s = 0; s < 3; ++s) {
            // The fill mode picks the column group and the stroke style the place within it: a
            // translucent, hand-drawn rectangle has f = 1 and s = 2 and lands in cell 5.
            const int index = f * 3 + s;
            const QRectF r = box(index);
            const double lw = 4;
            // The seed differs from cell to cell but is the same on every run.
            const std::uint64_t seed = 0xC0FFEE + index;
            static const char* const names[3][3] = {{"outline", "rounded", "hand-drawn"},
                                                    {"translucent", "round, 42 %", "rough, 42 %"},
                                                    {"opaque", "round, opaque", "rough, opaque"}};
            // Cell 8, opaque and hand-drawn, is the one rectangle of this group given 3 passes;
            // the others get 2.
            add(names[f][s], RectAnnotation{r, shapeColours[f], lw, fills[f], strokes[s],
                                            rough(seed, r, lw, s == 2 && f == 2 ? 3 : 2), 0});
        }
    }
    // Second row: ellipses in every style, rotated shapes, and the strokes.
    for (int s = 0; s < 3; ++s) {
        const QRectF r = box(9 + s);
        static const char* const names[] = {"ellipse", "ellipse, rounded", "ellipse, rough"};
        // Fill and stroke advance together, so the three ellipses show three of the nine pairings:
        // none with standard, translucent with rounded, opaque with hand-drawn.
        add(names[s],
            EllipseAnnotation{r, kOrange, 4, fills[s], strokes[s], rough(77 + s, r, 4, 2), 0});
    }
    add("rotated",
        RectAnnotation{inset(cell(12), 30, 36), kGreen, 4, ShapeFillMode::none,
                       ShapeStrokeStyle::handDrawn, rough(5, inset(cell(12), 30, 36), 4, 3), 0.35});
    add("rotated", EllipseAnnotation{inset(cell(13), 24, 44), kBlue, 3, ShapeFillMode::translucent,
                                     ShapeStrokeStyle::standard,
                                     rough(6, inset(cell(13), 24, 44), 3, 1), -0.5});
    {
        const QRectF r = cell(14);
        QList<QPointF> points;
        // Thirteen points trace one full sine wave, 118 wide and 34 high to either side of the
        // cell's middle.
        for (int i = 0; i <= 12; ++i) {
            const double t = i / 12.0;
            points.append({r.x() + 16 + t * 118, r.center().y() + 34 * std::sin(t * 2 * 3.14159)});
        }
        add("pen", PenAnnotation{smoothedPath(points), kRed, 5, 0});
    }
    {
        const QRectF r = cell(15);
        QList<QPointF> points;
        for (int i = 0; i <= 10; ++i) {
            const double t = i / 10.0;
            points.append({r.x() + 22 + t * 106, r.y() + 40 + 60 * t + 10 * std::sin(t * 9)});
        }
        add("marker", MarkerAnnotation{smoothedPath(points), kYellow, 3.5, 0});
    }
    {
        const QRectF r = cell(16);
        add("line",
            LineAnnotation{{r.x() + 20, r.y() + 30}, {r.right() - 20, r.bottom() - 30}, kInk, 4});
    }
    {
        const QRectF r = cell(17);
        add("pen, rotated", PenAnnotation{smoothedPath({{r.x() + 30, r.center().y()},
                                                        {r.center().x(), r.bottom() - 30},
                                                        {r.right() - 30, r.center().y()}}),
                                          kPurple, 6, 0.6});
    }

    // Arrows: every style, straight and curved.
    const ArrowStyle styles[] = {ArrowStyle::tapered, ArrowStyle::doubleEnded, ArrowStyle::line,
                                 ArrowStyle::dotTail};
    const QColor arrowColours[] = {kRed, kBlue, kInk, kPurple};
    const char* const arrowNames[] = {"tapered", "double-ended", "line", "dot tail"};
    const char* const curvedNames[] = {"tapered curve", "double curve", "line curve",
                                       "dot tail curve"};
    // No control point here, so these run straight from the lower left to the upper right of the
    // cell.
    for (int i = 0; i < 4; ++i) {
        const QRectF r = cell(18 + i);
        add(arrowNames[i], ArrowAnnotation{{r.x() + 22, r.y() + 28},
                                           {r.right() - 22, r.bottom() - 28},
                                           arrowColours[i],
                                           4,
                                           styles[i],
                                           std::nullopt});
    }
    // Both ends sit low in the cell and the last point sits 8 below its upper edge, which gives
    // the arrow a tall bend.
    for (int i = 0; i < 4; ++i) {
        const QRectF r = cell(22 + i);
        add(curvedNames[i], ArrowAnnotation{{r.x() + 20, r.y() + 30},
                                            {r.right() - 20, r.y() + 40},
                                            arrowColours[i],
                                            3,
                                            styles[i],
                                            QPointF(r.center().x(), r.bottom() - 8)});
    }
    {
        const QRectF r = cell(26);
        // A length of only 18 at line width 5 covers an arrow that has little room for its shaft.
        add("arrow, short", ArrowAnnotation{{r.center().x() - 9, r.center().y()},
                                            {r.center().x() + 9, r.center().y()},
                                            kOrange,
                                            5,
                                            ArrowStyle::tapered,
                                            std::nullopt});
    }

    // Badges with one to three digits, with straight and curved tails; stamps.
    const QColor badgeColours[] = {kRed, kYellow, kBlue};
    // One, two and three digits in rising order. The badge test expects each number to reach wider
    // than the one before it in the list, so this order must stay.
    const int numbers[] = {7, 42, 128};
    for (int i = 0; i < 3; ++i) {
        const QRectF r = cell(27 + i);
        add("badge", NumberAnnotation{r.center(), std::nullopt, std::nullopt, numbers[i],
                                      badgeColours[i], 4.0 + i});
    }
    {
        const QRectF r = cell(30);
        // The second value is the tip. The badge test skips badges that have one, so this badge
        // and the curved one are not measured there.
        add("badge, tail", NumberAnnotation{{r.x() + 40, r.bottom() - 40},
                                            QPointF(r.right() - 16, r.y() + 20),
                                            std::nullopt,
                                            3,
                                            kGreen,
                                            4});
        const QRectF c = cell(31);
        add("badge, curved", NumberAnnotation{{c.x() + 36, c.y() + 40},
                                              QPointF(c.right() - 18, c.y() + 36),
                                              QPointF(c.center().x() + 10, c.bottom() + 10),
                                              4,
                                              kPurple,
                                              3.5});
    }
    add("emoji", EmojiAnnotation{QStringLiteral("\U0001F389"), inset(cell(32), 35, 33), 0});
    add("emoji", EmojiAnnotation{QStringLiteral("\U0001F44D"), inset(cell(33), 38, 36), -0.3});
    add("picture", ImageAnnotation{pictureStamp(), inset(cell(34), 15, 25), 0});
    add("picture", ImageAnnotation{pictureStamp(), inset(cell(35), 28, 38), 0.25});

    // Mosaics, the loupe and a spotlight.
    for (int i = 0; i < 2; ++i) {
        const QRectF r = inset(cell(36 + i), 10, 26);
        const MosaicStyle style = i == 0 ? MosaicStyle::pixelate : MosaicStyle::blur;
        const auto region = makeMosaicImage(base, style, r, kWidth, kHeight, 12, 6);
        // When no region comes back the cell simply stays without a mark.
        if (region) {
            // Uses the rectangle that came with the image, not the one asked for, so that the two
            // stay matched.
            add("mosaic", MosaicAnnotation{region->rect, region->pixelatedImage, 12, style, 6});
        }
    }
    {
        const QRectF r = cell(38);
        // The centre lies in the upper left of the cell, while the last point, at x 485 and canvas
        // y 272, is top-down y 958, among the icons drawn by drawDetail.
        add("magnifier", MagnifierAnnotation{{r.x() + 52, r.bottom() - 50},
                                             40,
                                             kInk,
                                             3,
                                             3,
                                             base,
                                             QPointF(r.x() + 110, r.y() + 32)});
    }
    return list;
}

// Fills cells 39 to 44 and 46 to 53. Cell 45 is left out because gallery() adds the spotlight
// there itself.
QList<Exhibit> textExhibits() {
    QList<Exhibit> list;
    auto add = [&](const char* caption, Annotation mark) {
        list.append({QString::fromUtf8(caption), -1, std::move(mark)});
    };
    const QRectF plain = cell(39);
    add("text", text(QStringLiteral("Hello"), {plain.x() + 12, plain.center().y() - 12}, kRed, 28));
    const QRectF outlined = cell(40);
    TextAnnotation stroked = text(QStringLiteral("Outline"),
                                  {outlined.x() + 8, outlined.center().y() - 12}, kYellow, 28);
    stroked.hasStroke = true;
    add("text, outline", stroked);
    const QRectF turned = cell(41);
    add("text, rotated",
        text(QStringLiteral("Tilted"), {turned.x() + 22, turned.center().y() - 12}, kBlue, 26)
            .withRotation(0.4));
    {
        const QRectF r = cell(42);
        TextAnnotation t = text(QStringLiteral("Wraps inside its box"), {r.x(), r.y()}, kInk, 17);
        t.alignment = TextAlignment::center;
        add("text, wrapped",
            TextAnnotation::layout(t, inset(r, 6, 20), r.center(), false, std::nullopt));
    }
    {
        const QRectF r = cell(43);
        TextAnnotation t =
            text(QStringLiteral("Click here"), {r.x() + 20, r.bottom() - 58}, kRed, 17);
        t.hasCallout = true;
        t.calloutTip = QPointF(r.x() + 40, r.y() + 12);
        add("callout", t);
    }
    {
        const QRectF r = cell(44);
        TextAnnotation t =
            text(QStringLiteral("Both"), {r.center().x() - 28, r.center().y() + 8}, kBlue, 18);
        t.hasCallout = true;
        t.calloutTip = QPointF(r.x() + 8, r.y() + 10);
        t.secondCalloutTip = QPointF(r.right() - 6, r.y() + 14);
        add("callout, two tails", t);
    }
    // Last row: more text and callout variants, the spotlight and self-overlapping strokes.
    {
        const QRectF r = cell(46);
        TextAnnotation t = text(QStringLiteral("Yellow bubble, dark text"),
                                {r.x() + 14, r.center().y() - 4}, kYellow, 15);
        t.hasCallout = true;
        t.calloutWrappingWidth = 104;
        t.calloutTip = QPointF(r.right() - 10, r.y() + 6);
        add("callout, wrapped", t);
    }
    {
        const QRectF r = cell(47);
        TextAnnotation t = text(QStringLiteral("Done"), {r.x() + 50, r.bottom() - 44}, kGreen, 20);
        t.hasCallout = true;
        t.calloutTip = QPointF(r.x() + 10, r.center().y() - 10);
        t.secondCalloutTip = QPointF(r.x() + 70, r.y() + 8);
        add("callout, green", t);
    }
    {
        const QRectF r = cell(48);
        TextAnnotation t =
            text(QStringLiteral("Right\naligned\nlines"), {r.x(), r.y()}, kPurple, 18);
        t.alignment = TextAlignment::right;
        add("text, right", TextAnnotation::layout(t, inset(r, 8, 16), r.center(), false));
    }
    {
        const QRectF r = cell(49);
        TextAnnotation t =
            text(QStringLiteral("Ship it \U0001F680"), {r.x() + 8, r.center().y() - 10}, kInk, 20);
        add("text, emoji", t);
    }
    {
        const QRectF r = cell(50);
        TextAnnotation t =
            text(QStringLiteral("Look!"), {r.x() + 30, r.center().y() - 14}, kRed, 30);
        t.hasStroke = true;
        add("outline, rotated", t.withRotation(-0.25));
    }
    {
        const QRectF r = cell(51);
        // Goes up one diagonal, down the right side and back along the other diagonal, so the
        // stroke crosses itself near the middle of the cell.
        add("marker, overlap", MarkerAnnotation{smoothedPath({{r.x() + 20, r.y() + 30},
                                                              {r.right() - 20, r.bottom() - 30},
                                                              {r.right() - 20, r.y() + 30},
                                                              {r.x() + 20, r.bottom() - 30}}),
                                                kGreen, 3, 0});
    }
    {
        const QRectF r = cell(52);
        add("ellipse, 3 passes",
            EllipseAnnotation{inset(r, 14, 30), kRed, 5, ShapeFillMode::none,
                              ShapeStrokeStyle::handDrawn, rough(99, inset(r, 14, 30), 5, 3), 0.2});
    }
    {
        const QRectF r = cell(53);
        add("line, thin",
            LineAnnotation{
                {r.x() + 16, r.center().y()}, {r.right() - 16, r.center().y() + 20}, kBlue, 1.5});
    }
    return list;
}

// The spotlight of the gallery dims only its own cell: that cell is its canvas.
QRectF spotlightCanvas() {
    // The same rectangle as the cell's panel: x 29 to 191 and canvas y 46 to 204. The caption
    // starts 8 below the cell, 2 beyond this edge, so it is not dimmed.
    return cell(45).adjusted(-6, -6, 6, 6);
}
QRectF spotlightHole() {
    // Spans x 75 to 147 and canvas y 92 to 152, which leaves a dimmed margin on all four sides.
    return QRectF(cell(45).x() + 40, cell(45).y() + 40, 72, 60);
}

void drawSpotlightScene(QImage& image) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = cellTopDown(45);
    // The cards start at x 45, 91 and 137 and are 38 wide. The hole, from 75 to 147, shows the
    // middle one across its width and cuts through the outer two, so the spotlight test meets
    // coloured pixels on both sides of the edge.
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv(200 + i * 50, 120, 245));
        p.drawRoundedRect(QRectF(r.x() + 10 + i * 46, r.y() + 36, 38, 72), 8, 8);
    }
    p.end();
}

// Finds the cell holding the centre of the bounds, so a mark may reach past its cell and still be
// matched. A centre in the gap between cells gives -1.
int cellOf(const QRectF& bounds) {
    for (int index = 0; index < kRows * kColumns; ++index) {
        if (cell(index).contains(bounds.center())) {
            return index;
        }
    }
    return -1;
}

void drawCaptions(QImage& image, const QList<Exhibit>& marks) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont caption = ShapeDrawing::fontAtPixelSize(QFont(QStringLiteral("DejaVu Sans")), 11);
    p.setFont(caption);
    p.setPen(QColor(0x64, 0x74, 0x8B));
    for (const Exhibit& exhibit : marks) {
        // An explicit cell wins over the lookup; the spotlight is the entry that sets one.
        const int index = exhibit.cell >= 0 ? exhibit.cell : cellOf(exhibit.mark.bounds());
        if (index < 0) {
            // A mark that belongs to no cell gets no caption.
            continue;
        }
        const QRectF r = cellTopDown(index);
        // Written in top-down coordinates, because text drawn under the flip used for marks would
        // come out mirrored. The first row's captions take y 246 to 262, between the panels ending
        // at 244 and starting at 274.
        p.drawText(QRectF(r.x(), r.bottom() + 8, r.width(), 16), Qt::AlignHCenter, exhibit.caption);
    }
}

QImage paint(const QImage& background, const QList<Exhibit>& marks) {
    // Painting detaches this copy, so the background stays unmarked and the spotlight test can
    // compare the two.
    QImage image = background;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Together with the scale below this maps canvas y to 1230 - y, so 992 becomes 238. In the
    // opposite order the result would be -(y + 1230), above the image.
    painter.translate(0, kHeight);
    painter.scale(1, -1);
    for (const Exhibit& exhibit : marks) {
        drawAnnotation(exhibit.mark, painter, exhibit.canvasRect);
    }
    return image;
}

// Paints a single mark with the same transform and canvas as paint(), but on nothing, so any pixel
// that is not clear belongs to that mark.
QImage alone(const Exhibit& exhibit) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // Without this the undefined contents of a new image could count as painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, kHeight);
    painter.scale(1, -1);
    drawAnnotation(exhibit.mark, painter, exhibit.canvasRect);
    return image;
}

struct Coverage {
    int painted = 0;
    int outside = 0;
};

// Counts pixels touched by a mark, and those among them whose centre lies outside the bounds. Even
// the faintest antialiased pixel counts, since the test is for an alpha other than zero.
Coverage coverage(const QImage& image, const QRectF& bounds) {
    Coverage c;
    for (int y = 0; y < image.height(); ++y) {
        // Needs a 32-bit ARGB image such as alone() returns. Premultiplied colour does not change
        // where alpha is stored or what it means.
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0) {
                continue;
            }
            ++c.painted;
            // Turns the row into a canvas height at the pixel's centre: row 0 is 1229.5 and row
            // 1229 is 0.5.
            const QPointF centre(x + 0.5, kHeight - y - 0.5);
            if (!bounds.contains(centre)) {
                ++c.outside;
            }
        }
    }
    return c;
}

// The gallery, built once: background, marks, and the picture with the marks painted.
struct Gallery {
    QImage background;
    QList<Exhibit> marks;
    QImage picture;
};

const Gallery& gallery() {
    // Built on the first call and then kept for all tests. Waiting until then also matters because
    // drawing text needs a running QGuiApplication, which does not exist during static
    // initialisation.
    static const Gallery built = [] {
        Gallery g;
        g.background = mockScreenshot();
        drawDetail(g.background);
        drawSpotlightScene(g.background);
        // Taken before the captions, because those need the marks' bounds and the marks need this
        // image. The mosaics and the loupe therefore work on a page without captions.
        const Image base = Image::fromQImage(g.background);
        g.marks = exhibits(base);
        g.marks.append(textExhibits());
        // Added last with its own canvas; with the default one it would be painted against the
        // whole picture.
        g.marks.append({QStringLiteral("spotlight"), 45, SpotlightAnnotation{spotlightHole()},
                        spotlightCanvas()});
        // The captions go into the background rather than the picture, so the two differ only by
        // the marks.
        drawCaptions(g.background, g.marks);
        g.picture = paint(g.background, g.marks);
        // ZS_BINARY_DIR has to be a string literal set by the build, because it is joined to the
        // file name at compile time.
        g.picture.save(QStringLiteral(ZS_BINARY_DIR "/mark-gallery.png"));
        return g;
    }();
    return built;
}

// Reads the pixel under a canvas point; canvas y 0 is the last row, 1229. The point has to lie on
// the canvas, as QImage::pixel accepts only positions inside the image.
QRgb pixelAt(const QImage& image, QPointF canvasPoint) {
    return image.pixel(static_cast<int>(canvasPoint.x()),
                       static_cast<int>(kHeight - 1 - canvasPoint.y()));
}

TEST(MarkGallery, FontsArePinned) {
    EXPECT_EQ(QFontInfo(ShapeDrawing::boldInterfaceFont(20)).family(),
              QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(QFontInfo(ShapeDrawing::boldInterfaceFont(20)).bold());
    // The emoji stamp comes from the colour emoji font: its picture holds saturated colour.
    const QImage party = ShapeDrawing::emojiImage(QStringLiteral("\U0001F389"));
    ASSERT_EQ(party.size(), QSize(128, 128));
    int coloured = 0;
    for (int y = 0; y < party.height(); ++y) {
        for (int x = 0; x < party.width(); ++x) {
            const QColor c = party.pixelColor(x, y);
            // Skips faint edge pixels and greys, so a plain one-colour glyph does not reach the
            // count.
            coloured += c.alpha() > 200 && c.hsvSaturation() > 120 ? 1 : 0;
        }
    }
    EXPECT_GT(coloured, 1000);
}

TEST(MarkGallery, EveryMarkPaintsInsideItsDrawingBounds) {
    const Gallery& g = gallery();
    // A full gallery has 54 marks, and 52 when neither mosaic could be made.
    ASSERT_GE(g.marks.size(), 50);
    for (const Exhibit& exhibit : g.marks) {
        SCOPED_TRACE(exhibit.caption.toStdString());
        const QRectF bounds = ShapeDrawing::drawingBounds(exhibit.mark, exhibit.canvasRect);
        // Renders each mark separately, since in the shared picture its pixels could not be told
        // from the background or from other marks.
        const Coverage c = coverage(alone(exhibit), bounds);
        const std::string where =
            "bounds " + std::to_string(bounds.x()) + "," + std::to_string(bounds.y()) + " " +
            std::to_string(bounds.width()) + "x" + std::to_string(bounds.height());
        // A mark that draws nothing would pass the check on outside pixels, so some paint is
        // required as well.
        EXPECT_GT(c.painted, 50) << where;
        EXPECT_EQ(c.outside, 0) << where;
    }
    EXPECT_FALSE(g.picture.isNull());
}

TEST(MarkGallery, BadgeNumbersShowInTheirTextColour) {
    const Gallery& g = gallery();
    double previousExtent = 0;
    int badges = 0;
    for (const Exhibit& exhibit : g.marks) {
        const auto* badge = exhibit.mark.as<NumberAnnotation>();
        // Leaves out other kinds of mark and the badges with a tail.
        if (!badge || badge->tip) {
            continue;
        }
        SCOPED_TRACE(badge->number);
        ++badges;
        const QImage painted = alone(exhibit);
        const QColor digits = ShapeDrawing::badgeTextColor(badge->color);
        // The digits are the text-coloured pixels inside the disc; more digits reach wider.
        const double r = badge->discRadius();
        // Start values that any match replaces. With no match the extent is negative, so the width
        // check fails along with the count.
        double left = 1e9;
        double right = -1e9;
        int count = 0;
        for (double y = badge->center.y() - r; y < badge->center.y() + r; y += 1) {
            for (double x = badge->center.x() - r; x < badge->center.x() + r; x += 1) {
                const QPointF p(x + 0.5, y + 0.5);
                // Stays 2 inside the edge of the disc. The colour match below ignores alpha, and a
                // clear pixel reads as black, so points beyond the disc must not be compared.
                if (geometry::length(p - badge->center) > r - 2) {
                    continue;
                }
                const QColor c = QColor::fromRgba(pixelAt(painted, p));
                // The tolerance of 40 per channel lets slightly blended pixels at the edges of the
                // digits count too.
                if (std::abs(c.red() - digits.red()) < 40 &&
                    std::abs(c.green() - digits.green()) < 40 &&
                    std::abs(c.blue() - digits.blue()) < 40) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    ++count;
                }
            }
        }
        EXPECT_GT(count, 15);
        const double extent = right - left;
        EXPECT_GT(extent, previousExtent);
        previousExtent = extent;
    }
    // Guards against the loop passing because it found no badge. Adding another badge without a
    // tail means raising this number.
    EXPECT_EQ(badges, 3);
}

TEST(MarkGallery, SpotlightDimsEverythingOutsideItsHole) {
    const Gallery& g = gallery();
    const QRectF canvas = spotlightCanvas();
    const QRectF hole = spotlightHole();
    // Between this rectangle and the hole grown by 1 lies the edge, where pixels may be only
    // partly dimmed; points in that band are not checked.
    const QRectF surelyInside = inset(hole, 6, 6);
    int dimmed = 0;
    // A step of 3 over the 162 by 158 canvas gives 54 by 52 samples, 2808 in all, kept 1 away from
    // the border.
    for (double y = minY(canvas) + 1; y < maxY(canvas) - 1; y += 3) {
        for (double x = minX(canvas) + 1; x < maxX(canvas) - 1; x += 3) {
            const QPointF p(x + 0.5, y + 0.5);
            const QColor before = QColor::fromRgba(pixelAt(g.background, p));
            const QColor after = QColor::fromRgba(pixelAt(g.picture, p));
            if (surelyInside.contains(p)) {
                // Inside the hole the picture must match the background exactly, with no
                // tolerance.
                EXPECT_EQ(after, before) << x << "," << y;
            } else if (!geometry::grown(hole, 1).contains(p)) {
                // Black at 52 % over the picture leaves 48 % of every channel.
                EXPECT_NEAR(after.red(), before.red() * 0.48, 2) << x << "," << y;
                EXPECT_NEAR(after.blue(), before.blue() * 0.48, 2) << x << "," << y;
                ++dimmed;
            }
        }
    }
    // Makes sure that the dimmed branch really ran; about 2,300 of the samples fall outside the
    // hole.
    EXPECT_GT(dimmed, 500);
}

} // namespace
} // namespace zs
