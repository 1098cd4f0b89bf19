/*
 * Checks the update window from both ends: what the view shows for each update state, and how the
 * controller treats closing, stacking and the application's other windows. Each test builds an
 * UpdateStateModel with modelFor, which takes its raw texts from textsFor, hands it to configure
 * together with two button actions, and then reads the widgets back. The texts still hold their
 * placeholders when they go in, so the expected strings also test the filling in of names and
 * versions. The widgets are real, so a QApplication must exist before a test runs, and timed
 * effects need processEventsFor.
 */
#include "GradientButton.h"
#include "GradientProgressBar.h"
#include "UpdateViewController.h"
#include "UpdateWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <gtest/gtest.h>

namespace zs {
namespace {

using Kind = UpdateStateKind;

// Keeps calling processEvents until the time is up. One call would return as soon as no event is
// pending, so a timer due later would never fire; the loop comes back for it. The 5 is the limit
// in milliseconds for one call, which lets the clock be checked again while events keep arriving.
void processEventsFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The strings as they stand before the view fills in the placeholders. The buttons run from left
// to right, and a single entry belongs to the right button.
struct Texts {
    const char* title;
    const char* description;
    std::vector<std::string> buttons;
};

// The shell's English texts for each state.
Texts textsFor(Kind kind) {
    // The placeholders have no fixed meaning across states. The first one is the application name
    // in the title of available, but the old version in the description of required, where
    // "Version %1$@ of %2$@" becomes "Version 1.0.0 of Zento Screenshot".
    switch (kind) {
    case Kind::checkFailed:
        return {"Update Check Failed",
                "%@ could not reach the update server.",
                {"Cancel", "Try Again"}};
    case Kind::updateFailed:
        return {"Download Failed", "The download was interrupted.", {"Cancel", "Try Again"}};
    case Kind::checking:
        return {"Check for Updates", "%@ is checking for updates…", {"Cancel"}};
    case Kind::available:
        return {"%1$@ %2$@ is available",
                "You have version %@. Would you like to update now?",
                {"Remind Me Later", "Update Now"}};
    case Kind::upToDate:
        return {"You're up to date!", "%1$@ %2$@ is the newest version.", {"OK"}};
    case Kind::required:
        return {"%1$@ %2$@ is required", "Version %1$@ of %2$@ must be updated.", {"Update Now"}};
    case Kind::downloading:
        return {"Downloading Update", "Downloading %1$@ %2$@…", {"Cancel"}};
    case Kind::installing:
        return {"Installing Update", "Installing the update.", {"Cancel"}};
    case Kind::instaled:
        return {
            "%1$@ %2$@ has been installed", "Restart %@ to finish the update.", {"Restart Now"}};
    }
    // Every case above returns, so this is reached only by a value that is none of the listed
    // states.
    return {};
}

// Builds a complete model for one state. The names and versions are fixed, and the expected texts
// in the table below repeat them, so a change here must be made there too.
UpdateStateModel modelFor(Kind kind, double progress = 0, bool force = false) {
    const Texts texts = textsFor(kind);
    UpdateStateModel model;
    // Only the two failed states carry a reason; the others hold an empty optional.
    model.state = UpdateState{kind, kind == Kind::checkFailed || kind == Kind::updateFailed
                                        ? std::optional(UpdateIPC::FailureReason::unknown)
                                        : std::nullopt};
    model.title = texts.title;
    model.description = texts.description;
    model.buttonList = texts.buttons;
    model.windowName = "Check for Updates";
    model.progress = progress;
    model.appName = "Zento Screenshot";
    model.oldVersion = "1.0.0";
    model.newVersion = "1.3.0";
    model.isForceUpdate = force;
    return model;
}

// How a button appears to the user. Both visible looks are told apart by the button's gradient,
// not by its title or side.
enum class Look { hidden, plain, emphasised };

// Sorts a button by the name of its first gradient colour and checks on the way that the title
// colour fits: white on the emphasised gradient, the translucent dark one otherwise. A hidden
// button returns early, so its colours are not checked.
Look lookOf(const GradientButton* button) {
    if (button->isHidden())
        return Look::hidden;
    const bool fix = button->gradientColors().front().name == QStringLiteral("#6233FFF5");
    EXPECT_EQ(button->titleColor().light,
              fix ? QColor(Qt::white) : AssetColors::colorFromHex("#00000089"));
    return fix ? Look::emphasised : Look::plain;
}

// Runs the whole table, one window for each row, and saves a picture of each.
TEST(UpdateViewController, EachStateShowsItsRowOfTheTable) {
    // One state and all that the window should show for it. The title of a hidden button is never
    // compared, so those rows leave it empty.
    struct Row {
        const char* name;
        UpdateStateModel model;
        const char* title;
        const char* description;
        Look left;
        const char* leftTitle;
        Look right;
        const char* rightTitle;
        const char* image; // empty: hidden
        bool busy;
        bool bar;
        double value;
    };
    // The two downloading rows differ only in the force flag: with it the Cancel button
    // disappears, since a forced update offers no way out. Checking and installing are the only
    // busy rows, and downloading the only state with a bar.
    const std::vector<Row> rows = {
        {"checking", modelFor(Kind::checking), "Check for Updates",
         "Zento Screenshot is checking for updates…", Look::hidden, "", Look::plain, "Cancel", "bg",
         true, false, 0},
        {"available", modelFor(Kind::available), "Zento Screenshot 1.3.0 is available",
         "You have version 1.0.0. Would you like to update now?", Look::plain, "Remind Me Later",
         Look::emphasised, "Update Now", "", false, false, 0},
        {"upToDate", modelFor(Kind::upToDate), "You're up to date!",
         "Zento Screenshot 1.3.0 is the newest version.", Look::hidden, "", Look::emphasised, "OK",
         "", false, false, 0},
        {"required", modelFor(Kind::required), "Zento Screenshot 1.3.0 is required",
         "Version 1.0.0 of Zento Screenshot must be updated.", Look::hidden, "", Look::emphasised,
         "Update Now", "", false, false, 0},
        {"downloading", modelFor(Kind::downloading, 0.5), "Downloading Update",
         "Downloading Zento Screenshot 1.3.0…", Look::hidden, "", Look::emphasised, "Cancel", "",
         false, true, 0.5},
        {"downloading-mandatory", modelFor(Kind::downloading, 0.5, true), "Downloading Update",
         "Downloading Zento Screenshot 1.3.0…", Look::hidden, "", Look::hidden, "", "", false, true,
         0.5},
        {"installing", modelFor(Kind::installing), "Installing Update", "Installing the update.",
         Look::hidden, "", Look::plain, "Cancel", "bg", true, false, 0},
        {"instaled", modelFor(Kind::instaled), "Zento Screenshot 1.3.0 has been installed",
         "Restart Zento Screenshot to finish the update.", Look::hidden, "", Look::emphasised,
         "Restart Now", "", false, false, 0},
        {"checkFailed", modelFor(Kind::checkFailed), "Update Check Failed",
         "Zento Screenshot could not reach the update server.", Look::plain, "Cancel",
         Look::emphasised, "Try Again", "icon_red", false, false, 0},
        {"updateFailed", modelFor(Kind::updateFailed), "Download Failed",
         "The download was interrupted.", Look::plain, "Cancel", Look::emphasised, "Try Again",
         "icon_red", false, false, 0},
    };
    // QStringLiteral joins the macro with the text after it, so ZS_BINARY_DIR must itself be a
    // string literal.
    const QString folder = QStringLiteral(ZS_BINARY_DIR "/test-output/updater");
    // QImage::save does not create folders, so the path has to exist before the first picture. An
    // existing folder is fine.
    QDir().mkpath(folder);
    for (const Row& row : rows) {
        // Adds the row's name to each failure message; without it a failure in the loop would not
        // tell which state it belongs to.
        SCOPED_TRACE(row.name);
        // A new controller for each row, so nothing left over from the previous state can make a
        // row pass.
        UpdateWindowController controller;
        controller.configure(row.model, {}, {});
        processEventsFor(300); // the bar's slide and a turn of the indicator
        UpdateViewController& view = *controller.contentViewController();
        EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Check for Updates"));
        EXPECT_EQ(view.titleLable()->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(view.descriptionLable()->text(), QString::fromUtf8(row.description));
        EXPECT_EQ(lookOf(view.leftButton()), row.left);
        EXPECT_EQ(lookOf(view.rightButton()), row.right);
        if (row.left != Look::hidden) {
            EXPECT_EQ(view.leftButton()->title(), QString::fromUtf8(row.leftTitle));
        }
        if (row.right != Look::hidden) {
            EXPECT_EQ(view.rightButton()->title(), QString::fromUtf8(row.rightTitle));
        }
        // An empty name begins with the terminating zero, so this expects the image to be hidden
        // exactly when the row names none.
        EXPECT_EQ(view.isStatusImageShown(), *row.image != 0);
        if (*row.image) {
            EXPECT_EQ(view.statusImageName(), QString::fromLatin1(row.image));
        }
        EXPECT_EQ(view.isLoadingShown(), row.busy);
        EXPECT_EQ(view.isLoadingRotating(), row.busy);
        EXPECT_EQ(!view.progressView()->isHidden(), row.bar);
        // An exact comparison works here because 0 and 0.5 have exact binary forms.
        EXPECT_EQ(view.progressView()->progress(), row.value);
        // The painted part must be the same share of the view as the progress: at 0.5 a view 300
        // wide has a fill 150 wide, and at 0 the fill has no width. This is why the events ran
        // first, as the fill slides to its place.
        EXPECT_DOUBLE_EQ(view.progressView()->fillPath().boundingRect().width(),
                         view.progressView()->width() * row.value);
        const QImage picture = controller.window()->grab().toImage();
        EXPECT_TRUE(picture.save(folder + "/update-window-" + row.name + ".png"));
    }
}

// Checks that the button titles come from the list by position and that configure replaces the
// actions of the call before it.
TEST(UpdateViewController, ButtonsRunTheLatestActionsAndTitlesFollowTheList) {
    UpdateViewController view;
    int left = 0;
    int right = 0;
    UpdateStateModel model = modelFor(Kind::checkFailed);
    // With one entry in a state that shows two buttons, both sides take that entry: it is the
    // first and the last at once.
    model.buttonList = {"Only"};
    view.configure(
        model, [&] { ++left; }, [&] { ++right; });
    EXPECT_EQ(view.leftButton()->title(), QStringLiteral("Only"));
    EXPECT_EQ(view.rightButton()->title(), QStringLiteral("Only"));
    view.leftButton()->click();
    view.rightButton()->click();
    // The second click shows that an action stays in place after it has run.
    view.rightButton()->click();
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 2);

    // An empty list must give empty titles rather than a read past its end, and the empty
    // functions must replace the counting ones, so the count stays at 2.
    model.buttonList.clear();
    view.configure(model, {}, {});
    EXPECT_EQ(view.leftButton()->title(), QString());
    EXPECT_EQ(view.rightButton()->title(), QString());
    view.rightButton()->click(); // no action: nothing happens
    EXPECT_EQ(right, 2);
}

// Uses one view for several states in a row, as a window that stays open does, so each configure
// has to undo what the last one left behind.
TEST(UpdateViewController, CheckingAfterAvailableKeepsTheRightButtonAndTurnsAgain) {
    UpdateViewController view;
    view.configure(modelFor(Kind::available), {}, {});
    EXPECT_FALSE(view.isLoadingRotating());
    view.configure(modelFor(Kind::checking), {}, {});
    EXPECT_TRUE(view.leftButton()->isHidden());
    EXPECT_FALSE(view.rightButton()->isHidden());
    EXPECT_TRUE(view.isLoadingRotating());
    // A size-unknown progress shows an empty bar.
    view.configure(modelFor(Kind::downloading, -1), {}, {});
    EXPECT_EQ(view.progressView()->progress(), 0);
}

// Walks one window through mandatory, normal and mandatory again. The order matters, as the
// counters add up over the whole test.
TEST(UpdateWindowController, AMandatoryWindowCannotBeClosedByTheUserAndLocksTheOthers) {
    // A second top-level window, shown before the mandatory state begins, to see it disabled and
    // enabled again.
    QWidget other;
    other.resize(200, 100);
    other.show();
    UpdateWindowController controller;
    int closes = 0;
    int quits = 0;
    controller.setCloseHandler([&] { ++closes; });
    controller.setQuitHandler([&] { ++quits; });
    controller.configure(modelFor(Kind::required), {}, {});
    controller.setMandatory(true);
    controller.bringToFront();
    QWidget* window = controller.window();
    EXPECT_TRUE(controller.isVisible());
    // The level moves between 8 and 3 with the mandatory state, while the stay-on-top flag is set
    // in both; only the close button's flag changes with it.
    EXPECT_EQ(controller.level(), 8);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(other.isEnabled());

    // The title bar's or the window manager's close quits the application instead.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(quits, 1);
    // Sent straight to the window, so the test does not depend on keyboard focus. Escape must do
    // nothing at all: neither handler is called, and quits stays at the 1 from the refused close.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &escape);
    EXPECT_TRUE(controller.isVisible());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(quits, 1);

    controller.setMandatory(false);
    EXPECT_TRUE(other.isEnabled());
    EXPECT_EQ(controller.level(), 3);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    controller.setMandatory(true);
    EXPECT_FALSE(other.isEnabled());
    // The same window that refused the user's close accepts this one while still mandatory. It
    // reports one close and no further quit.
    controller.close(); // the manager's close goes through
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(quits, 1);
    // Enabling the other windows is a call of its own here, made after the window has closed.
    controller.releaseOtherWindows();
    EXPECT_TRUE(other.isEnabled());
}

// Closes through the widget, as the title bar would, and expects a single report to the close
// handler.
TEST(UpdateWindowController, ANormalWindowClosesOnceByAnyWay) {
    UpdateWindowController controller;
    int closes = 0;
    controller.setCloseHandler([&] { ++closes; });
    controller.configure(modelFor(Kind::available), {}, {});
    controller.setMandatory(false);
    controller.bringToFront();
    EXPECT_TRUE(controller.window()->close());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(controller.isVisible());
}

// Checks the list of application windows with one widget of each sort: shown, never shown, and a
// tooltip.
TEST(UpdateWindowController, TheBusyTestSeesTheTopLevelWidgets) {
    QWidget shown;
    shown.resize(300, 200);
    shown.show();
    QWidget hidden;
    hidden.resize(300, 200);
    QWidget tip(nullptr, Qt::ToolTip);
    tip.resize(50, 20);
    tip.show();
    // A snapshot, so it has to be taken after the show calls. The lookups below search this list
    // and not the live widgets.
    const auto windows = UpdateWindowController::appWindows();
    // Finds a widget's entry by its address, which appWindows uses as the id. The result is empty
    // when the widget is not listed, hence an ASSERT before each use: reading an empty optional is
    // undefined.
    auto find = [&](const QWidget& widget) {
        for (const AppWindow& window : windows)
            if (window.id == reinterpret_cast<std::uintptr_t>(&widget))
                return std::optional(window);
        return std::optional<AppWindow>();
    };
    ASSERT_TRUE(find(shown));
    EXPECT_TRUE(find(shown)->visible);
    EXPECT_GE(find(shown)->width, 300);
    EXPECT_FALSE(find(shown)->transient);
    // A widget that was never shown is still listed, marked as not visible.
    ASSERT_TRUE(find(hidden));
    EXPECT_FALSE(find(hidden)->visible);
    ASSERT_TRUE(find(tip));
    EXPECT_TRUE(find(tip)->transient);
    EXPECT_FALSE(UpdateWindowController::isModalLoopRunning());
}

} // namespace
} // namespace zs
