/*
 * Checks how a shortcut is recorded, from the rule that accepts or refuses a combination to the
 * registration that follows. The first two tests call static functions with plain values; the
 * others press the recorder button in a small window and send it keys. A recording pauses all hot
 * keys, and it ends by storing a new shortcut or by resuming the old ones. The fixture counts
 * alerts and announcements, so a test can tell a refusal, a cancel and a success apart. The alert
 * is replaced by a stub except where the test is about the alert itself.
 */
#include "FakeHotKeySystem.h"
#include "LocalizedBundle.h"
#include "ScreenshotHotKey.h"
#include "SettingShotKeyCellView.h"
#include "ShortcutRecorderButton.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zs {
namespace {

namespace flags = EventModifierFlags;

TEST(ShortcutRecorderButton, TheAcceptRuleRunsOnFlagsWithoutCapsLock) {
    struct Row {
        const char* name;
        std::uint16_t key;
        std::uint64_t flags;
        // nullopt means that the combination is refused.
        std::optional<ShortcutConfig> recorded;
    };
    // The recorded flags are the sum of the modifiers kept: option 0x80000 and command 0x100000
    // give 0x180000, and shift 0x20000 with command gives 0x120000. Caps lock and the low bits
    // 0x108 are masked out before the rule is applied, so command with caps lock counts as command
    // alone and is refused. Key 0 is a valid key, the letter A, and must not be taken for "no
    // key". Key 52 is refused even with good modifiers.
    const Row rows[] = {
        {"command alone", 23, flags::command, std::nullopt},
        {"option alone", 23, flags::option, std::nullopt},
        {"shift alone", 23, flags::shift, std::nullopt},
        {"no modifier", 23, 0, std::nullopt},
        {"control and option without command", 23, flags::control | flags::option, std::nullopt},
        {"option command", 23, flags::option | flags::command, ShortcutConfig{23, 0x180000, "⌥⌘5"}},
        {"control shift command", 23, flags::control | flags::shift | flags::command,
         ShortcutConfig{23, 0x160000, "⌃⇧⌘5"}},
        {"shift command", 23, flags::shift | flags::command, ShortcutConfig{23, 0x120000, "⇧⌘5"}},
        {"caps lock dropped", 23, flags::shift | flags::command | flags::capsLock,
         ShortcutConfig{23, 0x120000, "⇧⌘5"}},
        {"caps lock is no modifier", 23, flags::command | flags::capsLock, std::nullopt},
        {"device bits dropped", 0, flags::option | flags::command | 0x108,
         ShortcutConfig{0, 0x180000, "⌥⌘A"}},
        {"unknown key", 52, flags::shift | flags::command, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ShortcutRecorderButton::shortcutFor(row.key, row.flags), row.recorded);
    }
}

TEST(ShortcutRecorderButton, IsNeverNarrowerThanSixtyAndPadsItsText) {
    const QFont font = QApplication::font();
    const QFontMetricsF metrics(font);
    // An empty title, a blank and a single letter all fall under the minimum and get the same
    // width.
    for (const QString& title : {QString(), QStringLiteral(" "), QStringLiteral("A")}) {
        const QSize size = ShortcutRecorderButton::intrinsicContentSize(title, font);
        EXPECT_EQ(size.width(), 60) << title.toStdString();
        // The height depends on the font alone, not on the title: its height rounded up, plus 12.
        EXPECT_EQ(size.height(), std::ceil(metrics.height()) + 12);
    }
    const QString wide = QStringLiteral("Ctrl+Alt+Shift+Super+F12 pressed");
    // Past the minimum, the width is the text's advance rounded up plus 28: an advance of 200.3
    // gives 201 + 28 = 229.
    EXPECT_EQ(ShortcutRecorderButton::intrinsicContentSize(wide, font).width(),
              std::ceil(metrics.horizontalAdvance(wide)) + 28);
    ShortcutRecorderButton button;
    button.setTitle(wide);
    EXPECT_GE(button.sizeHint().width(), 60);
}

// A settings-like window: one row of the area shortcut over the temporary store, with
// another button beside it.
struct ShortcutRecording : ::testing::Test {
    testing::TempHome home;
    testing::FakeHotKeySystem system;
    std::unique_ptr<ScreenshotHotKey> hotKeys;
    std::unique_ptr<QWidget> window;
    // Both widgets are children of the window and die with it, so neither pointer may be used
    // after window.reset().
    SettingShotKeyCellView* row = nullptr;
    QPushButton* other = nullptr;
    int alerts = 0;
    std::vector<ShortcutRecorderButton::Refusal> reasons;
    // What the stubbed alert returns: true acts as if Escape had closed it.
    bool escapeDismissesAlert = false;
    int changes = 0;
    // One entry for each announced state: true when a recording starts, false when it ends.
    std::vector<bool> states;
    // Kept for the whole test, as the handlers write to this fixture.
    std::vector<Subscription> tokens;

    void SetUp() override {
        UserDefaults::standard().reset();
        hotKeys = std::make_unique<ScreenshotHotKey>(&UserDefaults::standard());
        hotKeys->setLogForTesting([](std::string_view) {});
        hotKeys->registerHotKeys();
        tokens.push_back(hotKeys->shortcutChangeSubject.subscribe([this](auto) { ++changes; }));
        tokens.push_back(
            hotKeys->shortcutChangeState.subscribe([this](bool on) { states.push_back(on); }));
        // The real alert is modal and would block here until someone closed it.
        ShortcutRecorderButton::setRefusalAlertForTesting(
            [this](ShortcutRecorderButton::Refusal reason) {
                ++alerts;
                reasons.push_back(reason);
                return escapeDismissesAlert;
            });
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        row = new SettingShotKeyCellView(hotKeys.get(), window.get());
        other = new QPushButton(QStringLiteral("other"), window.get());
        layout->addWidget(row);
        layout->addWidget(other);
        row->configure(OperationType::captureArea);
        window->resize(400, 120);
        window->show();
    }
    // The hook captures this fixture, so it is cleared first. The window goes before the hot keys
    // because the row holds a raw pointer to them, and closing it during a recording resumes them.
    void TearDown() override {
        ShortcutRecorderButton::setRefusalAlertForTesting({});
        window.reset();
        hotKeys.reset();
        UserDefaults::standard().reset();
    }

    ShortcutRecorderButton* button() const { return row->keyButton(); }

    // sendEvent() returns after the event has been handled, so the result can be checked on the
    // next line.
    static void press(QWidget* target, QPoint at = {5, 5}) {
        QMouseEvent event(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // Keys are sent to the neighbouring button on purpose: a recording has to catch them whichever
    // widget of the window receives them.
    void key(int qtKey, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, qtKey, modifiers);
        QApplication::sendEvent(other, &event);
    }
    // Also gives a value when nothing has been stored: the default shortcut.
    ShortcutConfig stored() const { return hotKeys->captureAreaShortcutConfig().value(); }
    // True only if no active hot key is running, which includes an empty list. A false result
    // therefore says that at least one runs, not that all do.
    bool paused() const {
        for (const auto& hotKey : hotKeys->activeHotKeys()) {
            if (!hotKey->isPaused())
                return false;
        }
        return true;
    }
};

TEST_F(ShortcutRecording, AnAcceptedPressIsStoredAnnouncedAndRegistered) {
    EXPECT_EQ(button()->title(), "Ctrl+Shift+2");
    press(button());
    ASSERT_TRUE(button()->isRecording());
    EXPECT_EQ(button()->title(), "Type shortcut");
    EXPECT_TRUE(paused());
    // With no combination grabbed, even one that is already a shortcut reaches the window as an
    // ordinary key press.
    EXPECT_EQ(system.grabCount(), 0u);

    // Shift first: a modifier key alone records nothing and asks nothing.
    key(Qt::Key_Shift, Qt::NoModifier);
    EXPECT_TRUE(button()->isRecording());
    // With Shift held, the 5 key arrives as a percent sign. It must still be recorded as key 23,
    // with Ctrl taking the place of command: 0x20000 + 0x100000 = 0x120000.
    key(Qt::Key_Percent, Qt::ShiftModifier | Qt::ControlModifier);

    EXPECT_FALSE(button()->isRecording());
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(stored(), (ShortcutConfig{23, 0x120000, "⇧⌘5"}));
    // The store changes once, while the state is announced twice, at the start and at the end.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_TRUE(system.isGrabbed({23, CarbonModifiers::shift | CarbonModifiers::command}));
    // The old combination on key 19, the 2 key, must be released, or both would trigger a capture.
    EXPECT_FALSE(system.isGrabbed({19, CarbonModifiers::shift | CarbonModifiers::command}));
    EXPECT_EQ(button()->title(), "Ctrl+Shift+5");
}

TEST_F(ShortcutRecording, EscapeResumesTheSameRegistrationsAndStoresNothing) {
    const auto before = hotKeys->activeHotKeys();
    press(button());
    key(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(button()->isRecording());
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_EQ(changes, 0);
    // The list equals the copy taken before the press, so the hot keys were resumed and not
    // replaced by new ones.
    EXPECT_EQ(hotKeys->activeHotKeys(), before);
    for (const auto& hotKey : before)
        EXPECT_FALSE(hotKey->isPaused());
    EXPECT_EQ(system.grabCount(), 4u);
    EXPECT_EQ(button()->title(), "Ctrl+Shift+2");
    // Cancelling writes nothing, not even the default that the row displays.
    EXPECT_FALSE(UserDefaults::standard().object(hotKeys->captureAreaShortcutConfig().key()));
}

TEST_F(ShortcutRecording, RefusedModifiersAlertAndRecordingGoesOn) {
    press(button());
    // Ctrl alone, Alt alone and no modifier at all. Each press raises its own alert, and the
    // stub's false lets the recording go on.
    for (auto modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier),
                           Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers()}) {
        key(Qt::Key_5, modifiers);
        EXPECT_TRUE(button()->isRecording());
    }
    EXPECT_EQ(alerts, 3);
    EXPECT_EQ(button()->title(), "Type shortcut");
    // The same key is accepted once both modifiers are held, in the recording that was refused
    // three times.
    key(Qt::Key_5, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_FALSE(button()->isRecording());
    EXPECT_EQ(stored(), (ShortcutConfig{23, 0x180000, "⌥⌘5"}));
}

TEST_F(ShortcutRecording, ACombinationInUseAlertsAfterTheStopAndKeepsTheOldOne) {
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    // Key 26 is the 7 key of the third row; the fake system treats this combination as taken.
    system.heldElsewhere.push_back({26, CarbonModifiers::shift | CarbonModifiers::command});
    const Row rows[] = {
        {"its own shortcut", Qt::Key_2, Qt::ShiftModifier | Qt::ControlModifier},
        {"another row's", Qt::Key_3, Qt::AltModifier | Qt::ControlModifier},
        {"held by another program", Qt::Key_7, Qt::ShiftModifier | Qt::ControlModifier},
    };
    int expectedAlerts = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        press(button());
        key(r.key, r.modifiers);
        // Unlike modifiers that are not allowed, a combination in use ends the recording, and the
        // hot keys run again.
        EXPECT_FALSE(button()->isRecording());
        EXPECT_EQ(alerts, ++expectedAlerts);
        EXPECT_EQ(stored(), ShortcutConfig::defaultCaptureArea());
        EXPECT_EQ(button()->title(), "Ctrl+Shift+2");
        EXPECT_FALSE(paused());
    }
    EXPECT_EQ(changes, 0);
}

TEST_F(ShortcutRecording, APressOutsideStopsAndStillReachesItsTarget) {
    int clicks = 0;
    QObject::connect(other, &QPushButton::pressed, [&] { ++clicks; });
    press(button());
    ASSERT_TRUE(button()->isRecording());
    // The outside press ends the recording without being swallowed, so the other button still sees
    // it.
    press(other);
    EXPECT_FALSE(button()->isRecording());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));

    // A press on the button itself stops a recording too.
    press(button());
    // The second press only stops; it does not begin another recording.
    press(button());
    EXPECT_FALSE(button()->isRecording());
    EXPECT_EQ(changes, 0);
}

TEST_F(ShortcutRecording, EachRefusalNamesItsOwnReason) {
    using Refusal = ShortcutRecorderButton::Refusal;
    press(button());
    // A letter without modifiers is refused as not allowed and keeps the recording open, so the
    // next key goes into the same one.
    key(Qt::Key_A, Qt::NoModifier);
    EXPECT_TRUE(button()->isRecording());
    key(Qt::Key_3, Qt::AltModifier | Qt::ControlModifier); // the screen row's
    EXPECT_FALSE(button()->isRecording());
    EXPECT_EQ(reasons, (std::vector<Refusal>{Refusal::notAllowed, Refusal::inUse}));

    // In every language a combination that is not allowed is never called one in use.
    const LocalizedBundle tables;
    for (const char* code : {"en", "de", "fr", "it", "es", "ja", "pt-BR", "zh-Hant", "ar"}) {
        SCOPED_TRACE(code);
        const auto table = tables.loadTable(QString::fromLatin1(code));
        const QString notAllowed = table.value("SHORTCUT_NOT_ALLOWED_TIP");
        EXPECT_FALSE(notAllowed.isEmpty());
        EXPECT_NE(notAllowed, table.value("CHANGE_SHORT_KEY_ERROR_TITP"));
        // It names the keys as the shortcuts show them, never the symbols of another keyboard.
        EXPECT_TRUE(notAllowed.contains("Ctrl") && notAllowed.contains("Shift"))
            << notAllowed.toStdString();
        // 0x2318 is the code point of ⌘.
        EXPECT_FALSE(notAllowed.contains(QChar(0x2318)));
    }
}

TEST_F(ShortcutRecording, EscapeOnTheAlertEndsTheRecordingAtOnce) {
    // The only difference from a refusal that lets recording go on is this answer from the alert.
    escapeDismissesAlert = true;
    const auto before = hotKeys->activeHotKeys();
    press(button());
    key(Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(button()->isRecording());
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_EQ(changes, 0);
    // Ending through the alert resumes the same hot keys, just as Escape during a recording does.
    EXPECT_EQ(hotKeys->activeHotKeys(), before);
    EXPECT_FALSE(paused());
    EXPECT_EQ(button()->title(), "Ctrl+Shift+2");
    // The key after it is an ordinary key again: no second alert.
    key(Qt::Key_B, Qt::NoModifier);
    EXPECT_EQ(alerts, 1);
}

TEST_F(ShortcutRecording, TheRealAlertTellsWhetherEscapeClosedIt) {
    // Removes the stub installed by SetUp, so the calls below open a real message box.
    ShortcutRecorderButton::setRefusalAlertForTesting({});
    struct Case {
        const char* name;
        int key;
        bool escaped;
    } cases[] = {{"escape", Qt::Key_Escape, true}, {"return", Qt::Key_Return, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString shownText;
        // showRefusalAlert() does not return while the box is open, so the key press is scheduled
        // first and delivered by the box's own event loop.
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            // The key goes to the focused widget, as a typed one would, or to the box itself if
            // nothing has the focus.
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QKeyEvent down(QEvent::KeyPress, c.key, Qt::NoModifier);
            QApplication::sendEvent(target, &down);
        });
        // Only Escape gives true; closing the box with Return gives false, which leaves a
        // recording running.
        EXPECT_EQ(ShortcutRecorderButton::showRefusalAlert(
                      window.get(), ShortcutRecorderButton::Refusal::notAllowed),
                  c.escaped);
        EXPECT_EQ(shownText, ShortcutRecorderButton::refusalMessage(
                                 ShortcutRecorderButton::Refusal::notAllowed));
    }
}

TEST_F(ShortcutRecording, ClosingWhileRecordingLeavesNoShortcutPaused) {
    press(button());
    ASSERT_TRUE(paused());
    // Destroys the row in the middle of a recording. The hot keys are owned by the fixture and
    // outlive it, so they can still be asked.
    window.reset();
    EXPECT_FALSE(paused());
    // All four shortcuts are grabbed again although no key or press ended the recording.
    EXPECT_EQ(system.grabCount(), 4u);
}

} // namespace
} // namespace zs
