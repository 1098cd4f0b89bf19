/*
 * Tests the pinned picture windows from the inside out: first the pure geometry for sizing and
 * placing them, then the zooming view, the key and edge lookups, and finally real windows opened
 * through `showPinnedImage`. The open controllers form one list shared by the whole process, so
 * the window tests begin and end with `closeAllPinned`. Zoom runs in factors of 1.1 between
 * limits, and the view reports it as a percentage for the window's label. In a real window,
 * zooming also resizes the window around the picture.
 */
#include "ImageBrowserViewController.h"
#include "ImageBrowserWindow.h"
#include "ImageBrowserWindowController.h"
#include "LocalizedBundle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace zs {
namespace {

using Controller = ImageBrowserWindowController;

// Closing must take the controller out of the list at once, since the loop runs until the list is
// empty. The posted events are then delivered here, so that work left over from closing does not
// run in the middle of the next test.
void closeAllPinned() {
    while (!Controller::openControllers().empty())
        Controller::openControllers().front()->window()->close();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST(ImageBrowserGeometry, FittedContentSize) {
    struct Case {
        const char* name;
        QSizeF image;
        QRect visible;
        QSize expected;
    };
    // The limit is the visible frame less 80 each way, but at least 200: a 1920 x 1080 frame
    // allows 1840 x 1000. A width of 3680 therefore scales by 0.5, turning 1000 into 500, and a
    // height of 3000 scales by a third, turning 1000 into 333. A 100 x 100 frame would leave 20,
    // so the floor of 200 applies. Empty or negative sizes are returned unscaled.
    const Case cases[] = {
        {"smallKeepsItsSize", {300, 200}, {0, 0, 1920, 1080}, {300, 200}},
        {"exactlyTheLimitKeepsItsSize", {1840, 1000}, {0, 0, 1920, 1080}, {1840, 1000}},
        {"wideShrinksByWidth", {3680, 1000}, {0, 0, 1920, 1080}, {1840, 500}},
        {"tallShrinksByHeightRoundedDown", {1000, 3000}, {0, 0, 1920, 1080}, {333, 1000}},
        {"tinyScreenUsesTheFloorOf200", {1000, 1000}, {0, 0, 100, 100}, {200, 200}},
        {"emptyKeepsItsSize", {0, 0}, {0, 0, 1920, 1080}, {0, 0}},
        {"negativeWidthKeepsItsSize", {-5, 40}, {0, 0, 1920, 1080}, {-5, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Controller::fittedContentSize(c.image, c.visible), c.expected);
    }
}

// The penalty is the overlapping area plus 20 times the part of it in either window's title strip,
// the top 32 points. For "onTop" that is 10000 + 64000 + 64000 = 138000. Covering a title thus
// costs far more than covering the same area of picture.
TEST(ImageBrowserGeometry, CascadePenaltyCountsTitleStripsTwentyTimes) {
    const QList<QRect> one{QRect(0, 0, 100, 100)};
    struct Case {
        const char* name;
        QRectF frame;
        double expected;
    };
    const Case cases[] = {
        {"apart", {200, 0, 100, 100}, 0},
        {"touchingEdgesAddNothing", {100, 0, 100, 100}, 0},
        // 50 × 100 overlap, 50 × 32 of it in the other's strip and 50 × 32 in its own.
        {"halfBesideTheOther", {50, 0, 100, 100}, 5000 + 20 * 1600 + 20 * 1600},
        // Below the other's strip: 100 × 50 overlap, its own strip 100 × 32 inside the other.
        {"lowerHalf", {0, 50, 100, 100}, 5000 + 0 + 20 * 3200},
        {"onTop", {0, 0, 100, 100}, 10000 + 20 * 3200 + 20 * 3200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Controller::cascadePenalty(c.frame, one), c.expected);
    }
    // Penalties add up over the occupied windows, even identical ones: two of them give 276000.
    EXPECT_DOUBLE_EQ(Controller::cascadePenalty(QRectF(0, 0, 100, 100),
                                                {QRect(0, 0, 100, 100), QRect(0, 0, 100, 100)}),
                     2 * (10000 + 40 * 3200));
}

// A frame is first pulled inside the visible area, which here spans y 30 to 730: a 300 x 200
// window at (900, 700) goes to (700, 530). If it then covers another window, grid points are
// compared by penalty, with the distance from the preferred origin deciding between equals.
TEST(ImageBrowserGeometry, CascadeOrigin) {
    const QRect visible(0, 30, 1000, 700);
    struct Case {
        const char* name;
        QRect frame;
        QList<QRect> occupied;
        QPoint expected;
    };
    // The results fit a grid of 40 points from the visible corner. Below the first window, 30 + 9
    // x 40 = 390 is exactly its bottom edge. To the right its edge is at 420, so the first clear
    // column is 440. Below wins when free because it is 200 away rather than 320.
    const Case cases[] = {
        {"insideStaysPut", {120, 200, 300, 200}, {}, {120, 200}},
        {"pulledInFromTheLeftAndTop", {-50, 0, 300, 200}, {}, {0, 30}},
        {"pulledInFromTheRightAndBottom", {900, 700, 300, 200}, {}, {700, 530}},
        {"largerThanTheFrameSitsAtItsLeftAndTop", {300, 300, 1200, 900}, {}, {0, 30}},
        {"freeSpotKeepsThePreferredOrigin", {500, 400, 100, 100}, {{0, 30, 100, 100}}, {500, 400}},
        // On top of the first: the nearest grid point clear of it, here right below it.
        {"secondMovesBesideTheFirst", {120, 190, 300, 200}, {{120, 190, 300, 200}}, {120, 390}},
        {"besideWhenBelowIsFull",
         {120, 190, 300, 200},
         {{120, 190, 300, 200}, {0, 390, 1000, 340}},
         {440, 190}},
        // Every grid point overlaps equally (the window fills the frame's width): the
        // preferred origin wins the tie.
        {"tieKeepsThePreferredOrigin", {0, 30, 1000, 700}, {{0, 30, 1000, 700}}, {0, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Controller::cascadeOrigin(c.frame, visible, c.occupied), c.expected);
    }
}

TEST(ImageBrowserGeometry, CascadeGridTiesGoToTheFirstPointVisited) {
    // (120, 0) and (0, 120) are clear and equally far from the preferred origin: the row
    // visited first, the lowest y, wins.
    const QRect visible(0, 0, 400, 400);
    // At offsets of 40 and 80 the windows still overlap; 120 is the first grid step past the
    // 100-point edge.
    const QList<QRect> occupied{QRect(0, 0, 100, 100)};
    EXPECT_EQ(Controller::cascadeOrigin(QRect(0, 0, 100, 100), visible, occupied), QPoint(120, 0));
}

// The row 0.005 sets the rounding rule: 0.5 must become 1, where rounding halves to even would
// give 0. One step down from full size is 1 / 1.1, shown as 91.
TEST(ImageBrowserView, ZoomPercentRoundsHalvesAwayFromZero) {
    const std::pair<double, int> cases[] = {{1.0, 100},  {0.1, 10},    {4.0, 400},
                                            {0.455, 46}, {0.4549, 45}, {1.1, 110},
                                            {0.0049, 0}, {0.005, 1},   {1.0 / 1.1, 91}};
    for (const auto& [magnification, percent] : cases) {
        SCOPED_TRACE(magnification);
        EXPECT_EQ(ImageBrowserViewController::zoomPercent(magnification), percent);
    }
}

TEST(ImageBrowserView, ZoomStepsStopAtTheLimits) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ImageBrowserViewController view(image, 32);
    view.resize(600, 500);
    std::vector<int> reported;
    view.onZoomChanged = [&](int percent) { reported.push_back(percent); };
    view.zoomIn();
    EXPECT_DOUBLE_EQ(view.magnification(), 1.1);
    // About 15 steps of 1.1 lead from 1 to 4, so 40 run well into the upper limit. The 80 steps
    // down do the same for the lower one, which takes about 39 from there.
    for (int i = 0; i < 40; ++i)
        view.zoomIn();
    EXPECT_DOUBLE_EQ(view.magnification(), 4.0);
    EXPECT_EQ(reported.back(), 400);
    // The displayed widget grows with the zoom: 400 x 300 at 4 is 1600 x 1200.
    EXPECT_EQ(view.scrollView()->widget()->size(), QSize(1600, 1200));
    for (int i = 0; i < 80; ++i)
        view.zoomOut();
    EXPECT_DOUBLE_EQ(view.magnification(), 0.1);
    EXPECT_EQ(reported.back(), 10);
    view.resetZoom();
    EXPECT_DOUBLE_EQ(view.magnification(), 1.0);
    // Values set directly are clamped too, so a negative factor ends at the minimum instead of
    // mirroring the picture.
    view.applyMagnification(-3);
    EXPECT_DOUBLE_EQ(view.magnification(), 0.1);
}

TEST(ImageBrowserView, FitShowsAllOfALargePictureAndLowersTheMinimum) {
    QImage image(4000, 2000, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ImageBrowserViewController view(image, 32);
    view.resize(226, 154); // a 200 × 100 scroll view inside the insets
    // A widget that has not been shown gets no resize event yet, so the layout is requested by
    // hand before its size is read.
    view.layoutScrollView();
    ASSERT_EQ(view.scrollView()->size(), QSize(200, 100));
    int percent = -1;
    view.onZoomChanged = [&](int p) { percent = p; };
    // Both sides ask for the same factor: 200 / 4000 and 100 / 2000 are 0.05. That is below the
    // usual minimum of 0.1, so the minimum moves down with it; otherwise the next zoom step would
    // jump the picture back up.
    view.fitImageToView();
    EXPECT_DOUBLE_EQ(view.magnification(), 0.05);
    EXPECT_DOUBLE_EQ(view.minMagnification(), 0.05);
    EXPECT_EQ(percent, 5);
    view.zoomOut();
    EXPECT_DOUBLE_EQ(view.magnification(), 0.05);

    QImage small(100, 50, QImage::Format_RGB32);
    ImageBrowserViewController smallView(small, 32);
    smallView.resize(600, 500);
    // Fitting does not enlarge: the picture has room to spare, stays at 1.0 and keeps the usual
    // minimum.
    smallView.fitImageToView();
    EXPECT_DOUBLE_EQ(smallView.magnification(), 1.0);
    EXPECT_DOUBLE_EQ(smallView.minMagnification(), 0.1);
}

// The point in the middle of the visible part, in picture coordinates, must be the same before and
// after. With a clip 200 wide, a scroll value of 300 has picture point 400 in the middle; at twice
// the size that point is at 800, so the value has to become 700.
TEST(ImageBrowserView, ZoomKeepsTheMiddleOfTheVisiblePart) {
    QImage image(1000, 1000, QImage::Format_RGB32);
    ImageBrowserViewController view(image, 0);
    view.resize(226, 222); // 200 × 200
    view.show();
    QScrollBar* h = view.scrollView()->horizontalScrollBar();
    QScrollBar* v = view.scrollView()->verticalScrollBar();
    const QSize clip = view.clipSize();
    h->setValue(300);
    v->setValue(500);
    const QPointF before((300 + clip.width() / 2.0), (500 + clip.height() / 2.0));
    view.applyMagnification(2.0);
    // Read again, since the visible size may differ after zooming. The tolerance of 1 allows for
    // scroll bars holding whole numbers.
    const QSize clipAfter = view.clipSize();
    EXPECT_NEAR((h->value() + clipAfter.width() / 2.0) / 2.0, before.x(), 1.0);
    EXPECT_NEAR((v->value() + clipAfter.height() / 2.0) / 2.0, before.y(), 1.0);
}

TEST(ImageBrowserWindowKeys, KeyEquivalents) {
    using K = ImageBrowserWindow::KeyEquivalent;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        K expected;
    };
    // Control is required, while Shift and the keypad flag make no difference. Alt does not stand
    // in for Control, and Control with an unrelated key yields none.
    const Case cases[] = {
        {"ctrlW", Qt::Key_W, Qt::ControlModifier, K::close},
        {"ctrlShiftW", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, K::close},
        {"plainW", Qt::Key_W, Qt::NoModifier, K::none},
        {"ctrlEquals", Qt::Key_Equal, Qt::ControlModifier, K::zoomIn},
        {"ctrlKeypadPlus", Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, K::zoomIn},
        {"ctrlMinus", Qt::Key_Minus, Qt::ControlModifier, K::zoomOut},
        {"ctrlKeypadMinus", Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, K::zoomOut},
        {"plainMinus", Qt::Key_Minus, Qt::NoModifier, K::none},
        {"altEquals", Qt::Key_Equal, Qt::AltModifier, K::none},
        {"ctrlQ", Qt::Key_Q, Qt::ControlModifier, K::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageBrowserWindow::keyEquivalent(c.key, c.modifiers), c.expected);
    }
}

// Positions within the border band name the edges to drag, and a corner yields two at once. The
// last pixel of a 300 x 200 window is (299, 199), so that one has to count as right and bottom.
TEST(ImageBrowserWindowKeys, EdgesResizeAndTheRestDoesNot) {
    const QSize size(300, 200);
    EXPECT_EQ(ImageBrowserWindow::edgesAt({0, 100}, size), Qt::LeftEdge);
    EXPECT_EQ(ImageBrowserWindow::edgesAt({299, 199}, size), Qt::RightEdge | Qt::BottomEdge);
    EXPECT_EQ(ImageBrowserWindow::edgesAt({150, 2}, size), Qt::TopEdge);
    EXPECT_EQ(ImageBrowserWindow::edgesAt({150, 100}, size), Qt::Edges());
}

TEST(ImageBrowserWindowControllerTest, AtMostTenOpenAndClosingMakesRoom) {
    closeAllPinned();
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::gray);
    for (int i = 0; i < Controller::maxOpenWindows; ++i)
        ASSERT_TRUE(Controller::showPinnedImage(image, QPoint(10, 10))) << i;
    // The eleventh window is refused with false and leaves the list alone. The literal 10 below is
    // separate from `maxOpenWindows`, so changing the constant alone makes the test fail.
    EXPECT_FALSE(Controller::showPinnedImage(image, QPoint(10, 10)));
    EXPECT_EQ(Controller::openControllers().size(), 10u);

    // Closes one from the middle of the list: the place is free straight away, without running the
    // event loop.
    Controller::openControllers()[3]->window()->close();
    EXPECT_EQ(Controller::openControllers().size(), 9u);
    EXPECT_TRUE(Controller::showPinnedImage(image, QPoint(10, 10)));
    closeAllPinned();
    EXPECT_TRUE(Controller::openControllers().empty());
}

TEST(ImageBrowserWindowControllerTest, WindowSizeLabelAndControls) {
    closeAllPinned();
    QImage image(300, 60, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(Controller::showPinnedImage(image, QPoint(140, 140)));
    Controller& pinned = *Controller::openControllers().back();
    // Chrome: 13 + 13 across; the 32-point strip, 4 and 18 down; never narrower than the
    // title needs.
    EXPECT_EQ(pinned.window()->size(), QSize(std::max(326, pinned.leastWidth()), 114));
    EXPECT_EQ(pinned.titleLabel()->text(), pinned.window()->windowTitle());
    // The picture where it was on screen.
    EXPECT_EQ(pinned.window()->pos() + pinned.browserController()->pictureOffset(),
              QPoint(140, 140));
    EXPECT_EQ(pinned.zoomLabel()->text(), "100%");
    EXPECT_TRUE(pinned.window()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(pinned.window()->windowFlags() & Qt::WindowStaysOnTopHint);
    // The label follows 1.0, 1.1, 1.0, 0.909, and the key then multiplies by 1.1 again to reach
    // 100%. Steps down divide by 1.1, so steps up and down cancel out.
    pinned.zoomInButton()->click();
    EXPECT_EQ(pinned.zoomLabel()->text(), "110%");
    pinned.zoomOutButton()->click();
    pinned.zoomOutButton()->click();
    EXPECT_EQ(pinned.zoomLabel()->text(), "91%");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier);
    QApplication::sendEvent(pinned.window(), &press);
    EXPECT_EQ(pinned.zoomLabel()->text(), "100%");
    // `pinned` is not used after this click, as its controller has left the list by then.
    pinned.closeButton()->click();
    EXPECT_TRUE(Controller::openControllers().empty());
    closeAllPinned();
}

TEST(ImageBrowserWindowControllerTest, EmptyPictureOpensAtTheLeastSize) {
    closeAllPinned();
    ASSERT_TRUE(Controller::showPinnedImage(QImage(), QPoint(40, 40)));
    const Controller& pinned = *Controller::openControllers().back();
    // The height of 128 belongs to the empty picture and is no general minimum: the 60-point-high
    // picture in the test before opens at 114.
    EXPECT_EQ(pinned.window()->size(), QSize(pinned.leastWidth(), 128));
    EXPECT_EQ(pinned.zoomLabel()->text(), "100%");
    closeAllPinned();
}

TEST(ImageBrowserWindowControllerTest, TheTitleIsWholeInEveryLanguage) {
    closeAllPinned();
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::gray);
    for (const char* code : {"en", "de", "fr", "it", "es", "ja", "pt-BR", "zh-Hant", "ar"}) {
        SCOPED_TRACE(code);
        // The language is switched before the window opens, so its title is created in that
        // language.
        ASSERT_TRUE(LocalizedBundle::main().setLanguage(code));
        ASSERT_TRUE(Controller::showPinnedImage(image, QPoint(200, 200)));
        Controller& pinned = *Controller::openControllers().back();
        const QString title = localized(QStringLiteral("Pinned_Screenshot"));
        EXPECT_EQ(pinned.titleLabel()->text(), title);
        // The label must be at least as wide as the title drawn in its font, or part of the title
        // would be cut off.
        EXPECT_GE(pinned.titleLabel()->width(),
                  pinned.titleLabel()->fontMetrics().horizontalAdvance(title));
        closeAllPinned();
    }
    // The bundle is shared by the process, so the language is put back for the tests that follow.
    LocalizedBundle::main().setLanguage("en");
}

TEST(ImageBrowserWindowControllerTest, ZoomingSizesTheWindowToThePicture) {
    closeAllPinned();
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(Controller::showPinnedImage(image, QPoint(100, 100)));
    Controller& pinned = *Controller::openControllers().back();
    // The space around the picture: 13 on either side, and 32 + 4 + 18 from top to bottom.
    const QSize chrome(26, 54);
    EXPECT_EQ(pinned.window()->size(), QSize(400, 200) + chrome);
    const QPoint corner = pinned.window()->pos();
    pinned.zoomInAction();
    EXPECT_EQ(pinned.window()->size(), QSize(440, 220) + chrome);
    // The top left corner stays in place, so the window grows to the right and downwards.
    EXPECT_EQ(pinned.window()->pos(), corner);
    // The whole picture in view: nothing to scroll.
    EXPECT_EQ(pinned.browserController()->scrollView()->size(), QSize(440, 220));
    pinned.zoomOutAction();
    pinned.zoomOutAction();
    // At 1 / 1.1 the picture is 363.6 x 181.8, rounded to 364 x 182. The width may still be held
    // up by the room the title needs.
    EXPECT_EQ(pinned.window()->size(), QSize(std::max(pinned.leastWidth(), 364 + 26), 182 + 54));
    // Never past the display: at 400 % the window is as large as the visible frame.
    for (int i = 0; i < 30; ++i)
        pinned.zoomInAction();
    // Thirty steps are more than enough to reach the limit of 4, where the picture alone would be
    // 1600 x 800.
    const QRect visible = pinned.window()->screen()->availableGeometry();
    EXPECT_TRUE(visible.contains(QRect(pinned.window()->pos(), pinned.window()->size())));
    closeAllPinned();
}

} // namespace
} // namespace zs
