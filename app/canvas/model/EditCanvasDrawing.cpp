/*
 * Paints the canvas from the state of an EditCanvasModel, which it only reads. drawRegion applies
 * the optional rounded clip and hands over to drawContent, which lays down the base picture and
 * the marks, either directly or through the layer cache, and then the overlays that change while
 * the user works: live callout, hover, selection, gesture previews and emoji. Spotlights take a
 * separate path: their rectangles are collected and dimmed around in one step after the other
 * marks. drawingBounds works out how far the painting may reach when previews are allowed past the
 * selection edge.
 */
#include "EditCanvasDrawing.h"

#include "BeautifyRenderer.h"
#include "CanvasGeometry.h"
#include "EditCanvasLayerCache.h"
#include "HotKeys.h"
#include "MarkGeometry.h"
#include "MarkImages.h"
#include "ShapeDrawing.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace zs::EditCanvasDrawing {

namespace {

using geometry::grown;

// Used while a gesture carries no seed of its own; being constant, it gives each repaint of the
// preview the same seed.
constexpr std::uint64_t kPreviewRoughSeed = 0xC0DEC0DEC0DEC0DEULL;
constexpr double kMagnifierPreviewDistance = 6;
constexpr double kEmojiPreviewSide = 44;

QColor systemRed(double alpha) {
    QColor c(0xFF, 0x3B, 0x30);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor selectedControlColor(double alpha = 1) {
    QColor c(0xB3, 0xD7, 0xFF);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Drops the first rectangle only when neither side is above 0, so a flat one, such as the box of a
// horizontal line with height 0, still counts towards the union.
QRectF unitedNonEmpty(const QRectF& a, const QRectF& b) {
    if (a.isEmpty() && !(a.width() > 0 || a.height() > 0)) {
        return b;
    }
    return a.united(b);
}

// QPen dashes are counted in line widths.
QPen dashedPen(const QColor& color, double width, double on, double off) {
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dividing by the width lets callers give dash lengths in canvas units: 6 on and 4 off at
    // width 3 are stored as 2 and 1.33. The width must not be 0.
    pen.setDashPattern({on / width, off / width});
    pen.setDashOffset(0);
    return pen;
}

void drawTransparencyBackdrop(QPainter& painter, const QRectF& rect) {
    BeautifyRenderer::drawTransparencyCheckerboard(painter, rect, kCheckerboardCell);
}

// Shared by the selection marquee and the box of a text drag. The outline is centred on the
// rectangle's edge, so half of its width lies outside.
void drawMarqueeBox(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect, selectedControlColor(0.15));
    painter.setPen(QPen(selectedControlColor(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
    painter.restore();
}

// Builds a temporary mark from the drag's two points and the current tool styles and hands it to
// the ShapeDrawing painters; nothing is added to the model. Until both points are set, nothing is
// drawn. A spotlight drag falls through to the default case, because its preview is part of the
// dimming.
void drawShapePreview(QPainter& painter, const EditCanvasModel& model) {
    const EditCanvasGesture& g = model.gesture;
    if (!g.shapeStart || !g.shapeCurrent) {
        return;
    }
    const QPointF a = *g.shapeStart;
    QPointF b = *g.shapeCurrent;
    // The constraint is applied at paint time to a local copy; the gesture keeps the raw pointer
    // position, so releasing Shift brings the unconstrained shape back at the next repaint.
    if (model.isShiftHeld()) {
        b = CanvasGeometry::shiftConstrained(model.activeTool(), a, b);
    }
    const EditCanvasToolStyles& s = model.styles;
    const QRectF spanned = geometry::rectHolding({a, b});
    switch (model.activeTool()) {
    case EditTool::mosaic: {
        QColor grey(Qt::gray);
        grey.setAlphaF(0.5f);
        painter.fillRect(spanned, grey);
        break;
    }
    case EditTool::magnifier: {
        const double distance = geometry::length(b - a);
        // No loupe shows until the drag is longer than 6 units and the gesture holds a picture to
        // magnify.
        if (distance > kMagnifierPreviewDistance && g.magnifierBaseImage) {
            const MagnifierAnnotation loupe{a,
                                            distance,
                                            model.currentColor(),
                                            s.currentLineWidth,
                                            2,
                                            *g.magnifierBaseImage,
                                            std::nullopt};
            renderMagnifierLoupe(painter, model.bounds(), loupe);
        }
        break;
    }
    case EditTool::rectangle:
    case EditTool::ellipse: {
        std::uint64_t seed = g.shapeRoughSeed.value_or(kPreviewRoughSeed);
        // value_or covers only a missing seed; a stored seed of 0 is replaced here before it
        // reaches the style.
        if (seed == 0) {
            seed = kRoughShapeDefaultSeed;
        }
        const RoughShapeStyle rough =
            normalizedRoughShapeStyle(seed, 1, spanned, s.currentLineWidth);
        if (model.activeTool() == EditTool::rectangle) {
            const RectAnnotation mark{spanned,
                                      s.currentRectangleColor,
                                      s.currentRectangleLineWidth,
                                      s.currentShapeFillMode,
                                      s.currentShapeStrokeStyle,
                                      rough,
                                      0};
            ShapeDrawing::drawRect(painter, mark);
        } else {
            const EllipseAnnotation mark{spanned,
                                         s.currentEllipseColor,
                                         s.currentEllipseLineWidth,
                                         s.currentShapeFillMode,
                                         s.currentShapeStrokeStyle,
                                         rough,
                                         0};
            ShapeDrawing::drawEllipse(painter, mark);
        }
        break;
    }
    case EditTool::arrow: {
        const ArrowAnnotation mark{
            a, b, s.currentArrowColor, s.currentArrowLineWidth, s.currentArrowStyle, std::nullopt};
        // The tapered style is painted by a fill routine of its own; drawArrow handles the other
        // styles.
        if (mark.style == ArrowStyle::tapered) {
            ShapeDrawing::fillTaperedArrow(painter, mark);
        } else {
            ShapeDrawing::drawArrow(painter, mark);
        }
        break;
    }
    case EditTool::line: {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(s.currentLineColor, s.currentLineLineWidth, Qt::SolidLine, Qt::RoundCap,
                            Qt::MiterJoin));
        painter.drawLine(a, b);
        painter.restore();
        break;
    }
    default:
        break;
    }
}

void drawEraserBox(QPainter& painter, const EraserSelection& eraser) {
    // A drag along one axis still shows, since a single extent above 0 is enough; a press without
    // movement draws nothing.
    const QRectF r = geometry::rectHolding({eraser.start, eraser.current});
    if (!(r.width() > 0 || r.height() > 0)) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(r, systemRed(0.13));
    painter.setBrush(Qt::NoBrush);
    QColor white(Qt::white);
    white.setAlphaF(0.85f);
    // The wider white dashes go first and the red ones on top, so white remains visible beside the
    // red. Each outline is inset by half its pen width, 1.5 for 3 and 0.75 for 1.5, which keeps
    // both strokes inside the erased rectangle.
    painter.setPen(dashedPen(white, 3, 6, 4));
    painter.drawRect(r.adjusted(1.5, 1.5, -1.5, -1.5));
    painter.setPen(dashedPen(systemRed(0.9), 1.5, 6, 4));
    painter.drawRect(r.adjusted(0.75, 0.75, -0.75, -0.75));
    painter.restore();
}

// Previews a text press in one of two ways: the box the drag spans, or, with callouts on, an empty
// bubble with its tip at the pointer. The two never appear together, because draggedTextBox gives
// no box when callouts are on. The box is also left out when the press began while a text was
// being edited.
void drawPendingText(QPainter& painter, const EditCanvasModel& model,
                     const PendingTextCreate& pending) {
    const EditCanvasToolStyles& s = model.styles;
    const QFont font = EditCanvasModel::annotationFont(model.currentFontName(), s.currentFontSize);
    if (!pending.wasEditing) {
        if (const auto box = CanvasGeometry::draggedTextBox(pending.start, pending.current,
                                                            s.currentTextCallout, font)) {
            drawMarqueeBox(painter, *box);
        }
    }
    if (!s.currentTextCallout) {
        return;
    }
    TextAnnotation bubble;
    bubble.text = QString();
    // With y upward, the origin lies one line below the press, so the line's upper edge meets it:
    // a press at y 100 with a line height of 20 gives an origin at y 80.
    bubble.origin = QPointF(pending.start.x(), pending.start.y() - ShapeDrawing::lineHeight(font));
    bubble.color = model.currentFontColor();
    bubble.fontSize = s.currentFontSize;
    bubble.fontName = model.currentFontName();
    bubble.hasStroke = s.currentTextStroke;
    bubble.hasCallout = true;
    // The bubble gets a tip only once the pointer has left the starting point.
    if (pending.current != pending.start) {
        bubble.calloutTip = pending.current;
    }
    ShapeDrawing::drawText(painter, bubble);
}

// Fills the bubble behind the open text field. Only the callout's shape is painted here, not the
// text; the mark is a temporary copy of the field's state, needed to compute the path.
void drawLiveCallout(QPainter& painter, const EditCanvasModel& model) {
    if (!model.activeTextField) {
        return;
    }
    const EditCanvasTextField::LiveState field = model.activeTextField->liveState();
    if (!field.hasCallout) {
        return;
    }
    TextAnnotation mark;
    mark.text = field.text;
    // In y-up coordinates QRectF::topLeft is the corner with the smallest y. The offset takes the
    // field's padding of 10 and 4 off again, the same padding drawingBounds adds around a text
    // frame before asking for its callout path.
    mark.origin = field.frame.topLeft() + QPointF(10, 4);
    mark.fontSize = field.fontPointSize.value_or(model.styles.currentFontSize);
    mark.color = field.annotationColor;
    mark.fontName = field.annotationFontName;
    mark.rotation = field.rotation;
    mark.hasStroke = field.hasStroke;
    mark.hasCallout = field.hasCallout;
    mark.calloutTip = field.calloutTip;
    mark.secondCalloutTip = field.secondCalloutTip;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path = mark.calloutPath(field.frame);
    // QPainterPath fills by the odd-even rule by default, which would leave holes where parts of
    // the bubble overlap; the winding rule fills overlaps that run in the same direction.
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path, field.annotationColor);
    painter.restore();
}

// Draws dashed outlines for a selection of several marks, and during a marquee even for one;
// otherwise a single selected mark gets its chrome from the hook. Indexes outside the list are
// skipped in both branches, so a selection that no longer fits the marks does not read past the
// end.
void drawSelection(QPainter& painter, const EditCanvasModel& model,
                   const EditCanvasDecorations& decorations) {
    const AnnotationList& marks = model.annotations();
    const int count = static_cast<int>(marks.size());
    const std::set<int>& selected = model.selectedIndexes();
    if (model.gesture.marqueeSelection || selected.size() != 1) {
        for (int i : selected) {
            if (i < 0 || i >= count) {
                continue;
            }
            const Annotation& mark = *marks[static_cast<std::size_t>(i)];
            const QRectF frame = decorations.selectionFrame
                                     ? decorations.selectionFrame(model, mark)
                                     : mark.bounds();
            painter.save();
            if (mark.supportsRotation() && mark.rotation() != 0) {
                // The pivot is the centre of the mark's bounds even when the hook returns another
                // frame, so that the outline turns about the mark's own centre. Rotation is stored
                // in radians and QPainter::rotate takes degrees: pi/2 becomes 90.
                const QPointF c = mark.bounds().center();
                painter.translate(c);
                painter.rotate(mark.rotation() * 180.0 / std::numbers::pi);
                painter.translate(-c);
            }
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(dashedPen(EditCanvasModel::dashedOutlineColor(), 1, 4, 3));
            painter.drawRect(frame);
            painter.restore();
        }
        return;
    }
    // The branch above returned for any size other than 1, so begin() is valid here, and an empty
    // selection never arrives.
    const int only = *selected.begin();
    if (only >= 0 && only < count && decorations.drawSelectedMarkChrome) {
        decorations.drawSelectedMarkChrome(painter, model, only);
    }
}

// Paints what the running gesture would add or touch. Each part depends on its own optional in the
// gesture and is skipped while that is empty; later parts lie over earlier ones.
void drawPreviews(QPainter& painter, const EditCanvasModel& model) {
    const EditCanvasGesture& g = model.gesture;
    const EditCanvasToolStyles& s = model.styles;
    if (g.currentPenPoints && !g.currentPenPoints->isEmpty()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(s.currentPenColor, s.currentPenLineWidth, Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        painter.drawPath(smoothedPath(*g.currentPenPoints));
        painter.restore();
    }
    if (g.currentMarkerPoints && !g.currentMarkerPoints->isEmpty()) {
        // The stroke is the one a released marker paints, composited as one group at 0.35.
        ShapeDrawing::drawMarkerStroke(painter, smoothedPath(*g.currentMarkerPoints),
                                       s.currentMarkerColor, model.currentMarkerLineWidth());
    }
    drawShapePreview(painter, model);
    if (g.eraserSelection) {
        drawEraserBox(painter, *g.eraserSelection);
    }
    // A marquee that was pressed but not dragged shows nothing.
    if (g.marqueeSelection && g.marqueeSelection->didDrag) {
        drawMarqueeBox(painter, geometry::rectHolding(
                                    {g.marqueeSelection->start, g.marqueeSelection->current}));
    }
    if (g.pendingNumberCreate) {
        // The badge carries the number the counter holds now and does not advance it, so repeated
        // repaints show the same number. Its line width is held between 2 and 7: a setting of 12
        // is drawn as 7.
        const NumberAnnotation badge{g.pendingNumberCreate->start,
                                     std::nullopt,
                                     std::nullopt,
                                     model.numberCounter,
                                     s.currentNumberColor,
                                     std::clamp(s.currentNumberLineWidth, 2.0, 7.0)};
        ShapeDrawing::drawNumberBadge(painter, badge);
    }
    if (g.pendingTextCreate) {
        drawPendingText(painter, model, *g.pendingTextCreate);
    }
}

void drawEmojiPreview(QPainter& painter, const EditCanvasModel& model) {
    const EditCanvasGesture& g = model.gesture;
    if (model.activeTool() != EditTool::emoji || !model.styles.currentEmoji ||
        !g.emojiPreviewPoint) {
        return;
    }
    const QPointF p = *g.emojiPreviewPoint;
    // Centres the square on the pointer: at (100, 100) it runs from 78 to 122 on both axes, before
    // the model clamps it into the canvas.
    const QRectF square(p.x() - kEmojiPreviewSide / 2, p.y() - kEmojiPreviewSide / 2,
                        kEmojiPreviewSide, kEmojiPreviewSide);
    const EmojiAnnotation mark{*model.styles.currentEmoji, model.clampRectIntoCanvas(square), 0};
    painter.save();
    // The opacity is set on the painter, so save and restore must enclose it or whatever is
    // painted next would be faded too.
    painter.setOpacity(0.45);
    ShapeDrawing::drawEmoji(painter, mark);
    painter.restore();
}

// Paints from the bottom layer to the top, and the order decides what covers what. Only the cache
// receives the dirty rectangle; the overlays after it are issued in full at each call, limited
// only by the clip the painter already has.
void drawContent(QPainter& painter, const EditCanvasModel& model,
                 const EditCanvasDecorations& decorations, EditCanvasLayerCache* cache,
                 const std::optional<QRectF>& dirty) {
    // Worked out once and passed to either path, so a spotlight being dragged dims the canvas
    // together with the finished ones.
    const std::optional<QRectF> spotlight = spotlightPreviewRect(model);
    if (cache) {
        cache->paint(painter, model, dirty ? *dirty : drawingBounds(model), spotlight);
    } else {
        drawBase(painter, model);
        drawAnnotations(painter, model.annotations(), spotlight, model.bounds());
    }
    drawLiveCallout(painter, model);
    const int count = static_cast<int>(model.annotations().size());
    // The hovered index is checked against the list before it reaches the hook, and a selected
    // mark gets no highlight on top of its selection outline.
    if (const auto hovered = model.hoveredAnnotationIndex;
        hovered && *hovered >= 0 && *hovered < count &&
        !model.selectedIndexes().contains(*hovered) && decorations.drawHoverHighlight) {
        decorations.drawHoverHighlight(painter, model, *hovered);
    }
    drawSelection(painter, model, decorations);
    drawPreviews(painter, model);
    drawEmojiPreview(painter, model);
    if (decorations.drawMarkerPreview) {
        decorations.drawMarkerPreview(painter, model);
    }
}

} // namespace

// The first picture that is set wins. The pointer leads into the model itself, so it is valid only
// while the model lives and that optional keeps its value.
const Image* baseImage(const EditCanvasModel& model) {
    for (const std::optional<Image>* candidate :
         {&model.previewImage, &model.externalBaseImage, &model.overrideBaseImage,
          &model.windowBaseImage}) {
        if (*candidate) {
            return &**candidate;
        }
    }
    return nullptr;
}

bool hasTransparency(const Image& image) {
    if (const auto rep = image.largestBitmapRepresentation()) {
        // This asks about the pixel format, not the pixels: a fully opaque picture stored with an
        // alpha channel counts as transparent.
        return rep->pixels().hasAlphaChannel();
    }
    const std::optional<QImage> pixels = image.bestCGImage();
    return pixels && !pixels->isNull() && pixels->hasAlphaChannel();
}

std::optional<QRectF> spotlightPreviewRect(const EditCanvasModel& model) {
    const EditCanvasGesture& g = model.gesture;
    if (model.activeTool() != EditTool::spotlight || !g.shapeStart || !g.shapeCurrent) {
        return std::nullopt;
    }
    const QRectF r = geometry::rectHolding({*g.shapeStart, *g.shapeCurrent});
    // A purely horizontal or vertical drag encloses no area, so it gives no spotlight and leaves
    // the canvas undimmed by the preview.
    if (r.width() > 0 && r.height() > 0) {
        return r;
    }
    return std::nullopt;
}

QList<QRectF> spotlightRects(const AnnotationList& marks, const std::optional<QRectF>& extra) {
    QList<QRectF> rects;
    for (const AnnotationRef& mark : marks) {
        if (const auto* spotlight = mark->as<SpotlightAnnotation>()) {
            rects.append(spotlight->rect);
        }
    }
    if (extra) {
        rects.append(*extra);
    }
    return rects;
}

void drawAnnotations(QPainter& painter, const AnnotationList& marks,
                     const std::optional<QRectF>& extraSpotlight, const QRectF& area) {
    for (const AnnotationRef& mark : marks) {
        // Spotlights paint nothing at their place in the order; their rectangles are gathered for
        // the single call below.
        if (!mark->as<SpotlightAnnotation>()) {
            drawAnnotation(*mark, painter, area);
        }
    }
    ShapeDrawing::drawSpotlights(spotlightRects(marks, extraSpotlight), painter, area);
}

void drawBase(QPainter& painter, const EditCanvasModel& model) {
    const Image* image = baseImage(model);
    if (!image) {
        return;
    }
    // The checkerboard has to be painted before the picture, which then covers it wherever its
    // pixels are opaque.
    if (model.drawsTransparencyBackdrop && hasTransparency(*image)) {
        drawTransparencyBackdrop(painter, model.bounds());
    }
    drawImageInRect(painter, *image, model.bounds());
}

void drawRegion(QPainter& painter, const EditCanvasModel& model,
                const EditCanvasDecorations& decorations, EditCanvasLayerCache* cache,
                const std::optional<QRectF>& dirty) {
    if (model.beautifyCornerRadius) {
        // All of drawContent runs inside the mask, so the chrome and previews are cut at the
        // rounded corners as well as the picture. The lambda captures by reference and relies on
        // being run before clip returns.
        model.beautifyCornerMask.clip(
            painter, model.bounds(), *model.beautifyCornerRadius,
            [&](QPainter& clipped) { drawContent(clipped, model, decorations, cache, dirty); });
        return;
    }
    drawContent(painter, model, decorations, cache, dirty);
}

// Takes the largest of the scaled stroke widths, with a floor of 40: a line width of 3 gives 12
// and a marker width of 10 gives 60, so the margin is 60.
double drawingMargin(const EditCanvasModel& model) {
    const EditCanvasToolStyles& s = model.styles;
    return std::max({s.currentLineWidth * 4, model.currentMarkerLineWidth() * 6,
                     s.currentNumberLineWidth, 40.0});
}

// Starts from the bounds and unites in turn every mark, the frames of the selected marks and the
// points of the running gesture, each widened by the margin. A preview that follows a new gesture
// point past the edge needs that point added here as well.
QRectF drawingBounds(const EditCanvasModel& model) {
    const QRectF b = model.bounds();
    if (!model.previewsAcrossSelectionEdge) {
        return b;
    }
    QRectF u = b;
    const double m = drawingMargin(model);
    const AnnotationList& marks = model.annotations();
    for (const AnnotationRef& mark : marks) {
        u = unitedNonEmpty(u, grown(CanvasGeometry::rotatedBoundingBox(*mark), m));
    }
    const int count = static_cast<int>(marks.size());
    for (int i : model.selectedIndexes()) {
        if (i < 0 || i >= count) {
            continue;
        }
        const Annotation& mark = *marks[static_cast<std::size_t>(i)];
        QRectF d;
        if (const auto* text = mark.as<TextAnnotation>()) {
            QRectF box;
            double g = 2;
            if (text->hasCallout) {
                // The callout path is built around the text frame padded by 10 and 4, and its
                // bounding box takes in the tips.
                box = grown(text->calloutPath(grown(text->textFrame(), 10, 4)).boundingRect(), 3);
            } else {
                box = text->textFrame();
                if (text->hasStroke) {
                    // The allowance for a text stroke is 3% of the font size but at least 2: size
                    // 100 gives 3, size 40 stays at 2.
                    g = std::max(2.0, text->fontSize * 0.03);
                }
            }
            box = grown(box, g);
            if (text->selectionFrame) {
                // The stored selection frame is relative to the text's origin, so it is moved
                // there before the union.
                const QRectF v = box.united(text->selectionFrame->translated(text->origin));
                // Raises the lower edge of a tall frame so that it adds no more than the canvas
                // needs. On a canvas from 0 to 300, a frame from -500 to 90 is cut to 0 to 90, and
                // one from 100 to 900 to 600 to 900, the canvas's height below its upper edge.
                const double y0 =
                    std::max({geometry::minY(v), std::min(geometry::maxY(v) - 1, geometry::minY(b)),
                              geometry::maxY(v) - b.height()});
                d = QRectF(geometry::minX(v), y0, v.width(), geometry::maxY(v) - y0);
            } else {
                d = box;
            }
        } else {
            d = grown(mark.bounds(), 6);
        }
        const double angle = mark.supportsRotation() ? mark.rotation() : 0;
        // The selection frame is turned too; a mark that cannot rotate passes angle 0 and gets its
        // rectangle back unchanged.
        u = unitedNonEmpty(u, grown(CanvasGeometry::rotatedBoundingBox(d, angle), m));
    }
    // A gesture point has no size, so it stands for a square reaching the margin to each side. The
    // margin is at least 40, so the square is never empty and a plain united is enough.
    const auto square = [&](QPointF p) { return QRectF(p.x() - m, p.y() - m, 2 * m, 2 * m); };
    const EditCanvasGesture& g = model.gesture;
    // Each freehand point is added, not just the two ends, because the stroke may swing out
    // between them.
    for (const auto* points : {&g.currentPenPoints, &g.currentMarkerPoints}) {
        if (*points) {
            for (const QPointF& p : **points) {
                u = u.united(square(p));
            }
        }
    }
    if (g.shapeStart && g.shapeCurrent) {
        u = u.united(square(*g.shapeStart)).united(square(*g.shapeCurrent));
    }
    if (g.pendingNumberCreate) {
        u = u.united(square(g.pendingNumberCreate->start))
                .united(square(g.pendingNumberCreate->current));
    }
    if (g.pendingTextCreate) {
        u = u.united(square(g.pendingTextCreate->start))
                .united(square(g.pendingTextCreate->current));
    }
    if (g.eraserSelection) {
        u = u.united(square(g.eraserSelection->start)).united(square(g.eraserSelection->current));
    }
    return u;
}

} // namespace zs::EditCanvasDrawing
