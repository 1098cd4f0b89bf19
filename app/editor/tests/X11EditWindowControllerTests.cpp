/*
 * Checks on an X11 display that tearing down an edit window controller also closes the open colour
 * loupe, with neither a pick nor a completion reported.
 */
#include "ColorPickerRunner.h"
#include "EditWindowController.h"
#include "EventLoop.h"
#include "TempHome.h"
#include "ToastWindow.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace zs {
namespace {

TEST(X11EditWindowController, TearDownClosesTheOpenLoupeItselfWithoutAPick) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    testing::TempHome home;
    UserDefaults store(home.path() / "defaults");
    QScreen* screen = QGuiApplication::primaryScreen();
    // Sized in device pixels, so it covers the screen at its pixel ratio.
    QImage picture(screen->geometry().size() * screen->devicePixelRatio(), QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    auto& runner = ColorPickerRunner::shared();
    // Captures locals by reference in a shared runner, so it must be cleared before the test
    // returns.
    runner.pictureProvider = [&](QScreen*) {
        return std::make_optional(std::make_pair(picture, DisplayMapping::of(screen)));
    };

    QWidget window;
    window.setGeometry(0, 0, 400, 300);
    // Owned by its parent window, so it is not deleted here.
    auto* host = new SelectionView(QRect(0, 0, 400, 300), &window);
    host->model().selectionRect = QRectF(100, 60, 200, 120);
    host->model().state = SelectionModel::State::selected;
    window.show();
    CaptureEditor::Setup setup;
    setup.hostSelectionView = host;
    setup.selectionViewRect = QRectF(100, 60, 200, 120);
    // The selection measured from the opposite edge: 300 - 60 - 120 = 120.
    setup.captureRect = QRectF(100, 120, 200, 120);
    EditWindowController editor(std::move(setup), &store);
    editor.installEditingViews(true);

    int picks = 0, completions = 0;
    ASSERT_TRUE(runner.start(
        screen, [&](const QColor&, const QString&) { ++picks; }, [&] { ++completions; }));
    // Turns null if the loupe is destroyed, so the later wait accepts a hidden or a deleted loupe.
    QPointer<ColorLoupe> loupe = runner.activeSampler();
    ASSERT_TRUE(testing::runEventsUntil([&] { return loupe && loupe->isVisible(); }));
    editor.tearDown();
    EXPECT_FALSE(runner.isActive());
    ASSERT_TRUE(testing::runEventsUntil([&] { return loupe.isNull() || !loupe->isVisible(); }));
    // Leaves time for a late callback to be counted.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(completions, 0);

    runner.pictureProvider = nullptr;
    ToastWindow::dismissCurrent();
}

} // namespace
} // namespace zs
