/*
 * Tests the recognised text window from opening to closing: frame geometry, edit shortcuts,
 * copying, saving, retrying and bad images. In the fixture a recognition only stores its stop
 * token and completion, and the test decides when and how to answer it with answer() or fail().
 * Results show in three ways: which of the three content views is visible, which usage events were
 * collected, and what reached the clipboard, a file or the log. The hooks are static and outlive a
 * test, so TearDown closes the windows first and then resets them.
 */
#include "EventLoop.h"
#include "ExtractTextErrorView.h"
#include "ExtractTextView.h"
#include "LocalizedBundle.h"
#include "OCRService.h"
#include "PanelActionButton.h"
#include "PanelTextView.h"
#include "RecognizedTextPanel.h"
#include "RecognizedTextViewController.h"
#include "RecognizedTextWindow.h"
#include "RecognizedTextWindowController.h"
#include "ScreenshotStatistics.h"
#include "TempHome.h"
#include "ToastWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <gtest/gtest.h>

using zs::OCRResult;
using zs::Outcome;
using zs::RecognizedTextWindowController;
using zs::ScreenshotStatisticsType;
using Controller = RecognizedTextWindowController;

namespace {

// Collects the usage events and stands in for the recogniser: each run waits until the test
// answers it.
struct X11RecognizedTextWindow : ::testing::Test {
    // Gives each test its own home folder, so the Documents folder and its configuration can be
    // set up freely.
    zs::testing::TempHome home;
    std::vector<ScreenshotStatisticsType> events;
    zs::Subscription subscription;
    struct Pending {
        std::stop_token stop;
        Controller::Completion completion;
    };
    // In order of starting: index 0 is the first recognition, and a retry or a second window adds
    // the next.
    std::vector<Pending> runs;
    std::vector<std::string> logLines;

    void SetUp() override {
        subscription = zs::ScreenshotStatistics::shared().sendValue.subscribe(
            [this](const ScreenshotStatisticsType& e) { events.push_back(e); });
        Controller::setRecognizerForTesting(
            [this](QImage, std::stop_token stop, Controller::Completion completion) {
                runs.push_back({stop, std::move(completion)});
            });
        zs::RecognizedTextPanel::setLogForTesting(
            [this](std::string_view line) { logLines.emplace_back(line); });
    }
    // Works on a copy of the list, since closing a window takes its controller out of the
    // original. The hooks capture this fixture, so they are cleared only after the last controller
    // has gone and before the fixture is destroyed.
    void TearDown() override {
        const auto open = Controller::openControllers();
        for (const auto& controller : open)
            if (controller->window())
                controller->window()->close();
        zs::testing::runEventsUntil([] { return Controller::openControllers().empty(); });
        Controller::setRecognizerForTesting({});
        // One test shortens this delay to 50 ms, and later tests in the process would inherit
        // that.
        Controller::setCancelRevealDelayForTesting(std::chrono::milliseconds(3000));
        zs::RecognizedTextPanel::setLogForTesting({});
        zs::PanelTextView::setCapsLockReaderForTesting({});
    }

    // Returns the newest controller, which sits at the end of the list. The caller shares
    // ownership, so the controller outlives its window until that reference is dropped.
    std::shared_ptr<Controller> open() {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        Controller::show(image, QGuiApplication::primaryScreen());
        EXPECT_FALSE(Controller::openControllers().empty());
        return Controller::openControllers().back();
    }
    // Calls the completion directly on the test's thread. at() throws for a run that never
    // started, instead of reading past the end.
    void answer(std::size_t run, const QString& text) {
        runs.at(run).completion(Outcome<OCRResult>::success(OCRResult{text, {}, {}}));
    }
    void fail(std::size_t run) {
        runs.at(run).completion(Outcome<OCRResult>::failure(
            std::make_exception_ptr(zs::OCRProviderError(zs::OCRProviderError::Case::response))));
    }
    // Asks whether the widget would show if its window did, so the answer does not depend on the
    // window being mapped yet.
    static bool visible(QWidget* w) { return w->isVisibleTo(w->window()); }
    std::size_t count(ScreenshotStatisticsType e) const {
        return std::size_t(std::count(events.begin(), events.end(), e));
    }
};

QString readClipboard() {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-o"});
    // We own the selection: our event loop must answer xclip while it reads.
    zs::testing::runEventsUntil([&] { return xclip.state() == QProcess::NotRunning; });
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

} // namespace

TEST(RecognizedTextWindowGeometry, FramesFitTheInsetVisibleFrame) {
    struct Row {
        QRectF visible;
        QRectF expected;
    };
    // On 1920 x 1080 the 870 x 560 window is centred across, (1920 - 870) / 2 = 525, and starts 24
    // from the top. At 800 x 500 it shrinks to the area inset by 12 on each side, 776 x 476. At
    // 894 x 584 the inset area is exactly 870 x 560, so the top moves up from 24 to 12.
    const std::vector<Row> rows{
        {QRectF(0, 0, 1920, 1080), QRectF(525, 24, 870, 560)},
        {QRectF(100, 30, 800, 500), QRectF(112, 42, 776, 476)},
        {QRectF(0, 0, 894, 584), QRectF(12, 12, 870, 560)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Controller::initialFrame(row.visible), row.expected) << row.visible.width();
    // A frame already inside stays; one hanging out is pushed in and keeps its size.
    const QRectF bounds(12, 12, 1000, 700);
    EXPECT_EQ(Controller::clampedFrame(QRectF(100, 100, 400, 300), bounds),
              QRectF(100, 100, 400, 300));
    // The bounds end at 1012 across and 712 down, so the origin moves to 1012 - 400 = 612 and 712
    // - 300 = 412.
    EXPECT_EQ(Controller::clampedFrame(QRectF(900, 600, 400, 300), bounds),
              QRectF(612, 412, 400, 300));
    // Wider than the bounds: only the width is cut, to 1000, while the height of 300 stays.
    EXPECT_EQ(Controller::clampedFrame(QRectF(-50, -50, 2000, 300), bounds),
              QRectF(12, 12, 1000, 300));
}

// The four shortcuts: which are routed and which count as a copy of the text.
TEST(PanelTextView, EditShortcutsTable) {
    struct Row {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool capsLock;
        bool routed;
        int copies;
    };
    // Cut counts as a copy although the text cannot be changed, and the first rows count with
    // nothing selected. Shift or Caps Lock with the same key stops the routing.
    const std::vector<Row> rows{
        {Qt::Key_C, Qt::ControlModifier, false, true, 1},
        {Qt::Key_X, Qt::ControlModifier, false, true, 1},
        {Qt::Key_V, Qt::ControlModifier, false, true, 0},
        {Qt::Key_A, Qt::ControlModifier, false, true, 0},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, false, false, 0},
        {Qt::Key_C, Qt::ControlModifier, true, false, 0},
        {Qt::Key_C, Qt::AltModifier, false, false, 0},
        {Qt::Key_Z, Qt::ControlModifier, false, false, 0},
    };
    zs::PanelTextView view;
    view.setPlainText("read only text");
    for (const Row& row : rows) {
        int copies = 0;
        // Subscribed anew for each row, because the handler refers to that row's own counter and
        // must end with it.
        auto subscription = zs::ScreenshotStatistics::shared().sendValue.subscribe(
            [&](const ScreenshotStatisticsType& e) {
                copies += e == ScreenshotStatisticsType::copyRecognizedText;
            });
        zs::PanelTextView::setCapsLockReaderForTesting([&] { return row.capsLock; });
        QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers);
        EXPECT_EQ(view.routeEditKeyEquivalent(event), row.routed) << int(row.key);
        EXPECT_EQ(copies, row.copies) << int(row.key);
    }
    // The reader refers to the loop's row, which no longer exists here, so it is cleared at once.
    zs::PanelTextView::setCapsLockReaderForTesting({});
    // Cut and Paste were both routed above, and neither may alter the text.
    EXPECT_EQ(view.toPlainText(), "read only text");
}

TEST(RecognizedTextPanel, ProposedNameIsTheTimeInMilliseconds) {
    // Milliseconds since 1970 have had 13 digits since 2001 and keep them until 2286.
    EXPECT_TRUE(QRegularExpression("^ocr-text-\\d{13}\\.txt$")
                    .match(zs::RecognizedTextPanel::proposedFileName())
                    .hasMatch());
}

TEST_F(X11RecognizedTextWindow, RecognizingThenTextThenCopyAll) {
    auto controller = open();
    auto& content = controller->viewController();
    // No event loop has run since open(), so the recognition must start within show() itself.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(visible(content.extractTextView()));
    EXPECT_FALSE(visible(content.recognizedPanel()));
    EXPECT_EQ(content.extractTextView()->messageLabel()->text(), zs::localized("Recognizing"));
    EXPECT_EQ(controller->window()->windowTitle(), zs::localized("Extract_Text"));

    // The completion switches the views before it returns, so the checks below need no waiting.
    answer(0, "First line\nSecond line 文字");
    EXPECT_TRUE(visible(content.recognizedPanel()));
    EXPECT_FALSE(visible(content.extractTextView()));
    EXPECT_FALSE(visible(content.extractTextErrorView()));
    EXPECT_EQ(controller->window()->titleLabel()->text(), zs::localized("Recognized_Text"));
    EXPECT_EQ(count(ScreenshotStatisticsType::textRecognitionSuccessful), 1u);

    content.recognizedPanel()->copyButton()->click();
    EXPECT_EQ(readClipboard(), QString::fromUtf8("First line\nSecond line 文字"));
    EXPECT_EQ(count(ScreenshotStatisticsType::copyRecognizedText), 1u);
    ASSERT_TRUE(zs::ToastWindow::current());
    EXPECT_EQ(zs::ToastWindow::current()->message(), zs::localized("OCR_Copy_SUC"));
    zs::ToastWindow::dismissCurrent();
}

TEST_F(X11RecognizedTextWindow, SaveAsProposesDocumentsAndWritesTheFile) {
    // The folder is created before the save dialog opens, so that the dialog can propose it.
    const std::filesystem::path documents = home.path() / "Documents";
    std::filesystem::create_directories(documents);
    auto controller = open();
    answer(0, "saved text ✓");
    auto* panel = controller->viewController().recognizedPanel();
    panel->saveButton()->click();
    auto* dialog = controller->window()->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Qt's own dialog is a widget the test can find and drive; a native one would not be.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    const QString proposed = dialog->selectedFiles().first();
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), QString::fromStdString(documents.string()));
    EXPECT_TRUE(QRegularExpression("^ocr-text-\\d{13}\\.txt$")
                    .match(QFileInfo(proposed).fileName())
                    .hasMatch());
    // accept() is protected in QFileDialog, so it is invoked by name. The file is written before
    // the call returns.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(zs::testing::readFile(proposed.toStdString()), "saved text ✓");
    EXPECT_EQ(count(ScreenshotStatisticsType::saveRecognizedText), 1u);
}

TEST_F(X11RecognizedTextWindow, SaveIntoAnUnwritableFolderShowsTheAlert) {
    // The folder's path runs through a regular file, which no user (root included) can pass.
    zs::testing::writeFile(home.path() / "blocker", "a file");
    const std::filesystem::path documents = home.path() / "blocker" / "Documents";
    // Points the user's Documents folder at a path below the regular file, so the write has to
    // fail.
    zs::testing::writeFile(home.path() / ".config" / "user-dirs.dirs",
                           "XDG_DOCUMENTS_DIR=\"" + documents.string() + "\"\n");
    auto controller = open();
    answer(0, "text");
    auto* panel = controller->viewController().recognizedPanel();
    panel->saveButton()->click();
    auto* dialog = controller->window()->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    dialog->selectFile(QString::fromStdString((documents / "ocr.txt").string()));
    QMetaObject::invokeMethod(dialog, "accept");
    QMessageBox* alert = nullptr;
    // Finding the alert is not enough: the wait also asks for it to be visible.
    ASSERT_TRUE(zs::testing::runEventsUntil([&] {
        alert = controller->window()->findChild<QMessageBox*>();
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->text(), zs::localized("Save_Error"));
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_FALSE(alert->informativeText().isEmpty());
    ASSERT_EQ(logLines.size(), 1u);
    // rfind with position 0 can only match at the start, so this checks the prefix and leaves the
    // reason open, as its wording depends on the system.
    EXPECT_EQ(logLines[0].rfind("[TextRecognition] stage=save.write reason=", 0), 0u);
    EXPECT_EQ(count(ScreenshotStatisticsType::saveRecognizedText), 0u);
    alert->close();
}

TEST_F(X11RecognizedTextWindow, TryAgainAfterAFailureAndCancelReveal) {
    // Set before open(), so that the delay already applies when the recognition starts.
    Controller::setCancelRevealDelayForTesting(std::chrono::milliseconds(50));
    auto controller = open();
    auto& content = controller->viewController();
    fail(0);
    EXPECT_EQ(count(ScreenshotStatisticsType::textRecognitionFailed), 1u);
    EXPECT_TRUE(visible(content.extractTextErrorView()));
    EXPECT_EQ(content.extractTextErrorView()->messageLabel()->text(), zs::localized("OCR_Error"));
    EXPECT_EQ(controller->window()->windowTitle(), zs::localized("Extract_Text"));
    // The Cancel button appears after the delay even though the progress view is hidden.
    EXPECT_TRUE(zs::testing::runEventsUntil(
        [&] { return !content.extractTextView()->cancelButton()->isHidden(); }));

    content.extractTextErrorView()->retryButton()->click();
    // The retry starts a fresh run at index 1; the completion of run 0 is used up.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(visible(content.extractTextView()));
    answer(1, "second try");
    EXPECT_TRUE(visible(content.recognizedPanel()));
    EXPECT_EQ(content.recognizedPanel()->textView()->toPlainText(), "second try");
    EXPECT_EQ(count(ScreenshotStatisticsType::textRecognitionSuccessful), 1u);
    // Neither opening the window through show() nor retrying sends the initiate event.
    EXPECT_EQ(count(ScreenshotStatisticsType::initiateTextRecognition), 0u);
}

TEST_F(X11RecognizedTextWindow, EmptyResultShowsTheErrorView) {
    auto controller = open();
    // An empty text arrives as a success, but is counted as no text detected and leads to the same
    // view as a failure.
    answer(0, "");
    EXPECT_EQ(count(ScreenshotStatisticsType::noTextDetected), 1u);
    EXPECT_EQ(count(ScreenshotStatisticsType::textRecognitionSuccessful), 0u);
    EXPECT_TRUE(visible(controller->viewController().extractTextErrorView()));
    EXPECT_EQ(controller->window()->windowTitle(), zs::localized("Extract_Text"));
}

TEST_F(X11RecognizedTextWindow, EscapeInTheTextClosesAndReleasesTheController) {
    auto controller = open();
    answer(0, "focus here");
    auto* text = controller->viewController().recognizedPanel()->textView();
    controller->window()->activateWindow();
    text->setFocus();
    // With the test's own reference dropped, the weak pointer expires only if nothing else still
    // holds the controller after closing. The text view pointer stays usable because the window is
    // still open at this point.
    std::weak_ptr<Controller> weak = controller;
    controller.reset();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the text view, so the result does not depend on the window manager granting
    // focus.
    QApplication::sendEvent(text, &escape);
    EXPECT_TRUE(zs::testing::runEventsUntil([&] { return weak.expired(); }));
    EXPECT_TRUE(Controller::openControllers().empty());
}

TEST_F(X11RecognizedTextWindow, ClosingDuringRecognitionSendsNoResult) {
    auto first = open();
    auto second = open();
    EXPECT_NE(first->window(), second->window());
    ASSERT_EQ(runs.size(), 2u);
    first->window()->close();
    // Closing asks only its own run to stop; the other window's token is untouched.
    EXPECT_TRUE(runs[0].stop.stop_requested());
    EXPECT_FALSE(runs[1].stop.stop_requested());
    // A recogniser may answer even after it was asked to stop. The late text must send no event,
    // which is checked before the second run adds one.
    answer(0, "late text");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(Controller::openControllers().size(), 1u);
    answer(1, "still running");
    EXPECT_EQ(count(ScreenshotStatisticsType::textRecognitionSuccessful), 1u);
}

// Bad input through the real service: no pixels end in the error view, and an image too
// large to read in time ends there by the (shortened) deadline.
TEST_F(X11RecognizedTextWindow, BadImagesEndInTheErrorView) {
    // Shared with the log closure rather than kept on the stack, since worker threads may still
    // write lines after the test has returned.
    auto serviceLines = std::make_shared<std::vector<std::string>>();
    auto linesMutex = std::make_shared<std::mutex>();
    Controller::setRecognizerForTesting(
        [serviceLines, linesMutex](QImage image, std::stop_token stop,
                                   Controller::Completion completion) {
            zs::OCRService::Environment env = zs::OCRService::Environment::standard();
            // One second for the whole recognition and half a second for the analyser, so the
            // large image runs out of time quickly.
            env.deadlineSeconds = 1;
            env.analyzerDeadlineSeconds = 0.5;
            // Written from worker threads too, also after a run ended.
            env.log = [serviceLines, linesMutex](std::string_view line) {
                std::lock_guard lock(*linesMutex);
                serviceLines->emplace_back(line);
            };
            zs::OCRService::recognizeText(std::move(image), zs::TextRecognitionLevel::accurate,
                                          stop, std::move(completion), env);
        });
    Controller::show(QImage(), QGuiApplication::primaryScreen());
    auto empty = Controller::openControllers().back();
    EXPECT_TRUE(zs::testing::runEventsUntil([&] { return empty->ocrReady(); }));
    EXPECT_TRUE(visible(empty->viewController().extractTextErrorView()));

    // 12000 x 9000 pixels at 4 bytes each take 432 MB. The dots below stay inside: the last row
    // started is 8960, and x % 17 adds at most 16, giving 8976 of 9000.
    QImage huge(12000, 9000, QImage::Format_RGB32);
    huge.fill(Qt::white);
    for (int y = 0; y < huge.height(); y += 40)
        for (int x = 0; x < huge.width(); x += 3)
            huge.setPixel(x, y + (x % 17), qRgb(0, 0, 0));
    const auto started = std::chrono::steady_clock::now();
    Controller::show(huge, QGuiApplication::primaryScreen());
    auto big = Controller::openControllers().back();
    // The wait allows 20 s while the next check demands less than 10, so a late finish still gets
    // measured.
    EXPECT_TRUE(
        zs::testing::runEventsUntil([&] { return big->ocrReady(); }, std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(visible(big->viewController().extractTextErrorView()));
    // One failure for the null image and one for the timeout.
    EXPECT_EQ(count(ScreenshotStatisticsType::textRecognitionFailed), 2u);
    // Takes the same mutex as the log closure, because workers may still be adding lines while
    // this reads them.
    const auto has = [&](const char* stage) {
        std::lock_guard lock(*linesMutex);
        return std::any_of(serviceLines->begin(), serviceLines->end(),
                           [&](const std::string& l) { return l.find(stage) != l.npos; });
    };
    EXPECT_TRUE(has("stage=recognize.failure reason=image conversion failed"));
    EXPECT_TRUE(has("stage=recognize.timeout"));
}
