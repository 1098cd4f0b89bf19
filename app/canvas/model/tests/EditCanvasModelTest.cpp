/*
 * Pins down the model's starting state, its tool changes, style setters, selection callbacks and
 * repaint requests. Most tests build a model on a recording host and a settings store in a
 * temporary home, change it, and read the effect from the model, the host's repaint list or a
 * recording text field. Settings such as the marker width are put into the store before the model
 * is constructed. Marks are held through shared refs and replaced as a whole, which the repaint
 * and snapshot tests check by comparing identities.
 */
#include "EditCanvasModel.h"

#include "CancelEditManger.h"
#include "CanvasModelFakes.h"
#include "ShapeDrawing.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QFontInfo>
#include <gtest/gtest.h>

namespace zs {
namespace {

using testing::rectMark;

using testing::RecordingCanvasHost;
using testing::RecordingTextField;

// There is no shared model here. Each test creates its own, several of them once per table row, so
// that tool state, selection and undo steps start fresh while the store and the host carry on.
class EditCanvasModelTest : public ::testing::Test {
protected:
    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    RecordingCanvasHost host;
};

// These defaults are what a user meets before choosing anything, and other tests build on them,
// such as the counter starting at 1. An absent font name or emoji means that none was chosen,
// which is a different state from an empty string.
TEST_F(EditCanvasModelTest, AFreshCanvasStartsEmptyWithTheDefaultStyles) {
    EditCanvasModel model(host, store);
    const QColor red = EditCanvasModel::defaultMarkColor();
    EXPECT_EQ(red, QColor(0xFA, 0x51, 0x4D));
    EXPECT_EQ(EditCanvasModel::selectionHighlightColor(), QColor(0x2B, 0x6E, 0xE5));
    EXPECT_TRUE(model.annotations().empty());
    EXPECT_EQ(model.activeTool(), EditTool::none);
    EXPECT_EQ(model.numberCounter, 1);
    EXPECT_TRUE(model.undoStack.empty());
    EXPECT_TRUE(model.redoStack.empty());
    EXPECT_TRUE(model.selectedIndexes().empty());
    EXPECT_FALSE(model.primarySelectedIndex());
    EXPECT_FALSE(model.pendingSnapshot);
    EXPECT_TRUE(model.drawsTransparencyBackdrop);
    EXPECT_FALSE(model.previewsAcrossSelectionEdge);
    EXPECT_EQ(model.presentationScale, 1);
    EXPECT_EQ(model.imageRotation, ImageRotation::none);
    EXPECT_EQ(model.dragThreshold, 4);
    EXPECT_EQ(model.currentColor(), red);
    EXPECT_EQ(model.currentFontColor(), red);
    EXPECT_EQ(model.currentTextAlignment(), TextAlignment::left);
    EXPECT_FALSE(model.currentFontName());

    const EditCanvasToolStyles& s = model.styles;
    // The seven tool colours are separate fields that merely start out equal, as do the seven
    // widths below. The text size and the mosaic sizes have defaults of their own.
    for (const QColor& c :
         {s.currentRectangleColor, s.currentEllipseColor, s.currentLineColor, s.currentPenColor,
          s.currentArrowColor, s.currentNumberColor, s.currentMarkerColor}) {
        EXPECT_EQ(c, red);
    }
    for (double w : {s.currentRectangleLineWidth, s.currentEllipseLineWidth, s.currentLineLineWidth,
                     s.currentPenLineWidth, s.currentArrowLineWidth, s.currentNumberLineWidth,
                     s.currentLineWidth}) {
        EXPECT_EQ(w, 4);
    }
    EXPECT_EQ(s.currentFontSize, 20);
    EXPECT_FALSE(s.currentTextStroke);
    EXPECT_FALSE(s.currentTextCallout);
    EXPECT_EQ(s.currentShapeFillMode, ShapeFillMode::none);
    EXPECT_EQ(s.currentShapeStrokeStyle, ShapeStrokeStyle::standard);
    EXPECT_EQ(s.currentArrowStyle, ArrowStyle::line);
    EXPECT_EQ(s.currentMosaicBlockSize, 20);
    EXPECT_EQ(s.currentMosaicStyle, MosaicStyle::pixelate);
    EXPECT_EQ(s.currentMosaicBlurRadius, 12);
    EXPECT_FALSE(s.currentEmoji);
}

TEST_F(EditCanvasModelTest, TheMarkerWidthComesFromTheStoredSetting) {
    struct Case {
        const char* name;
        std::optional<double> stored;
        double expected;
    };
    // Accepted widths run from 1 to 10. A stored 42 comes out as 10 and 0.2 as 1, while a missing
    // key gives 5 rather than the lower limit.
    for (const Case& c : {Case{"absent", std::nullopt, 5}, Case{"stored", 7.5, 7.5},
                          Case{"above the range", 42, 10}, Case{"below the range", 0.2, 1}}) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            store.setDouble("lastMarkerLineWidth", *c.stored);
        } else {
            // The store lives across the rows, so the absent case has to remove the key explicitly
            // to hold in whatever order the rows run.
            store.remove("lastMarkerLineWidth");
        }
        EditCanvasModel model(host, store);
        EXPECT_EQ(model.currentMarkerLineWidth(), c.expected);
    }
}

TEST_F(EditCanvasModelTest, EveryToolNamesItsToolbarItem) {
    // No tool means no toolbar item, so the lookup returns an optional. The table lists the other
    // tools one by one, which catches two tools swapped in the mapping.
    EXPECT_FALSE(EditTools::toolbarItemID(EditTool::none));
    const std::pair<EditTool, ToolbarItemID> table[] = {
        {EditTool::pen, ToolbarItemID::pen},
        {EditTool::marker, ToolbarItemID::marker},
        {EditTool::spotlight, ToolbarItemID::spotlight},
        {EditTool::mosaic, ToolbarItemID::mosaic},
        {EditTool::eraser, ToolbarItemID::eraser},
        {EditTool::magnifier, ToolbarItemID::magnifier},
        {EditTool::rectangle, ToolbarItemID::rectangle},
        {EditTool::ellipse, ToolbarItemID::ellipse},
        {EditTool::arrow, ToolbarItemID::arrow},
        {EditTool::line, ToolbarItemID::line},
        {EditTool::numbered, ToolbarItemID::numbered},
        {EditTool::text, ToolbarItemID::text},
        {EditTool::emoji, ToolbarItemID::emoji},
        {EditTool::scrollCapture, ToolbarItemID::scrollCapture},
    };
    for (const auto& [tool, item] : table) {
        EXPECT_EQ(EditTools::toolbarItemID(tool), item) << static_cast<int>(tool);
    }
}

// The gesture leftovers every tool change looks at.
void fillGestureState(EditCanvasModel& model) {
    // Sets all four leftovers at once so that each row shows which of them survive. The marker
    // preview goes through the model's own update, which may decline it, while the other three are
    // written directly.
    model.gesture.marqueeSelection = MarqueeSelection{{1, 1}, {30, 30}, {}, true};
    model.gesture.emojiPreviewPoint = QPointF(50, 50);
    model.gesture.shapeRoughSeed = 77;
    model.updateMarkerPreview(QPointF(60, 60));
}

// Each tool keeps the leftover it works with: no tool the marquee, the emoji tool its preview, the
// marker its preview, rectangle and ellipse the rough seed. Setting the same tool again still
// clears the rest, but does not commit an open text, as the row with text twice shows.
TEST_F(EditCanvasModelTest, ToolChangesClearWhatTheNewToolDoesNotUse) {
    struct Case {
        const char* name;
        EditTool from;
        EditTool to;
        bool marqueeKept;
        bool emojiKept;
        bool markerKept;
        bool seedKept;
        bool textCommitted;
    };
    const Case cases[] = {
        {"none to pen", EditTool::none, EditTool::pen, false, false, false, false, false},
        {"to none keeps the marquee", EditTool::pen, EditTool::none, true, false, false, false,
         false},
        {"to emoji", EditTool::pen, EditTool::emoji, false, true, false, false, false},
        {"to marker", EditTool::pen, EditTool::marker, false, false, true, false, false},
        {"to rectangle", EditTool::pen, EditTool::rectangle, false, false, false, true, false},
        {"to ellipse", EditTool::pen, EditTool::ellipse, false, false, false, true, false},
        {"text to arrow commits", EditTool::text, EditTool::arrow, false, false, false, false,
         true},
        {"same text again", EditTool::text, EditTool::text, false, false, false, false, false},
        {"same rectangle again", EditTool::rectangle, EditTool::rectangle, false, false, false,
         true, false},
        {"same marker again", EditTool::marker, EditTool::marker, false, false, true, false, false},
    };
    // The pointer rests where the marker preview is, so the refresh after the change keeps it.
    host.pointer = QPointF(60, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditCanvasModel model(host, store);
        model.setCanvasSize({200, 200});
        model.setActiveTool(c.from);
        // An open field hides the marker preview, so only the text tool has one.
        RecordingTextField field;
        if (c.from == EditTool::text) {
            model.activeTextField = &field;
        }
        fillGestureState(model);
        // Read after the setup, because the calls before may have asked for the pointer too. What
        // counts is that the tool change itself asks again.
        const int queries = host.pointerQueries;
        model.setActiveTool(c.to);
        EXPECT_EQ(model.activeTool(), c.to);
        EXPECT_EQ(model.gesture.marqueeSelection.has_value(), c.marqueeKept);
        EXPECT_EQ(model.gesture.emojiPreviewPoint.has_value(), c.emojiKept);
        EXPECT_EQ(model.markerPreviewPoint().has_value(), c.markerKept);
        EXPECT_EQ(model.gesture.shapeRoughSeed.has_value(), c.seedKept);
        EXPECT_EQ(field.commits, c.textCommitted ? 1 : 0);
        // The model is expected to hold no field in two cases: none was opened because the first
        // tool was not text, or the change committed it. In the row with text twice the field has
        // to stay open.
        EXPECT_EQ(model.activeTextField == nullptr, c.from != EditTool::text || c.textCommitted);
        EXPECT_GT(host.pointerQueries, queries) << "hover and cursor follow the pointer";
    }
}

// An eraser stroke takes its snapshot before it is known whether it will hit a mark. When the tool
// changes halfway, the snapshot stays pending if something was deleted and is dropped otherwise,
// so that an empty stroke leaves no undo step behind.
TEST_F(EditCanvasModelTest, LeavingTheEraserKeepsTheUndoStepOnlyOfAStrokeThatDeleted) {
    for (const bool didDelete : {false, true}) {
        SCOPED_TRACE(didDelete);
        EditCanvasModel model(host, store);
        model.setActiveTool(EditTool::eraser);
        model.pendingSnapshot = EditorSnapshot{};
        model.gesture.eraserSelection = EraserSelection{{0, 0}, {10, 10}, didDelete};
        model.setActiveTool(EditTool::pen);
        EXPECT_EQ(model.pendingSnapshot.has_value(), didDelete);
        EXPECT_FALSE(model.gesture.eraserSelection);
    }
    // Writing the eraser again is no change of tool: the stroke and its snapshot stay.
    EditCanvasModel model(host, store);
    model.setActiveTool(EditTool::eraser);
    model.pendingSnapshot = EditorSnapshot{};
    model.gesture.eraserSelection = EraserSelection{{0, 0}, {10, 10}, false};
    model.setActiveTool(EditTool::eraser);
    EXPECT_TRUE(model.pendingSnapshot);
    EXPECT_TRUE(model.gesture.eraserSelection);
}

// Choosing the rectangle leaves both marks selected, while the eraser empties the selection and
// resets the shared edit flag. With several marks selected the callback gets a null pointer, with
// one it gets that mark. The multi-selection callback has fired twice by the end of the eraser
// step: true for the pair and false for the clearing.
TEST_F(EditCanvasModelTest, OnlyTheEraserClearsTheSelection) {
    EditCanvasModel model(host, store);
    model.setCanvasSize({200, 200});
    model.appendAnnotation(rectMark(QRectF(10, 10, 20, 20)));
    model.appendAnnotation(rectMark(QRectF(50, 50, 20, 20)));
    std::vector<const Annotation*> reported;
    std::vector<bool> multi;
    model.onAnnotationSelected = [&](const Annotation* mark) { reported.push_back(mark); };
    model.onMultiSelectionChanged = [&](bool isMulti) { multi.push_back(isMulti); };

    model.setSelection({0, 1}, 1);
    EXPECT_EQ(reported.back(), nullptr);
    EXPECT_EQ(multi, std::vector<bool>{true});
    model.setActiveTool(EditTool::rectangle);
    EXPECT_EQ(model.selectedIndexes(), (std::set<int>{0, 1}));

    CancelEditManger::shared().isSelectEdit = true;
    model.setActiveTool(EditTool::eraser);
    EXPECT_TRUE(model.selectedIndexes().empty());
    EXPECT_FALSE(model.primarySelectedIndex());
    EXPECT_FALSE(CancelEditManger::shared().isSelectEdit);
    EXPECT_EQ(multi, (std::vector<bool>{true, false}));

    model.setSelection({1}, 1);
    // The pointer refers to the very object held in the model's list, not to a copy.
    EXPECT_EQ(reported.back(), model.annotations()[1].get());
}

TEST_F(EditCanvasModelTest, StyleSettersRestyleAnOpenTextFieldOnly) {
    EditCanvasModel model(host, store);
    model.setCanvasSize({200, 200});
    TextAnnotation text;
    text.text = QStringLiteral("kept");
    text.origin = {10, 10};
    text.color = Qt::red;
    model.appendAnnotation(text);
    // Holding the ref allows an identity check later: a restyled mark would be replaced by a new
    // object and the comparison would fail.
    const AnnotationRef before = model.annotations()[0];

    model.setCurrentColor(Qt::blue);
    model.setCurrentFontColor(Qt::green);
    EXPECT_EQ(model.currentColor(), QColor(Qt::blue));
    EXPECT_EQ(model.annotations()[0], before) << "no mark changes";

    RecordingTextField field;
    model.activeTextField = &field;
    model.setCurrentColor(Qt::yellow);
    EXPECT_EQ(field.state.annotationColor, QColor(Qt::yellow));
    model.setCurrentFontColor(Qt::cyan);
    EXPECT_EQ(field.state.annotationColor, QColor(Qt::cyan));
    // One restyle for the yellow and one for the cyan. The blue and green set earlier came before
    // the field was open and do not count.
    EXPECT_EQ(field.restyles, 2);

    model.setCurrentTextAlignment(TextAlignment::center);
    EXPECT_EQ(field.alignment, TextAlignment::center);

    model.setCurrentFontName(std::nullopt);
    EXPECT_EQ(field.fontChanges, 0) << "absent again is no change";
    model.setCurrentFontName(QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(field.fontNameChanges, 1);
    ASSERT_TRUE(field.font);
    EXPECT_EQ(QFontInfo(*field.font).family(), QStringLiteral("DejaVu Serif"));
    model.setCurrentFontName(QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(field.fontChanges, 1) << "the same name leaves the field alone";

    // Writing the style directly passes by the setters, so the open field learns of the new size
    // through the explicit call that follows.
    model.styles.currentFontSize = 33;
    model.applyFontToActiveTextField();
    EXPECT_EQ(field.fontChanges, 2);
    EXPECT_DOUBLE_EQ(field.font->pointSizeF(), 33);
}

// An empty family is treated like an absent one, and so is a name that no installed font has: all
// three give the bold interface font. A full face name such as the oblique one is honoured as it
// is and not made bold. The expected names require the DejaVu fonts to be installed.
TEST_F(EditCanvasModelTest, TheAnnotationFontFallsBackToTheBoldInterfaceFont) {
    struct Case {
        const char* name;
        std::optional<QString> family;
        QString expectedFamily;
        bool bold;
    };
    const Case cases[] = {
        {"absent", std::nullopt, QStringLiteral("DejaVu Sans"), true},
        {"empty", QString(), QStringLiteral("DejaVu Sans"), true},
        {"family with a bold face", QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Serif"),
         true},
        {"font name", QStringLiteral("DejaVu Sans Mono Oblique"),
         QStringLiteral("DejaVu Sans Mono"), false},
        {"unknown", QStringLiteral("No Such Font 42"), QStringLiteral("DejaVu Sans"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont font = EditCanvasModel::annotationFont(c.family, 18);
        // QFont repeats what was requested, while QFontInfo tells which font was really matched,
        // so a silent fallback becomes visible here.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), c.expectedFamily);
        EXPECT_EQ(info.bold(), c.bold);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 18);
    }
}

TEST_F(EditCanvasModelTest, AChangedMarkRepaintsItsOldAndNewDrawingBoundsOnly) {
    EditCanvasModel model(host, store);
    model.setCanvasSize({400, 300});
    const RectAnnotation first = rectMark(QRectF(10, 10, 20, 20));
    model.appendAnnotation(first);
    ASSERT_EQ(host.repaints.size(), 1u);
    EXPECT_EQ(host.repaints.back(), ShapeDrawing::drawingBounds(first, model.bounds()));

    const AnnotationRef original = model.annotations()[0];
    const Annotation moved = first.offsetBy(100, 50);
    model.replaceAnnotation(0, moved);
    // The old place has to be included, otherwise the mark's former pixels would stay on screen
    // after the move.
    EXPECT_EQ(host.repaints.back(),
              ShapeDrawing::drawingBounds(first, model.bounds())
                  .united(ShapeDrawing::drawingBounds(moved, model.bounds())));
    EXPECT_NE(model.annotations()[0], original);
    EXPECT_EQ(*original, Annotation(first)) << "the old value is untouched";

    // A spotlight repaints its rectangles, not the whole canvas it dims.
    model.appendAnnotation(SpotlightAnnotation{QRectF(200, 100, 50, 40)});
    // The spotlight is 50 wide and the canvas 400, so a limit of 60 allows a small margin but no
    // repaint of the dimmed rest.
    EXPECT_LT(host.repaints.back().width(), 60);

    const std::size_t count = host.repaints.size();
    // The model holds two marks at this point, indexes 0 and 1.
    model.replaceAnnotation(7, moved);
    EXPECT_EQ(host.repaints.size(), count) << "an index out of range changes nothing";
    EXPECT_EQ(host.fullRepaints, 0);
}

TEST_F(EditCanvasModelTest, TheMarkerWidthSetterRepaintsTheShownPreviewForBothWidths) {
    store.remove("lastMarkerLineWidth");
    EditCanvasModel model(host, store);
    model.setCurrentMarkerLineWidth(3);
    EXPECT_TRUE(host.repaints.empty()) << "no preview shown";

    model.updateMarkerPreview(QPointF(100, 100));
    host.repaints.clear();
    model.setCurrentMarkerLineWidth(3);
    EXPECT_TRUE(host.repaints.empty()) << "the same width";
    model.setCurrentMarkerLineWidth(1);
    // The shown preview changes size, so the area of each width is requested. Around (100, 100)
    // width 3 reaches 4 sideways and 9 up and down, width 1 reaches 3 both ways, and 2 are added
    // on each side: 2 * (4 + 2) = 12 by 2 * (9 + 2) = 22, then 10 by 10.
    ASSERT_EQ(host.repaints.size(), 2u);
    EXPECT_EQ(host.repaints[0], QRectF(100 - 4 - 2, 100 - 9 - 2, 12, 22));
    EXPECT_EQ(host.repaints[1], QRectF(100 - 3 - 2, 100 - 3 - 2, 10, 10));
}

TEST_F(EditCanvasModelTest, UndoSnapshotsShareTheMarks) {
    EditCanvasModel model(host, store);
    model.appendAnnotation(
        MosaicAnnotation{QRectF(0, 0, 10, 10), Image(), 20, MosaicStyle::pixelate, 12});
    EditorSnapshot snapshot{model.annotations(), model.numberCounter, model.imageRotation};
    // Copying the list into a snapshot copies refs, not marks or their pixels. This works because
    // a changed mark is replaced and not edited in place, so older snapshots keep their values.
    EXPECT_EQ(snapshot.annotations[0].get(), model.annotations()[0].get());
}

} // namespace
} // namespace zs
