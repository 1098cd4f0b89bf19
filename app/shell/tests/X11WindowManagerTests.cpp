// The program under a window manager (openbox), as on a user's desktop: windows moved by their
// background, the pinned viewer's place and size, and the cursor hint near a display's edge.

#include "CursorChipWindow.h"
#include "EventLoop.h"
#include "ImageCompare.h"
#include "ProgramUnderTest.h"
#include "UserDefaults.h"
#include "X11TestDesktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace zs {
namespace {

using namespace std::chrono_literals;
using testing::PatternWindow;
using testing::waitFor;
using testing::xdotool;

/// The client windows shown under a name, by exact match.
std::vector<QString> visibleWindows(const QString& name) {
    std::vector<QString> ids;
    const QString found =
        QString::fromStdString(xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}));
    for (const QString& line : found.split('\n', Qt::SkipEmptyParts))
        ids.push_back(line.trimmed());
    return ids;
}

/// Where a client window is on the screen, as xdotool reads it.
std::optional<QRect> geometry(const QString& window) {
    const QString output =
        QString::fromStdString(xdotool({"getwindowgeometry", "--shell", window}));
    std::map<QString, int> values;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        const int equals = int(line.indexOf('='));
        if (equals > 0)
            values[line.left(equals)] = line.mid(equals + 1).toInt();
    }
    if (!values.count("WIDTH"))
        return std::nullopt;
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

std::string describe(QRect r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "×" + std::to_string(r.height());
}

/// The program under openbox.
struct X11WindowManager : testing::ProgramTest {
    std::unique_ptr<testing::X11TestDesktop> desktop;

    void SetUp() override {
        ProgramTest::SetUp();
        desktop = std::make_unique<testing::X11TestDesktop>(testing::DesktopKind::openbox);
        ASSERT_TRUE(desktop->isValid()) << "openbox is installed by scripts/setup.sh";
    }
    void TearDown() override {
        ProgramTest::TearDown();
        desktop.reset();
    }

    /// The program as a user starts it: with its dashboard.
    void launchWithDashboard() {
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(editorEnvironment());
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->setStandardOutputFile(QProcess::nullDevice());
        program->start(testing::kExecutable, {});
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return testing::programLaunched(logFolder); }, 30s))
            << testing::logText(logFolder);
    }

    /// The one window shown under the name, once it is there.
    std::optional<QRect> windowNamed(const QString& name, QString* id = nullptr) {
        std::optional<QRect> found;
        waitFor(
            [&] {
                const auto windows = visibleWindows(name);
                if (windows.size() != 1)
                    return false;
                found = geometry(windows[0]);
                if (id)
                    *id = windows[0];
                return found.has_value();
            },
            15s);
        return found;
    }
};

TEST_F(X11WindowManager, AQuickDoubleClickOnTheBackgroundLeavesTheWindowWhereItIs) {
    ASSERT_NO_FATAL_FAILURE(launchWithDashboard());
    const auto dashboard = windowNamed("Zento Screenshot");
    ASSERT_TRUE(dashboard) << testing::logText(logFolder);
    // The dashboard has the keys: Ctrl+, opens Settings.
    testing::clickAt(dashboard->center() + QPoint(0, 140));
    testing::press("ctrl+comma");
    QString id;
    const auto opened = windowNamed("Zento Screenshot Settings", &id);
    ASSERT_TRUE(opened) << testing::logText(logFolder);
    // The header band is background: a press there moves the window.
    const QPoint header = opened->topLeft() + QPoint(opened->width() / 2, 12);

    // Two clicks, each press and release within a millisecond, then a click far away.
    xdotool({"mousemove", "--sync", QString::number(header.x()), QString::number(header.y())});
    std::this_thread::sleep_for(200ms);
    xdotool({"mousedown", "1", "mouseup", "1", "mousedown", "1", "mouseup", "1"});
    std::this_thread::sleep_for(300ms);
    const QPoint away(opened->x() > 400 ? 100 : 1700, 1000);
    xdotool({"mousemove", "--sync", QString::number(away.x()), QString::number(away.y())});
    std::this_thread::sleep_for(200ms);
    xdotool({"click", "1"});
    std::this_thread::sleep_for(500ms);
    const auto after = geometry(id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->topLeft(), opened->topLeft());

    // A drag from the same place still moves it, by the pointer's travel.
    testing::drag(header, header + QPoint(120, 60));
    std::this_thread::sleep_for(300ms);
    const auto dragged = geometry(id);
    ASSERT_TRUE(dragged);
    EXPECT_NEAR(dragged->x(), opened->x() + 120, 4);
    EXPECT_NEAR(dragged->y(), opened->y() + 60, 4);
}

TEST_F(X11WindowManager, ThePinnedPictureStaysWhereItWasAndTheZoomSizesItsWindow) {
    auto window = std::make_unique<PatternWindow>();
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return testing::rootPicture(PatternWindow::frame) == window->picture; }));
    const QImage pattern = window->pattern;
    ASSERT_NO_FATAL_FAILURE(launch(editorEnvironment()));
    const QRect area(120, 130, 360, 200);
    ASSERT_NO_FATAL_FAILURE(selectArea(area));
    testing::press("p");
    ASSERT_TRUE(waitFor([] { return !overlayShown(); }, 10s)) << testing::logText(logFolder);

    // The viewer: the picture with 13 points on either side, the title strip and 4 above it,
    // 18 below.
    const QSize chrome(26, 54);
    ASSERT_TRUE(
        waitFor([&] { return !testing::mappedTopLevelsOfSize(area.size() + chrome).empty(); }, 10s))
        << testing::logText(logFolder);
    // Only the viewer shows the pattern now: at the very place the picture was taken.
    window->widget.hide();
    const QImage expected = pattern.copy(area.translated(-PatternWindow::frame.topLeft()));
    std::string why;
    EXPECT_TRUE(testing::runEventsUntil([&] {
        return testing::imagesMatch(testing::rootPicture(area), expected, 8, &why);
    })) << why;

    // Zooming in grows the window with the picture: no scroll bars, the corner kept.
    const QRect before = testing::mappedTopLevelsOfSize(area.size() + chrome).front();
    testing::clickAt(area.center());
    testing::press("ctrl+equal");
    const QSize zoomed(396, 220);
    ASSERT_TRUE(
        waitFor([&] { return !testing::mappedTopLevelsOfSize(zoomed + chrome).empty(); }, 10s))
        << "the window follows the zoom";
    EXPECT_EQ(testing::mappedTopLevelsOfSize(zoomed + chrome).front().topLeft(), before.topLeft());
}

TEST_F(X11WindowManager, TheCursorHintStaysOnTheDisplayAtItsEdges) {
    ASSERT_NO_FATAL_FAILURE(launch(editorEnvironment()));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSizeF size =
        CursorChipWindow::chipSize(QStringLiteral("Click a display to take a screenshot"));
    const QSize chip(int(std::ceil(size.width())), int(std::ceil(size.height())));
    xdotool({"mousemove", "--sync", "900", "500"});
    testing::press("ctrl+alt+3");
    ASSERT_TRUE(waitFor([] { return overlayShown(); }, 20s)) << testing::logText(logFolder);
    ASSERT_TRUE(waitFor([&] { return !testing::mappedTopLevelsOfSize(chip).empty(); }, 10s))
        << "the hint is up";

    for (const QPoint pointer :
         {QPoint(screen.right() - 4, 500), QPoint(screen.right() - 2, screen.bottom() - 2),
          QPoint(2, screen.bottom() - 2), QPoint(2, 2)}) {
        SCOPED_TRACE(describe(QRect(pointer, QSize(1, 1))));
        xdotool(
            {"mousemove", "--sync", QString::number(pointer.x()), QString::number(pointer.y())});
        // The hint follows the pointer; its bubble (13 inside its window) stays on the display.
        ASSERT_TRUE(waitFor(
            [&] {
                const auto found = testing::mappedTopLevelsOfSize(chip);
                return !found.empty() && screen.contains(found.back().adjusted(13, 13, -13, -13));
            },
            5s))
            << "at "
            << describe(testing::mappedTopLevelsOfSize(chip).empty()
                            ? QRect()
                            : testing::mappedTopLevelsOfSize(chip).back());
    }
    testing::press("Escape");
    EXPECT_TRUE(waitFor([] { return !overlayShown(); }, 10s));
}

} // namespace
} // namespace zs
