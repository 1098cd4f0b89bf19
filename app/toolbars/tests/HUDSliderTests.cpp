/*
 * Pins down the slider's arithmetic, its drawing geometry and the signals it sends during an edit.
 * Expected sizes are worked out from the slider's own font, so they hold whichever font the
 * machine supplies. The edit tests connect to the began, action and ended signals and check their
 * order or number, for the mouse with and without continuous sending and for the arrow keys.
 * Values written from code must clamp to the range and stay silent.
 */
#include "HUDSlider.h"
#include "OptionBarTestSupport.h"

#include <QFontMetricsF>
#include <cmath>

namespace zs {
namespace {

using namespace testing;

struct HUDSliderTest : AppearanceTest {};

// Works out the knob width independently: the widest label among minimum, maximum and current
// value, each rounded up to a whole point, plus 12, and at least 34. A label 20 wide gives 32 and
// so ends at 34; one 25 wide gives 37.
double expectedKnobWidth(const HUDSlider& slider) {
    const QFontMetricsF metrics(slider.valueFont());
    double widest = 0;
    for (double v : {slider.minValue(), slider.maxValue(), slider.doubleValue()})
        widest = std::max(widest, std::ceil(metrics.horizontalAdvance(HUDSlider::valueText(v))));
    return std::max(widest + 12, 34.0);
}

TEST_F(HUDSliderTest, StepsFollowTheRange) {
    struct Case {
        const char* name;
        double min, max, fine, coarse;
    } cases[] = {
        {"marker 1...10", 1, 10, 0.1, 0.45},
        {"shadow 6...60", 6, 60, 0.54, 2.7},
        {"tiny range keeps 0.1", 0, 1, 0.1, 0.1},
        {"empty range", 5, 5, 0.1, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HUDSlider slider(c.min, c.max, c.min);
        EXPECT_NEAR(slider.fineStep(), c.fine, 1e-12);
        EXPECT_NEAR(slider.coarseStep(), c.coarse, 1e-12);
    }
}

// 2.5 and -2.5 tell the rounding rules apart, since rounding half to even would give 2 and -2.
TEST_F(HUDSliderTest, LabelsRoundHalfAwayFromZero) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{2.5, "3"}, {3.5, "4"}, {-2.5, "-3"}, {3.47, "3"}, {60, "60"}, {5.49, "5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(HUDSlider::valueText(c.value), QString(c.text));
    }
    // Rounding belongs to the label alone; the stored value keeps its fraction.
    HUDSlider slider(1, 10, 2.5);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 2.5);
}

TEST_F(HUDSliderTest, GeometryComesFromTheValueFont) {
    HUDSlider slider(6, 60, 24);
    slider.resize(120, 20);
    const double knob = expectedKnobWidth(slider);
    EXPECT_DOUBLE_EQ(slider.knobWidth(), knob);
    // The track is inset by half a knob at each end, so the knob stays inside the control at both
    // extremes. Its height of 14 is centred in 20, hence the 3.
    EXPECT_EQ(slider.trackRect(), QRectF(knob / 2, 3, 120 - knob, 14));
    EXPECT_DOUBLE_EQ(slider.fraction(), (24.0 - 6) / 54);
    // 24 lies 18 into a range of 54, so the knob's centre is a third of the way along the track.
    EXPECT_DOUBLE_EQ(slider.knobCenterX(), knob / 2 + (120 - knob) * 18 / 54);
    EXPECT_EQ(slider.knobRect(), QRectF(slider.knobCenterX() - knob / 2, 0, knob, 20));

    // A control narrower than its knob still maps clicks over a track one point wide.
    HUDSlider narrow(1, 10, 5);
    narrow.resize(10, 24);
    // The knob is at least 34 wide, so in a control of 10 the plain subtraction would give -24 or
    // less. The width of 1 keeps positions mappable, and clicks far outside still land on the ends
    // of the range.
    EXPECT_DOUBLE_EQ(narrow.trackRect().width(), 1);
    EXPECT_DOUBLE_EQ(narrow.valueAt(-100), 1);
    EXPECT_DOUBLE_EQ(narrow.valueAt(1000), 10);
}

TEST_F(HUDSliderTest, MouseEditsJumpAndFrameTheEdit) {
    HUDSlider slider(1, 10, 5);
    slider.resize(136, 24);
    slider.setContinuous(true);
    QStringList events;
    QObject::connect(&slider, &HUDSlider::editingBegan, [&] { events << "began"; });
    QObject::connect(&slider, &HUDSlider::editingEnded, [&] { events << "ended"; });
    // Reads the value from the slider the signal carries, so the log shows what a receiver would
    // see at that moment.
    QObject::connect(&slider, &HUDSlider::actionSent,
                     [&](HUDSlider* s) { events << QString::number(s->doubleValue(), 'f', 2); });
    // Left of the control, so the press itself jumps to the minimum, and the later move to x 500
    // goes to the maximum. The release at the same spot still sends, hence 10.00 twice.
    sendMouse(&slider, QEvent::MouseButtonPress, {-5, 12});
    EXPECT_TRUE(slider.isDragging());
    sendMouse(&slider, QEvent::MouseMove, {500, 12});
    sendMouse(&slider, QEvent::MouseButtonRelease, {500, 12});
    EXPECT_FALSE(slider.isDragging());
    EXPECT_EQ(events, QStringList({"began", "1.00", "10.00", "10.00", "ended"}));

    // Not continuous: the drag sends nothing, the release sends the final value once.
    slider.setContinuous(false);
    events.clear();
    const QRectF track = slider.trackRect();
    // The press still sends its own value, 1.00. The middle of the track is (1 + 10) / 2 = 5.5,
    // which appears only on release.
    sendMouse(&slider, QEvent::MouseButtonPress, {track.left(), 12});
    sendMouse(&slider, QEvent::MouseMove, {track.center().x(), 12});
    sendMouse(&slider, QEvent::MouseButtonRelease, {track.center().x(), 12});
    EXPECT_EQ(events, QStringList({"began", "1.00", "5.50", "ended"}));
}

TEST_F(HUDSliderTest, ArrowKeysAreOneEditEach) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        double expected;
    } cases[] = {
        {"left decreases", Qt::Key_Left, Qt::NoModifier, 4.9},
        {"down decreases", Qt::Key_Down, Qt::NoModifier, 4.9},
        {"right increases", Qt::Key_Right, Qt::NoModifier, 5.1},
        {"up increases", Qt::Key_Up, Qt::NoModifier, 5.1},
        {"shift takes the coarse step", Qt::Key_Right, Qt::ShiftModifier, 5.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new slider for each case, so every key starts from 5 and the counters from zero.
        HUDSlider slider(1, 10, 5);
        int began = 0, ended = 0, actions = 0;
        QObject::connect(&slider, &HUDSlider::editingBegan, [&] { ++began; });
        QObject::connect(&slider, &HUDSlider::editingEnded, [&] { ++ended; });
        QObject::connect(&slider, &HUDSlider::actionSent, [&] { ++actions; });
        sendKey(&slider, c.key, c.modifiers);
        // The tolerance absorbs binary rounding, as 5 + 0.1 is not exact in a double.
        EXPECT_NEAR(slider.doubleValue(), c.expected, 1e-9);
        EXPECT_EQ(began, 1);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(actions, 1);
    }

    // An empty range keeps its value but still makes a whole edit.
    HUDSlider fixed(3, 3, 3);
    // One counter serves all three signals, so 3 stands for began, action and ended together.
    int calls = 0;
    QObject::connect(&fixed, &HUDSlider::editingBegan, [&] { ++calls; });
    QObject::connect(&fixed, &HUDSlider::editingEnded, [&] { ++calls; });
    QObject::connect(&fixed, &HUDSlider::actionSent, [&] { ++calls; });
    sendKey(&fixed, Qt::Key_Right);
    EXPECT_EQ(calls, 3);
    EXPECT_DOUBLE_EQ(fixed.doubleValue(), 3);
    fixed.resize(100, 24);
    // With no range the value's fraction would be 0 / 0; the knob has to rest at the track's left
    // end instead.
    EXPECT_DOUBLE_EQ(fixed.knobCenterX(), fixed.trackRect().left());
}

TEST_F(HUDSliderTest, OutsideWritesClampAndSendNothing) {
    // The constructor clamps as well: 50 becomes 10.
    HUDSlider slider(1, 10, 50);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 10);
    int actions = 0;
    QObject::connect(&slider, &HUDSlider::actionSent, [&] { ++actions; });
    slider.setDoubleValue(-3);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 1);
    slider.setDoubleValue(99);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 10);
    EXPECT_EQ(actions, 0);
}

TEST_F(HUDSliderTest, DisabledSliderFadesAndSwallowsKeys) {
    // The value sits at the maximum so that the fill reaches the track's right end, where the
    // pixel is sampled.
    HUDSlider slider(1, 10, 10);
    slider.resize(136, 24);
    const QImage enabled = rendered(slider, Qt::white);
    int actions = 0;
    QObject::connect(&slider, &HUDSlider::actionSent, [&] { ++actions; });
    slider.setEnabled(false);
    // An accepted key does not travel on to a parent, so the disabled slider has to consume it
    // although its value stays put.
    EXPECT_TRUE(sendKey(&slider, Qt::Key_Left));
    EXPECT_EQ(actions, 0);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 10);
    const QImage disabled = rendered(slider, Qt::white);
    // The filled part under the track's right end: accent at 0.18, then at 0.18 × 0.35.
    const QPoint inFill(static_cast<int>(slider.trackRect().right() - slider.knobWidth() / 2 - 4),
                        12);
    // Zero for white or grey, so it measures only how much of the blue accent shows.
    auto tint = [](QRgb pixel) { return qBlue(pixel) - qRed(pixel); };
    EXPECT_GT(tint(enabled.pixel(inFill)), 10);
    EXPECT_GT(tint(enabled.pixel(inFill)), tint(disabled.pixel(inFill)));
}

TEST_F(HUDSliderTest, RoundedPolygonCornersStayInside) {
    // The wedge is 5 high at the left and 14 at the right, centred on y 7. Its points start at the
    // bottom left, 7 + 2.5 = 9.5, and go on to the bottom right, 7 + 7 = 14.
    const std::vector<QPointF> wedge = HUDSlider::wedge(QRectF(0, 0, 100, 14), 5, 14);
    EXPECT_EQ(wedge[0], QPointF(0, 9.5));
    EXPECT_EQ(wedge[1], QPointF(100, 14));
    const QPainterPath rounded = HUDSlider::roundedPolygon(wedge, 3);
    // The sharp wedge's lower edge is at about y 13.98 here, so this point would be inside it;
    // only the rounding of the corner leaves it out.
    EXPECT_FALSE(rounded.contains(QPointF(99.5, 13.8)));
    EXPECT_TRUE(rounded.contains(QPointF(50, 7)));
    // Two points have no corner to round. Three elements are a move, a line and the closing line
    // back, whereas a single curve would already add three.
    EXPECT_EQ(HUDSlider::roundedPolygon({{0, 0}, {1, 1}}, 3).elementCount(), 3);
    EXPECT_TRUE(HUDSlider::roundedPolygon({}, 3).isEmpty());
}

} // namespace
} // namespace zs
