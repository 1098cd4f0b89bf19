/*
 * Opens the shell's windows through their own controllers and turns each into pictures. The test
 * hands shoot a callback; shoot sets the appearance and the language, lets the events settle,
 * calls the callback to build and grab the window, and then saves the single pictures and the
 * sheet. Appearance, language and layout direction are shared by the whole process, so they are
 * set before a window is built and put back in TearDown. Text recognition is replaced by a fixed
 * answer, which makes that window look the same on each run.
 */
#include "Appearance.h"
#include "EventLoop.h"
#include "FakeHotKeySystem.h"
#include "FloatingStatusPanel.h"
#include "ImageBrowserWindow.h"
#include "ImageBrowserWindowController.h"
#include "LanguageManager.h"
#include "LocalizedBundle.h"
#include "MainWindowViewController.h"
#include "MovableWindow.h"
#include "OCRResult.h"
#include "RecognizedTextWindow.h"
#include "RecognizedTextWindowController.h"
#include "ScreenshotHotKey.h"
#include "SettingView.h"
#include "SettingsViewController.h"
#include "SettingsWindowController.h"
#include "ShellOwnersTest.h"
#include "ShortcutRecorderButton.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// The shell's windows as a user meets them, in the light and the dark appearance, in English,
// German and Arabic, saved as PNG files for a designer's eye: one file per window, appearance
// and language, and one sheet per window with all six. They go to $ZS_GALLERY_DIR when it is
// set, else to gallery/ in the build folder.

namespace zs {
namespace {

struct Language {
    AppLanguageType type;
    const char* code;
};

// The order gives the columns of the sheet. shoot counts on exactly three entries when it lays the
// sheet out, so a fourth language needs a change there too.
const std::vector<Language> kLanguages = {
    {AppLanguageType::en, "en"}, {AppLanguageType::de, "de"}, {AppLanguageType::ar, "ar"}};

QString galleryFolder() {
    // A variable that is set but empty counts as not set, since qgetenv gives an empty array for
    // both.
    const QByteArray chosen = qgetenv("ZS_GALLERY_DIR");
    const QString folder =
        chosen.isEmpty() ? QStringLiteral(ZS_BINARY_DIR "/gallery") : QString::fromUtf8(chosen);
    // Creates missing parent folders as well, and is content with a folder that is already there.
    QDir().mkpath(folder);
    return folder;
}

// The desktop a window is seen on: a soft wallpaper, light or dark, so that the window's own
// edges show.
QImage onDesktop(const QImage& window, bool dark) {
    constexpr int margin = 24;
    // A grab is measured in device pixels. Divided by its ratio it gives the size the user sees:
    // 600 by 400 at ratio 2 is 300 by 200, and with the margins the desk is 348 by 248.
    QImage desk(window.size() / window.devicePixelRatio() + QSize(2 * margin, 2 * margin),
                QImage::Format_RGB32);
    QPainter painter(&desk);
    QLinearGradient wallpaper(0, 0, desk.width(), desk.height());
    wallpaper.setColorAt(0, dark ? QColor(0x1B, 0x1D, 0x22) : QColor(0xD9, 0xDE, 0xE8));
    wallpaper.setColorAt(1, dark ? QColor(0x2A, 0x2F, 0x3A) : QColor(0xB9, 0xC4, 0xD6));
    painter.fillRect(desk.rect(), wallpaper);
    // QPainter honours the picture's own pixel ratio, so a window grabbed at ratio 2 is drawn at
    // its logical size and fits between the margins.
    painter.drawImage(QPoint(margin, margin), window);
    return desk;
}

struct WindowGallery : testing::ShellOwnersTest {
    QString folder = galleryFolder();

    void SetUp() override {
        makeOwners();
        // Calls the completion at once and ignores the picture and the stop token. The text mixes
        // Latin and Arabic lines, so the pictures show how the window handles both writing
        // directions.
        RecognizedTextWindowController::setRecognizerForTesting(
            [](QImage, std::stop_token, RecognizedTextWindowController::Completion completion) {
                completion(Outcome<OCRResult>::success(
                    OCRResult{QStringLiteral("Quarterly report\nRevenue grew 12% to 4.2 million.\n"
                                             "Umsatz wuchs um 12 %.\nنما الدخل بنسبة 12٪"),
                              {},
                              {}}));
            });
    }
    // Goes from the windows inward: the text windows are closed and awaited, widgets due for
    // deletion are destroyed, and only then are the language and hot-key objects released, to
    // which the controllers were given raw pointers.
    void TearDown() override {
        for (const auto& controller : RecognizedTextWindowController::openControllers())
            if (controller->window())
                controller->window()->close();
        // A closed window's controller leaves the list by way of the event loop, so the list has
        // to empty before the recognizer is taken away.
        testing::runEventsUntil(
            [] { return RecognizedTextWindowController::openControllers().empty(); });
        RecognizedTextWindowController::setRecognizerForTesting({});
        Appearance::shared().setOverrideMode(Appearance::Mode::automatic);
        // Deferred deletions are not carried out by a plain processEvents outside a running loop,
        // so they are asked for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        language->applyLanguage(AppLanguageType::en);
        // The direction belongs to the application, and a right-to-left one would carry over into
        // later tests.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        language.reset();
        hotKeys.reset();
        UserDefaults::standard().reset();
    }

    // Handling one event often posts others, such as a layout change followed by a repaint, so a
    // single pass is not enough. It waits for no time to pass, so slower work needs a condition to
    // wait on, as the recognized-text window does.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    /// Renders one window in the six looks: render(dark) shows it and gives its picture.
    void shoot(const QString& name, const std::function<QImage(bool dark)>& render) {
        std::vector<QImage> shots;
        // Light comes first, so the pictures 0 to 2 are light and 3 to 5 dark; the sheet relies on
        // that order.
        for (const bool dark : {false, true}) {
            Appearance::shared().setOverrideMode(dark ? Appearance::Mode::dark
                                                      : Appearance::Mode::light);
            for (const Language& entry : kLanguages) {
                // Set before render is called, so the window is built in this language instead of
                // being switched over.
                language->applyLanguage(entry.type);
                settle();
                QImage shot = render(dark);
                // In a helper this leaves shoot alone: the sheet of this window is not written,
                // and the test goes on with the next window.
                ASSERT_FALSE(shot.isNull()) << name.toStdString();
                shot = onDesktop(shot, dark);
                // The arguments are put in with one call, so a percent sign in the folder's name
                // is not taken for a place marker. A result is settings-dark-ar.png; the sheet of
                // the same window is settings.png.
                const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                         .arg(folder, name, dark ? "dark" : "light",
                                              QString::fromLatin1(entry.code));
                EXPECT_TRUE(shot.save(file)) << file.toStdString();
                shots.push_back(shot);
            }
        }
        // The sheet: the languages across, light above dark.
        int columnWidth = 0;
        int rowHeight = 0;
        // Texts of different length can make windows of different size, so the cells take the
        // largest width and height. Smaller pictures leave grey beside them.
        for (const QImage& shot : shots) {
            columnWidth = std::max(columnWidth, shot.width());
            rowHeight = std::max(rowHeight, shot.height());
        }
        QImage sheet(columnWidth * 3, rowHeight * 2, QImage::Format_RGB32);
        sheet.fill(QColor(0x80, 0x80, 0x80));
        QPainter painter(&sheet);
        // The remainder by 3 is the column and the quotient the row: picture 4 lands in column 1,
        // row 1, which is German in dark.
        for (std::size_t i = 0; i < shots.size(); ++i)
            painter.drawImage(QPoint(int(i % 3) * columnWidth, int(i / 3) * rowHeight), shots[i]);
        // Painting has to be finished before the image is saved.
        painter.end();
        EXPECT_TRUE(sheet.save(QStringLiteral("%1/%2.png").arg(folder, name)));
    }
};

TEST_F(WindowGallery, ShellWindows) {
    shoot(QStringLiteral("dashboard"), [&](bool) {
        // Declared before the controller that receives its address, so it is destroyed after it.
        QMenu menu(QStringLiteral("Zento Screenshot"));
        menu.addAction(QStringLiteral("About"));
        auto controller =
            MainWindowViewController::instantiate(&menu, hotKeys.get(), language.get());
        controller->showWindow();
        settle();
        // The picture is a copy of its own and outlives the controller, which ends with this
        // callback.
        return controller->window()->grab().toImage();
    });
    shoot(QStringLiteral("settings"), [&](bool) {
        auto controller = SettingsWindowController::instantiate(hotKeys.get(), language.get());
        controller->showWindow();
        settle();
        return controller->window()->grab().toImage();
    });
    shoot(QStringLiteral("settings-language-list"), [&](bool) {
        auto controller = SettingsWindowController::instantiate(hotKeys.get(), language.get());
        controller->showWindow();
        settle();
        QComboBox& popUp =
            *controller->contentViewController()->settingView()->generalLanguagePopButton();
        popUp.showPopup();
        settle();
        // The open list is a top-level window of its own, so it is reached through the view's
        // window; a grab of the settings window would not contain it.
        const QImage shot = popUp.view()->window()->grab().toImage();
        popUp.hidePopup();
        return shot;
    });
    shoot(QStringLiteral("tray-menu"), [&](bool) {
        FloatingStatusPanel panel;
        panel.show();
        settle();
        QImage shot = panel.grab().toImage();
        // Without a compositor the panel is cut to its rounded shape, as the screen shows it.
        if (!panel.mask().isEmpty()) {
            // Starts out transparent, so the wallpaper shows through at the corners that the mask
            // cuts away.
            QImage cut(shot.size(), QImage::Format_ARGB32_Premultiplied);
            cut.fill(Qt::transparent);
            QPainter painter(&cut);
            painter.setClipRegion(panel.mask());
            painter.drawImage(0, 0, shot);
            painter.end();
            shot = cut;
        }
        return shot;
    });
    shoot(QStringLiteral("recorder-alert"), [&](bool) {
        auto controller = SettingsWindowController::instantiate(hotKeys.get(), language.get());
        controller->showWindow();
        settle();
        // Stays null if no alert comes up, which shoot then reports as a failure.
        QImage shot;
        // The alert holds the call below until it is closed. The timer is therefore set first; it
        // fires inside the alert's own event loop, takes the picture and closes the alert, which
        // lets the call return.
        QTimer::singleShot(0, [&] {
            if (QWidget* alert = QApplication::activeModalWidget()) {
                alert->adjustSize();
                shot = alert->grab().toImage();
                alert->close();
            }
        });
        ShortcutRecorderButton::showRefusalAlert(controller->window(),
                                                 ShortcutRecorderButton::Refusal::inUse);
        return shot;
    });
    shoot(QStringLiteral("pinned-viewer"), [&](bool) {
        QImage picture(420, 260, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, 420, 260);
        sky.setColorAt(0, QColor(0x4F, 0x8C, 0xE8));
        sky.setColorAt(1, QColor(0xF2, 0xB8, 0x6B));
        painter.fillRect(picture.rect(), sky);
        painter.setPen(Qt::white);
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Pinned picture"));
        // The painter must let go of the picture before the controller is given it.
        painter.end();
        ImageBrowserWindowController controller(picture, QPoint(80, 80));
        controller.window()->show();
        settle();
        return controller.window()->grab().toImage();
    });
    shoot(QStringLiteral("recognized-text"), [&](bool) {
        QImage picture(320, 200, QImage::Format_RGB32);
        // A blank picture will do, because the replaced recognizer never looks at it.
        picture.fill(Qt::white);
        RecognizedTextWindowController::show(picture, QGuiApplication::primaryScreen());
        // The window is there before its text is, so the wait is for both: a controller in the
        // list and its recognition finished.
        testing::runEventsUntil([] {
            const auto& open = RecognizedTextWindowController::openControllers();
            return !open.empty() && open.back()->ocrReady();
        });
        settle();
        // show gives nothing back here, so the controller is taken from the end of the list, the
        // same one the wait looked at.
        const auto controller = RecognizedTextWindowController::openControllers().back();
        const QImage shot = controller->window()->grab().toImage();
        // Closed and settled within the callback, so that windows do not pile up over the six
        // looks.
        controller->window()->close();
        settle();
        return shot;
    });
}

} // namespace
} // namespace zs
