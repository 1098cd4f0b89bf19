/*
 * Follows toasts from sizing and placing through display, replacement and fade-out to release.
 * present() makes a toast current; it ends by its display time, a fade-out, a dismissal or a newer
 * toast. The current toast, the window registry and the compositing override are shared by all
 * tests, so the fixture dismisses what is left and each override is taken back. Timers and fades
 * advance while events run, so the tests wait with runEventsUntil or spin instead of sleeping.
 * Display times of 10 or 30 seconds keep the timer out of a test's way.
 */
#include "ToastWindow.h"

#include "BubbleContentView.h"
#include "EventLoop.h"
#include "OwnWindowRegistry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace zs {
namespace {

using namespace std::chrono_literals;

// The condition is never true, so the event loop runs for the full duration.
void spin(std::chrono::milliseconds duration) {
    testing::runEventsUntil([] { return false; }, duration);
}

class ToastFixture : public ::testing::Test {
protected:
    // The short run of the event loop lets work still queued by the test finish before the next
    // one starts.
    void TearDown() override {
        ToastWindow::dismissCurrent();
        spin(10ms);
    }
};

TEST_F(ToastFixture, PanelSizeFollowsTheTextWidthAndOneLine) {
    const QFont font = BubbleContentView::messageFont();
    const double line = BubbleContentView::lineHeight(font);
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_EQ(font.weight(), QFont::Medium);

    const ToastWindow empty{QString()};
    // An empty text still gets the height of one line; across, just the padding of 54 remains.
    EXPECT_EQ(empty.size(), QSizeF(54, line + 36));

    const ToastWindow hello{QStringLiteral("Copied to clipboard")};
    const double width = BubbleContentView::textSize("Copied to clipboard", font).width();
    EXPECT_DOUBLE_EQ(hello.size().width(), width + 54);
    EXPECT_GT(width, 0);

    // A line break affects the two dimensions differently: the wider line sets the width, while
    // the height stays that of one line.
    const ToastWindow twoLines{QStringLiteral("a\nmuch longer line")};
    EXPECT_DOUBLE_EQ(twoLines.size().height(), line + 36) << "one line high";
    EXPECT_DOUBLE_EQ(twoLines.size().width(),
                     BubbleContentView::textSize("much longer line", font).width() + 54);
    EXPECT_FALSE(hello.isVisible()) << "a new toast is neither shown nor current";
    EXPECT_EQ(ToastWindow::current(), nullptr);
}

TEST_F(ToastFixture, PanelNeverTakesFocusOrClicks) {
    const ToastWindow toast{QStringLiteral("x")};
    const Qt::WindowFlags flags = toast.view()->windowFlags();
    // The window type is a field of several bits, and Qt::ToolTip shares some with other types
    // such as Qt::Popup, so the field is masked out and compared whole.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::ToolTip);
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(toast.view()->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(ToastFixture, PresentCentresOnTheReferenceOrStaysAtTheOrigin) {
    auto toast = ToastWindow::present("centred", QPointF(500, 300), 10);
    EXPECT_EQ(ToastWindow::current(), toast);
    EXPECT_TRUE(toast->isVisible());
    // The tolerance of 1 allows for rounding to whole pixels: a panel 101 wide would start at
    // 449.5.
    EXPECT_NEAR(toast->origin().x(), 500 - toast->size().width() / 2, 1);
    EXPECT_NEAR(toast->origin().y(), 300 - toast->size().height() / 2, 1);

    // Without a reference point the toast is left at (0, 0); present() does not centre it on the
    // main screen by itself, although that centre is available.
    auto unplaced = ToastWindow::present("no screen", std::nullopt, 10);
    EXPECT_EQ(unplaced->origin(), QPointF(0, 0));
    EXPECT_TRUE(ToastWindow::mainScreenCenter().has_value());
}

TEST_F(ToastFixture, ATextShownAgainReusesTheLastToastsWindowWhereItBelongs) {
    // Kept for comparing addresses only and not dereferenced, since the inner scope gives up the
    // test's own reference.
    const ToastWindow* first = nullptr;
    std::uint32_t window = 0;
    {
        auto toast = ToastWindow::present("again", QPointF(400, 300), 0.01);
        first = toast.get();
        window = toast->windowNumber();
        ASSERT_TRUE(testing::runEventsUntil([] { return !ToastWindow::current(); }));
    }
    spin(10ms);
    auto again = ToastWindow::present("again", std::nullopt, 10);
    EXPECT_EQ(again.get(), first) << "the window of the same text is shown again";
    // A new object could happen to get the old address, so the window number is compared too.
    EXPECT_EQ(again->windowNumber(), window);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->origin(), QPointF(0, 0)) << "placed as a new one would be";
    auto other = ToastWindow::present("another text", QPointF(400, 300), 10);
    EXPECT_NE(other.get(), first);
    EXPECT_EQ(other->message(), "another text");
}

TEST_F(ToastFixture, ANewerToastReplacesTheOlderAtOnceAndSurvivesItsFadeOut) {
    // The first toast's display time of 0.05 s is still running when the second replaces it. When
    // it ends, it must not clear a current toast that is no longer its own.
    auto first = ToastWindow::present("first", QPointF(100, 100), 0.05);
    auto second = ToastWindow::present("second", QPointF(100, 100), 30);
    EXPECT_FALSE(first->isVisible()) << "no fade for the replaced toast";
    EXPECT_TRUE(second->isVisible());
    spin(600ms); // the first's fade-out has run by now
    EXPECT_EQ(ToastWindow::current(), second);
    EXPECT_TRUE(second->isVisible());
}

TEST_F(ToastFixture, FadeOutAfterTheDisplayTimeClearsCurrent) {
    auto toast = ToastWindow::present("short", QPointF(100, 100), 0.05);
    std::weak_ptr<ToastWindow> watch = toast;
    // Without the test's own reference, the weak pointer expires as soon as the last internal
    // holder lets go. That is awaited separately from current() becoming null.
    toast.reset();
    EXPECT_TRUE(testing::runEventsUntil([] { return ToastWindow::current() == nullptr; }, 3s));
    EXPECT_TRUE(testing::runEventsUntil([&] { return watch.expired(); }, 3s))
        << "the panel is released once its fade-out ran";

    auto withCompletion = ToastWindow::present("c", std::nullopt, 30);
    bool completed = false;
    ToastWindow::fadeOut(withCompletion, [&] { completed = true; });
    EXPECT_TRUE(testing::runEventsUntil([&] { return completed; }, 3s));
    EXPECT_FALSE(withCompletion->isVisible());
    EXPECT_EQ(ToastWindow::current(), nullptr);
}

TEST_F(ToastFixture, DismissCurrent) {
    EXPECT_FALSE(ToastWindow::dismissCurrent()) << "no toast";

    ToastWindow::setCurrent(makeMainThreadOwned(new ToastWindow("never shown")));
    // The result tells whether a visible toast was dismissed. A hidden one gives false but is
    // still removed as the current toast.
    EXPECT_FALSE(ToastWindow::dismissCurrent()) << "a hidden toast";
    EXPECT_EQ(ToastWindow::current(), nullptr);

    auto shown = ToastWindow::present("shown", QPointF(50, 50), 30);
    EXPECT_TRUE(ToastWindow::dismissCurrent());
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(ToastWindow::current(), nullptr);
}

TEST_F(ToastFixture, VisibleWindowNumbers) {
    EXPECT_TRUE(ToastWindow::visibleWindowNumbers().empty());
    auto toast = ToastWindow::present("listed", QPointF(50, 50), 30);
    const auto numbers = ToastWindow::visibleWindowNumbers();
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers.front(), toast->windowNumber());
    EXPECT_GE(numbers.front(), 1u);
    EXPECT_EQ(OwnWindowRegistry::shared().level(numbers.front()), ToastWindow::level);

    // Capture code asks from its own thread; the answer comes from the main thread.
    auto fromWorker =
        std::async(std::launch::async, [] { return ToastWindow::visibleWindowNumbers(); });
    // The worker waits for the main thread's answer, so calling get() here right away would block
    // both threads. Polling with a zero wait keeps events running until the answer is there.
    EXPECT_TRUE(testing::runEventsUntil(
        [&] { return fromWorker.wait_for(0s) == std::future_status::ready; }, 3s));
    EXPECT_EQ(fromWorker.get(), numbers);

    // Hiding the window is enough to take its number off the list, even while the test still holds
    // the toast.
    toast->orderOut();
    EXPECT_TRUE(ToastWindow::visibleWindowNumbers().empty());
}

TEST_F(ToastFixture, HiddenAroundOurOwnGrabs) {
    auto toast = ToastWindow::present("grab", QPointF(50, 50), 30);
    {
        // The grab lasts as long as the token. Hiding takes effect at once, whereas the return to
        // view needs the event loop.
        auto token = OwnWindowRegistry::shared().hideForGrab();
        EXPECT_FALSE(toast->isVisible());
    }
    EXPECT_TRUE(testing::runEventsUntil([&] { return toast->isVisible(); }, 3s));

    // A toast asked for during a grab waits for its end.
    auto token = OwnWindowRegistry::shared().hideForGrab();
    auto during = ToastWindow::present("during", QPointF(50, 50), 30);
    EXPECT_FALSE(during->isVisible());
    // The waiting toast is already the current one, though not yet visible.
    EXPECT_EQ(ToastWindow::current(), during);
    token.reset();
    EXPECT_TRUE(testing::runEventsUntil([&] { return during->isVisible(); }, 3s));
}

TEST_F(ToastFixture, FadesWithACompositorReleaseTheToastWhenDone) {
    BubbleContentView::setCompositingForTesting(true);
    auto toast = ToastWindow::present("fading", QPointF(100, 100), 30);
    // The override can be taken back right after present(), because the view keeps the
    // translucency it was built with. Later toasts are then not affected.
    BubbleContentView::setCompositingForTesting(std::nullopt);
    ASSERT_TRUE(toast->view()->isTranslucent());
    EXPECT_TRUE(toast->isVisible());
    // No events have run since present(), so the fade-in has had no chance to advance.
    EXPECT_LT(toast->view()->windowOpacity(), 0.5) << "starts transparent";
    EXPECT_TRUE(testing::runEventsUntil([&] { return toast->view()->windowOpacity() > 0.99; }, 3s));

    bool completed = false;
    ToastWindow::fadeOut(toast, [&] { completed = true; });
    EXPECT_TRUE(toast->isVisible()) << "still fading";
    EXPECT_TRUE(testing::runEventsUntil([&] { return completed; }, 3s));
    EXPECT_FALSE(toast->isVisible());
    EXPECT_EQ(ToastWindow::current(), nullptr);

    // The scheduled fade-out holds the toast until it has run, and then lets it go.
    BubbleContentView::setCompositingForTesting(true);
    // The shared pointer returned by present() is a temporary that ends with this statement, so
    // what keeps the toast alive from here on is not the test.
    std::weak_ptr<ToastWindow> watch = ToastWindow::present("brief", QPointF(100, 100), 0.05);
    BubbleContentView::setCompositingForTesting(std::nullopt);
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(testing::runEventsUntil([&] { return watch.expired(); }, 3s));
    EXPECT_EQ(ToastWindow::current(), nullptr);
}

TEST_F(ToastFixture, DismissDuringAFadeOutStillCompletesIt) {
    BubbleContentView::setCompositingForTesting(true);
    auto toast = ToastWindow::present("fading", QPointF(100, 100), 30);
    BubbleContentView::setCompositingForTesting(std::nullopt);
    bool completed = false;
    ToastWindow::fadeOut(toast, [&] { completed = true; });
    // Dismissing hides the window at once and cuts the fade short, yet the completion must still
    // be called, or whoever waits for it would wait for ever.
    EXPECT_TRUE(ToastWindow::dismissCurrent());
    EXPECT_FALSE(toast->isVisible());
    EXPECT_TRUE(testing::runEventsUntil([&] { return completed; }, 3s));
}

TEST_F(ToastFixture, QuittingDuringAFadeOutCompletesItAndLetsTheToastGo) {
    BubbleContentView::setCompositingForTesting(true);
    auto toast = ToastWindow::present("fading", QPointF(100, 100), 30);
    BubbleContentView::setCompositingForTesting(std::nullopt);
    ASSERT_TRUE(testing::runEventsUntil([&] { return toast->isVisible(); }, 3s));
    bool completed = false;
    ToastWindow::fadeOut(toast, [&] { completed = true; });
    ASSERT_FALSE(completed) << "still fading";
    const std::weak_ptr<ToastWindow> watch = toast;
    toast.reset();

    // The program's event loop ends while the fade runs.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    // No events are run after exec() returns, so the completion must have been called by then.
    EXPECT_TRUE(completed);
    EXPECT_EQ(ToastWindow::current(), nullptr);
    ASSERT_FALSE(watch.expired());
    EXPECT_FALSE(watch.lock()->isVisible());
    // The temporary from lock() in the line above is already gone and does not add to the count.
    EXPECT_EQ(watch.use_count(), 1) << "only its display-time timer, still pending, holds it";
}

// This test runs without ToastFixture and therefore dismisses its toast itself at the end.
TEST(X11Toast, ShowingNeitherActivatesNorTakesFocus) {
    QWindow focusHolder;
    focusHolder.resize(200, 200);
    focusHolder.show();
    focusHolder.requestActivate();
    testing::runEventsUntil([&] { return focusHolder.isExposed(); }, 3s);
    QWindow* focusBefore = QGuiApplication::focusWindow();

    auto toast = ToastWindow::present("on top", QPointF(100, 100), 30);
    EXPECT_TRUE(testing::runEventsUntil(
        [&] { return toast->view()->windowHandle() && toast->view()->windowHandle()->isExposed(); },
        3s));
    // Focus changes arrive asynchronously, so a late one gets time to show up before the focus is
    // compared.
    spin(100ms);
    EXPECT_EQ(QGuiApplication::focusWindow(), focusBefore);
    EXPECT_NE(QGuiApplication::focusWindow(), toast->view()->windowHandle());
    EXPECT_EQ(ToastWindow::visibleWindowNumbers(),
              std::vector<std::uint32_t>{std::uint32_t(toast->view()->winId())});
    EXPECT_TRUE(ToastWindow::dismissCurrent());
}

} // namespace
} // namespace zs
