/*
 * Runs scrolling captures from start to end inside a hosted editor, with frames from a synthetic
 * page instead of the screen and key presses from a fake input monitor. A capture starts from the
 * strip or by toggling, suspends the input grab, grabs frames until something stops it, then
 * finishes in the background and either completes with the stitched picture or brings the editor
 * back. `PageSource` supplies the frames and is shared with the editor under test, while the
 * fixture's counters record completions, cancels, focus returns and suspensions. Since the work is
 * asynchronous, tests run the event loop until a condition holds.
 */
#include "EditCanvasView.h"
#include "EditWindowController.h"
#include "EditorHostTest.h"
#include "FakeRawInputMonitor.h"
#include "FrameSource.h"
#include "ImageBrowserWindow.h"
#include "ImageBrowserWindowController.h"
#include "LocalizedBundle.h"
#include "SyntheticPage.h"
#include "TextAnnotation.h"
#include "ToastWindow.h"
#include "ToolButtonV2.h"
#include "ToolbarView.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <mutex>

namespace zs {
namespace {

using namespace std::chrono_literals;
using Stop = CaptureEditor::ScrollCaptureStop;

/// Frames of a tall page as a viewport at a settable offset shows them; none when failing.
class PageSource : public FrameSource {
public:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 120;

    // The page is rendered once and stays constant, so grabs and the expected pictures in the
    // tests can both read it without the lock.
    PageSource() : page(testing::SyntheticPage(kWidth, 600, {}, 3).render()) {}

    std::optional<Image> grab(double) override {
        // Counted before the failure check, so `grabs` tells how many attempts were made, not how
        // many frames were delivered.
        ++grabs;
        if (failing)
            return std::nullopt;
        // The lock is held while the frame is cut, so a scroll from the test takes effect between
        // two frames and not within one.
        std::lock_guard lock(mutex);
        return Image::fromQImage(testing::viewportFrame(page, offset, kHeight));
    }
    void scrollTo(int to) {
        std::lock_guard lock(mutex);
        offset = to;
    }

    const QImage page;
    // Atomic, like `grabs`, because the test reads and sets them while grabs may be running on
    // another thread.
    std::atomic<bool> failing{false};
    std::atomic<int> grabs{0};

private:
    std::mutex mutex;
    int offset = 0;
};

// A missing bitmap becomes a null QImage, so the comparison with the page fails instead of reading
// an empty optional.
QImage rgb32(const Image& image) {
    return image.bestCGImage().value_or(QImage()).convertToFormat(QImage::Format_RGB32);
}

class EditWindowControllerScrollingTest : public testing::HostedEditorTest {
protected:
    testing::FakeRawInputMonitor keys;
    // Shared ownership lets the tests keep steering and reading the source after the editor has
    // dropped its copy.
    std::shared_ptr<PageSource> source = std::make_shared<PageSource>();
    int completions = 0;
    int cancels = 0;
    int focusReturns = 0;
    // `suspensions` counts requests and never goes down, so zero proves that none was made;
    // `liveSuspensions` falls again when a token is released.
    int suspensions = 0;
    int liveSuspensions = 0;
    std::optional<Image> completed;
    const QRectF selection{100, 60, PageSource::kWidth, PageSource::kHeight};

    void SetUp() override { showHost(QSize(500, 360), Qt::darkCyan, selection); }
    /// A fresh selection view for a second editor in one test.
    void replaceHost() {
        // Both callers reset `editor` first, so no editor is left pointing at the view deleted
        // here.
        delete host;
        showHost(QSize(500, 360), Qt::darkCyan, selection);
        // Qt keeps a widget added to a parent that is already visible hidden until it is shown
        // itself.
        host->show();
    }

    CaptureEditor::Setup setup() {
        CaptureEditor::Setup s;
        s.hostSelectionView = host;
        s.selectionViewRect = selection;
        // This rectangle is y-up, with its top edge at 180 + 120 = 300; the pin test relies on
        // that. The capture rectangle below has the same numbers but counts down from the top: 360
        // - 60 - 120 = 180.
        s.selectionRect = QRectF(100, 180, PageSource::kWidth, PageSource::kHeight);
        s.captureRect = QRectF(100, 180, PageSource::kWidth, PageSource::kHeight);
        s.onComplete = [this](std::optional<Image> image) {
            ++completions;
            completed = std::move(image);
        };
        // Plays the session's part, which answers a cancel by tearing the editor down.
        s.cancelCallback = [this] {
            ++cancels;
            if (editor)
                editor->tearDown();
        };
        s.onRequestFocusReturn = [this] { ++focusReturns; };
        s.onRecordingSelection = [](const QRectF&, QScreen*) {};
        s.suspendInputGrab = [this] {
            ++suspensions;
            ++liveSuspensions;
            // The pointer is null, yet shared_ptr still runs its deleter when the last owner lets
            // go. The count therefore stays up for exactly as long as the editor holds the token.
            return std::shared_ptr<void>(nullptr, [this](void*) { --liveSuspensions; });
        };
        return s;
    }

    void open(CaptureEditor::Setup s) {
        editor = std::make_unique<EditWindowController>(std::move(s), &store);
        // Set before the views are installed, and so before any button can start a capture. A
        // request of the wrong size is reported here, where it is made.
        editor->setScrollFrameSourceFactory(
            [this](const QRectF& rect, QScreen*, std::vector<std::uint32_t>) {
                EXPECT_EQ(rect.size(), QSizeF(PageSource::kWidth, PageSource::kHeight));
                return source;
            });
        editor->installEditingViews(true);
    }

    ToolbarView* strip() const { return qobject_cast<ToolbarView*>(editor->toolbarView()); }
    ToolButtonV2* button(ToolbarItemID item) const { return strip()->buttons().at(item); }

    /// Starts the capture from the strip and waits for the first preview.
    void startCapture() {
        // Takes the route of a toolbar click through the dispatcher. Waiting for the preview means
        // that at least one frame has been processed, so a source that fails cannot be used with
        // this helper.
        editor->dispatcher().handleToolbarItem(ToolbarItemID::scrollCapture, true);
        ASSERT_TRUE(editor->isScrollCapturing());
        ASSERT_TRUE(testing::runEventsUntil([&] { return editor->scrollPreviewWindow(); }, 10s));
    }

    void waitForEnd() {
        ASSERT_TRUE(testing::runEventsUntil(
            [&] { return completions > 0 || !editor->isScrollCaptureActive(); }, 10s));
        testing::runEventsUntil([] { return false; }, 50ms);
    }
};

TEST_F(EditWindowControllerScrollingTest, UnavailableForPresetsWindowCapturesAndWithoutRecording) {
    struct Case {
        const char* name;
        void (*change)(CaptureEditor::Setup&);
    };
    const Case cases[] = {
        {"preset picture",
         [](CaptureEditor::Setup& s) {
             QImage red(40, 30, QImage::Format_RGB32);
             red.fill(Qt::red);
             s.overrideBaseImage = Image::fromQImage(red);
         }},
        {"window capture", [](CaptureEditor::Setup& s) { s.isWindowCapture = true; }},
        {"no recording callback", [](CaptureEditor::Setup& s) { s.onRecordingSelection = {}; }},
    };
    // Each case alters one thing in a setup that otherwise allows scrolling, so the refusal can be
    // traced to that change alone.
    for (const Case& c : cases) {
        auto s = setup();
        c.change(s);
        open(std::move(s));
        EXPECT_FALSE(button(ToolbarItemID::scrollCapture)->isEnabled()) << c.name;
        // The toggle is called directly as well, because a disabled button does not cover other
        // ways to start. A refused start must leave the strip visible.
        editor->toggleScrollCapture();
        EXPECT_FALSE(editor->isScrollCaptureActive()) << c.name;
        EXPECT_TRUE(editor->toolbarView()->isVisible()) << c.name;
        // The cases share one host view, so the old editor has to leave it before the next one is
        // laid over it.
        editor->tearDown();
        editor.reset();
    }
    EXPECT_EQ(suspensions, 0);
}

TEST_F(EditWindowControllerScrollingTest, AKeyElsewhereConfirmsTheStitchedPageOnce) {
    open(setup());
    // Beautify and a drawing tool are switched on first, so the checks after the start prove that
    // the capture turned them off.
    editor->toggleBeautify();
    ASSERT_TRUE(editor->isBeautifyActive());
    editor->selectTool(EditTool::rectangle);
    ASSERT_TRUE(button(ToolbarItemID::rectangle)->isSelected());

    startCapture();
    EXPECT_FALSE(editor->isBeautifyActive()) << "switched off before the first frame";
    EXPECT_EQ(editor->activeTool(), EditTool::none);
    EXPECT_FALSE(button(ToolbarItemID::rectangle)->isSelected());
    EXPECT_TRUE(button(ToolbarItemID::scrollCapture)->isSelected());
    EXPECT_FALSE(editor->toolbarView()->isVisible());
    EXPECT_EQ(editor->subToolbarView(), nullptr);
    EXPECT_TRUE(host->scrollCaptureActive());
    EXPECT_FALSE(host->model().annotationToolActive);
    EXPECT_FALSE(host->model().selectionInteractionEnabled);
    EXPECT_FALSE(editor->selectionChromeOverlay()->isActiveAndVisible()) << "no handles to drag";
    EXPECT_EQ(liveSuspensions, 1) << "the overlay lets the keys go";
    EXPECT_EQ(keys.subscriptionCount(), 1u);
    // The subscription covers key presses alone; other input passes without stopping the capture.
    EXPECT_EQ(keys.selectedKinds(), kindBit(RawInputKind::keyDown));

    // The user scrolls in steps; each new part reaches the preview.
    for (int offset : {40, 80, 120}) {
        // The count is read before the scroll, so the next grab may still show the old offset.
        // Waiting for four lets whole frames at the new offset get through. Steps of 40 in a view
        // 120 high leave 80 rows shared by neighbouring positions to match them by.
        const int before = source->grabs;
        source->scrollTo(offset);
        ASSERT_TRUE(testing::runEventsUntil([&] { return source->grabs >= before + 4; }, 10s));
    }
    ASSERT_TRUE(testing::runEventsUntil(
        [&] {
            const auto* preview = editor->scrollPreviewWindow();
            return preview && preview->window()->isVisible();
        },
        5s));

    // The second key arrives when the first has already stopped the capture and must not cause
    // another completion. Both the subscription and the suspension are gone at once, before the
    // stitching is done.
    keys.post({RawInputKind::keyDown});
    keys.post({RawInputKind::keyDown});
    EXPECT_EQ(keys.subscriptionCount(), 0u) << "the monitor goes with the stop";
    EXPECT_EQ(liveSuspensions, 0) << "the overlay takes the keys again";
    ASSERT_TRUE(testing::runEventsUntil([&] { return completions > 0; }, 10s));
    // Keeps the event loop running a little longer, so that a second completion would have time to
    // show up.
    testing::runEventsUntil([] { return false; }, 100ms);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(focusReturns, 1);
    ASSERT_TRUE(completed);
    // The last offset of 120 plus one view of 120 rows gives the top 240 rows of the page.
    EXPECT_EQ(rgb32(*completed), source->page.copy(0, 0, PageSource::kWidth, 120 + 120));
    EXPECT_EQ(editor->canvasView(), nullptr) << "torn down";
    EXPECT_EQ(cancels, 0);
}

TEST_F(EditWindowControllerScrollingTest,
       TheItemAndTheEditorsKeysStopItAndAStopWhileFinishingIsIgnored) {
    // Without scrolling the first frame alone is the picture.
    open(setup());
    startCapture();
    // A toggle while capturing asks for the end; the phase changes at once, while the completion
    // comes later through the event loop.
    editor->toggleScrollCapture();
    EXPECT_EQ(editor->scrollCaptureSession().phase().kind,
              ScrollCaptureSession::Phase::Kind::finishing);
    // Three further stops, by item, key and direct call, come while the first is being finished.
    // None may start a second ending, even though the last asks for a different one.
    editor->toggleScrollCapture();
    editor->handleConfirmKey();
    editor->finishScrollCapture(Stop::save);
    ASSERT_TRUE(testing::runEventsUntil([&] { return completions > 0; }, 10s));
    testing::runEventsUntil([] { return false; }, 100ms);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(completed);
    EXPECT_EQ(rgb32(*completed), source->page.copy(0, 0, PageSource::kWidth, PageSource::kHeight));
}

TEST_F(EditWindowControllerScrollingTest, NoStitchedPictureBringsTheEditorBackUsable) {
    source->failing = true;
    open(setup());
    editor->dispatcher().handleToolbarItem(ToolbarItemID::scrollCapture, true);
    // Without frames no preview ever appears, so this waits for the key subscription and not
    // through startCapture().
    ASSERT_TRUE(testing::runEventsUntil([&] { return keys.subscriptionCount() == 1; }, 10s));
    editor->handleSaveKey();
    ASSERT_TRUE(testing::runEventsUntil([&] { return !editor->isScrollCaptureActive(); }, 10s));
    // Having nothing to hand over is neither a completion nor a cancel: the session goes on, and
    // the strip, the host's flags, the chrome and the input grab have to return to their state
    // before the capture.
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(editor->toolbarView()->isVisible());
    EXPECT_FALSE(button(ToolbarItemID::scrollCapture)->isSelected());
    EXPECT_TRUE(button(ToolbarItemID::scrollCapture)->isEnabled());
    EXPECT_FALSE(host->scrollCaptureActive());
    EXPECT_TRUE(host->model().selectionInteractionEnabled);
    EXPECT_TRUE(host->model().annotationToolActive);
    EXPECT_TRUE(editor->selectionChromeOverlay()->isActiveAndVisible());
    EXPECT_EQ(liveSuspensions, 0);
    // Still an editor: a tool can be picked and a new capture started.
    editor->selectTool(EditTool::arrow);
    EXPECT_TRUE(button(ToolbarItemID::arrow)->isSelected());
    // With frames available again, a full second capture proves that nothing from the failed one
    // blocks a new start.
    source->failing = false;
    startCapture();
    editor->finishScrollCapture(Stop::confirm);
    ASSERT_TRUE(testing::runEventsUntil([&] { return completions > 0; }, 10s));
    EXPECT_TRUE(completed);
}

TEST_F(EditWindowControllerScrollingTest, ClosingThePreviewCancelsItsConfirmAndTheTearDownDoNot) {
    open(setup());
    startCapture();
    // Fetched before the click, because the cancel tears the editor down and scrollPreviewWindow()
    // returns null after that.
    QWidget* previewWindow = editor->scrollPreviewWindow()->window();
    static_cast<QAbstractButton*>(editor->scrollPreviewWindow()->closeButton())->click();
    testing::runEventsUntil([] { return false; }, 50ms);
    EXPECT_EQ(cancels, 1) << "the close button cancels the whole session";
    EXPECT_EQ(keys.subscriptionCount(), 0u);
    EXPECT_EQ(liveSuspensions, 0);
    EXPECT_FALSE(editor->isScrollCaptureActive());
    EXPECT_FALSE(previewWindow->isVisible());
    editor.reset();

    // A tear-down mid-capture closes the preview without a cancel, and drops the late frame.
    cancels = 0;
    replaceHost();
    open(setup());
    startCapture();
    editor->tearDown();
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(editor->scrollPreviewWindow(), nullptr);
    EXPECT_EQ(keys.subscriptionCount(), 0u);
    EXPECT_EQ(liveSuspensions, 0);
    EXPECT_FALSE(editor->isScrollCaptureActive());
    // Leaves time for a frame still on its way when the editor was torn down. `completions` is not
    // reset in this test, so the zero below covers both halves.
    testing::runEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(completions, 0);
}

TEST_F(EditWindowControllerScrollingTest, ATearDownBeforeTheFirstFrameStartsNothing) {
    open(setup());
    editor->toggleScrollCapture();
    ASSERT_TRUE(editor->isScrollCapturing());
    editor->tearDown();
    // The first grab is put off by `uncoveredRepaintTime`. Waiting 200 ms beyond that shows that
    // the delayed start was dropped, not merely that it had yet to come.
    testing::runEventsUntil([] { return false; },
                            EditWindowController::uncoveredRepaintTime + 200ms);
    EXPECT_EQ(source->grabs, 0);
    EXPECT_EQ(keys.subscriptionCount(), 0u);
}

TEST_F(EditWindowControllerScrollingTest, TextOutsideTheSelectionBlocksTheStart) {
    open(setup());
    EditCanvasModel& model = editor->canvasView()->model();
    TextAnnotation text;
    text.text = QStringLiteral("a line running past the right edge of the selection");
    // The canvas is 200 wide, so from x = 150 the line has 50 points left and runs over the right
    // edge.
    text.origin = QPointF(150, 40);
    text.color = Qt::red;
    model.appendAnnotation(Annotation(text));
    // Makes sure that the text really sticks out; otherwise a refusal below would have some other
    // cause.
    ASSERT_TRUE(model.hasTextOutsideSelection());
    editor->toggleScrollCapture();
    EXPECT_FALSE(editor->isScrollCaptureActive());
    EXPECT_TRUE(editor->toolbarView()->isVisible());
    EXPECT_EQ(suspensions, 0);
}

void closeAllPinned() {
    // Closing has to remove the controller from the list immediately, as the loop asks for the
    // front one again until none is left.
    while (!ImageBrowserWindowController::openControllers().empty())
        ImageBrowserWindowController::openControllers().front()->window()->close();
}

TEST_F(EditWindowControllerScrollingTest, PinOpensAViewerAtTheSelectionOrKeepsTheEditorWhenFull) {
    closeAllPinned();
    open(setup());
    startCapture();
    editor->finishScrollCapture(Stop::pin);
    ASSERT_TRUE(testing::runEventsUntil([&] { return completions > 0; }, 10s));
    // The completion is counted, but its image is empty.
    EXPECT_FALSE(completed) << "the pinned viewer has the picture";
    ASSERT_EQ(ImageBrowserWindowController::openControllers().size(), 1u);
    // The selection, y-up at 180 and 120 high, has its top edge 300 below the screen's top:
    // the viewer shows the picture there.
    const int screenHeight = QGuiApplication::screens().value(0)->geometry().height();
    const auto& viewer = *ImageBrowserWindowController::openControllers().front();
    // The top edge is 300 above the bottom of the screen, so on a screen 800 high it is expected
    // at y = 500. The window's own position is not enough, because the picture starts at an offset
    // inside it.
    EXPECT_EQ(viewer.window()->pos() + viewer.browserController()->pictureOffset(),
              QPoint(100, screenHeight - 300));
    closeAllPinned();
    editor.reset();

    // Reset so that the zero expected below speaks for the second editor alone.
    completions = 0;
    replaceHost();
    open(setup());
    const QImage small(30, 20, QImage::Format_RGB32);
    for (int i = 0; i < ImageBrowserWindowController::maxOpenWindows; ++i)
        ASSERT_TRUE(ImageBrowserWindowController::showPinnedImage(small, QPoint(10 * i, 10)));
    startCapture();
    editor->finishScrollCapture(Stop::pin);
    // No completion comes when the viewers are full, so the wait is for the capture to become
    // inactive.
    ASSERT_TRUE(testing::runEventsUntil([&] { return !editor->isScrollCaptureActive(); }, 10s));
    EXPECT_EQ(completions, 0) << "the editor stays";
    ASSERT_NE(ToastWindow::current(), nullptr);
    EXPECT_EQ(ToastWindow::current()->message(), localized(QStringLiteral("pinLimitReached")));
    EXPECT_TRUE(editor->toolbarView()->isVisible());
    closeAllPinned();
}

} // namespace
} // namespace zs
