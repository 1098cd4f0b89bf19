#include "EventLoop.h"
#include "FakeSystemTray.h"
#include "ProgramUnderTest.h"
#include "QRCodeTestImages.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::clickAt;
using testing::clipboard;
using testing::logText;
using testing::PictureWindow;
using testing::press;
using testing::toastShown;
using testing::waitFor;
using testing::xdotool;

const QString kQRCodeCopied = "QR code content copied";
const QString kQRCodeNotFound = "No QR code found";
const QString kNoClipboardImage = "There is no image on the clipboard.";
const QString kPinLimitReached =
    "Ten pinned screenshots are already open. Close one to pin another.";

/// Where a point of the picture is on screen.
QPoint onScreen(QPoint inPicture) {
    return PictureWindow::frame.topLeft() + inPicture;
}

/// The pixels of the colour around the point of the screen, in a 41 × 41 square.
int pixelsNear(QPoint centre, QColor colour) {
    const QImage picture = testing::rootPicture(QRect(centre - QPoint(20, 20), QSize(41, 41)));
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            count += std::abs(c.red() - colour.red()) < 30 &&
                     std::abs(c.green() - colour.green()) < 30 &&
                     std::abs(c.blue() - colour.blue()) < 30;
        }
    }
    return count;
}

/// Whether a QR code choice (its green disc) is on screen at the point.
bool choiceShownAt(QPoint centre) {
    return pixelsNear(centre, QColor(5, 199, 82)) > 200;
}

QImage decodedPng(const QByteArray& png) {
    QImage picture;
    picture.loadFromData(png, "PNG");
    return picture.convertToFormat(QImage::Format_RGB32);
}

/// The program over a picture window, with editor keys of the test's own: Q for the QR code
/// item, W for text recognition, Y for recording and I for inserting a picture.
struct X11EditorHandOff : testing::ProgramTest {
    std::unique_ptr<PictureWindow> window;
    /// The outside client that offers the test's data on the clipboard.
    std::unique_ptr<QProcess> clipboardOwner;

    void start(const QImage& shown) {
        {
            UserDefaults store(home.path() / ".config/zento-screenshot");
            const std::string json = R"({"overrides": {
                "toolbar.qrCode": {"binding": {"keyCode": 12, "modifiers": 0}},
                "toolbar.ocr": {"binding": {"keyCode": 13, "modifiers": 0}},
                "toolbar.record": {"binding": {"keyCode": 16, "modifiers": 0}},
                "toolbar.insertImage": {"binding": {"keyCode": 34, "modifiers": 0}}}})";
            store.set("editor.shortcutConfiguration.v1", PlistData(json.begin(), json.end()));
        }
        window = std::make_unique<PictureWindow>(shown);
        ASSERT_NO_FATAL_FAILURE(waitForPicture());
        launch(editorEnvironment());
    }

    /// Until the picture window is on screen again: it repaints only while our events run, and
    /// an overlay that has gone leaves its last frame there until then.
    void waitForPicture() {
        ASSERT_TRUE(testing::runEventsUntil(
            [&] { return testing::rootPicture(PictureWindow::frame) == window->picture; }));
    }

    void TearDown() override {
        ProgramTest::TearDown();
        if (clipboardOwner && clipboardOwner->state() == QProcess::Running) {
            clipboardOwner->kill();
            clipboardOwner->waitForFinished(5000);
        }
    }

    /// xclip owns the clipboard with the data as the type, until someone takes it.
    void offerOnClipboard(const QString& type, const QByteArray& data) {
        if (clipboardOwner && clipboardOwner->state() == QProcess::Running) {
            clipboardOwner->kill();
            clipboardOwner->waitForFinished(5000);
        }
        const fs::path file = home.path() / "offered";
        testing::writeFile(file, data.toStdString());
        clipboardOwner = std::make_unique<QProcess>();
        clipboardOwner->setStandardOutputFile(QProcess::nullDevice());
        clipboardOwner->setStandardErrorFile(QProcess::nullDevice());
        clipboardOwner->start("xclip", {"-quiet", "-selection", "clipboard", "-t", type, "-i",
                                        QString::fromStdString(file.string())});
        ASSERT_TRUE(clipboardOwner->waitForStarted(5000));
        ASSERT_TRUE(waitFor([&] { return clipboard(type) == data; }, 5s));
    }

    /// The toast comes while the editor stays open, and Escape then closes the editor in time.
    void expectToastOverTheEditor(const QString& toast, std::chrono::milliseconds closing) {
        EXPECT_TRUE(waitFor([&] { return toastShown(toast); }, 10s)) << logText(logFolder);
        EXPECT_TRUE(overlayShown()) << "the editor stays";
        press("Escape");
        EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, closing)) << "the editor answers";
    }

    /// The insert item's menu, then its first entry, "Insert Image from Clipboard".
    void insertFromClipboard() {
        const std::size_t before = testing::mappedTopLevels().size();
        press("i");
        ASSERT_TRUE(waitFor([&] { return testing::mappedTopLevels().size() > before; }, 5s))
            << "the menu is up";
        // The menu takes the keys once it is mapped and has its grab.
        std::this_thread::sleep_for(200ms);
        press("Down");
        press("Return");
    }
};

TEST_F(X11EditorHandOff, TheOnlyQRCodeInTheAreaGoesToTheClipboardAsText) {
    const std::string payload = "https://example.invalid/zento?id=42";
    start(testing::pageImage(QSize(400, 300), {{QPoint(120, 70), testing::qrImage(payload)}}));
    selectArea(QRect(150, 140, 300, 220));
    press("q");
    QByteArray text;
    bool toast = false;
    ASSERT_TRUE(waitFor(
        [&] {
            toast = toast || toastShown(kQRCodeCopied);
            text = clipboard("UTF8_STRING");
            return text == QByteArray::fromStdString(payload);
        },
        30s))
        << "clipboard: " << text.toStdString() << "\n"
        << logText(logFolder);
    EXPECT_TRUE(waitFor([&] { return toast = toast || toastShown(kQRCodeCopied); }, 5s));
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s)) << "the editor closed";
}

TEST_F(X11EditorHandOff, TwoQRCodesOfferAChoiceAndCopyOnlyTheChosenOne) {
    const std::string left = "https://example.invalid/left";
    const std::string right = "https://example.invalid/right";
    start(testing::pageImage(QSize(400, 300), {{QPoint(30, 70), testing::qrImage(left, 140)},
                                               {QPoint(230, 70), testing::qrImage(right, 140)}}));
    const QPoint leftCentre = onScreen(QPoint(100, 140));
    const QPoint rightCentre = onScreen(QPoint(300, 140));
    selectArea(QRect(110, 110, 380, 280));
    press("q");
    ASSERT_TRUE(
        waitFor([&] { return choiceShownAt(leftCentre) && choiceShownAt(rightCentre); }, 20s))
        << logText(logFolder);
    std::this_thread::sleep_for(500ms);
    const QByteArray text = clipboard("UTF8_STRING");
    EXPECT_NE(text, QByteArray::fromStdString(left));
    EXPECT_NE(text, QByteArray::fromStdString(right));
    EXPECT_TRUE(overlayShown()) << "the editor stays for the choice";

    clickAt(rightCentre);
    EXPECT_TRUE(waitFor([&] { return clipboard("UTF8_STRING") == right.c_str(); }, 10s))
        << logText(logFolder);
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s)) << "the editor closed";
}

TEST_F(X11EditorHandOff, NoQRCodeShowsTheToastAndKeepsTheEditor) {
    start(testing::pageImage(QSize(400, 300), {}));
    selectArea(QRect(150, 140, 300, 220));
    press("q");
    expectToastOverTheEditor(kQRCodeNotFound, 10s);
}

TEST_F(X11EditorHandOff, APressOverAPendingDetectionGivesOneOutcome) {
    const std::string payload = "https://example.invalid/once";
    start(testing::pageImage(QSize(400, 300), {{QPoint(120, 70), testing::qrImage(payload)}}));
    selectArea(QRect(150, 140, 300, 220));
    // Both presses reach the editor before either detection can report back.
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "--clearmodifiers", "--delay", "0", "q", "q"}),
              0);
    // Every toast the presses bring, told apart by their coming up.
    int toasts = 0;
    bool shown = false;
    const auto count = [&] {
        const bool now = toastShown(kQRCodeCopied);
        toasts += now && !shown;
        shown = now;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            count();
            return clipboard("UTF8_STRING") == payload.c_str();
        },
        30s))
        << logText(logFolder);
    waitFor(
        [&] {
            count();
            return false;
        },
        3s);
    EXPECT_EQ(toasts, 1);
    EXPECT_FALSE(overlayShown());
}

TEST_F(X11EditorHandOff, TextRecognitionReadsTheRenderedLineBack) {
    QImage page(QSize(400, 300), QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        QFont font("DejaVu Sans");
        font.setPixelSize(30);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 100, 400, 100), Qt::AlignCenter, "The quick brown fox");
    }
    start(page);
    selectArea(QRect(110, 110, 380, 280));
    press("w");
    ASSERT_TRUE(waitFor([&] { return !overlayShown(); }, 10s)) << "the editor hands over";
    std::string id;
    ASSERT_TRUE(waitFor(
        [&] {
            id = xdotool({"search", "--onlyvisible", "--name", "^Recognized Text$"});
            id = id.substr(0, id.find('\n'));
            return !id.empty();
        },
        60s))
        << "the recognised-text window with its text\n"
        << logText(logFolder);
    // The text is the right half's upper part: a click there, then select all and copy.
    std::map<std::string, int> geometry;
    for (const QString& line : QString::fromStdString(xdotool({"getwindowgeometry", "--shell",
                                                               QString::fromStdString(id)}))
                                   .split('\n')) {
        const auto parts = line.split('=');
        if (parts.size() == 2)
            geometry[parts[0].toStdString()] = parts[1].toInt();
    }
    const QRect frame(geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]);
    ASSERT_GT(frame.width(), 100);
    xdotool({"windowfocus", "--sync", QString::fromStdString(id)});
    clickAt(QPoint(frame.left() + frame.width() * 3 / 4, frame.top() + frame.height() / 3));
    press("ctrl+a");
    press("ctrl+c");
    QByteArray text;
    EXPECT_TRUE(waitFor(
        [&] {
            text = clipboard("UTF8_STRING");
            return text.trimmed() == "The quick brown fox";
        },
        10s))
        << "read back: " << text.toStdString();
}

TEST_F(X11EditorHandOff, RecordEndsTheEditorAndLeavesTheClipboardAlone) {
    start(testing::PatternWindow::makePattern());
    offerOnClipboard("text/plain", "kept");
    selectArea(QRect(150, 140, 300, 220));
    press("y");
    // The program's recording hand-over takes the selection and does nothing with it.
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s)) << logText(logFolder);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(clipboard("text/plain"), "kept");
    EXPECT_EQ(program->state(), QProcess::Running);
    // And it is ready for the next capture.
    selectArea(QRect(150, 140, 300, 220));
    press("Escape");
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s));
}

TEST_F(X11EditorHandOff, AClipboardPictureIsInsertedFittedSelectedAndUndoable) {
    start(testing::PatternWindow::makePattern());
    // Twice as wide as the area allows: red on the left, blue on the right.
    QImage inserted(QSize(600, 300), QImage::Format_RGB32);
    inserted.fill(Qt::red);
    QPainter(&inserted).fillRect(QRect(300, 0, 300, 300), Qt::blue);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(inserted.save(&buffer, "PNG"));
    }
    const QRect area(150, 140, 300, 220);
    const QImage below = window->picture.copy(area.translated(-PictureWindow::frame.topLeft()));

    struct Case {
        const char* name;
        const char* after; // pressed once the picture is in
        bool kept;
    };
    for (const Case& c : {Case{"confirmed", nullptr, true}, Case{"deleted", "Delete", false},
                          Case{"undone", "ctrl+z", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(waitForPicture());
        offerOnClipboard("image/png", png);
        selectArea(area);
        // Away from the area, so the picture is centred rather than put under the pointer.
        xdotool({"mousemove", "20", "20"});
        ASSERT_NO_FATAL_FAILURE(insertFromClipboard());
        ASSERT_TRUE(
            waitFor([&] { return pixelsNear(area.center() - QPoint(70, 0), Qt::red) > 800; }, 10s))
            << "the picture is in\n"
            << logText(logFolder);
        if (c.after) {
            press(c.after);
        } else {
            // Selected, the picture takes Ctrl+C for itself and the editor stays.
            press("ctrl+c");
            std::this_thread::sleep_for(500ms);
            EXPECT_TRUE(overlayShown()) << "the inserted picture is selected";
        }
        // A click below it clears the selection, so that Ctrl+C confirms.
        clickAt(area.topLeft() + QPoint(30, 200));
        press("ctrl+c");
        QImage copied;
        ASSERT_TRUE(waitFor(
            [&] {
                copied = decodedPng(clipboard("image/png"));
                return copied.size() == area.size();
            },
            20s))
            << logText(logFolder);
        ASSERT_TRUE(waitFor([&] { return !overlayShown(); }, 10s));
        if (!c.kept) {
            EXPECT_EQ(copied, below);
            continue;
        }
        // 600 × 300 fitted into the area less 8 on each side: 284 × 142, centred.
        const QRect fitted(8, 39, 284, 142);
        EXPECT_EQ(QColor(copied.pixel(fitted.left() + 4, fitted.center().y())), QColor(Qt::red));
        EXPECT_EQ(QColor(copied.pixel(fitted.right() - 4, fitted.center().y())), QColor(Qt::blue));
        for (const QPoint outside : {QPoint(fitted.left() - 3, fitted.center().y()),
                                     QPoint(fitted.right() + 3, fitted.center().y()),
                                     QPoint(fitted.center().x(), fitted.top() - 3),
                                     QPoint(fitted.center().x(), fitted.bottom() + 3)})
            EXPECT_EQ(copied.pixel(outside), below.pixel(outside))
                << outside.x() << "," << outside.y();
    }
}

TEST_F(X11EditorHandOff, AClipboardFileThatIsAPipeIsRefusedAtOnce) {
    start(testing::PatternWindow::makePattern());
    const fs::path pipe = home.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    offerOnClipboard("text/uri-list",
                     QUrl::fromLocalFile(QString::fromStdString(pipe.string())).toEncoded() +
                         "\r\n");
    selectArea(QRect(150, 140, 300, 220));
    ASSERT_NO_FATAL_FAILURE(insertFromClipboard());
    // Refused before anything is opened: the toast, and the editor still answers at once.
    expectToastOverTheEditor(kNoClipboardImage, 2s);
}

TEST_F(X11EditorHandOff, APinPastTheTenthKeepsTheEditorAndSaysWhy) {
    start(testing::PatternWindow::makePattern());
    // Ten areas side by side, so that no viewer lies under the next drag.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        selectArea(QRect(40 + (i % 5) * 200, 450 + (i / 5) * 200, 120, 90));
        press("p");
        ASSERT_TRUE(waitFor([&] { return !overlayShown(); }, 10s)) << logText(logFolder);
    }
    selectArea(QRect(1300, 450, 120, 90));
    press("p");
    expectToastOverTheEditor(kPinLimitReached, 10s);
}

} // namespace
} // namespace zs
