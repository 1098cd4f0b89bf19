/*
 * Keeps three things in step when a tool or style changes: the controller's stored tool settings,
 * the canvas model's copy of them, and the one selected mark. Choosing a tool pushes the settings
 * to the canvas and replaces the option bar under the toolbar. A bar's callback then stores the
 * new value in settings and canvas, and restyles the selected mark. Clicks on a colour take an
 * undo snapshot directly, while size changes run between a begin and a finish so that they become
 * one undo step. Bar callbacks check a lifetime token before using the controller.
 */
#include "Annotation.h"
#include "AnnotationsEqual.h"
#include "ArrowAnnotation.h"
#include "AssetColors.h"
#include "CancelEditManger.h"
#include "ColorSizeAlignmentSubToolbar.h"
#include "ColorSizeSubToolbar.h"
#include "EditCanvasView.h"
#include "EditWindowController.h"
#include "EditorLayoutGeometry.h"
#include "MagnifierAnnotation.h"
#include "MosaicAnnotation.h"
#include "NumberAnnotation.h"
#include "PenAnnotation.h"
#include "Preferences.h"
#include "RectAnnotation.h"
#include "SelectionView.h"
#include "TextAnnotation.h"
#include "ToolButtonV2.h"
#include "ToolbarItemEditTool.h"
#include "ToolbarView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// Which tool the editor draws with, its styles, and the option bar that changes them.
namespace zs {
namespace {

using Style = ColorSizeAlignmentSubToolbar::ShowStyle;

// These lists set both the controls a bar shows and, through fittingWidth, the width it is placed
// with, so the same list must go to both calls.
const QList<Style> kShapeItems = {Style::color, Style::lineWidth};
const QList<Style> kTextItems = {Style::color, Style::fontSize, Style::alignment};
const QList<Style> kMosaicItems = {Style::brushSize};
/// The text bar reports an alignment as its 1-based place in this list.
constexpr std::array<TextAlignment, 3> kTextAlignments = {
    TextAlignment::left, TextAlignment::center, TextAlignment::right};

constexpr double kAlignmentBarHeight = 42;
constexpr double kColorSizeBarHeight = 36;

/// Where a stroke tool keeps its colour and width, in the tool settings and on the canvas.
struct StrokeSlot {
    EditTool tool;
    // Pointers to members rather than values: the one constant table can then be applied to any
    // settings or styles object, and a new stroke tool needs just one more row.
    EditorToolSettings::Stroke EditorToolSettings::*settings;
    QColor EditCanvasToolStyles::*color;
    double EditCanvasToolStyles::*lineWidth;
};

/// The rectangle's comes first: it stands for any other tool.
constexpr std::array<StrokeSlot, 6> kStrokeSlots = {{
    {EditTool::rectangle, &EditorToolSettings::rectangle,
     &EditCanvasToolStyles::currentRectangleColor,
     &EditCanvasToolStyles::currentRectangleLineWidth},
    {EditTool::ellipse, &EditorToolSettings::ellipse, &EditCanvasToolStyles::currentEllipseColor,
     &EditCanvasToolStyles::currentEllipseLineWidth},
    {EditTool::line, &EditorToolSettings::line, &EditCanvasToolStyles::currentLineColor,
     &EditCanvasToolStyles::currentLineLineWidth},
    {EditTool::pen, &EditorToolSettings::pen, &EditCanvasToolStyles::currentPenColor,
     &EditCanvasToolStyles::currentPenLineWidth},
    {EditTool::arrow, &EditorToolSettings::arrow, &EditCanvasToolStyles::currentArrowColor,
     &EditCanvasToolStyles::currentArrowLineWidth},
    {EditTool::numbered, &EditorToolSettings::number, &EditCanvasToolStyles::currentNumberColor,
     &EditCanvasToolStyles::currentNumberLineWidth},
}};

// Returns null for tools without a stroke slot, such as text or mosaic. The setters then do
// nothing, whereas showShapeOptionBar falls back to the first row.
const StrokeSlot* strokeSlot(EditTool tool) {
    const auto slot = std::find_if(kStrokeSlots.begin(), kStrokeSlots.end(),
                                   [tool](const StrokeSlot& s) { return s.tool == tool; });
    return slot == kStrokeSlots.end() ? nullptr : &*slot;
}

/// What sets the marker's colour-and-size bar apart from the magnifier's.
struct ColorSizeBarValues {
    QColor color;
    double lineWidth;
    std::vector<double> presets;
    // Upper end of the bar's size range, and the limit the starting width is clamped to. It must
    // not be below 1, the lower end of that clamp.
    double maxLineWidth;
};

/// Wide enough for the base swatches and, when there is one, the picked colour's.
QSizeF colorSizeBarSize(const QColor& picked) {
    // An invalid QColor means that no colour was picked. The same test decides in newColorSizeBar
    // whether the extra swatch is passed on, so width and content agree.
    const int swatches =
        static_cast<int>(defaultAnnotationPalette().size()) + (picked.isValid() ? 1 : 0);
    return {ColorSizeSubToolbar::preferredWidth(swatches), kColorSizeBarHeight};
}

// The starting width is forced into the bar's range: with a maximum of 10, a stored 12 opens at 10
// and 0.5 at 1. The bar is created without a parent; installOptionBar gives it one or deletes it.
ColorSizeSubToolbar* newColorSizeBar(const QRect& frame, const ColorSizeBarValues& values,
                                     const QColor& picked) {
    return new ColorSizeSubToolbar(
        frame, values.color, std::clamp(values.lineWidth, 1.0, values.maxLineWidth), values.presets,
        values.maxLineWidth, defaultAnnotationPalette(),
        picked.isValid() ? std::optional<QColor>(picked) : std::nullopt, nullptr);
}

/// The first item of a tool's bar, whose caption the bar's left edge leaves room for.
std::optional<Style> firstBarItem(ToolbarItemID item) {
    // An item without a value here gets no anchor, and its bar is placed by the layout without
    // regard to the button.
    switch (item) {
    case ToolbarItemID::rectangle:
    case ToolbarItemID::ellipse:
    case ToolbarItemID::arrow:
    case ToolbarItemID::line:
    case ToolbarItemID::pen:
    case ToolbarItemID::numbered:
    case ToolbarItemID::text:
        return Style::color;
    case ToolbarItemID::mosaic:
        return Style::brushSize;
    default:
        return std::nullopt;
    }
}

// Null when the widget is no ToolbarView, or is null itself; callers skip such entries.
ToolbarView* stripOf(QWidget* widget) {
    return qobject_cast<ToolbarView*>(widget);
}

// Cuts towards zero, so 4.9 becomes 4. NaN and infinity become 0, because converting them to int
// is undefined.
int truncated(double value) {
    return std::isfinite(value) ? static_cast<int>(value) : 0;
}

} // namespace

// Makes a tool current everywhere: the controller, the canvas, the toolbar buttons and the option
// bar. EditTool::none is accepted too and leaves the editor with no tool button selected and no
// bar.
void EditWindowController::selectTool(EditTool tool) {
    setMoveSelectionMode(false);
    m_qrCodeRecognition.dismiss();
    setToolbarItemSelected(ToolbarItemID::qrCode, false);
    EditCanvasView* canvas = m_canvasView.data();
    // A new tool drops a selection of several marks, as style changes apply to a single selected
    // mark. One selected mark survives and can be restyled from the new tool's bar.
    if (tool != EditTool::none && canvas != nullptr &&
        canvas->model().selectedIndexes().size() > 1) {
        canvas->model().clearSelection();
        CancelEditManger::shared().isSelectEdit = false;
    }
    // Has to be set before refreshOptionBar: optionBarFrame looks up this item's button to line
    // the new bar up with it.
    m_currentSelectedItemID = EditTools::toolbarItemID(tool);
    m_activeTool = tool;
    if (canvas != nullptr)
        canvas->model().setActiveTool(tool);
    // Ellipses do not use the rounded stroke style. It is replaced before the settings go to the
    // canvas, so that the canvas never gets the pair of ellipse and rounded from here.
    if (tool == EditTool::ellipse && m_toolSettings.shapeStrokeStyle == ShapeStrokeStyle::rounded)
        m_toolSettings.shapeStrokeStyle = ShapeStrokeStyle::standard;
    applyToolSettingsToCanvas();
    for (QWidget* widget : toolbarViews()) {
        ToolbarView* strip = stripOf(widget);
        if (strip == nullptr)
            continue;
        for (const auto& [item, button] : strip->buttons()) {
            const auto itemTool = ToolbarItem::editTool(item);
            // Buttons that are actions rather than drawing tools keep their state; the rest are
            // selected exactly when they match the new tool.
            if (!itemTool || *itemTool == EditTool::none)
                continue;
            button->setSelected(*itemTool == tool);
            button->update();
        }
    }
    // Runs after m_activeTool is set, because the canvas scroll view is enabled or disabled by it.
    refreshInteractionState();
    refreshOptionBar(tool);
    bringToFront();
}

// Copies in one direction, from the stored settings to the canvas. Values changed on the canvas
// alone are overwritten by the next call.
void EditWindowController::applyToolSettingsToCanvas() {
    EditCanvasView* canvas = m_canvasView.data();
    if (canvas == nullptr)
        return;
    EditCanvasModel& model = canvas->model();
    EditCanvasToolStyles& styles = model.styles;
    const EditorToolSettings& s = m_toolSettings;
    model.setCurrentColor(s.color);
    styles.currentLineWidth = s.lineWidth;
    // One pass over the table fills colour and width for all six stroke tools, so a tool added
    // there is covered without a change here.
    for (const StrokeSlot& slot : kStrokeSlots) {
        styles.*slot.lineWidth = (s.*slot.settings).lineWidth;
        styles.*slot.color = (s.*slot.settings).color;
    }
    styles.currentArrowStyle = s.arrowStyle;
    styles.currentMosaicBlockSize = s.mosaicBlockSize;
    styles.currentMosaicStyle = s.mosaicStyle;
    styles.currentMosaicBlurRadius = s.mosaicBlurRadius;
    styles.currentFontSize = s.textFontSize;
    // Must follow the font size line above: the text field being edited takes its font from the
    // current styles.
    model.applyFontToActiveTextField();
    model.setCurrentTextAlignment(s.textAlignment);
    model.setCurrentFontName(s.textFontName);
    model.setCurrentTextStroke(s.textStroke);
    model.setCurrentTextCallout(s.textCallout);
    styles.currentShapeFillMode = s.shapeFillMode;
    styles.currentShapeStrokeStyle = s.shapeStrokeStyle;
    styles.currentEmoji = m_currentEmoji;
    // The emoji has just been replaced in the styles, and a canvas with the emoji tool active
    // draws according to it, so it needs a repaint.
    if (model.activeTool() == EditTool::emoji)
        canvas->setNeedsDisplay();
    styles.currentMarkerColor = s.markerColor;
    model.setCurrentMarkerLineWidth(s.markerLineWidth);
}

// The opposite direction: takes over the style of an existing mark, so that the next one drawn
// looks the same. Apart from the emoji case it changes the stored settings only;
// applyToolSettingsToCanvas carries them on to the canvas.
void EditWindowController::adoptToolSettings(const Annotation& mark) {
    EditorToolSettings& s = m_toolSettings;
    if (const auto* text = mark.as<TextAnnotation>()) {
        s.textColor = text->color;
        s.textFontSize = text->fontSize;
        s.textAlignment = text->alignment;
        s.textFontName = text->fontName;
        s.textStroke = text->hasStroke;
        s.textCallout = text->hasCallout;
    } else if (const auto* pen = mark.as<PenAnnotation>()) {
        s.pen = {pen->color, pen->lineWidth};
    } else if (const auto* marker = mark.as<MarkerAnnotation>()) {
        s.markerColor = marker->color;
        s.markerLineWidth = marker->lineWidth;
    } else if (const auto* mosaic = mark.as<MosaicAnnotation>()) {
        s.mosaicBlockSize = mosaic->blockSize;
        s.mosaicStyle = mosaic->style;
        s.mosaicBlurRadius = mosaic->blurRadius;
    } else if (const auto* loupe = mark.as<MagnifierAnnotation>()) {
        s.color = loupe->color;
        s.lineWidth = loupe->lineWidth;
    } else if (const auto* rect = mark.as<RectAnnotation>()) {
        s.rectangle = {rect->color, rect->lineWidth};
        s.shapeFillMode = rect->fillMode;
        s.shapeStrokeStyle = rect->strokeStyle;
    } else if (const auto* ellipse = mark.as<EllipseAnnotation>()) {
        s.ellipse = {ellipse->color, ellipse->lineWidth};
        s.shapeFillMode = ellipse->fillMode;
        // The same rule as in selectTool: a rounded style is taken over as standard, since the
        // setting is shared between rectangle and ellipse.
        s.shapeStrokeStyle = ellipse->strokeStyle == ShapeStrokeStyle::rounded
                                 ? ShapeStrokeStyle::standard
                                 : ellipse->strokeStyle;
    } else if (const auto* arrow = mark.as<ArrowAnnotation>()) {
        s.arrow = {arrow->color, arrow->lineWidth};
        s.arrowStyle = arrow->style;
    } else if (const auto* line = mark.as<LineAnnotation>()) {
        s.line = {line->color, line->lineWidth};
    } else if (const auto* number = mark.as<NumberAnnotation>()) {
        // A numbered badge has a size instead of a line width; it is kept in the width field of
        // its stroke slot.
        s.number = {number->color, number->size};
    } else if (mark.as<EmojiAnnotation>()) {
        // An emoji mark has no style to take over. The current emoji is cleared instead, in the
        // controller and in the canvas styles, which would otherwise disagree until the next full
        // copy.
        m_currentEmoji.reset();
        if (EditCanvasView* canvas = m_canvasView.data()) {
            canvas->model().styles.currentEmoji.reset();
            if (canvas->model().activeTool() == EditTool::emoji)
                canvas->setNeedsDisplay();
        }
    }
}

// ---- the option bar ----

void EditWindowController::refreshOptionBar(EditTool tool) {
    // Takes the old bar down before building the new one. It is hidden at once but deleted later,
    // because this call may have started in one of its own handlers.
    if (QWidget* bar = m_subToolbarView.data()) {
        bar->hide();
        bar->deleteLater();
    }
    m_subToolbarView.clear();
    if (m_emojiPopover)
        m_emojiPopover->closePopover();
    m_emojiPopover.clear();
    setToolbarItemSelected(ToolbarItemID::rotate, false);
    switch (tool) {
    case EditTool::pen:
    case EditTool::rectangle:
    case EditTool::ellipse:
    case EditTool::arrow:
    case EditTool::line:
    case EditTool::numbered:
        showShapeOptionBar(tool);
        break;
    case EditTool::text:
        showTextOptionBar();
        break;
    case EditTool::mosaic:
        showMosaicOptionBar();
        break;
    case EditTool::marker:
        showMarkerOptionBar();
        break;
    case EditTool::magnifier:
        showMagnifierOptionBar();
        break;
    case EditTool::emoji:
        showEmojiBar();
        break;
    // Tools without options end up with no bar at all.
    default:
        break;
    }
}

// Works out where a bar of the given size goes, in the host's y-up coordinates; callers convert it
// with hostWidgetRect. There is no frame without a host or a toolbar, and callers then show no
// bar.
std::optional<QRectF> EditWindowController::optionBarFrame(QSizeF size, bool replacing) const {
    SelectionView* host = m_hostSelectionView.data();
    QWidget* strip = m_toolbarView.data();
    if (host == nullptr || strip == nullptr)
        return std::nullopt;
    const QRectF bounds(QPointF(0, 0), QSizeF(host->size()));
    const QRect stripRect = strip->geometry();
    // Qt counts y from the top, the layout from the bottom. In a host 1000 high, a strip at y 900
    // with height 40 has its lower edge at 1000 - 900 - 40 = 60.
    const QRectF stripFrame(stripRect.x(), host->height() - stripRect.y() - stripRect.height(),
                            stripRect.width(), stripRect.height());
    std::optional<double> anchor;
    if (m_currentSelectedItemID) {
        const auto first = firstBarItem(*m_currentSelectedItemID);
        ToolbarView* view = stripOf(strip);
        const auto button = view != nullptr
                                ? view->buttons().find(*m_currentSelectedItemID)
                                : std::map<ToolbarItemID, ToolButtonV2*>::const_iterator();
        // The null test must come before the iterator comparison: without a strip the iterator is
        // a default one that belongs to no map.
        if (first && view != nullptr && button != view->buttons().end()) {
            const double left = button->second->mapTo(host, QPoint(0, 0)).x();
            // Starts the bar left of the button by the width of its first caption, so that the
            // first control rather than the caption lines up with the button. A button at 300 with
            // a caption of 40 gives 260; one at 20 gives 0, not -20.
            anchor = std::max(0.0, left - ColorSizeAlignmentSubToolbar::labelWidth(*first));
        }
    }
    using EditorLayoutGeometry::OptionBarKind;
    const double gap = EditorLayoutGeometry::optionBarGap(replacing ? OptionBarKind::replaced
                                                                    : OptionBarKind::fresh,
                                                          size.height(), m_isBeautifyActive);
    return EditorLayoutGeometry::optionBarFrame(bounds, stripFrame, size, anchor, gap);
}

// Moves the existing bar after the toolbar or the layout changed. It keeps the bar's present size
// and asks for the gap of a replaced bar, not that of a fresh one.
void EditWindowController::placeOptionBar() {
    QWidget* bar = m_subToolbarView.data();
    if (bar == nullptr || !m_toolbarView)
        return;
    if (const auto frame = optionBarFrame(QSizeF(bar->size()), true))
        bar->setGeometry(hostWidgetRect(*frame));
}

// Takes ownership of the bar. With a host it becomes the host's child; without one it is deleted,
// so callers must not use the pointer afterwards.
void EditWindowController::installOptionBar(QWidget* bar) {
    SelectionView* host = m_hostSelectionView.data();
    if (host == nullptr) {
        delete bar;
        return;
    }
    applyFloatingBarStyle(bar);
    bar->setParent(host);
    // Needed after setParent, which hides a widget. Raising it then puts it above the host's other
    // children.
    bar->show();
    bar->raise();
    // Remembered so that refreshOptionBar can remove the bar and placeOptionBar can move it.
    m_subToolbarView = bar;
}

// Serves all six stroke tools. The tool is captured by the callbacks, so a bar keeps writing to
// the slot it was opened for.
void EditWindowController::showShapeOptionBar(EditTool tool) {
    const QSizeF size(ColorSizeAlignmentSubToolbar::fittingWidth(kShapeItems), kAlignmentBarHeight);
    const auto frame = optionBarFrame(size);
    if (!frame)
        return;
    const StrokeSlot* slot = strokeSlot(tool);
    const EditorToolSettings::Stroke& stroke =
        m_toolSettings.*(slot != nullptr ? slot : &kStrokeSlots.front())->settings;
    ColorSizeAlignmentSubToolbar::InitialValues values;
    values.selectedColor = stroke.color;
    values.selectedLineWidth = truncated(stroke.lineWidth);
    auto* bar =
        new ColorSizeAlignmentSubToolbar(hostWidgetRect(*frame), kShapeItems, values, nullptr);
    const LifetimeGuard::Token alive = m_lifetime.token();
    bar->colorChange = [this, alive, tool](QColor color) {
        if (!alive)
            return;
        setShapeToolColor(color, tool);
        // A colour is chosen in one click, so the restyle takes its own undo snapshot.
        restyleSelectedAnnotation([&](const Annotation& a) { return a.withColor(color); },
                                  Restyle::immediate);
    };
    bar->lineWidthChange = [this, alive, tool](int width) {
        if (!alive)
            return;
        setShapeToolLineWidth(width, tool);
        // A width from the drop-down arrives as a single event with no begin or end of its own.
        // Both are supplied around the restyle, which makes the choice one undo step.
        const bool began = beginChoiceAdjustment();
        restyleSelectedAnnotation([&](const Annotation& a) { return a.withLineWidth(width); },
                                  Restyle::adjustment);
        finishStyleAdjustment(began);
    };
    installOptionBar(bar);
}

void EditWindowController::showTextOptionBar() {
    const QSizeF size(ColorSizeAlignmentSubToolbar::fittingWidth(kTextItems), kAlignmentBarHeight);
    const auto frame = optionBarFrame(size);
    if (!frame)
        return;
    ColorSizeAlignmentSubToolbar::InitialValues values;
    values.selectedColor = m_toolSettings.textColor;
    values.selectedFontSize = truncated(m_toolSettings.textFontSize);
    const auto place =
        std::find(kTextAlignments.begin(), kTextAlignments.end(), m_toolSettings.textAlignment);
    // The bar counts alignments from 1: centre has index 1 in the list and is shown as 2. A stored
    // value that is not in the list is shown as 1, left.
    values.selectedAlignment =
        place == kTextAlignments.end() ? 1 : static_cast<int>(place - kTextAlignments.begin()) + 1;
    auto* bar =
        new ColorSizeAlignmentSubToolbar(hostWidgetRect(*frame), kTextItems, values, nullptr);
    const LifetimeGuard::Token alive = m_lifetime.token();
    bar->colorChange = [this, alive](QColor color) {
        if (!alive)
            return;
        m_toolSettings.textColor = color;
        if (m_canvasView)
            m_canvasView->model().setCurrentFontColor(color);
        restyleSelectedAnnotation([&](const Annotation& a) { return a.withColor(color); },
                                  Restyle::immediate);
    };
    bar->fontSizeChange = [this, alive](int fontSize) {
        if (!alive)
            return;
        m_toolSettings.textFontSize = fontSize;
        if (m_canvasView) {
            // The style is set before the font is applied, so a text field that is open for
            // editing changes at once as well as the marks drawn later.
            m_canvasView->model().styles.currentFontSize = fontSize;
            m_canvasView->model().applyFontToActiveTextField();
        }
        const bool began = beginChoiceAdjustment();
        restyleSelectedAnnotation([&](const Annotation& a) { return a.withFontSize(fontSize); },
                                  Restyle::adjustment);
        finishStyleAdjustment(began);
    };
    bar->alignmentChange = [this, alive](int position) {
        // Positions outside 1 to 3 are ignored, which keeps the index below within the array.
        // Position 3 becomes index 2, right alignment.
        if (!alive || position < 1 || position > static_cast<int>(kTextAlignments.size()))
            return;
        const TextAlignment alignment = kTextAlignments[static_cast<std::size_t>(position - 1)];
        m_toolSettings.textAlignment = alignment;
        if (m_canvasView)
            m_canvasView->model().setCurrentTextAlignment(alignment);
        restyleSelectedAnnotation(
            [&](const Annotation& a) {
                const auto* text = a.as<TextAnnotation>();
                // A mark that is not text is returned as it is. restyleSelectedAnnotation finds it
                // equal to the old one and takes no undo snapshot.
                if (text == nullptr)
                    return a;
                TextAnnotation copy = *text;
                copy.alignment = alignment;
                return Annotation(copy);
            },
            Restyle::immediate);
    };
    installOptionBar(bar);
}

void EditWindowController::showMosaicOptionBar() {
    const QSizeF size(ColorSizeAlignmentSubToolbar::fittingWidth(kMosaicItems),
                      kAlignmentBarHeight);
    const auto frame = optionBarFrame(size);
    if (!frame)
        return;
    ColorSizeAlignmentSubToolbar::InitialValues values;
    values.selectedColor = AssetColors::named(QStringLiteral("ColorFA514D")).light;
    values.selectedBrushSize = truncated(m_toolSettings.mosaicBlockSize);
    auto* bar =
        new ColorSizeAlignmentSubToolbar(hostWidgetRect(*frame), kMosaicItems, values, nullptr);
    const LifetimeGuard::Token alive = m_lifetime.token();
    bar->brushSizeChange = [this, alive](int blockSize) {
        if (!alive)
            return;
        // Stored before the canvas is looked up, so the choice is kept for later marks even if
        // there is no canvas to update.
        m_toolSettings.mosaicBlockSize = blockSize;
        EditCanvasView* canvas = m_canvasView.data();
        if (canvas == nullptr)
            return;
        canvas->model().styles.currentMosaicBlockSize = blockSize;
        // The selected mark is replaced by the model itself here, not by
        // restyleSelectedAnnotation, but the same begin and finish pair encloses the change.
        const bool began = beginChoiceAdjustment();
        canvas->model().replaceSelectedAnnotation(MosaicStyle::pixelate, blockSize,
                                                  m_toolSettings.mosaicBlurRadius);
        finishStyleAdjustment(began);
    };
    installOptionBar(bar);
}

// The bar ends at 10, the same limit setMarkerLineWidth enforces, so a width chosen here is stored
// unchanged.
void EditWindowController::showMarkerOptionBar() {
    const auto frame = optionBarFrame(colorSizeBarSize(m_pickedColorSwatch));
    if (!frame)
        return;
    installColorSizeBar(
        newColorSizeBar(hostWidgetRect(*frame),
                        {m_toolSettings.markerColor, m_toolSettings.markerLineWidth, {3, 5, 8}, 10},
                        m_pickedColorSwatch),
        [this](const QColor& color) { setMarkerColor(color); },
        [this](double width) { setMarkerLineWidth(width); });
}

// The magnifier has no slot of its own: it uses the general colour and line width, the same two
// fields adoptToolSettings fills from a magnifier mark.
void EditWindowController::showMagnifierOptionBar() {
    const auto frame = optionBarFrame(colorSizeBarSize(m_pickedColorSwatch));
    if (!frame)
        return;
    installColorSizeBar(
        newColorSizeBar(hostWidgetRect(*frame),
                        {m_toolSettings.color, m_toolSettings.lineWidth, {2, 4, 6}, 4},
                        m_pickedColorSwatch),
        [this](const QColor& color) {
            m_toolSettings.color = color;
            if (m_canvasView)
                m_canvasView->model().setCurrentColor(color);
        },
        [this](double width) { setToolLineWidth(width); });
}

// Shared wiring of the marker and magnifier bars. The two functions store a value for the
// particular tool; restyling the selected mark and the undo handling are the same for both.
void EditWindowController::installColorSizeBar(ColorSizeSubToolbar* bar,
                                               std::function<void(const QColor&)> keepColor,
                                               std::function<void(double)> keepWidth) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    bar->onColorChanged = [this, alive, keepColor = std::move(keepColor)](QColor color) {
        if (!alive)
            return;
        // The stored function uses the controller without a check of its own, so it may run only
        // after the token test above.
        keepColor(color);
        restyleSelectedAnnotation([&](const Annotation& a) { return a.withColor(color); },
                                  Restyle::immediate);
    };
    // A drag of the size control has three stages: this one opens the adjustment, each change
    // restyles the mark and marks the adjustment dirty, and the end commits it. However many
    // widths are passed on the way, undo goes back in one step.
    bar->onSizeBegan = [this, alive] {
        if (alive && m_canvasView)
            m_canvasView->model().beginStyleAdjustment();
    };
    bar->onSizeChanged = [this, alive, keepWidth = std::move(keepWidth)](double width) {
        if (!alive)
            return;
        keepWidth(width);
        restyleSelectedAnnotation([&](const Annotation& a) { return a.withLineWidth(width); },
                                  Restyle::adjustment);
    };
    bar->onSizeEnded = [this, alive] {
        if (alive)
            finishStyleAdjustment();
    };
    installOptionBar(bar);
}

// ---- what the bars store ----

void EditWindowController::setShapeToolColor(const QColor& color, EditTool tool) {
    const StrokeSlot* slot = strokeSlot(tool);
    if (slot == nullptr)
        return;
    (m_toolSettings.*slot->settings).color = color;
    if (m_canvasView)
        m_canvasView->model().styles.*slot->color = color;
}

// Stores the width in both places like the colour. A width of 9 is kept as 9 for a pen but as 7
// for a numbered badge.
void EditWindowController::setShapeToolLineWidth(double width, EditTool tool) {
    const StrokeSlot* slot = strokeSlot(tool);
    if (slot == nullptr)
        return;
    // A badge's size beyond 2...7 draws no readable number.
    const double kept = tool == EditTool::numbered ? std::clamp(width, 2.0, 7.0) : width;
    (m_toolSettings.*slot->settings).lineWidth = kept;
    if (m_canvasView)
        m_canvasView->model().styles.*slot->lineWidth = kept;
}

void EditWindowController::setMarkerColor(const QColor& color) {
    m_toolSettings.markerColor = color;
    if (m_canvasView)
        m_canvasView->model().styles.currentMarkerColor = color;
}

void EditWindowController::setMarkerLineWidth(double width) {
    // NaN is handled first because std::clamp would hand it back unchanged, all comparisons with
    // it being false. Otherwise 0.2 becomes 1 and 14 becomes 10.
    const double clamped = std::isnan(width) ? 1.0 : std::clamp(width, 1.0, 10.0);
    m_toolSettings.markerLineWidth = clamped;
    if (m_canvasView)
        m_canvasView->model().setCurrentMarkerLineWidth(clamped);
    // The clamped width is what gets saved, so the stored preference stays within 1 to 10.
    Preferences::setLastMarkerLineWidth(clamped, m_store);
}

void EditWindowController::setToolLineWidth(double width) {
    m_toolSettings.lineWidth = width;
    if (m_canvasView)
        m_canvasView->model().styles.currentLineWidth = width;
}

// Kept in the settings even without a canvas. With one, the selected mark follows as a separate
// undo step.
void EditWindowController::setFillMode(ShapeFillMode mode) {
    m_toolSettings.shapeFillMode = mode;
    if (!m_canvasView)
        return;
    m_canvasView->model().styles.currentShapeFillMode = mode;
    restyleSelectedAnnotation([&](const Annotation& a) { return a.withFillMode(mode); },
                              Restyle::immediate);
}

// ---- the selected mark follows ----

void EditWindowController::restyleSelectedAnnotation(
    const std::function<Annotation(const Annotation&)>& change, Restyle mode) {
    // Applies a change to the selected mark when exactly one is selected. With none, several, or
    // an index outside the list it does nothing; the callers have already stored the new style for
    // later marks.
    EditCanvasView* canvas = m_canvasView.data();
    if (canvas == nullptr)
        return;
    EditCanvasModel& model = canvas->model();
    const auto primary = model.primarySelectedIndex();
    if (model.selectedIndexes().size() != 1 || !primary || *primary < 0 ||
        *primary >= static_cast<int>(model.annotations().size()))
        return;
    // Held by reference count: the list entry is replaced below.
    const AnnotationRef old = model.annotations()[static_cast<std::size_t>(*primary)];
    Annotation copy = change(*old);
    // Choosing the value a mark already has changes nothing, and must leave neither an undo step
    // nor a dirty adjustment behind.
    if (annotationsEqual(copy, *old))
        return;
    // Taken before the replacement, so that the snapshot still contains the old mark. In
    // adjustment mode the pending snapshot from beginStyleAdjustment plays this part.
    if (mode == Restyle::immediate)
        model.pushUndoSnapshot();
    model.replaceAnnotation(*primary, copy);
    // Gets the mark before and after the change; this is why the old one is held by reference and
    // the copy is not moved into the list.
    model.advanceNumberCounter(*old, copy);
    // Tells finishStyleAdjustment that the pending snapshot is worth committing.
    if (mode == Restyle::adjustment)
        model.selectionAdjustmentDirty = true;
    canvas->setNeedsDisplay();
}

// Returns true only if this call created the pending snapshot. The caller passes the answer to
// finishStyleAdjustment, so that a snapshot opened by something else, such as a running drag, is
// not thrown away.
bool EditWindowController::beginChoiceAdjustment() {
    // Without a pending snapshot a drop-down's change would commit nothing and could not be
    // undone on its own.
    if (!m_canvasView || m_canvasView->model().pendingSnapshot)
        return false;
    m_canvasView->model().beginStyleAdjustment();
    return m_canvasView->model().pendingSnapshot.has_value();
}

// Closes an adjustment. A dirty one is committed as an undo step; an unchanged one is dropped if
// the caller says it may be, and otherwise its snapshot stays pending.
void EditWindowController::finishStyleAdjustment(bool dropsUnchanged) {
    EditCanvasView* canvas = m_canvasView.data();
    if (canvas == nullptr)
        return;
    EditCanvasModel& model = canvas->model();
    if (model.selectionAdjustmentDirty)
        model.commitPendingSnapshot();
    else if (dropsUnchanged)
        model.pendingSnapshot.reset();
    // Cleared in all cases, or the next adjustment would be committed without having changed
    // anything.
    model.selectionAdjustmentDirty = false;
}

} // namespace zs
