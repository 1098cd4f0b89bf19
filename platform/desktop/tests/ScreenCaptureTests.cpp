/*
 * Checks window listing, screen grabs and the hiding of the program's own windows around a grab.
 * The first two tests are plain logic, a level table and a registry fed with fake callbacks, while
 * the rest share a fixture that draws windows of known colours on a live X server. Those tests
 * place windows, ask the capture object for lists or pictures, and compare pixels at positions
 * worked out from the window geometry. Results come back as variants, so a test first checks which
 * alternative it holds and then reads it.
 */
#include "EventLoop.h"
#include "OwnWindowRegistry.h"
#include "ScreenCapture.h"
#include "X11CompositingManager.h"
#include "X11TestScene.h"

#include <QFile>
#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace zs {
namespace {

TEST(WindowLevelTable, MapsTypesAndStatesToLevels) {
    struct Row {
        const char* name;
        WindowLevelTraits traits;
        std::int64_t level;
    };
    // The traits after the type are, in order, override-redirect, modal and keep-above; those left
    // out take their defaults. The third row shows an untyped override-redirect window treated as
    // a menu, the fourth that a declared type wins over that flag.
    const Row rows[] = {
        {"normalWindow", {WindowType::normal}, WindowLevel::normal},
        {"untypedManagedWindow", {WindowType::unknown}, WindowLevel::normal},
        {"untypedOverrideRedirect", {WindowType::unknown, true}, WindowLevel::popUpMenu},
        {"typedOverrideRedirectKeepsType", {WindowType::tooltip, true}, WindowLevel::help},
        {"keepAbove", {WindowType::normal, false, false, true}, WindowLevel::floating},
        {"modalDialog", {WindowType::dialog, false, true}, WindowLevel::modalPanel},
        {"plainDialog", {WindowType::dialog}, WindowLevel::normal},
        {"utility", {WindowType::utility}, WindowLevel::utility},
        {"toolbar", {WindowType::toolbar}, WindowLevel::floating},
        {"popupMenu", {WindowType::popupMenu}, WindowLevel::popUpMenu},
        {"dropdownMenu", {WindowType::dropdownMenu}, WindowLevel::popUpMenu},
        {"dock", {WindowType::dock}, WindowLevel::dock},
        {"notification", {WindowType::notification}, WindowLevel::status},
        {"desktop", {WindowType::desktop}, WindowLevel::desktop},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message, as the assertion itself would show only two numbers.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(windowLevelFor(row.traits), row.level);
    }
}

TEST(OwnWindowRegistry, HidesAroundAGrabAndRunsWaitersAfterTheLast) {
    OwnWindowRegistry registry;
    bool shown = true;
    int hides = 0;
    int restores = 0;
    const int handle = registry.add(
        {[&] {
             // A zero and a repeated number are given on purpose: {7, 0, 7} must come out as {7}.
             return shown ? std::vector<std::uint32_t>{7, 0, 7} : std::vector<std::uint32_t>{};
         },
         [&] { shown = false, ++hides; }, [&] { shown = true, ++restores; }});
    EXPECT_EQ(registry.visibleWindowNumbers(), (std::vector<std::uint32_t>{7}));

    // Two grabs overlap here. The owner must be hidden once for both, which the count of 1 at the
    // end confirms.
    auto first = registry.hideForGrab();
    auto second = registry.hideForGrab();
    bool waited = false;
    registry.afterGrabs([&] { waited = true; });
    EXPECT_FALSE(shown);
    first.reset();
    // Shown again only when no grab is left: it would be in the second picture otherwise.
    EXPECT_FALSE(shown);
    EXPECT_FALSE(waited);
    // Dropping the last token restores the window and runs the waiting callback before reset()
    // returns, as no event loop runs between this line and the checks.
    second.reset();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(waited);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(restores, 1);

    bool atOnce = false;
    // With no grab under way the callback has to run inside the call itself.
    registry.afterGrabs([&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
    registry.remove(handle);
    EXPECT_TRUE(registry.visibleWindowNumbers().empty());
}

// Gives each test its own scene and its own capture connection. Without an X server the skip
// leaves SetUp early, so the capture pointer stays null and the test body does not run.
class X11ScreenCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!scene.isValid())
            GTEST_SKIP() << "no X server";
        capture = ScreenCapture::open(std::string());
        ASSERT_TRUE(capture);
    }
    testing::X11TestScene scene;
    std::shared_ptr<ScreenCapture> capture;
};

TEST_F(X11ScreenCapture, ListsRandrMonitorsAndReadsEachOnesPixels) {
    const QRect root = scene.rootRect();
    const int half = root.width() / 2;
    // The second monitor takes what the first leaves, so an odd width is covered too: a root 1281
    // wide splits into 640 and 641.
    const auto ids = scene.setMonitors(
        {QRect(0, 0, half, root.height()), QRect(half, 0, root.width() - half, root.height())});
    ASSERT_EQ(ids.size(), 2u);
    // One window straddles the two monitors: its left part on the first, its right on the
    // second, with a patch of another colour on each side.
    const QRect rect(half - 100, 200, 200, 120);
    scene.addWindow(rect, QColor(200, 30, 40), "straddle",
                    {{QRect(10, 10, 20, 20), QColor(10, 220, 30)},
                     {QRect(170, 90, 20, 20), QColor(20, 40, 250)}});

    auto listed = capture->monitors();
    ASSERT_TRUE(std::holds_alternative<std::vector<MonitorInfo>>(listed));
    const auto& monitors = std::get<std::vector<MonitorInfo>>(listed);
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].displayID, ids[0]);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[1].pixelBounds, QRect(half, 0, root.width() - half, root.height()));
    EXPECT_EQ(monitors[1].name, "ZS-TEST-1");

    // Through shared memory, and through plain image requests as from a remote server.
    for (bool sharedMemory : {true, false}) {
        SCOPED_TRACE(sharedMemory ? "sharedMemory" : "imageRequests");
        // Each round opens its own connection, since the way pixels are fetched is chosen when it
        // is opened.
        auto connection = ScreenCapture::open(std::string(), sharedMemory);
        auto left = connection->captureRootRect(monitors[0].pixelBounds);
        auto right = connection->captureRootRect(monitors[1].pixelBounds);
        ASSERT_TRUE(std::holds_alternative<QImage>(left));
        ASSERT_TRUE(std::holds_alternative<QImage>(right));
        const QImage& l = std::get<QImage>(left);
        const QImage& r = std::get<QImage>(right);
        EXPECT_EQ(l.size(), monitors[0].pixelBounds.size());
        // The window covers root x from half - 100 to half + 99 and y from 200 to 319, so this
        // point is in its plain area. The green patch starts at window (10, 10), which is root
        // (half - 90, 210), and holds the next point tested.
        EXPECT_EQ(QColor(l.pixel(half - 50, 250)), QColor(200, 30, 40));
        EXPECT_EQ(QColor(l.pixel(half - 100 + 15, 215)), QColor(10, 220, 30));
        // On the right monitor x counts from half, so the window's right part covers 0 to 99. The
        // blue patch at window x 170 to 189 lands on 70 to 89 and, down the screen, on 290 to 309.
        EXPECT_EQ(QColor(r.pixel(75, 300)), QColor(20, 40, 250));
        EXPECT_EQ(QColor(r.pixel(50, 250)), QColor(200, 30, 40));
        // 150 lies beyond the window's last column, 99, so the window's colour here would mean
        // that the right picture was read from the wrong offset.
        EXPECT_NE(QColor(r.pixel(150, 250)), QColor(200, 30, 40));
        EXPECT_EQ(QColor(r.pixel(r.width() - 1, r.height() - 1)), QColor(l.pixel(0, 0)));
    }
}

// Shared-memory segments mapped into this process (System V ones show under /SYSV).
int mappedSegments() {
    // Counts the mappings listed for this process, so it sees the segments of all connections
    // together. An unreadable list gives -1, which the caller's check for at least 0 catches.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return int(maps.readAll().count("/SYSV"));
}

TEST_F(X11ScreenCapture, KeepsAnIdleSegmentForEachPictureOutAtOnceForAWhile) {
    // Shortened before the connection is opened, so that the test can see segments expire within
    // its own run.
    ScreenCapture::setIdleSegmentLifetimeForTesting(std::chrono::milliseconds(1000));
    auto connection = ScreenCapture::open(std::string());
    // Everything below is compared with this count, because other connections in the process may
    // hold segments of their own.
    const int before = mappedSegments();
    ASSERT_GE(before, 0);
    const auto grab = [&](const QRect& rect) {
        auto picture = connection->captureRootRect(rect);
        EXPECT_TRUE(std::holds_alternative<QImage>(picture));
        return picture;
    };
    // The returned picture is a temporary that dies at the end of the statement. Its segment is
    // therefore idle when the next, smaller grab asks for one, and 200 by 100 fits in what 400 by
    // 300 needed.
    grab(QRect(0, 0, 400, 300));
    grab(QRect(0, 0, 200, 100));
    EXPECT_EQ(mappedSegments(), before + 1) << "one picture at a time: one segment serves all";
    {
        // As a snapshot of two monitors holds both pictures at once.
        auto first = grab(QRect(0, 0, 400, 300));
        // The first picture is still held, so its segment cannot be reused and a second one is
        // needed.
        auto second = grab(QRect(0, 0, 200, 100));
        EXPECT_EQ(mappedSegments(), before + 2) << "both pictures live in shared memory";
    }
    EXPECT_EQ(mappedSegments(), before + 2) << "one idle segment stays for each";
    {
        auto first = grab(QRect(0, 0, 400, 300));
        auto second = grab(QRect(0, 0, 200, 100));
        EXPECT_EQ(mappedSegments(), before + 2) << "and they are used again";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(mappedSegments(), before + 2) << "not yet idle for long";
    // The wait runs the event loop between checks instead of only sleeping, and allows far more
    // than the one second lifetime so that a slow machine still passes.
    EXPECT_TRUE(testing::runEventsUntil([&] { return mappedSegments() == before; },
                                        std::chrono::seconds(10)))
        << "freed after the idle time";
    // The lifetime is set through a static function and outlasts this connection, so a long value
    // is put back for the tests that follow.
    ScreenCapture::setIdleSegmentLifetimeForTesting(std::chrono::minutes(5));
}

TEST_F(X11ScreenCapture, AWindowWithAGrabbedPictureAsBackgroundShowsItTheMomentItMaps) {
    const QRect rect(300, 200, 240, 160);
    scene.addWindow(rect, QColor(30, 160, 90), "frozen", {{QRect(20, 20, 40, 30), Qt::yellow}});
    auto grabbed = capture->captureRootRect(rect);
    ASSERT_TRUE(std::holds_alternative<QImage>(grabbed));
    // Copying a QImage shares its pixels, so this one still refers to the memory the grab filled.
    // The copy() used below makes separate pixels, which is why that call is expected to be
    // refused.
    const QImage picture = std::get<QImage>(grabbed);
    // What is on screen changes after the grab, as it does under a frozen overlay.
    scene.addWindow(rect, QColor(20, 40, 230), "changed");

    // A window that never paints itself, placed exactly over the rectangle: what shows in it
    // is its X background.
    QWindow window;
    // Bypassing the window manager keeps it from adding a frame or moving the window, either of
    // which would shift the background against the rectangle.
    window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(rect);
    // Creates the native window without showing it. The id is needed now, as the background must
    // be in place before the window is mapped.
    window.create();
    const auto id = static_cast<std::uint32_t>(window.winId());

    EXPECT_FALSE(capture->setWindowBackground(id, picture.copy()))
        << "a picture outside the grab's shared memory cannot serve";
    ASSERT_TRUE(capture->setWindowBackground(id, picture));
    window.show();
    ASSERT_TRUE(
        testing::runEventsUntil([&] { return window.isExposed(); }, std::chrono::seconds(10)));
    scene.sync();

    // A new grab of the same place has to show the old picture instead of the blue window. The
    // yellow patch covers window x 20 to 59 and y 20 to 49, so (30, 30) is inside it and (120,
    // 100) is in the green around it.
    auto shown = capture->captureRootRect(rect);
    ASSERT_TRUE(std::holds_alternative<QImage>(shown));
    const QImage& seen = std::get<QImage>(shown);
    EXPECT_EQ(QColor(seen.pixel(30, 30)), QColor(Qt::yellow));
    EXPECT_EQ(QColor(seen.pixel(120, 100)), QColor(30, 160, 90));
    EXPECT_TRUE(capture->setWindowBackground(id, QImage())) << "the background taken away";
}

TEST_F(X11ScreenCapture, DescribesTopLevelWindowsFrontMostFirst) {
    const auto back = scene.addWindow(QRect(40, 40, 300, 200), Qt::yellow, "back window");
    // Added later and so stacked above the first. It alone is given a process id, 4242, which lets
    // the two ways of finding the owner be told apart.
    const auto front = scene.addWindow(QRect(60, 60, 100, 80), Qt::cyan, "front window", {}, 4242);
    auto listed = capture->windows();
    ASSERT_TRUE(std::holds_alternative<std::vector<WindowInfo>>(listed));
    const auto& windows = std::get<std::vector<WindowInfo>>(listed);
    auto find = [&](std::uint32_t id) {
        return std::find_if(windows.begin(), windows.end(),
                            [id](const WindowInfo& w) { return w.windowID == id; });
    };
    auto b = find(back);
    auto f = find(front);
    ASSERT_NE(b, windows.end());
    ASSERT_NE(f, windows.end());
    // A smaller index means nearer the front.
    EXPECT_LT(f - windows.begin(), b - windows.begin());
    EXPECT_EQ(f->title, "front window");
    EXPECT_EQ(f->ownerName, std::optional<std::string>("ZsTestScene"));
    EXPECT_EQ(f->ownerPID, std::optional<std::int32_t>(4242));
    // Without _NET_WM_PID the X resource extension names the client process: this one.
    EXPECT_EQ(b->ownerPID, std::optional<std::int32_t>(getpid()));
    EXPECT_EQ(b->bounds, std::optional<QRectF>(QRectF(40, 40, 300, 200)));
    EXPECT_TRUE(b->onScreen);
    // No opacity was set on the window, and that is reported as no value instead of as fully
    // opaque.
    EXPECT_FALSE(b->alpha.has_value());
    EXPECT_EQ(b->level, WindowLevel::popUpMenu); // untyped override-redirect

    auto picture = capture->captureWindow(back);
    ASSERT_TRUE(std::holds_alternative<QImage>(picture));
    const QImage& image = std::get<QImage>(picture);
    EXPECT_EQ(image.size(), QSize(300, 200));
    // Window (250, 150) is root (290, 190), clear of the front window, which ends at root (159,
    // 139). The next point, (30, 30), is root (70, 70) and lies under it.
    EXPECT_EQ(QColor(image.pixel(250, 150)), QColor(Qt::yellow));
    EXPECT_EQ(QColor(image.pixel(30, 30)),
              QColor(Qt::cyan)); // what covers it, without a compositor
}

TEST_F(X11ScreenCapture, CallersThatAskTogetherGetTheSameWholeList) {
    const auto window = scene.addWindow(QRect(40, 40, 120, 90), Qt::yellow, "shared list");
    // Sized before the threads start, so each thread writes to its own element and the vector does
    // not move. The elements are read only after all threads are joined.
    std::vector<ScreenCaptureResult<std::vector<WindowInfo>>> lists(8);
    std::vector<std::thread> askers;
    for (auto& list : lists)
        askers.emplace_back([&] { list = capture->windows(); });
    for (auto& asker : askers)
        asker.join();
    const auto first = std::get_if<std::vector<WindowInfo>>(&lists.front());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(std::any_of(first->begin(), first->end(),
                            [&](const WindowInfo& w) { return w.windowID == window; }));
    // Comparing ids position by position checks the stacking order as well as the membership.
    for (const auto& list : lists) {
        const auto each = std::get_if<std::vector<WindowInfo>>(&list);
        ASSERT_NE(each, nullptr);
        ASSERT_EQ(each->size(), first->size());
        for (std::size_t i = 0; i < each->size(); ++i)
            EXPECT_EQ((*each)[i].windowID, (*first)[i].windowID);
    }
    // A list asked after the others is read again: a window made since is in it.
    const auto later = scene.addWindow(QRect(200, 40, 120, 90), Qt::cyan, "later");
    const auto again = std::get<std::vector<WindowInfo>>(capture->windows());
    EXPECT_TRUE(std::any_of(again.begin(), again.end(),
                            [&](const WindowInfo& w) { return w.windowID == later; }));
}

// The pointer leads into the caller's vector and is good only as long as that vector lives
// unchanged. Null means that the id is not listed.
const WindowInfo* listedWindow(const std::vector<WindowInfo>& windows, std::uint32_t id) {
    for (const WindowInfo& window : windows) {
        if (window.windowID == id)
            return &window;
    }
    return nullptr;
}

TEST_F(X11ScreenCapture, AFramedWindowIsListedAndCapturedWithItsFrame) {
    // Has to stay alive for the whole test: with compositing the covered part of the frame can
    // still be read, whereas the plain case shows whatever lies on top.
    testing::X11CompositingManager manager;
    ASSERT_TRUE(manager.isValid());
    const QRect frameRect(200, 150, 300, 240);
    const QColor title(90, 90, 90), content(250, 200, 10);
    const auto [frame, client] =
        scene.addFramedWindow(frameRect, title, QRect(0, 30, 300, 210), content, "framed");
    // A window over the title bar: the frame's own pixels still come through.
    scene.addWindow(QRect(180, 130, 60, 60), Qt::magenta, "cover");

    auto listed = capture->windows();
    ASSERT_TRUE(std::holds_alternative<std::vector<WindowInfo>>(listed));
    // Looked up by the frame's id, since the frame is the top-level window. The client inside it
    // is reported as a field of the same entry, and the title comes from there too.
    const WindowInfo* window = listedWindow(std::get<std::vector<WindowInfo>>(listed), frame);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->clientWindow, client);
    EXPECT_EQ(window->title, "framed");
    EXPECT_EQ(window->level, WindowLevel::normal);
    EXPECT_EQ(window->bounds, std::optional<QRectF>(QRectF(frameRect)));

    auto picture = capture->captureWindow(frame);
    ASSERT_TRUE(std::holds_alternative<QImage>(picture));
    const QImage& image = std::get<QImage>(picture);
    EXPECT_EQ(image.size(), frameRect.size());
    // Window (10, 10) is root (210, 160), which is under the magenta cover that spans 180 to 239
    // by 130 to 189. The other title point is uncovered, and y 150 is below the 30 pixel title
    // bar.
    EXPECT_EQ(QColor(image.pixel(10, 10)), title);
    EXPECT_EQ(QColor(image.pixel(150, 20)), title);
    EXPECT_EQ(QColor(image.pixel(150, 150)), content);
}

TEST_F(X11ScreenCapture, DeclaredShadowMarginsAreLeftOutOfTheListAndThePicture) {
    const QColor shadow(20, 20, 20), content(30, 160, 220);
    for (bool compositing : {true, false}) {
        SCOPED_TRACE(compositing ? "compositing" : "from the screen");
        // Lives for one round only, so the compositing manager of the first round is gone before
        // the second reads from the screen.
        std::optional<testing::X11CompositingManager> manager;
        if (compositing) {
            manager.emplace();
            ASSERT_TRUE(manager->isValid());
        }
        // A client-side-decorated window: its shadow band is part of the window, and the
        // extents (left, right, top, bottom) say how wide it is.
        const QRect outer(300, 200, 340, 280);
        const auto window =
            scene.addWindow(outer, shadow, "csd", {{QRect(20, 10, 300, 240), content}});
        // Width 340 - 20 - 20 = 300 and height 280 - 10 - 30 = 240, with the corner moved from
        // (300, 200) to (320, 210). That is exactly the content patch drawn above.
        scene.setCardinals(window, "_GTK_FRAME_EXTENTS", {20, 20, 10, 30});

        auto listed = capture->windows();
        ASSERT_TRUE(std::holds_alternative<std::vector<WindowInfo>>(listed));
        const WindowInfo* info = listedWindow(std::get<std::vector<WindowInfo>>(listed), window);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->bounds, std::optional<QRectF>(QRectF(320, 210, 300, 240)));

        auto picture = capture->captureWindow(window);
        ASSERT_TRUE(std::holds_alternative<QImage>(picture));
        const QImage& image = std::get<QImage>(picture);
        ASSERT_EQ(image.size(), QSize(300, 240));
        // The four corners are the first to show shadow if a margin is off by one pixel or two
        // sides are swapped.
        for (QPoint p : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 239), QPoint(299, 239)})
            EXPECT_EQ(QColor(image.pixel(p)), content) << p.x() << "," << p.y();

        // Extents that leave nothing are ignored.
        scene.setCardinals(window, "_GTK_FRAME_EXTENTS", {200, 200, 10, 30});
        // 200 + 200 is more than the 340 pixel width, so no content would be left and the full 340
        // by 280 window is expected.
        auto whole = capture->captureWindow(window);
        ASSERT_TRUE(std::holds_alternative<QImage>(whole));
        EXPECT_EQ(std::get<QImage>(whole).size(), outer.size());
        // The next round's window goes on top of this one.
        scene.setCardinals(window, "_GTK_FRAME_EXTENTS", {});
    }
}

TEST_F(X11ScreenCapture, PicturesKeepTheirPixelsWhileLaterGrabsReuseMemory) {
    const QRect rect(500, 500, 64, 64);
    scene.addWindow(rect, Qt::red, "first");
    // A failed grab becomes a null image, which keeps the steps below short and leaves it to the
    // pixel checks to fail.
    auto grab = [&] {
        auto image = capture->captureRootRect(rect);
        return std::holds_alternative<QImage>(image) ? std::get<QImage>(image) : QImage();
    };
    QImage first = grab();
    scene.addWindow(rect, Qt::blue, "second");
    QImage second = grab();
    EXPECT_EQ(QColor(first.pixel(10, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(second.pixel(10, 10)), QColor(Qt::blue));
    // Letting go of the first picture frees its memory for the third grab. The second picture is
    // still held and must stay blue whatever the third one writes.
    first = QImage();
    scene.addWindow(rect, Qt::green, "third");
    QImage third = grab();
    EXPECT_EQ(QColor(third.pixel(10, 10)), QColor(Qt::green));
    EXPECT_EQ(QColor(second.pixel(10, 10)), QColor(Qt::blue));
}

TEST_F(X11ScreenCapture, RejectsRectanglesOffTheScreenAndUnknownWindows) {
    const QRect root = scene.rootRect();
    // right() is the last column inside the root, so ten further is wholly outside. No overlap is
    // an error, whereas the partial overlap below is not.
    auto off = capture->captureRootRect(QRect(root.right() + 10, 0, 50, 50));
    ASSERT_TRUE(std::holds_alternative<ScreenCaptureFailure>(off));
    EXPECT_EQ(std::get<ScreenCaptureFailure>(off).code, ScreenCaptureError::invalidRect);

    scene.addWindow(QRect(root.width() - 20, 10, 20, 20), Qt::magenta, "edge");
    // Only the left 20 of the 40 columns are on the screen. The picture keeps the size asked for:
    // x 5 shows the window and x 35 is filled with black.
    auto partly = capture->captureRootRect(QRect(root.width() - 20, 10, 40, 20));
    ASSERT_TRUE(std::holds_alternative<QImage>(partly));
    const QImage& image = std::get<QImage>(partly);
    EXPECT_EQ(image.size(), QSize(40, 20));
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(Qt::magenta));
    EXPECT_EQ(QColor(image.pixel(35, 5)), QColor(Qt::black));

    // An id that matches none of the scene's windows must give the not-found code, and not an
    // empty picture.
    auto missing = capture->captureWindow(0x7ffffff0u);
    ASSERT_TRUE(std::holds_alternative<ScreenCaptureFailure>(missing));
    EXPECT_EQ(std::get<ScreenCaptureFailure>(missing).code, ScreenCaptureError::windowNotFound);
}

} // namespace
} // namespace zs
