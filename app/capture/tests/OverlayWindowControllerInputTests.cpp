/*
 * Runs whole capture sessions on the test display and checks what keys, right clicks and Escape do
 * to them. A scripted editor and canvas take their answers from one shared Script and log their
 * calls in it, so a test can compare both the return value and the order of the calls. The
 * fixture's fields are handed to the session in startSession, so a test sets them before that
 * call. Completion comes on a later turn of the event loop, so tests that look at it run events
 * first.
 */
#include "CancelEditManger.h"
#include "CaptureEditor.h"
#include "EventLoop.h"
#include "FakeRawInputMonitor.h"
#include "HotKeys.h"
#include "MouseDrag.h"
#include "OverlayInputGrab.h"
#include "OverlayWindowController.h"
#include "TempHome.h"
#include "VirtualKeyCode.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zs {
namespace {

// Separate bits in the event's flags, so they combine: command | shift is 0x120000.
constexpr std::uint64_t command = 0x100000;
constexpr std::uint64_t shift = 0x20000;

// The third member stays empty and the fourth false, so the rows differ by code and flags alone.
EditorKeyEvent key(std::uint16_t code, std::uint64_t flags = 0) {
    return {code, flags, "", false};
}

/// A canvas and an editor that answer as told and write down what they were asked.
struct Script {
    // The answer of handleWaitAlertKey. True uses the key up before the other rules run, and since
    // that question is not logged, its row expects an empty call list.
    bool waitAlert = false;
    bool waitSheet = false;
    bool textField = false;
    // Feeds both isScrollCapturing and isScrollCaptureActive, so the two agree in these tests.
    bool scrolling = false;
    // Matching and doing are separate answers: with undoMatches true and undoDone false the canvas
    // is asked to undo, reports that nothing was done, and the key goes on to the later rules.
    bool undoMatches = false;
    bool redoMatches = false;
    bool undoDone = true;
    bool editCommand = false;
    bool nudged = false;
    bool deleted = true;
    bool shortcut = false;
    bool withCanvas = true;
    // One list for the canvas and the editor, so the order of calls across both objects is kept.
    std::vector<std::string> calls;
};

// Logs a call before answering it, so a call that answers false shows up too. The Script is held
// by reference: a change made after the editor is open counts from the next call.
class ScriptedCanvas : public EditCanvasServices {
public:
    explicit ScriptedCanvas(Script& script) : m_s(script) {}
    bool undo() override { return note("undo", m_s.undoDone); }
    bool redo() override { return note("redo", true); }
    bool handleEditCommandKey(const EditorKeyEvent&) override {
        return note("editCommand", m_s.editCommand);
    }
    bool nudgeSelection(const EditorKeyEvent&) override { return note("nudge", m_s.nudged); }
    bool deleteSelection() override { return note("delete", m_s.deleted); }
    void clearSelection() override { m_s.calls.push_back("clearSelection"); }
    // Plain questions like this one are not logged, so the expected lists do not depend on how
    // often the session asks.
    bool hasActiveTextField() const override { return m_s.textField; }

private:
    bool note(const char* call, bool answer) {
        m_s.calls.push_back(call);
        return answer;
    }
    Script& m_s;
};

class ScriptedEditor : public CaptureEditor {
public:
    // Keeps the whole Setup, because a test calls one of the session's hooks out of it, and gives
    // its canvas the same Script so that both write to one log.
    ScriptedEditor(Setup setup, Script& script)
        : setupGiven(std::move(setup)), m_s(script), m_canvas(script) {}
    void installEditingViews(bool) override {}
    void observeWindowCapturePreparation(std::shared_ptr<WindowCapturePreparation>) override {}
    void updateSelectionGeometry(const QRectF&, const QRectF&, const QRectF&) override {}
    void confirmEdit() override {}
    void finishScrollCapture(ScrollCaptureStop) override {}
    bool handleWaitAlertKey(const EditorKeyEvent&) override { return m_s.waitAlert; }
    void handleSaveKey() override { m_s.calls.push_back("save"); }
    void handleConfirmKey() override { m_s.calls.push_back("confirm"); }
    bool isConfirmDoubleClick(const QMouseEvent&) const override { return false; }
    bool handleShortcutKey(const EditorKeyEvent&) override {
        m_s.calls.push_back("shortcut");
        return m_s.shortcut;
    }
    bool matchesEditorShortcut(const EditorKeyEvent&, ToolbarItemID action) const override {
        // The event is ignored: the row decides whether a key matches, so no shortcut settings are
        // involved.
        return action == ToolbarItemID::undo ? m_s.undoMatches : m_s.redoMatches;
    }
    void tearDown() override {}
    // Null stands for an editor without a canvas. Edit commands, nudging and deleting then have
    // nobody to go to, and the key falls through to the shortcuts.
    EditCanvasServices* canvas() override { return m_s.withCanvas ? &m_canvas : nullptr; }
    bool isShowingWindowCaptureWait() const override { return m_s.waitSheet; }
    std::optional<ToolbarItemID> pendingWindowCaptureAction() const override { return {}; }
    void clearPendingWindowCaptureAction() override { m_s.calls.push_back("clearPending"); }
    bool isWindowCapture() const override { return false; }
    void clearWindowCapture() override {}
    bool isScrollCapturing() const override { return m_s.scrolling; }
    bool isScrollCaptureActive() const override { return m_s.scrolling; }

    Setup setupGiven;

private:
    Script& m_s;
    ScriptedCanvas m_canvas;
};

/// A running session over the test display, its editor opened by a drag when asked.
class X11CaptureSessionInput : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display under the pointer the test is skipped, not failed. TearDown still runs
        // after a skip, with a null session.
        if (!OverlayWindowController::targetUnderPointer())
            GTEST_SKIP() << "no X display";
        // These flags belong to the whole process, so what an earlier test left would change what
        // Escape does here.
        CancelEditManger::shared() = {};
    }
    void TearDown() override {
        // The session goes first, then the shared flags are cleared. The predicate below is always
        // false, so the call just runs events for 50 ms and work the session queued does not reach
        // the next test.
        session.reset();
        CancelEditManger::shared() = {};
        testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    // Builds the session from the fixture's fields, starts it and returns once the first view has
    // its frozen picture. With openEditor a drag from (10, 10) to (60, 50) then opens the editor.
    // The ASSERTs in here leave this function, not the calling test.
    void startSession(bool openEditor, bool samplerActive = false) {
        OverlayWindowController::Dependencies deps;
        deps.editorFactory = [this](CaptureEditor::Setup setup) {
            auto made = std::make_unique<ScriptedEditor>(std::move(setup), script);
            // The session owns the editor. This pointer is for looking only and must not be used
            // after the session is gone.
            editor = made.get();
            return made;
        };
        // The shared flags are read at each call, so a test can set them once the session runs,
        // while samplerActive is fixed at the start.
        deps.colorSamplerActiveProvider = [this, samplerActive] {
            const auto& flags = CancelEditManger::shared();
            return samplerActive || flags.isColorPanelActive || flags.isSelectEdit;
        };
        deps.sendUsageEvent = [this](ScreenshotStatisticsType event) {
            events.push_back(static_cast<int>(event));
        };
        deps.rawInput = rawInput;
        deps.inputGrab = inputGrab;
        deps.keyboardHold = keyboardHold;
        OverlayWindowController::Request request;
        // There is no trace here, and the type is a first value that the fixture's captureType
        // replaces before the session is made.
        request.triggerContext =
            CaptureTriggerContext{nullptr, CaptureTriggerContext::CaptureType::captureArea};
        request.snapshotTimeout = 8;
        OverlayWindowController::Callbacks callbacks;
        callbacks.onComplete = [this](std::optional<Image> image) {
            completed = true;
            completedWithImage = image.has_value();
        };
        callbacks.requestCancellationFocusReturn = focusReturn;
        callbacks.awaitCancellationActivation = awaitActivation;
        callbacks.onRequestFocusReturn = [this] { ++laterFocusReturns; };
        request.triggerContext->captureType = captureType;
        session = std::make_unique<OverlayWindowController>(std::move(deps), std::move(request),
                                                            std::move(callbacks));
        session->start();
        // start() returns before the picture is in. Waiting for it here lets the check right after
        // the drag expect an open editor.
        ASSERT_TRUE(testing::runEventsUntil([&] {
            const auto views = session->selectionViews();
            return !views.empty() && !views.front()->backgroundSnapshot().isNull();
        }));
        if (!openEditor)
            return;
        SelectionView* view = session->selectionViews().front();
        testing::leftDrag(*view, QPointF(10, 10), QPointF(60, 50));
        ASSERT_TRUE(session->state().editorOpen);
    }

    testing::TempHome home;
    Script script;
    ScriptedEditor* editor = nullptr;
    std::unique_ptr<OverlayWindowController> session;
    std::vector<int> events;
    bool completed = false;
    bool completedWithImage = false;
    CaptureTriggerContext::CaptureType captureType =
        CaptureTriggerContext::CaptureType::captureArea;
    std::function<std::optional<std::int32_t>()> focusReturn;
    std::function<void(double, std::function<void()>)> awaitActivation;
    // Counts the focus returns asked for at the end of a session, which stay at 0 when the cancel
    // has already activated the source application.
    int laterFocusReturns = 0;
    RawInputMonitor* rawInput = nullptr;
    // Left null, the session works with OverlayInputGrab::shared().
    OverlayInputGrab* inputGrab = nullptr;
    std::function<std::shared_ptr<KeyboardHold>()> keyboardHold = [] {
        return std::shared_ptr<KeyboardHold>();
    };
};

/// The keyboard as a hot key's press held it: the test hands presses to the session.
class FakeKeyboardHold : public KeyboardHold {
public:
    // The order list belongs to the test and is also written by the grab's callback, so the
    // release and the grab can be put in sequence.
    explicit FakeKeyboardHold(std::vector<std::string>& order) : m_order(order) {}
    void deliverPresses(std::function<void(const HeldKeyPress&)> deliver) override {
        handler = std::move(deliver);
    }
    void release() override {
        ++releases;
        m_order.push_back("hold released");
    }
    std::function<void(const HeldKeyPress&)> handler;
    int releases = 0;

private:
    std::vector<std::string>& m_order;
};

// The global key monitor tells only whether a key was Escape; it cancels only when the key went
// to another client, that is when the overlay's keyboard grab was refused.
TEST_F(X11CaptureSessionInput, EscapeToAnotherClientCancelsOnlyWhenTheGrabWasRefused) {
    testing::FakeRawInputMonitor monitor;
    rawInput = &monitor;
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "grab refused" : "grab held");
        // !on || !refused is false only for on = true and refused = true: taking the keyboard
        // fails, while letting it go still succeeds.
        OverlayInputGrab grab({[refused](QWindow*, bool on) { return !on || !refused; },
                               [](QWindow*, bool) { return true; },
                               {}});
        inputGrab = &grab;
        completed = false;
        startSession(false);
        // With a refused grab there is no held keyboard to wait for, so that round waits for the
        // foreground claim instead.
        ASSERT_TRUE(testing::runEventsUntil(
            [&] { return refused ? session->state().foregroundClaimed : grab.holdsKeyboard(); }));
        EXPECT_TRUE(monitor.selectedKinds() & kindBit(RawInputKind::keyDown));
        // The last member tells whether the key was Escape, so this post is some other key and the
        // next one is Escape.
        monitor.post({RawInputKind::keyDown, 0, false});
        EXPECT_FALSE(session->state().isCancelling) << "another key does nothing";
        monitor.post({RawInputKind::keyDown, 0, true});
        EXPECT_EQ(session->state().isCancelling, refused)
            << "an Escape that reached the overlay went through its own monitor";
        // In the round with the grab held this ends the session. In the refused round it is a
        // second cancel, and the completion still has to come.
        session->cancel();
        ASSERT_TRUE(testing::runEventsUntil([&] { return completed; }));
        EXPECT_EQ(monitor.subscriptionCount(), 0u) << "the monitors go with the session";
        // The grab is a local of this round, so the session that uses it has to go before it does.
        session.reset();
    }
}

// What is typed between the hot key and the overlay's own grab goes to the session; the hold
// ends just before the grab takes the keys.
TEST_F(X11CaptureSessionInput, KeysHeldSinceTheHotKeyReachTheSessionUntilItsGrabTakesOver) {
    std::vector<std::string> order;
    auto hold = std::make_shared<FakeKeyboardHold>(order);
    // The test keeps its own reference, so releases can still be counted after the session has
    // dropped its hold.
    keyboardHold = [hold] { return hold; };
    // Only the taking is logged, so the first entry of order tells whether the release or the grab
    // came first.
    OverlayInputGrab grab({[&order](QWindow*, bool on) {
                               if (on)
                                   order.push_back("overlay grab");
                               return true;
                           },
                           [](QWindow*, bool) { return true; },
                           {}});
    inputGrab = &grab;
    startSession(false);
    ASSERT_TRUE(hold->handler) << "the session takes the held keys";
    ASSERT_TRUE(testing::runEventsUntil([&] { return grab.holdsKeyboard(); }));
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "hold released");
    EXPECT_EQ(hold->releases, 1);
    // A held Escape cancels as if typed into the overlay; a held Ctrl+S before the editor is
    // swallowed.
    hold->handler({VirtualKeyCode::s, command, false});
    EXPECT_FALSE(session->state().isCancelling);
    hold->handler({VirtualKeyCode::escape, 0, false});
    EXPECT_TRUE(session->state().isCancelling);
    ASSERT_TRUE(testing::runEventsUntil([&] { return completed; }));
    EXPECT_EQ(hold->releases, 1) << "released once";
}

// Each row opens a fresh editor, sends one key and compares the return value, true for let through
// and false for taken, with the calls made on the way. A list ends at the rule that took the key,
// so moving a rule up or down changes the expected lists.
TEST_F(X11CaptureSessionInput, KeysInTheEditorGoThroughTheRulesInOrder) {
    struct Row {
        const char* name;
        void (*prepare)(Script&);
        EditorKeyEvent event;
        bool letThrough;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {"the wait sheet takes it", [](Script& s) { s.waitAlert = true; }, key(0), false, {}},
        {"the text field takes it", [](Script& s) { s.textField = true; }, key(53), true, {}},
        {"undo", [](Script& s) { s.undoMatches = true; }, key(6, command), false, {"undo"}},
        {"undo with nothing to undo goes on",
         [](Script& s) {
             // undo is tried and answers false, so the key is not used up. The edit command, the
             // nudge and the shortcut are then asked in turn, all answer false, and the key is let
             // through.
             s.undoMatches = true;
             s.undoDone = false;
         },
         key(6, command),
         true,
         {"undo", "editCommand", "nudge", "shortcut"}},
        {"redo", [](Script& s) { s.redoMatches = true; }, key(6, command | shift), false, {"redo"}},
        {"an edit command: a mark copy does not confirm",
         [](Script& s) { s.editCommand = true; },
         key(8, command),
         false,
         {"editCommand"}},
        {"nudge", [](Script& s) { s.nudged = true; }, key(123), false, {"editCommand", "nudge"}},
        {"delete", [](Script&) {}, key(51), false, {"editCommand", "nudge", "delete"}},
        {"forward delete", [](Script&) {}, key(117), false, {"editCommand", "nudge", "delete"}},
        {"save", [](Script&) {}, key(1, command), false, {"editCommand", "nudge", "save"}},
        {"confirm", [](Script&) {}, key(8, command), false, {"editCommand", "nudge", "confirm"}},
        {"command+shift+C is no confirm",
         [](Script&) {},
         key(8, command | shift),
         true,
         {"editCommand", "nudge", "shortcut"}},
        {"an editor shortcut",
         [](Script& s) { s.shortcut = true; },
         key(17),
         false,
         {"editCommand", "nudge", "shortcut"}},
        {"while scrolling only save, confirm and shortcuts",
         [](Script& s) {
             // undoMatches is set to show that undo is not even tried while scrolling: the list
             // holds confirm alone, without undo, editCommand or nudge.
             s.scrolling = true;
             s.undoMatches = true;
         },
         key(8, command),
         false,
         {"confirm"}},
        {"without a canvas", [](Script& s) { s.withCanvas = false; }, key(51), true, {"shortcut"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new Script empties the log of the row before. The row's answers are set only once the
        // editor is open, so they cannot disturb the drag that opens it.
        script = {};
        startSession(true);
        row.prepare(script);
        EXPECT_EQ(session->handleLocalKeyDown(row.event), row.letThrough);
        EXPECT_EQ(script.calls, row.calls);
        EXPECT_FALSE(session->state().isCancelling);
        session.reset();
    }
}

// escapeDisposition does more than answer: in the consumed case it clears the canvas selection and
// the isSelectEdit flag itself. Asked twice, it therefore gives consumed and then cancel.
TEST_F(X11CaptureSessionInput, EscapeDispositions) {
    using D = OverlayWindowController::EscapeDisposition;
    struct Row {
        const char* name;
        bool editor;
        bool sampler;
        // Set together with selectEdit in one editor row, where letThrough is expected: an open
        // colour panel comes before selected marks.
        bool colorPanel;
        bool selectEdit;
        D disposition;
    };
    for (const Row row : {
             // All the other flags are set here and Escape still cancels, since they count only
             // once an editor is open.
             Row{"no editor", false, true, true, true, D::cancel},
             Row{"editor, nothing owns the key", true, false, false, false, D::cancel},
             Row{"the loupe is open", true, true, false, false, D::letThrough},
             Row{"a colour panel is open", true, false, true, true, D::letThrough},
             Row{"marks are selected", true, false, false, true, D::consumed},
         }) {
        SCOPED_TRACE(row.name);
        script = {};
        startSession(row.editor, row.sampler);
        CancelEditManger::shared().isColorPanelActive = row.colorPanel;
        CancelEditManger::shared().isSelectEdit = row.selectEdit;
        EXPECT_EQ(session->escapeDisposition(), row.disposition);
        if (row.disposition == D::consumed) {
            EXPECT_EQ(script.calls, std::vector<std::string>{"clearSelection"});
            EXPECT_FALSE(CancelEditManger::shared().isSelectEdit);
            EXPECT_EQ(session->escapeDisposition(), D::cancel) << "the next Escape cancels";
        }
        CancelEditManger::shared() = {};
        session.reset();
    }
}

// Before the editor, save and confirm are taken although there is nothing to save, and a plain key
// passes. Once the cancel has begun, the same plain key is taken too.
TEST_F(X11CaptureSessionInput, BeforeTheEditorSaveAndConfirmAreSwallowedAndEscapeCancelsOnce) {
    startSession(false);
    EXPECT_FALSE(session->handleLocalKeyDown(key(1, command)));
    EXPECT_FALSE(session->handleLocalKeyDown(key(8, command)));
    EXPECT_TRUE(session->handleLocalKeyDown(key(0)));
    EXPECT_FALSE(session->handleLocalKeyDown(key(53)));
    EXPECT_TRUE(session->state().isCancelling);
    EXPECT_FALSE(session->handleLocalKeyDown(key(0))) << "everything is swallowed now";
    // Escape, cancel() and a right click now all ask for the same end. The list of events below
    // still has a single entry.
    session->cancel();
    session->handleGlobalRightMouseDown();
    ASSERT_TRUE(testing::runEventsUntil([&] { return completed; }));
    EXPECT_FALSE(completedWithImage);
    EXPECT_EQ(events, std::vector<int>{1010});
    EXPECT_TRUE(session->panels().empty());
    EXPECT_TRUE(session->state().sessionEnded);
}

TEST_F(X11CaptureSessionInput, RightClicksCancelExceptIntoTheTextFieldAndTheWaitSheetOnlyEnds) {
    startSession(true);
    // With an active text field the local right click is let through and the global one is
    // ignored, so the session goes on.
    script.textField = true;
    EXPECT_TRUE(session->handleLocalRightMouseDown());
    session->handleGlobalRightMouseDown();
    EXPECT_FALSE(session->state().isCancelling);

    script.textField = false;
    // While the wait sheet is up, cancel() is spent on it: the pending action is cleared and the
    // session lives, until the next right click cancels for good.
    script.waitSheet = true;
    session->cancel();
    EXPECT_FALSE(session->state().isCancelling) << "only the wait ends";
    EXPECT_EQ(script.calls, std::vector<std::string>{"clearPending"});

    script.waitSheet = false;
    EXPECT_FALSE(session->handleLocalRightMouseDown());
    ASSERT_TRUE(testing::runEventsUntil([&] { return completed; }));
    EXPECT_FALSE(completedWithImage);
    EXPECT_EQ(events, std::vector<int>{1010});
}

TEST_F(X11CaptureSessionInput, TheEditorCanLetTheOverlaysGrabGoForAWhile) {
    startSession(true);
    OverlayInputGrab& grab = OverlayInputGrab::shared();
    ASSERT_TRUE(testing::runEventsUntil([&] { return grab.holdsKeyboard(); }));
    ASSERT_TRUE(editor->setupGiven.suspendInputGrab);
    // The returned object is the suspension and the keyboard is free while it lives. Letting go is
    // checked at once, but taking the keys back may need some turns, hence the wait after reset().
    auto suspension = editor->setupGiven.suspendInputGrab();
    EXPECT_FALSE(grab.holdsKeyboard());
    suspension.reset();
    EXPECT_TRUE(testing::runEventsUntil([&] { return grab.holdsKeyboard(); }));
}

TEST_F(X11CaptureSessionInput, AnAreaCancelWaitsForTheSourceActivationAtMostBriefly) {
    struct Row {
        const char* name;
        CaptureTriggerContext::CaptureType type;
        bool activationNotice;
        bool waits;
    };
    using Type = CaptureTriggerContext::CaptureType;
    for (const Row row : {Row{"notice first", Type::captureArea, true, true},
                          Row{"no notice: 160 ms", Type::captureWindow, false, true},
                          Row{"a screen capture never waits", Type::captureScreen, true, false}}) {
        SCOPED_TRACE(row.name);
        completed = false;
        laterFocusReturns = 0;
        int activations = 0;
        std::function<void()> notice;
        captureType = row.type;
        // A value tells the session that an activation is under way, which is what it then waits
        // for. A screen capture does not ask at all, so its count stays 0.
        focusReturn = [&]() -> std::optional<std::int32_t> {
            ++activations;
            return 4242;
        };
        // The notice is kept instead of called, so the test decides whether it comes. The 0.16
        // seconds are the longest the session is ready to wait.
        awaitActivation = [&](double seconds, std::function<void()> done) {
            EXPECT_DOUBLE_EQ(seconds, 0.16);
            notice = std::move(done);
        };
        startSession(false);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(session->handleLocalRightMouseDown());
        EXPECT_EQ(activations, row.waits ? 1 : 0);
        if (row.waits && row.activationNotice) {
            ASSERT_TRUE(notice);
            notice();
        }
        ASSERT_TRUE(testing::runEventsUntil([&] { return completed; }));
        const auto waited = std::chrono::steady_clock::now() - started;
        if (row.waits && !row.activationNotice) {
            // 10 ms below the wait of 160 ms, which leaves room for a timer that fires a little
            // early.
            EXPECT_GE(waited, std::chrono::milliseconds(150));
        } else {
            EXPECT_LT(waited, std::chrono::milliseconds(150));
        }
        // The activation was the focus return; otherwise the shell is asked for one.
        EXPECT_EQ(laterFocusReturns, row.waits ? 0 : 1);
        // Empty where the session never asked to wait, and calling an empty std::function throws.
        if (notice)
            notice(); // a late notice changes nothing
        // The callbacks refer to locals of this round, so the session goes before they do.
        session.reset();
    }
}

} // namespace
} // namespace zs
