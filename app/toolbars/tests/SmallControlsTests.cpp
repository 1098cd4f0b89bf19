/*
 * Tests three small pieces of the option bars: the more button, the rotation bar and a menu item
 * that runs a closure. The more button is moved through its states by synthetic events and
 * setters, and each state is checked by its tint and by single pixels against colours blended
 * here. The other two are checked by clicking or triggering them and recording what their
 * callbacks receive.
 */
#include "AdaptiveChromeSurfaceView.h"
#include "ClosureMenuItem.h"
#include "LocalizedBundle.h"
#include "MoreOptionsButton.h"
#include "OptionBarPainting.h"
#include "OptionBarTestSupport.h"
#include "RotationSubToolbar.h"
#include "ToolButton.h"

#include <QEnterEvent>
#include <QMenu>

namespace zs {
namespace {

using namespace testing;

struct SmallControls : AppearanceTest {};

void enter(QWidget* widget) {
    QEnterEvent event({15, 15}, {15, 15}, widget->mapToGlobal(QPointF(15, 15)));
    QApplication::sendEvent(widget, &event);
}
void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// The plate's colour over white at a point of the plate clear of the symbol.
QColor over(QColor plate, QColor background = Qt::white) {
    // Ordinary alpha blending for each channel: a white plate at alpha 0.1 over black gives 0.1.
    // The result is opaque and the background's own alpha is ignored, so pass an opaque
    // background.
    const double a = plate.alphaF();
    return QColor::fromRgbF(plate.redF() * a + background.redF() * (1 - a),
                            plate.greenF() * a + background.greenF() * (1 - a),
                            plate.blueF() * a + background.blueF() * (1 - a));
}

TEST_F(SmallControls, MoreButtonLooksFollowItsState) {
    MoreOptionsButton button;
    button.configure("More emoji");
    button.resize(30, 30);
    EXPECT_EQ(button.toolTip(), "More emoji");
    EXPECT_EQ(button.accessibleName(), "More emoji");
    EXPECT_EQ(button.symbolDescription(), "More emoji");
    EXPECT_TRUE(button.hasSymbol());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    const QPoint plateCorner(4, 4); // inside the plate (inset 1.5, radius 7), clear of the symbol
    const QPoint edge(1, 15);       // on the plate's left edge: the outline when active
    // The button sits on a bar's navy in either appearance.
    QColor navy = OptionBarPainting::barColor("Color161F35F5");
    // Made opaque because it serves as the image's fill and as the background in over().
    navy.setAlpha(255);
    const QColor subtle = AdaptivePalette::subtleFill().dark;
    const QColor selected = AdaptivePalette::selectedFill().dark;
    const QColor accent = OptionBarPainting::color("Color2B6EE5");

    // A missing plate means that the bare navy has to show at the plate's corner.
    struct Case {
        const char* name;
        bool hover, active, pressed;
        std::optional<QColor> plate;
        QColor tint;
    } cases[] = {
        {"idle: no plate, secondary tint", false, false, false, std::nullopt,
         OptionBarPainting::barColor("secondaryLabelColor")},
        {"hovered: subtle plate, label tint", true, false, false, over(subtle, navy),
         OptionBarPainting::barColor("labelColor")},
        {"pressed: subtle plate", false, false, true, over(subtle, navy),
         OptionBarPainting::barColor("labelColor")},
        {"active, pointer gone: selected plate, accent", false, true, false, over(selected, navy),
         accent},
    };
    // One button runs through every case, so each round has to set hover, active and pressed
    // afresh, or a state would leak into the next. That is why the cases without hover send a
    // leave.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hover) {
            enter(&button);
        } else {
            leave(&button);
        }
        button.setActive(c.active);
        button.setDown(c.pressed);
        EXPECT_EQ(button.contentTint(), c.tint);
        const QImage image = rendered(button, navy);
        EXPECT_TRUE(near(image.pixel(plateCorner), c.plate.value_or(navy), 3));
        // Blue minus red: high on the accent outline, which may appear only while the button is
        // active.
        const int blueness = qBlue(image.pixel(edge)) - qRed(image.pixel(edge));
        EXPECT_EQ(blueness > 60, c.active) << blueness;
        // The symbol's ring crosses the middle row at x ≈ 15 − 7.25 × 17 / 20.
        const QRgb ring = image.pixel(9, 15);
        // In every state the symbol must stand out from the navy by more than 40 grey levels.
        EXPECT_GT(qGray(ring), qGray(navy.rgb()) + 40);
        if (c.active) {
            EXPECT_GT(qBlue(ring) - qRed(ring), 40);
        }
    }
}

TEST_F(SmallControls, RotationBarReportsOneTurnPerClick) {
    RotationSubToolbar bar(QRect(0, 0, 92, 36));
    // y-up (10, 4) and (54, 4), 28 square, in a bar 36 high.
    EXPECT_EQ(bar.leftButton()->geometry(), QRect(10, 4, 28, 28));
    EXPECT_EQ(bar.rightButton()->geometry(), QRect(54, 4, 28, 28));
    EXPECT_EQ(bar.leftButton()->hoverTip(), localized("tipRotateLeft"));
    EXPECT_EQ(bar.rightButton()->accessibleName(), localized("tipRotateRight"));
    EXPECT_EQ(bar.leftButton()->imageName(), QString("rotate.left"));
    EXPECT_EQ(bar.rightButton()->imageName(), QString("rotate.right"));

    // Clicked before onRotate is set. The list checked below must then hold only the later clicks.
    bar.leftButton()->click(); // without a callback: nothing
    QList<bool> turns;
    // The flag is true for a turn to the right and false for one to the left.
    bar.onRotate = [&](bool right) { turns << right; };
    bar.leftButton()->click();
    EXPECT_EQ(turns, QList<bool>({false}));
    bar.rightButton()->click();
    EXPECT_EQ(turns, QList<bool>({false, true}));
    // The buttons act once per click and do not stay selected.
    EXPECT_FALSE(bar.leftButton()->isSelected());
    EXPECT_FALSE(bar.rightButton()->isSelected());
    EXPECT_EQ(bar.leftButton()->contentTintColor(), OptionBarPainting::barColor("labelColor"));
}

TEST_F(SmallControls, ClosureMenuItemRunsItsHandlerEachTime) {
    // The handler captures this by reference, so it is declared before the menu and outlives it.
    int runs = 0;
    QMenu menu;
    auto* item = new ClosureMenuItem(
        "Insert from clipboard", [&] { ++runs; }, {}, &menu);
    menu.addAction(item);
    // Triggered twice to show that the handler is kept after its first run.
    item->trigger();
    item->trigger();
    EXPECT_EQ(runs, 2);
    // The empty third argument leaves the item without a shortcut.
    EXPECT_TRUE(item->shortcut().isEmpty());
    EXPECT_EQ(item->text(), "Insert from clipboard");
}

} // namespace
} // namespace zs
