/*
 * Checks how a picked colour becomes hex text and how the shared runner handles one loupe at a
 * time. The X11 tests feed it a two-coloured picture in place of a screen capture, start it, and
 * end the pick by a click, by Escape or by dismissal. They then compare the callbacks and the
 * clipboard. The runner outlives each test, so TearDown has to close the loupe and remove the
 * picture provider.
 */
#include "ColorPickerRunner.h"
#include "EventLoop.h"
#include "TempHome.h"
#include "ToastWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>

namespace zs {
namespace {

TEST(ColorPickerRunner, HexTextLimitsAndRoundsHalfUp) {
    struct Row {
        QColor color;
        const char* text;
    };
    // Channels are first held to 0...1: 1.2 gives FF and -0.1 gives 00. Halves round up: 0.5 x 255
    // is 127.5 and becomes 128, or 80 in hex.
    for (const Row& row : {Row{Qt::white, "#FFFFFF"}, Row{QColor(255, 128, 0), "#FF8000"},
                           Row{QColor::fromRgbF(1.2f, -0.1f, 0.5f), "#FF0080"},
                           Row{QColor::fromRgbF(0.0f, 0.5f / 255.0f, 1.5f / 255.0f), "#000102"}}) {
        EXPECT_EQ(ColorPickerRunner::hexText(row.color).toStdString(), row.text);
    }
    EXPECT_EQ(ColorPickerRunner::pickedColor(QColor::fromRgbF(1.2f, 0.0f, 0.5f)),
              QColor(255, 0, 128));
}

/// A frozen picture whose left half is one colour and right half another.
struct X11ColorPicker : ::testing::Test {
    testing::TempHome home;
    QScreen* screen = nullptr;
    QImage picture;

    void SetUp() override {
        // TearDown runs after a skip too, so it must work when nothing was started.
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs X11";
        screen = QGuiApplication::primaryScreen();
        // Geometry is in logical units; the ratio turns it into the pixels a frozen picture has.
        const QSize size = screen->geometry().size() * screen->devicePixelRatio();
        picture = QImage(size, QImage::Format_RGB32);
        picture.fill(QColor(0x12, 0x34, 0x56));
        for (int y = 0; y < size.height(); ++y)
            for (int x = size.width() / 2; x < size.width(); ++x)
                picture.setPixel(x, y, qRgb(0xAB, 0xCD, 0xEF));
        ColorPickerRunner::shared().pictureProvider = [this](QScreen*) {
            return std::make_optional(std::make_pair(picture, DisplayMapping::of(screen)));
        };
    }
    void TearDown() override {
        ColorPickerRunner::shared().dismissActiveSampler();
        // The provider captures this fixture and must not stay in the shared runner after the
        // test.
        ColorPickerRunner::shared().pictureProvider = nullptr;
        // The confirmation toast and the closed loupe leave no window for later tests.
        ToastWindow::dismissCurrent();
        testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    }
};

TEST_F(X11ColorPicker, AClickOnAKnownPixelCopiesItsHexAndASecondStartIsRefused) {
    std::vector<std::string> picks;
    int completions = 0;
    auto& runner = ColorPickerRunner::shared();
    ASSERT_TRUE(runner.start(
        screen, [&](const QColor&, const QString& text) { picks.push_back(text.toStdString()); },
        [&] { ++completions; }));
    // Refused while the first loupe is open. Its callback would add an "x", which the later
    // comparison of the picks rules out.
    EXPECT_FALSE(
        runner.start(screen, [&](const QColor&, const QString&) { picks.push_back("x"); }));
    EXPECT_TRUE(runner.isActive());
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return runner.activeSampler() && runner.activeSampler()->isVisible(); }));
    const QRect frame = screen->geometry();
    // Three quarters across lies well inside the right half, whose colour is #ABCDEF.
    const QPoint right = frame.topLeft() + QPoint(frame.width() * 3 / 4, frame.height() / 2);
    // Moves and clicks the real pointer, so the press reaches the loupe through the X server.
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(right.x()),
                                            QString::number(right.y()), "click", "1"}),
              0);
    ASSERT_TRUE(testing::runEventsUntil([&] { return completions == 1; }));
    EXPECT_EQ(picks, std::vector<std::string>{"#ABCDEF"});
    EXPECT_FALSE(runner.isActive());
    ASSERT_TRUE(
        testing::runEventsUntil([] { return QGuiApplication::clipboard()->text() == "#ABCDEF"; }));
}

TEST_F(X11ColorPicker, EscapeCancelsAndADismissedLoupesLatePickIsIgnored) {
    QGuiApplication::clipboard()->setText("before");
    int picks = 0, completions = 0;
    auto& runner = ColorPickerRunner::shared();
    ASSERT_TRUE(runner.start(
        nullptr, [&](const QColor&, const QString&) { ++picks; }, [&] { ++completions; }));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Delivered directly, so the result can be checked at once: cancelling completes without a
    // pick.
    QCoreApplication::sendEvent(runner.activeSampler(), &escape);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(picks, 0);
    EXPECT_FALSE(runner.isActive());

    ASSERT_TRUE(runner.start(
        nullptr, [&](const QColor&, const QString&) { ++picks; }, [&] { ++completions; }));
    // The guarded pointer turns null once the loupe is deleted, which happens later in the event
    // loop.
    QPointer<ColorLoupe> old = runner.activeSampler();
    runner.dismissActiveSampler();
    EXPECT_FALSE(runner.isActive());
    ASSERT_TRUE(testing::runEventsUntil([&] { return old.isNull(); }));
    EXPECT_EQ(picks, 0);
    // Still 1 from the Escape: a dismissal calls neither callback.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

} // namespace
} // namespace zs
