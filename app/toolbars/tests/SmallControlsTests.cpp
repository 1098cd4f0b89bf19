#include "AdaptiveChromeSurfaceView.h"
#include "ClosureMenuItem.h"
#include "MoreOptionsButton.h"
#include "OptionBarPainting.h"
#include "OptionBarTestSupport.h"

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
    const QColor subtle = AdaptivePalette::subtleFill().light;
    const QColor selected = AdaptivePalette::selectedFill().light;
    const QColor accent = OptionBarPainting::color("Color2B6EE5");

    struct Case {
        const char* name;
        bool hover, active, pressed;
        std::optional<QColor> plate;
        QColor tint;
    } cases[] = {
        {"idle: no plate, secondary tint", false, false, false, std::nullopt,
         OptionBarPainting::color("secondaryLabelColor")},
        {"hovered: subtle plate, label tint", true, false, false, over(subtle),
         OptionBarPainting::color("labelColor")},
        {"pressed: subtle plate", false, false, true, over(subtle),
         OptionBarPainting::color("labelColor")},
        {"active, pointer gone: selected plate, accent", false, true, false, over(selected),
         accent},
    };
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
        const QImage image = rendered(button, Qt::white);
        EXPECT_TRUE(near(image.pixel(plateCorner), c.plate.value_or(Qt::white), 3));
        const int blueness = qBlue(image.pixel(edge)) - qRed(image.pixel(edge));
        EXPECT_EQ(blueness > 60, c.active) << blueness;
        // The symbol's ring crosses the middle row at x ≈ 15 − 7.25 × 17 / 20.
        const QRgb ring = image.pixel(9, 15);
        EXPECT_LT(qGray(ring), 220);
        if (c.active) {
            EXPECT_GT(qBlue(ring) - qRed(ring), 40);
        }
    }
}

TEST_F(SmallControls, ClosureMenuItemRunsItsHandlerEachTime) {
    int runs = 0;
    QMenu menu;
    auto* item = new ClosureMenuItem(
        "Insert from clipboard", [&] { ++runs; }, {}, &menu);
    menu.addAction(item);
    item->trigger();
    item->trigger();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(item->shortcut().isEmpty());
    EXPECT_EQ(item->text(), "Insert from clipboard");
}

} // namespace
} // namespace zs
