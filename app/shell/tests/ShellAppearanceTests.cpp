/*
 * Renders the shell's windows into images and compares their pixels with the named asset colours,
 * in the light and the dark look. A test sets the look through the shared Appearance object or the
 * application palette, shows a window, lets pending events run and then grabs it. Backgrounds are
 * compared at single points within a tolerance, while switches and texts are judged by mean
 * lightness and strongest contrast. The override and the palette are shared by the whole process,
 * so both are put back.
 */
#include "Appearance.h"
#include "AssetColors.h"
#include "FakeHotKeySystem.h"
#include "FloatingStatusPanel.h"
#include "LanguageManager.h"
#include "LocalizedBundle.h"
#include "MovableWindow.h"
#include "ScreenshotHotKey.h"
#include "SettingView.h"
#include "SettingsViewController.h"
#include "SettingsWindowController.h"
#include "ShellOwnersTest.h"
#include "ShortcutRecorderButton.h"
#include "StatusBarMiniView.h"
#include "StatusBarTableCellView.h"
#include "TempHome.h"
#include "TrayAppearance.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace zs {
namespace {

// Expected colours are resolved from the assets for the look asked for, so no check repeats a
// colour value of its own.
QColor named(const char* name, bool dark) {
    return AssetColors::named(QString::fromLatin1(name)).resolved(dark);
}

// RGB32 carries no alpha, so each pixel read later is an opaque colour.
QImage picture(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Each channel is compared on its own and the limit is included: at tolerance 6, a red of 30
// matches 36 but not 37.
bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

/// The mean lightness (0...255) of a picture.
double meanLightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += QColor(image.pixel(x, y)).lightness();
    // The lower bound of 1 avoids dividing by zero; an empty picture gives 0.
    return sum / std::max(1, image.width() * image.height());
}

/// The strongest contrast of any pixel of the picture against the background.
double strongestContrast(const QImage& image, QColor background) {
    // 1 is the ratio of a colour to itself, so a picture holding nothing but the background
    // returns 1. The maximum is used because the blended edges of letters and marks have less
    // contrast than their cores.
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best,
                            TrayAppearance::contrastRatio(QColor(image.pixel(x, y)), background));
    return best;
}

// The shell's windows under a forced appearance, over a temporary home.
struct ShellAppearance : testing::ShellOwnersTest {

    void SetUp() override { makeOwners(); }
    void TearDown() override {
        // The override lives in a shared object and would otherwise force its look on later tests.
        Appearance::shared().setOverrideMode(Appearance::Mode::automatic);
        // Pending widget deletions run while the language manager and hot keys still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        language.reset();
        hotKeys.reset();
        UserDefaults::standard().reset();
    }
    static void setDark(bool dark) {
        Appearance::shared().setOverrideMode(dark ? Appearance::Mode::dark
                                                  : Appearance::Mode::light);
    }
};

TEST_F(ShellAppearance, SettingsFollowsTheAppearanceToItsCardsAndSwitches) {
    setDark(false);
    auto controller = SettingsWindowController::instantiate(hotKeys.get(), language.get());
    controller->showWindow();
    SettingView& view = *controller->contentViewController()->settingView();
    // The third pass returns to light, so colours left over from the dark look would show up.
    for (const bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Flipped while the window is open: everything repaints in the other look.
        setDark(dark);
        // Delivers the pending style and paint events before the window is grabbed.
        QApplication::processEvents();
        const QImage window = picture(*controller->window());
        // A point near the bottom left corner shows the window's own background.
        EXPECT_TRUE(near(window.pixelColor(4, window.height() - 4), named("SettingBgColor", dark)))
            << window.pixelColor(4, window.height() - 4).name().toStdString();
        QFrame& card = *view.generalStackView();
        const QImage box = picture(card);
        // Halfway across and 3 pixels down is a point on the card's surface.
        EXPECT_TRUE(near(box.pixelColor(box.width() / 2, 3), named("WindowSurfaceColor", dark)))
            << box.pixelColor(box.width() / 2, 3).name().toStdString();
        // The switch is drawn on the card's own colour: a dark box on the dark card, a light
        // one on the light card, its mark readable on either.
        QCheckBox& toggle = *view.openLoginSwitch();
        const QImage box2 = picture(toggle);
        // The two limits leave a gap from 110 to 170, so a middling grey passes in neither look.
        if (dark)
            EXPECT_LT(meanLightness(box2), 110);
        else
            EXPECT_GT(meanLightness(box2), 170);
        EXPECT_GT(strongestContrast(box2, named("WindowSurfaceColor", dark)), 4.5);
        // The texts stand out from the card.
        QLabel& label = *view.openLoginLable();
        // The label must reach 7, a stricter ratio than the 4.5 asked of the switch's mark.
        EXPECT_GT(strongestContrast(picture(label), named("WindowSurfaceColor", dark)), 7);
    }
}

TEST_F(ShellAppearance, ADarkDesktopThemeDarkensTheCardsAsWellAsTheSwitches) {
    // No override: the desktop's dark palette decides, as a dark Qt theme gives it.
    Appearance::shared().setOverrideMode(Appearance::Mode::automatic);
    // The palette belongs to the whole application, so a copy is kept to put back.
    const QPalette before = QApplication::palette();
    QPalette darkTheme;
    // Window and base are dark (0x2B is 43, 0x1E is 30) under light text (0xEE is 238).
    darkTheme.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    darkTheme.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    darkTheme.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    darkTheme.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    QApplication::setPalette(darkTheme);
    ASSERT_TRUE(Appearance::shared().isDark());
    // Built after the palette has changed: this covers a window that starts out dark, where the
    // test above flips one already open.
    auto controller = SettingsWindowController::instantiate(hotKeys.get(), language.get());
    controller->showWindow();
    QApplication::processEvents();
    SettingView& view = *controller->contentViewController()->settingView();
    const QImage box = picture(*view.generalStackView());
    const QColor card = box.pixelColor(box.width() / 2, 3);
    const QImage toggle = picture(*view.openLoginSwitch());
    // Put back as soon as the pictures are taken. The checks below work on copies and no longer
    // need the dark palette.
    QApplication::setPalette(before);
    EXPECT_TRUE(near(card, named("WindowSurfaceColor", true))) << card.name().toStdString();
    EXPECT_LT(meanLightness(toggle), 110);
}

TEST_F(ShellAppearance, TheTrayMenuIsDarkInTheDarkAppearanceWithReadableRows) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        // A new panel for each look, destroyed at the end of the pass.
        FloatingStatusPanel panel;
        panel.show();
        QApplication::processEvents();
        const QImage menu = picture(panel);
        const QColor surface = named("WindowSurfaceColor", dark);
        EXPECT_TRUE(near(menu.pixelColor(menu.width() / 2, 6), surface))
            << menu.pixelColor(menu.width() / 2, 6).name().toStdString();
        ASSERT_FALSE(panel.miniView()->cells().isEmpty());
        StatusBarTableCellView& row = *panel.miniView()->cells().at(1);
        // The whole row is grabbed, so the ratio is the best that title and icon reach together.
        EXPECT_GT(strongestContrast(picture(row), surface), 7) << "title and icon";
    }
}

TEST_F(ShellAppearance, TheRecorderAlertTakesTheDarkPalette) {
    setDark(true);
    auto controller = SettingsWindowController::instantiate(hotKeys.get(), language.get());
    controller->showWindow();
    QImage alert;
    // The alert blocks its caller, so the grab is queued beforehand and runs inside the alert's
    // own event loop. Closing the alert there is what lets the call below return.
    QTimer::singleShot(0, [&] {
        if (QWidget* shown = QApplication::activeModalWidget()) {
            alert = picture(*shown);
            shown->close();
        }
    });
    ShortcutRecorderButton::showRefusalAlert(controller->window(),
                                             ShortcutRecorderButton::Refusal::inUse);
    // Stays null if no modal widget was up when the timer fired.
    ASSERT_FALSE(alert.isNull());
    // The tolerance is wider here: each channel may differ by 10 instead of 6.
    EXPECT_TRUE(near(alert.pixelColor(3, alert.height() - 3), named("SettingBgColor", true), 10))
        << alert.pixelColor(3, alert.height() - 3).name().toStdString();
    EXPECT_LT(meanLightness(alert), 110);
}

} // namespace
} // namespace zs
