/*
 * Covers the life of an editor: the values it starts from, how its views are laid over the
 * selection view, how selection changes and keys reach them, and how it ends. `make` builds a
 * controller without views, so tests can look at it before calling installEditingViews; after that
 * the strip, the chrome and the canvas exist until a tear-down. Selections are y-up and widget
 * geometry is y-down, so most expected rectangles come from flipping y in a view 300 high.
 * Completion must happen once at most, and removed widgets are deleted later through posted
 * events.
 */
#include "ArrowAnnotation.h"
#include "EditWindowController.h"
#include "EditorHostTest.h"
#include "EventLoop.h"
#include "HotKeys.h"
#include "ImageAnnotation.h"
#include "PreferenceKeys.h"
#include "RectAnnotation.h"
#include "TempHome.h"
#include "TextAnnotation.h"
#include "ToolButtonV2.h"
#include "ToolbarView.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace zs {
namespace {

using testing::pattern;

Image solid(QSize size, QColor color) {
    QImage pixels(size, QImage::Format_RGB32);
    pixels.fill(color);
    return Image::fromQImage(pixels);
}

/// A shown 400 x 300 window holding a selection view with the selection (100, 60, 200, 120)
/// in its y-up coordinates, and a store in a temporary home.
class EditWindowControllerTest : public testing::EditorHostTest {
protected:
    const QRectF selection{100, 60, 200, 120};

    void SetUp() override { showHost(pattern(QSize(400, 300)), selection); }

    // The setup is taken by value, so a test can build several editors from one `s` and change it
    // in between.
    std::unique_ptr<EditWindowController> make(CaptureEditor::Setup s) {
        return std::make_unique<EditWindowController>(std::move(s), &store);
    }
};

TEST_F(EditWindowControllerTest, ItStartsFromTheSessionsValuesAndTheStoredOnes) {
    store.setDouble(PreferenceKeys::lastBeautifyShadowSize, 40);
    store.setDouble(PreferenceKeys::lastMarkerLineWidth, 25);
    // The blank entry and the repeated one are dropped and the order is kept, so four stored
    // entries give two.
    store.set(PreferenceKeys::recentEmojis,
              PlistArray{std::string("😀"), std::string(" "), std::string("😀"), std::string("🎉")});
    PlistArray presets;
    // Ten identifiers are stored and eight come back: the list is capped when it is read.
    for (int i = 0; i < 10; ++i)
        presets.emplace_back("preset" + std::to_string(i));
    store.set(PreferenceKeys::beautifyToolbarPresetIDs, presets);

    auto s = hostSetup();
    s.startSelect = ToolbarItemID::scrollCapture;
    auto editor = make(s);
    EXPECT_EQ(editor->activeTool(), EditTool::none);
    EXPECT_EQ(editor->currentBeautifyShadowSize(), 40);
    EXPECT_FALSE(editor->isBeautifyActive());
    EXPECT_EQ(editor->captureLogMode(), "editor") << "no trigger named a mode";
    EXPECT_EQ(editor->recentEmojis(), (std::vector<std::string>{"😀", "🎉"}));
    EXPECT_EQ(editor->beautifyToolbarPresetIDs().size(), 8u);
    // The stored width of 25 is not taken over as it stands; the setting reads 10.
    EXPECT_EQ(editor->toolSettings().markerLineWidth, 10);
    EXPECT_EQ(editor->pickedColorSwatch(), editor->toolSettings().color);
    EXPECT_EQ(editor->startSelect(), ToolbarItemID::scrollCapture);
    EXPECT_FALSE(editor->overrideBaseImage());
    EXPECT_FALSE(editor->overrideBaseImageCropRect());
    EXPECT_FALSE(editor->currentSelectedItemID());
    EXPECT_EQ(editor->canvasView(), nullptr) << "no views before they are installed";

    // A preset picture is its own crop at first.
    auto preset = hostSetup();
    // The crop starts as the whole picture, (0, 0, 80, 50), so the cropped image has the full
    // size. The editor without a preset has neither a picture nor a crop.
    preset.overrideBaseImage = solid(QSize(80, 50), Qt::red);
    preset.captureLogMode = "captureScreen";
    preset.allowsCanvasScrolling = false;
    auto withPreset = make(preset);
    EXPECT_EQ(withPreset->overrideBaseImageCropRect(), QRectF(0, 0, 80, 50));
    ASSERT_TRUE(withPreset->croppedOverrideBaseImage());
    EXPECT_EQ(withPreset->croppedOverrideBaseImage()->size(), QSizeF(80, 50));
    EXPECT_EQ(withPreset->captureLogMode(), "captureScreen");
    EXPECT_FALSE(withPreset->allowsCanvasScrolling());
}

TEST_F(EditWindowControllerTest, InstallingLaysTheViewsOverTheSelectionAndRegistersThem) {
    auto editor = make(hostSetup());
    editor->installEditingViews(true);
    BigEditCanvasView* big = editor->bigEditCanvasView();
    ASSERT_NE(big, nullptr);
    // The big canvas covers the whole selection view, not just the selection, and the host is told
    // about it through drawingCanvas().
    EXPECT_EQ(big->parentWidget(), host);
    EXPECT_EQ(big->geometry(), host->rect());
    EXPECT_EQ(host->drawingCanvas(), big);
    EXPECT_EQ(big->backgroundRegion(), host);

    // The scroll view lies over the selection (widget coordinates run downward).
    EditorScrollView* scroll = editor->canvasScrollView();
    ASSERT_NE(scroll, nullptr);
    // y is flipped: 300 - 60 - 120 = 120.
    EXPECT_EQ(scroll->geometry(), QRect(100, 120, 200, 120));
    EXPECT_TRUE(scroll->isVisible());
    EXPECT_TRUE(editor->canvasView() && editor->canvasView()->isVisible());
    EXPECT_EQ(scroll->editorCanvasView(), editor->canvasView());
    // The scroll view takes no input of its own yet; a preset picture or an active tool switches
    // it on, as later tests show.
    EXPECT_FALSE(scroll->isInteractionEnabled()) << "no preset picture";
    EXPECT_EQ(scroll->widget(), editor->beautifyContainerView());
    EditCanvasView* canvas = editor->canvasView();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->canvasSize(), QSizeF(200, 120));
    EXPECT_EQ(canvas->model().captureRect, QRectF(100, 120, 200, 120));
    EXPECT_EQ(canvas->hostSelectionView(), host);
    EXPECT_EQ(editor->canvas(), canvas);

    // The chrome shows the selection; the selection view leaves it to the editor.
    SelectionChromeOverlay* chrome = editor->selectionChromeOverlay();
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(big->chromeRegion(), chrome);
    EXPECT_TRUE(chrome->isActiveAndVisible());
    // The chrome keeps the y-up rectangle unchanged, unlike the scroll view's geometry above.
    EXPECT_EQ(chrome->selectionRectInView(), selection);
    EXPECT_TRUE(host->editorDrawsSelectionChrome());
    EXPECT_TRUE(host->model().annotationToolActive);
    EXPECT_TRUE(host->model().selectionInteractionEnabled);
    EXPECT_EQ(canvas->drawingCanvas(), big);
    EXPECT_EQ(editor->beautifyContainerView()->drawingCanvas(), big);
    EXPECT_EQ(completion.calls, 0);
}

TEST_F(EditWindowControllerTest, TearDownLeavesTheSelectionViewInteractiveWithoutChrome) {
    auto editor = make(hostSetup());
    editor->installEditingViews(true);
    // A QPointer turns null when its widget is destroyed, which makes the delayed deletion
    // visible.
    QPointer<BigEditCanvasView> big = editor->bigEditCanvasView();
    // Set to false on purpose, so that the true found after the tear-down must have been put there
    // by it.
    host->model().selectionInteractionEnabled = false;
    editor->tearDown();
    EXPECT_EQ(editor->canvasView(), nullptr);
    EXPECT_EQ(editor->canvas(), nullptr);
    EXPECT_EQ(editor->bigEditCanvasView(), nullptr);
    EXPECT_EQ(editor->canvasScrollView(), nullptr);
    EXPECT_EQ(editor->selectionChromeOverlay(), nullptr);
    EXPECT_TRUE(editor->toolbarViews().empty());
    EXPECT_EQ(host->drawingCanvas(), nullptr);
    EXPECT_FALSE(host->editorDrawsSelectionChrome());
    EXPECT_TRUE(host->model().selectionInteractionEnabled);
    EXPECT_FALSE(host->model().annotationToolActive);
    EXPECT_FALSE(host->scrollCaptureActive());
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->isHidden());
    // No event loop runs in this test, so the deferred deletion has to be delivered by hand. Until
    // then the widget is hidden but still alive, so code still running in it can return.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(big.isNull()) << "deleted off the stack";
    EXPECT_EQ(completion.calls, 0) << "tear-down alone ends nothing";

    // A second tear-down and the session's late confirm find nothing more to do.
    editor->tearDown();
    editor->confirmEdit();
    // A tear-down does not use up the completion: the first confirm after it still reports the
    // end, and the second one adds nothing.
    EXPECT_EQ(completion.calls, 1);
    editor->confirmEdit();
    EXPECT_EQ(completion.calls, 1);
}

TEST_F(EditWindowControllerTest, WithoutAHostTheSessionEndsAtOnceWithNothing) {
    auto s = hostSetup();
    s.hostSelectionView = nullptr;
    auto editor = make(s);
    editor->installEditingViews(true);
    // Installing needs a selection view to lay itself over. Without one it reports an empty
    // completion and returns the focus, so the session is not left waiting.
    EXPECT_EQ(completion.calls, 1);
    EXPECT_FALSE(completion.image);
    EXPECT_EQ(completion.focusReturns, 1);
    EXPECT_EQ(editor->canvasView(), nullptr);
}

TEST_F(EditWindowControllerTest, TheConfirmCutsTheFrozenPictureToTheCurrentSelectionOnce) {
    const QImage frozen = pattern(QSize(300, 200));
    host->setBackgroundSnapshot(frozen);
    // Native coordinates on this display start at x = 1000, and the cut has to subtract that to
    // find its place in the frozen picture.
    host->displayMapping.nativeOrigin = QPoint(1000, 0); // a second display, right of the first
    auto s = hostSetup();
    s.captureRect = QRectF(1010, 20, 50, 40);
    auto editor = make(s);
    editor->installEditingViews(true);
    // The user moved the selection while editing: the new rectangle counts.
    editor->updateSelectionGeometry({}, QRectF(100, 120, 120, 30), QRectF(1100, 50, 120, 30));
    // The second rectangle passed above is y-up in the view, which gives the widget position 300 -
    // 120 - 30 = 150.
    EXPECT_EQ(editor->canvasScrollView()->geometry(), QRect(100, 150, 120, 30));
    editor->handleConfirmKey();
    editor->confirmEdit();
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.focusReturns, 1);
    EXPECT_EQ(editor->canvasView(), nullptr) << "torn down before the completion";
    ASSERT_TRUE(completion.image);
    const auto picture = completion.image->bestCGImage();
    ASSERT_TRUE(picture);
    // The native rectangle (1100, 50) minus the origin (1000, 0) gives (100, 50) in the frozen
    // picture. The capture rectangle from the setup, at (1010, 20), would have given (10, 20).
    EXPECT_EQ(picture->convertToFormat(QImage::Format_RGB32), frozen.copy(100, 50, 120, 30));
}

TEST_F(EditWindowControllerTest, AWindowImageReplacesThePlaceholderUnlessTheEditorIsGone) {
    auto s = hostSetup();
    s.isWindowCapture = true;
    // The grey image is the placeholder; the green one that arrives later must take its place in
    // both the controller and the canvas model.
    s.windowBaseImage = solid(QSize(200, 120), Qt::gray);
    auto editor = make(s);
    editor->installEditingViews(true);
    const Image arrived = solid(QSize(200, 120), Qt::green);
    editor->applyPreparedWindowImage(arrived);
    ASSERT_TRUE(editor->windowBaseImage());
    EXPECT_EQ(editor->windowBaseImage()->bestCGImage()->pixelColor(0, 0), QColor(Qt::green));
    ASSERT_TRUE(editor->canvasView()->model().windowBaseImage);

    // A second editor from the same setup, torn down before the image arrives. It has to keep the
    // grey placeholder, since there are no views left to update.
    auto late = make(s);
    late->installEditingViews(true);
    late->tearDown();
    late->applyPreparedWindowImage(arrived);
    ASSERT_TRUE(late->windowBaseImage());
    EXPECT_EQ(late->windowBaseImage()->bestCGImage()->pixelColor(0, 0), QColor(Qt::gray));
}

TEST_F(EditWindowControllerTest, ANewWindowImageIsCutToThePresetsCropRectangle) {
    auto s = hostSetup();
    s.overrideBaseImage = solid(QSize(200, 120), Qt::gray);
    auto editor = make(s);
    editor->installEditingViews(true);
    EXPECT_TRUE(editor->canvasScrollView()->isInteractionEnabled()) << "a preset picture";

    // Twice the preset's size: the crop (0, 0, 200, 120), y-up, is its lower-left quarter.
    QImage pixels(400, 240, QImage::Format_RGB32);
    pixels.fill(Qt::blue);
    // The left half is red above and green below, and the right half stays blue. A cut with y not
    // flipped would show red and one too far to the right blue, so green at two opposite corners
    // proves the place.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 200; ++x)
            pixels.setPixel(x, y, y < 120 ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
    editor->applyPreparedWindowImage(Image::fromQImage(pixels));
    ASSERT_TRUE(editor->overrideBaseImage());
    // The arriving picture is kept whole, at 400 x 240, while the crop rectangle keeps its old
    // size of 200 x 120. The canvas model receives the cut and not the whole picture.
    EXPECT_EQ(editor->overrideBaseImage()->size(), QSizeF(400, 240));
    ASSERT_TRUE(editor->croppedOverrideBaseImage());
    EXPECT_EQ(editor->croppedOverrideBaseImage()->size(), QSizeF(200, 120));
    const auto cut = editor->croppedOverrideBaseImage()->bestCGImage();
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(cut->pixelColor(199, 119), QColor(Qt::green));
    ASSERT_TRUE(editor->canvasView()->model().overrideBaseImage);
    EXPECT_EQ(editor->canvasView()->model().overrideBaseImage->size(), QSizeF(200, 120));
}

TEST_F(EditWindowControllerTest, TheStripHoldsTheSixteenItemsAndTriggersThePreselectedOne) {
    auto s = hostSetup();
    s.startSelect = ToolbarItemID::rectangle;
    auto editor = make(s);
    editor->installEditingViews(true);
    auto* strip = qobject_cast<ToolbarView*>(editor->toolbarView());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->parentWidget(), host);
    EXPECT_EQ(strip->items(), EditWindowController::editorMainToolbarItems());
    EXPECT_EQ(strip->items().size(), 16u);
    // No room below the selection in this small view: above it, 18 from the left edge.
    EXPECT_EQ(strip->geometry(), QRect(18, 52, 779, 50));
    ToolButtonV2* undo = strip->buttons().at(ToolbarItemID::undo);
    // The strip has to match the empty undo history from the start; a disabled button is also
    // drawn faint.
    EXPECT_FALSE(undo->isEnabled()) << "nothing to undo yet";
    EXPECT_DOUBLE_EQ(undo->alphaValue(), 0.35);

    // About 10 ms later the preselected item runs as if its button were clicked.
    EXPECT_EQ(editor->activeTool(), EditTool::none);
    // The preselected item is triggered through the event loop, which is why no tool was active
    // straight after installing.
    ASSERT_TRUE(
        testing::runEventsUntil([&] { return editor->activeTool() == EditTool::rectangle; }));
    EXPECT_TRUE(strip->buttons().at(ToolbarItemID::rectangle)->isSelected());

    // A click on the strip toggles through the same dispatch.
    strip->buttons().at(ToolbarItemID::rectangle)->click();
    EXPECT_EQ(editor->activeTool(), EditTool::none);
    EXPECT_FALSE(strip->buttons().at(ToolbarItemID::rectangle)->isSelected());
    // Moving the selection is a mode of the chrome and not a drawing tool, but it is shown as
    // selected in the strip all the same.
    strip->buttons().at(ToolbarItemID::moveSelection)->click();
    EXPECT_TRUE(editor->selectionChromeOverlay()->isMoveModeEnabled());
    EXPECT_TRUE(strip->buttons().at(ToolbarItemID::moveSelection)->isSelected());
    EXPECT_EQ(editor->currentSelectedItemID(), ToolbarItemID::moveSelection);

    QPointer<QWidget> gone = strip;
    editor->tearDown();
    EXPECT_EQ(editor->toolbarView(), nullptr);
    // The strip is deleted through a posted event too, which has to be delivered here because no
    // loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

TEST_F(EditWindowControllerTest, TheStripsCloseButtonCancelsAndItsConfirmCompletes) {
    int cancels = 0;
    auto s = hostSetup();
    // This callback only counts and does not tear the editor down, so the confirm button can still
    // be tried after the close button.
    s.cancelCallback = [&] { ++cancels; };
    auto editor = make(s);
    editor->installEditingViews(true);
    auto* strip = qobject_cast<ToolbarView*>(editor->toolbarView());
    ASSERT_NE(strip, nullptr);
    strip->buttons().at(ToolbarItemID::close)->click();
    EXPECT_EQ(cancels, 1);
    // Cancelling goes through its own callback and must not reach the completion as well.
    EXPECT_EQ(completion.calls, 0);
    strip->buttons().at(ToolbarItemID::confirm)->click();
    EXPECT_EQ(completion.calls, 1);
    ASSERT_TRUE(completion.image);
    EXPECT_EQ(completion.image->size(), QSizeF(200, 120));
}

/// The session's side of an adjustment: a resolved selection becomes the editor's geometry.
struct GeometryDelegate : SelectionViewDelegate {
    EditWindowController* editor = nullptr;
    std::vector<QRectF> resolved;
    void selectionViewDidChangeSelection(SelectionView&, const QRectF&) override {}
    void resolveSelection(SelectionView&, bool, std::optional<std::uint32_t>,
                          const QRectF& rect) override {
        // Recorded so that the test can check that one drag resolves the selection exactly once.
        resolved.push_back(rect);
        // The view is 300 high, so the y-up (100, 40, 220, 140) becomes a capture rectangle at y =
        // 300 - 40 - 140 = 120.
        editor->updateSelectionGeometry(
            rect, rect,
            QRectF(rect.x(), 300 - rect.y() - rect.height(), rect.width(), rect.height()));
    }
    void selectionViewDidChangeHoverWindow(SelectionView&,
                                           const std::optional<DetectedWindow>&) override {}
    void selectionViewDidRequestConfirm(SelectionView&) override {}
    void selectionViewDidBeginInteraction(SelectionView&) override {}
};

TEST_F(EditWindowControllerTest, AChromeDragHidesTheStripFollowsThePreviewAndAppliesAtTheEnd) {
    auto editor = make(hostSetup());
    GeometryDelegate delegate;
    delegate.editor = editor.get();
    // The chrome does not change the editor by itself: at the end of a drag the selection reaches
    // the editor through this delegate.
    host->delegate = &delegate;
    editor->installEditingViews(true);
    SelectionChromeOverlay* chrome = editor->selectionChromeOverlay();
    QWidget* strip = editor->toolbarView();
    ASSERT_TRUE(chrome && strip);

    chrome->mouseDown(QPointF(300, 60)); // the bottom-right handle
    // Moving the corner by (20, -20) widens 200 to 220, lowers the bottom from 60 to 40 and, as
    // the top stays at 180, raises the height from 120 to 140.
    chrome->mouseDragged(QPointF(320, 40));
    // isVisibleTo(host) asks about the strip's own state, whether or not the host itself is on
    // screen.
    EXPECT_FALSE(strip->isVisibleTo(host)) << "hidden while the selection is dragged";
    EXPECT_EQ(chrome->selectionRectInView(), QRectF(100, 40, 220, 140)) << "the preview";
    EXPECT_EQ(editor->selectionViewRect(), selection) << "not applied yet";
    // Releasing applies the previewed rectangle: the delegate calls updateSelectionGeometry, and
    // canvas, scroll view and chrome all follow.
    chrome->mouseUp(QPointF(320, 40));
    EXPECT_TRUE(strip->isVisibleTo(host));
    EXPECT_EQ(delegate.resolved, std::vector<QRectF>{QRectF(100, 40, 220, 140)});
    EXPECT_EQ(editor->selectionViewRect(), QRectF(100, 40, 220, 140));
    EXPECT_EQ(chrome->selectionRectInView(), QRectF(100, 40, 220, 140));
    EXPECT_EQ(editor->canvasView()->canvasSize(), QSizeF(220, 140));
    EXPECT_EQ(editor->canvasScrollView()->geometry(), QRect(100, 120, 220, 140));
    // The delegate lives on this test's stack while the host belongs to the fixture, so the
    // pointer is cleared before the delegate goes.
    host->delegate = nullptr;
}

TEST_F(EditWindowControllerTest, SingleKeysPickToolsAndUndoAndRedoKeepTheirOwnKeys) {
    auto editor = make(hostSetup());
    editor->installEditingViews(true);
    const EditorKeyEvent r{15, 0, "r", false};
    EXPECT_TRUE(editor->handleShortcutKey(r));
    EXPECT_EQ(editor->activeTool(), EditTool::rectangle);
    EXPECT_EQ(editor->canvasView()->model().activeTool(), EditTool::rectangle);
    EXPECT_TRUE(editor->canvasScrollView()->isInteractionEnabled()) << "a tool takes the view";
    // The last field marks a repeat from a held key. It is reported as handled but changes
    // nothing; otherwise holding R would switch the tool on and off.
    EXPECT_TRUE(editor->handleShortcutKey(EditorKeyEvent{15, 0, "r", true}));
    EXPECT_EQ(editor->activeTool(), EditTool::rectangle) << "a held key does not toggle";
    EXPECT_TRUE(editor->handleShortcutKey(r));
    EXPECT_EQ(editor->activeTool(), EditTool::none) << "the second press toggles it off";

    EXPECT_TRUE(editor->handleShortcutKey(EditorKeyEvent{46, 0, "m", false}));
    EXPECT_EQ(editor->activeTool(), EditTool::mosaic);
    // V is handled like a tool key, but it leads to no tool and so ends the mosaic.
    EXPECT_TRUE(editor->handleShortcutKey(EditorKeyEvent{9, 0, "v", false}));
    EXPECT_EQ(editor->activeTool(), EditTool::none) << "V selects no tool";

    const EditorKeyEvent z{6, 0, "z", false};
    const EditorKeyEvent ctrlZ{6, EventModifierFlags::command, "z", false};
    // Undo and redo are not consumed here. The method returns false for both keys, and
    // matchesEditorShortcut tells which item each belongs to: with the command modifier undo,
    // without it redo.
    EXPECT_FALSE(editor->handleShortcutKey(z));
    EXPECT_FALSE(editor->handleShortcutKey(ctrlZ));
    EXPECT_TRUE(editor->matchesEditorShortcut(ctrlZ, ToolbarItemID::undo));
    EXPECT_TRUE(editor->matchesEditorShortcut(z, ToolbarItemID::redo));
    EXPECT_FALSE(editor->matchesEditorShortcut(z, ToolbarItemID::undo));
}

TEST(EditWindowController, EachMarkKindHasTheToolThatMakesIt) {
    EXPECT_EQ(EditWindowController::editTool(RectAnnotation{}), EditTool::rectangle);
    EXPECT_EQ(EditWindowController::editTool(ArrowAnnotation{}), EditTool::arrow);
    EXPECT_EQ(EditWindowController::editTool(TextAnnotation{}), EditTool::text);
    // No tool draws an image mark, so there is none to return; a caller has to handle the empty
    // result.
    EXPECT_EQ(EditWindowController::editTool(ImageAnnotation{}), std::nullopt);
}

TEST(EditWindowController, TheStripSitsBelowTheSelectionRightAlignedOrAboveWithoutRoom) {
    const QRectF area(0, 0, 1000, 800);
    const QSizeF strip(300, 50);
    struct Case {
        const char* name;
        QRectF selection;
        QRectF frame;
    };
    // The gap and the inner margin are both 18. Below gives y = 300 - 18 - 50 = 232 and x = 800 -
    // 300 = 500. From y = 40 the strip would start at -28, so it goes above, at 340 + 18 = 358. At
    // the right edge x is held to 1000 - 18 - 300 = 682. A selection filling the area leaves no
    // room on either side, so the strip lies inside its top at 800 - 18 - 50 = 732.
    const Case cases[] = {
        {"below", {400, 300, 400, 300}, {500, 232, 300, 50}},
        {"above, no room below", {400, 40, 400, 300}, {500, 358, 300, 50}},
        {"kept inside at the right", {700, 300, 300, 300}, {682, 232, 300, 50}},
        {"whole area", {0, 0, 1000, 800}, {682, 732, 300, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditWindowController::toolbarFrame(c.selection, area, strip), c.frame);
    }
}

} // namespace
} // namespace zs
