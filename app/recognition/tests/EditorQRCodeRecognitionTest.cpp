/*
 * Drives EditorQRCodeRecognition from request() to its callbacks, and checks by table the two
 * geometry helpers that place boxes and buttons. Detection answers later, so the tests run the
 * event loop until a Record has counted a callback, or for a fixed time where nothing may arrive.
 * A single code goes straight to the choose callback and a page without one to the no-code
 * callback. Two codes bring up an overlay of buttons, and a click on one of them leads to choose.
 */
#include "EditorQRCodeRecognition.h"

#include "EventLoop.h"
#include "QRCodeChoiceOverlayView.h"
#include "QRCodeTestImages.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

namespace zs {
namespace {

using namespace std::chrono_literals;
using zs::testing::pageImage;
using zs::testing::qrImage;

// The host selection view with the canvas inside it, 20 points in from its top-left corner.
struct Scene {
    Scene() {
        host.resize(840, 640);
        canvas = new QWidget(&host);
        canvas->setGeometry(20, 20, 800, 600);
        host.show();
    }
    QWidget host;
    QWidget* canvas;
};

// The callbacks capture this, so a Record must stay in place, neither moved nor destroyed, for as
// long as a request may still answer.
struct Record {
    int noCode = 0;
    std::vector<QString> chosen;
    int shown = 0;
    EditorQRCodeRecognition::Callbacks callbacks() {
        return {[this] { ++noCode; }, [this](const QString& p) { chosen.push_back(p); },
                [this] { ++shown; }};
    }
    int total() const { return noCode + static_cast<int>(chosen.size()) + shown; }
};

// "right" is listed and drawn first, so finding "left" at index 0 of the choices shows that they
// do not come in drawing order.
const QImage& twoCodes() {
    // 800 x 600 image: "left" at (100, 100), "right" at (500, 300), both 160 square.
    static const QImage image =
        pageImage({800, 600}, {{{500, 300}, qrImage("right")}, {{100, 100}, qrImage("left")}});
    return image;
}

TEST(EditorQRCodeRecognitionTest, NoneOneAndOneBesideABarcode) {
    const QImage code128 =
        zs::testing::barcodeImage(ZXing::BarcodeFormat::Code128, "LINEAR-9", 300, 100);
    struct Case {
        const char* name;
        QImage image;
        int noCode;
        std::vector<QString> chosen;
    };
    const Case cases[] = {
        {"blank", pageImage({800, 600}, {}), 1, {}},
        {"one code", pageImage({800, 600}, {{{300, 200}, qrImage("only")}}), 0, {"only"}},
        {"beside a Code 128",
         pageImage({800, 600}, {{{40, 40}, code128}, {{400, 300}, qrImage("qr")}}),
         0,
         {"qr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        EditorQRCodeRecognition recognition;
        Record record;
        recognition.request(c.image, scene.canvas, &scene.host, record.callbacks());
        ASSERT_TRUE(zs::testing::runEventsUntil([&] { return record.total() > 0; }, 20s));
        // The predicate stays false, so the loop runs for the full 50 ms and a second callback for
        // the same image would still be counted.
        zs::testing::runEventsUntil([] { return false; }, 50ms);
        EXPECT_EQ(record.noCode, c.noCode);
        EXPECT_EQ(record.chosen, c.chosen);
        EXPECT_EQ(record.shown, 0);
        EXPECT_EQ(recognition.overlayView(), nullptr);
    }
}

TEST(EditorQRCodeRecognitionTest, TwoCodesShowButtonsOverThemAndClicksBesideThemPassThrough) {
    Scene scene;
    EditorQRCodeRecognition recognition;
    Record record;
    recognition.request(twoCodes(), scene.canvas, &scene.host, record.callbacks());
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return record.shown == 1; }, 20s));
    auto* overlay = recognition.overlayView();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), &scene.host);
    EXPECT_EQ(overlay->geometry(), scene.host.rect());
    ASSERT_EQ(overlay->choiceButtons().size(), 2u);
    EXPECT_EQ(overlay->choices()[0].payload, "left");
    EXPECT_EQ(overlay->choices()[1].payload, "right");
    // Centres in the host: canvas offset 20 + code centre 180 and 580 across, 180 and 380 down.
    const QPointF centres[] = {{200, 200}, {600, 400}};
    for (int i = 0; i < 2; ++i) {
        const QRect frame = overlay->choiceButtons()[i]->geometry();
        EXPECT_NEAR(frame.center().x(), centres[i].x(), 3) << i;
        EXPECT_NEAR(frame.center().y(), centres[i].y(), 3) << i;
        EXPECT_EQ(frame.size(), QSize(64, 64));
        EXPECT_EQ(scene.host.childAt(frame.center()), overlay->choiceButtons()[i]);
    }
    // The overlay covers the whole host, yet childAt must find the canvas here. The buttons are 64
    // wide and centred near 200 and 600, so they span about 168 to 232 and 568 to 632, and 400
    // lies between them.
    EXPECT_EQ(scene.host.childAt(QPoint(400, 100)), scene.canvas);
    EXPECT_TRUE(record.chosen.empty());
    // click() runs the callback before it returns, so the record can be checked without running
    // the event loop.
    overlay->choiceButtons()[1]->click();
    EXPECT_EQ(record.chosen, std::vector<QString>{"right"});

    // The overlay follows the host's size.
    scene.host.resize(900, 700);
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 900, 700));

    recognition.dismiss();
    EXPECT_EQ(recognition.overlayView(), nullptr);
    EXPECT_EQ(scene.host.childAt(QPoint(200, 200)), scene.canvas);

    // The editor dismisses the overlay from inside the chosen button's click.
    auto callbacks = record.callbacks();
    callbacks.choose = [&](const QString& payload) {
        record.chosen.push_back(payload);
        recognition.dismiss();
    };
    recognition.request(twoCodes(), scene.canvas, &scene.host, callbacks);
    // The record is reused and already holds 1 from the first request, so the second overlay
    // brings the count to 2.
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return record.shown == 2; }, 20s));
    recognition.overlayView()->choiceButtons()[0]->click();
    EXPECT_EQ(record.chosen, (std::vector<QString>{"right", "left"}));
    EXPECT_EQ(recognition.overlayView(), nullptr);
    // Whatever the dismissal inside the click has queued runs here, while the host and canvas
    // still exist.
    zs::testing::runEventsUntil([] { return false; }, 50ms);
}

TEST(EditorQRCodeRecognitionTest, OnlyTheCurrentRequestShowsAnything) {
    Scene scene;
    {
        // Dismissed while detecting: nothing.
        EditorQRCodeRecognition recognition;
        Record record;
        recognition.request(twoCodes(), scene.canvas, &scene.host, record.callbacks());
        recognition.dismiss();
        // Silence has no event to wait for, so the loop runs for 3 s to give the detection time to
        // finish and wrongly report.
        zs::testing::runEventsUntil([] { return false; }, 3s);
        EXPECT_EQ(record.total(), 0);
        EXPECT_EQ(recognition.overlayView(), nullptr);
    }
    {
        // Of two requests only the second.
        EditorQRCodeRecognition recognition;
        Record first;
        Record second;
        recognition.request(twoCodes(), scene.canvas, &scene.host, first.callbacks());
        recognition.request(pageImage({800, 600}, {{{10, 10}, qrImage("second")}}), scene.canvas,
                            &scene.host, second.callbacks());
        ASSERT_TRUE(zs::testing::runEventsUntil([&] { return second.total() > 0; }, 20s));
        zs::testing::runEventsUntil([] { return false; }, 2s);
        EXPECT_EQ(first.total(), 0);
        EXPECT_EQ(second.chosen, std::vector<QString>{"second"});
        EXPECT_EQ(recognition.overlayView(), nullptr);
    }
    {
        // The canvas or the recogniser went away during detection: dropped silently.
        Record record;
        // Held by pointer so that it can be destroyed while its detection is still running.
        auto recognition = std::make_unique<EditorQRCodeRecognition>();
        recognition->request(twoCodes(), scene.canvas, &scene.host, record.callbacks());
        recognition.reset();
        auto* canvas = new QWidget(&scene.host);
        EditorQRCodeRecognition other;
        other.request(twoCodes(), canvas, &scene.host, record.callbacks());
        delete canvas;
        zs::testing::runEventsUntil([] { return false; }, 3s);
        // Both requests wrote to the same record, so one total covers the destroyed recogniser and
        // the deleted canvas.
        EXPECT_EQ(record.total(), 0);
    }
}

TEST(EditorQRCodeRecognitionTest, ButtonsCentreOnTheirCodesWithinFourPointsOfTheEdges) {
    struct Case {
        const char* name;
        QPointF centre;
        QSize overlay;
        QPoint expected;
    };
    // A 64-point button needs its centre at least 4 + 32 = 36 from an edge, so x = 10 becomes 36,
    // and y = 395 in a height of 405 becomes 405 - 36 = 369. Both margins and the button take 72,
    // so in an overlay 60 wide or 64 high that axis keeps the code's centre, even if the button
    // then hangs out.
    const Case cases[] = {
        {"10 from the left edge", {10, 200}, {400, 400}, {36, 200}},
        {"10 from the bottom edge", {200, 395}, {400, 405}, {200, 369}},
        {"inside: unchanged", {150, 120}, {400, 400}, {150, 120}},
        {"60 wide: not clamped across", {10, 200}, {60, 400}, {10, 200}},
        {"64 high: not clamped down", {200, 5}, {400, 64}, {200, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = QRCodeChoiceOverlayView::buttonFrame(c.centre, c.overlay);
        // QRect::center() of an even size rounds down, to 31 here, so the centre is taken as the
        // corner plus 32.
        EXPECT_EQ(frame.topLeft() + QPoint(32, 32), c.expected);
        EXPECT_EQ(frame.size(), QSize(64, 64));
    }
}

TEST(EditorQRCodeRecognitionTest, ViewRectFlipsAndClampsTheNormalisedBox) {
    const QRectF bounds(0, 0, 200, 100);
    struct Case {
        const char* name;
        QRectF box;
        QRectF expected;
    };
    // The box counts y upwards from the bottom, the view downwards from the top. Box {0.75, 0.8,
    // 0.25, 0.2} in 200 x 100 gives x = 150 and top = (1 - 0.8 - 0.2) * 100 = 0. Clamping works on
    // the edges: 1.5 to 1.6 across becomes 1 to 1, a rectangle of width 0 at x = 200.
    const Case cases[] = {
        {"bottom left quarter", {0, 0, 0.5, 0.5}, {0, 50, 100, 50}},
        {"top right corner", {0.75, 0.8, 0.25, 0.2}, {150, 0, 50, 20}},
        {"partly outside: clamped", {-0.25, 0.9, 0.5, 0.3}, {0, 0, 50, 10}},
        {"wholly outside: empty", {1.5, 0.2, 0.1, 0.1}, {200, 70, 0, 10}},
        {"negative size: standardised", {0.5, 0.5, -0.5, -0.5}, {0, 50, 100, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorQRCodeRecognition::viewRect(c.box, bounds), c.expected);
    }
    // Bounds that do not start at zero: the full box must give them back exactly, origin included.
    EXPECT_EQ(EditorQRCodeRecognition::viewRect({0, 0, 1, 1}, QRectF(10, 20, 30, 40)),
              QRectF(10, 20, 30, 40));
}

} // namespace
} // namespace zs
