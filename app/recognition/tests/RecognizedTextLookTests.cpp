/*
 * Checks how the recognised text window looks once its text is there: the contrast and spread of
 * the close cross, measured in a grab of the rendered window, and the font size and fit of the
 * panel's button labels. The fixture installs a recogniser that answers at once, opens a window on
 * a white image and waits until the controller reports its result. Colours are compared by
 * contrast ratio, so the tests do not depend on exact shades.
 */
#include "AssetColors.h"
#include "EventLoop.h"
#include "OCRResult.h"
#include "PanelActionButton.h"
#include "RecognizedTextPanel.h"
#include "RecognizedTextViewController.h"
#include "RecognizedTextWindow.h"
#include "RecognizedTextWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using Controller = zs::RecognizedTextWindowController;

// A window shown with its text found, closed again at the end.
struct RecognizedTextLook : ::testing::Test {
    std::shared_ptr<Controller> controller;

    // The recogniser is replaced before show(), because showing a window starts a recognition. An
    // ASSERT that fails here keeps the test body from running, so the tests may use controller
    // unchecked.
    void SetUp() override {
        Controller::setRecognizerForTesting(
            [](QImage, std::stop_token, Controller::Completion completion) {
                completion(zs::Outcome<zs::OCRResult>::success(
                    zs::OCRResult{QStringLiteral("Some text"), {}, {}}));
            });
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        Controller::show(image, QGuiApplication::primaryScreen());
        ASSERT_FALSE(Controller::openControllers().empty());
        controller = Controller::openControllers().back();
        zs::testing::runEventsUntil([&] { return controller->ocrReady(); });
        ASSERT_NE(controller->window(), nullptr);
    }
    // Closing comes first, then the fixture's own reference goes, and the loop runs until the list
    // of open controllers is empty. The recogniser is shared by all controllers, so it is reset
    // for later tests.
    void TearDown() override {
        if (controller && controller->window())
            controller->window()->close();
        controller.reset();
        zs::testing::runEventsUntil([] { return Controller::openControllers().empty(); });
        Controller::setRecognizerForTesting({});
    }
};

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. Black
// gives 0 and white 1.
double luminance(QColor c) {
    const auto channel = [](double v) {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Runs from 1 for equal colours to (1 + 0.05) / (0 + 0.05) = 21 for black on white, whichever
// comes first.
double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The window as shown over its navy content: the strip's close control and the panel's
// buttons, read from the rendered window.
TEST_F(RecognizedTextLook, TheCloseCrossIsLargeAndLightOnTheNavyStrip) {
    zs::RecognizedTextWindow& window = *controller->window();
    QAbstractButton& close = *window.closeButton();
    EXPECT_GE(close.width(), 22);
    EXPECT_GE(close.height(), 22);

    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect button(close.mapTo(&window, QPoint(0, 0)), close.size());
    // Sampled two pixels left of the button, where only the strip's background is drawn.
    const QColor strip = shot.pixelColor(button.left() - 2, button.center().y());
    // The cross: the pixels that stand out from the strip, and how far they spread.
    QRect ink;
    // 1 is the lowest ratio possible. The ink rectangle starts out null, and uniting it with the
    // first pixel that stands out yields just that pixel.
    double strongest = 1;
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x) {
            const double c = contrast(shot.pixelColor(x, y), strip);
            strongest = std::max(strongest, c);
            if (c > 3)
                ink |= QRect(x, y, 1, 1);
        }
    EXPECT_GE(strongest, 7) << "light on navy";
    EXPECT_GE(ink.width(), 9);
    EXPECT_GE(ink.height(), 9);
    // The middle of the ink is where the strokes of a cross meet, so that pixel must be lighter
    // than the strip.
    EXPECT_GT(luminance(shot.pixelColor(ink.center())), luminance(strip));
}

TEST_F(RecognizedTextLook, TheButtonLabelsAreSetAtTheirPointSizeInPixels) {
    zs::RecognizedTextPanel* panel = controller->viewController().recognizedPanel();
    ASSERT_NE(panel, nullptr);
    for (zs::PanelActionButton* button : {panel->copyButton(), panel->saveButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        // One point is one device-independent pixel; a 16-point label on a 96 dpi screen was
        // a third larger than that.
        EXPECT_EQ(button->font().pixelSize(), 16);
        const QFontMetricsF metrics(button->font());
        EXPECT_LE(metrics.horizontalAdvance(button->text()), button->width() - 16);
    }
}

} // namespace
