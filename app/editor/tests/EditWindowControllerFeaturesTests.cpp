/*
 * Exercises the actions that bring pictures and colours into an open editor or send its result
 * elsewhere: loading, clipboard insertion, QR payloads, recording, pinning and colour picking. The
 * fixture routes the general pasteboard to a fake and shows a host view; `open` then builds a
 * controller over that host and installs its views. Tests call the controller directly and judge
 * the outcome by the canvas model, the pasteboard and the `completion` record, which tells an
 * editor that ended from one that stays open. Pinned viewers sit in a list shared by the whole
 * process, so the pin test empties it before and after.
 */
#include "EditCanvasView.h"
#include "EditWindowController.h"
#include "EditorHostTest.h"
#include "EventLoop.h"
#include "FakePasteboard.h"
#include "ImageAnnotation.h"
#include "ImageBrowserViewController.h"
#include "ImageBrowserWindow.h"
#include "ImageBrowserWindowController.h"
#include "LocalizedBundle.h"
#include "SelectionView.h"
#include "SystemPasteboard.h"
#include "TempHome.h"
#include "ToastWindow.h"
#include "UserDefaults.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zs {
namespace {

using testing::pattern;

/// A PNG of that size recording 144 dots per inch.
QByteArray highResolutionPng(QSize size) {
    QImage image = pattern(size);
    image.setDotsPerMeterX(5669);
    image.setDotsPerMeterY(5669);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The ASSERT leaves this helper alone, not the calling test. `file` is closed, and so flushed,
// when it goes out of scope, so the bytes are there before the caller reads the path.
void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

class EditWindowControllerFeaturesTest : public testing::EditorHostTest {
protected:
    testing::FakePasteboard pasteboard;
    const QRectF selection{100, 60, 200, 120};

    void SetUp() override {
        // The pasteboard is reached through a raw pointer to a fixture member, so TearDown has to
        // put nullptr back before the members are destroyed.
        SystemPasteboard::setGeneralForTesting(&pasteboard);
        showHost(pattern(QSize(400, 300)), selection);
    }
    void TearDown() override { SystemPasteboard::setGeneralForTesting(nullptr); }

    // The test body owns the returned editor, which is therefore destroyed before TearDown
    // withdraws the fake pasteboard.
    std::unique_ptr<EditWindowController> open(CaptureEditor::Setup s) {
        auto editor = std::make_unique<EditWindowController>(std::move(s), &store);
        editor->installEditingViews(true);
        return editor;
    }

    QString dir() const { return QString::fromStdString(home.path().string()); }

    // Goes through canvasView(), which is null after a tear-down, so this may be called only while
    // the editor is open.
    std::size_t imageMarks(EditWindowController& editor) const {
        std::size_t count = 0;
        for (const AnnotationRef& mark : editor.canvasView()->model().annotations())
            count += std::holds_alternative<ImageAnnotation>(mark->mark()) ? 1 : 0;
        return count;
    }
};

TEST_F(EditWindowControllerFeaturesTest, OnlyDecodableRegularFilesGiveAPicture) {
    const QString png = dir() + "/photo.png";
    writeFile(png, highResolutionPng(QSize(400, 300)));
    const QString garbage = dir() + "/broken.png";
    writeFile(garbage, "not a picture at all");
    const QString fifo = dir() + "/pipe.png";
    // Nothing opens the other end, so an ordinary blocking open for reading would wait for a
    // writer without end. The .png ending rules out a refusal by file name.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    const std::optional<Image> image = EditWindowController::loadInsertableImage(png);
    ASSERT_TRUE(image);
    // Were the recorded 144 dots per inch honoured at 72 points per inch, the size would come out
    // as 200 x 150.
    EXPECT_EQ(image->size(), QSizeF(400, 300)) << "one point per pixel whatever the resolution";

    struct Case {
        const char* name;
        QString path;
    };
    // The paths fail for different reasons: one is a regular file with unusable content, one does
    // not exist, and three exist without being regular files. Reading /dev/zero to its end would
    // never finish.
    const Case refused[] = {{"undecodable", garbage},
                            {"fifo", fifo},
                            {"directory", dir()},
                            {"missing", dir() + "/none.png"},
                            {"device", QStringLiteral("/dev/zero")}};
    for (const Case& c : refused) {
        // A fresh timer gives each path its own two seconds, so a slow case is reported under its
        // own name.
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(EditWindowController::loadInsertableImage(c.path)) << c.name;
        EXPECT_LT(timer.elapsed(), 2000) << c.name << " must not block";
    }
}

TEST_F(EditWindowControllerFeaturesTest, AClipboardPictureIsInsertedSelectedAndUndoable) {
    auto editor = open(hostSetup());
    QImage small = pattern(QSize(40, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    pasteboard.setData(png, QStringLiteral("image/png"));

    editor->insertImageFromClipboard();
    EXPECT_EQ(imageMarks(*editor), 1u);
    // Inserting leaves no drawing tool active; an image mark has no tool of its own that could be
    // shown as chosen.
    EXPECT_EQ(editor->activeTool(), EditTool::none);
    EXPECT_EQ(completion.calls, 0) << "the editor stays open";
    // A single undo has to take the picture away again, so the insertion must be recorded as one
    // step.
    editor->canvasView()->undo();
    EXPECT_EQ(imageMarks(*editor), 0u);
}

TEST_F(EditWindowControllerFeaturesTest, AClipboardFileNamingAFifoIsRefusedAtOnce) {
    auto editor = open(hostSetup());
    const QString fifo = dir() + "/pipe.png";
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The pipe is offered as a file URL, not as picture bytes, so the insertion has to go through
    // the file it names.
    pasteboard.files = {QUrl::fromLocalFile(fifo)};
    QElapsedTimer timer;
    timer.start();
    editor->insertImageFromClipboard();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(imageMarks(*editor), 0u);
    EXPECT_EQ(completion.calls, 0);
}

TEST_F(EditWindowControllerFeaturesTest, AQRPayloadIsCopiedAsTextAndClosesTheEditor) {
    auto editor = open(hostSetup());
    editor->copyQRCodePayload(QStringLiteral("https://example.invalid/?a=1"));
    // The bytes are looked up under the exact MIME type, charset included, and decoded as UTF-8.
    const auto text = pasteboard.data(QStringLiteral("text/plain;charset=utf-8"));
    ASSERT_TRUE(text);
    EXPECT_EQ(QString::fromUtf8(*text), QStringLiteral("https://example.invalid/?a=1"));
    // Copying the payload ends the session: one completion without an image, one focus return, and
    // the views gone.
    EXPECT_EQ(completion.calls, 1);
    EXPECT_FALSE(completion.image) << "no picture goes to the clipboard";
    EXPECT_EQ(completion.focusReturns, 1);
    EXPECT_EQ(editor->canvasView(), nullptr);
}

TEST_F(EditWindowControllerFeaturesTest, RecordingNeedsItsCallbackAndGetsTheSelection) {
    auto editor = open(hostSetup());
    editor->startRecording();
    EXPECT_EQ(completion.calls, 0) << "without the callback nothing happens";
    EXPECT_NE(editor->canvasView(), nullptr);

    // The first editor is still open, so its zero completions carry over and the count of 1 below
    // belongs to `recording` alone.
    auto s = hostSetup();
    std::optional<QRectF> recorded;
    s.onRecordingSelection = [&](const QRectF& rect, QScreen*) { recorded = rect; };
    auto recording = open(s);
    recording->startRecording();
    EXPECT_EQ(completion.calls, 1);
    EXPECT_FALSE(completion.image);
    // Unlike the QR copy, starting a recording ends the editor without asking for the focus to be
    // returned.
    EXPECT_EQ(completion.focusReturns, 0);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, recording->selectionRect());
}

void closeAllPinned() {
    using Controller = ImageBrowserWindowController;
    // The loop ends only because closing a window takes its controller out of the list at once; a
    // removal left to a later event would keep it spinning. The events that closing has queued are
    // run afterwards.
    while (!Controller::openControllers().empty())
        Controller::openControllers().front()->window()->close();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST_F(EditWindowControllerFeaturesTest, APinWithEveryViewerOpenKeepsTheEditorAndSaysSo) {
    closeAllPinned();
    const QImage picture = pattern(QSize(60, 40));
    // Viewers are opened up to the limit, so the editor's own pin is the first one refused.
    for (int i = 0; i < ImageBrowserWindowController::maxOpenWindows; ++i)
        ASSERT_TRUE(ImageBrowserWindowController::showPinnedImage(picture, QPoint(10, 10)));
    auto editor = open(hostSetup());
    editor->pinImage();
    EXPECT_EQ(completion.calls, 0);
    EXPECT_NE(editor->canvasView(), nullptr) << "the picture is not lost";
    ASSERT_NE(ToastWindow::current(), nullptr);
    EXPECT_EQ(ToastWindow::current()->message(), localized(QStringLiteral("pinLimitReached")));

    closeAllPinned();
    // The same editor pins again once there is room, which shows that the refusal left it in
    // working order. The viewer takes the picture, so the completion carries none.
    editor->pinImage();
    EXPECT_EQ(completion.calls, 1);
    EXPECT_FALSE(completion.image);
    EXPECT_EQ(completion.focusReturns, 0) << "the pinned viewer keeps the focus";
    EXPECT_EQ(ImageBrowserWindowController::openControllers().size(), 1u);
    closeAllPinned();
}

TEST_F(EditWindowControllerFeaturesTest, APickedColourIsKeptWhateverTheTool) {
    auto editor = open(hostSetup());
    // The colour is applied under two different tools, and with two different values, so the
    // second check cannot pass on a swatch left over from the first.
    editor->selectTool(EditTool::eraser);
    editor->applyPickedColor(QColor(10, 20, 30));
    EXPECT_EQ(editor->pickedColorSwatch(), QColor(10, 20, 30));
    editor->selectTool(EditTool::rectangle);
    editor->applyPickedColor(QColor(40, 50, 60));
    EXPECT_EQ(editor->pickedColorSwatch(), QColor(40, 50, 60));
    EXPECT_NE(editor->subToolbarView(), nullptr);
}

} // namespace
} // namespace zs
