/*
 * Covers the parsing of trigger sources, the handling of a capture's outcome and the shell script
 * that restarts the program. Outcome tests replace the shared services with recorders, report a
 * failure, and then answer the stored alert by calling its response function. One test shows the
 * real alert and presses its button, which ties the response 1001 to trying again. The script
 * tests run real processes: a sleeper plays the old instance, and a small program that writes a
 * file plays the new one.
 */
#include "CaptureTriggerContext.h"
#include "EventLoop.h"
#include "LocalizedBundle.h"
#include "ShellScript.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zs {
namespace {

using Source = CaptureTriggerContext::Source;
using CaptureType = CaptureTriggerContext::CaptureType;

TEST(CaptureTriggerContextSource, ParsesExactlyTheThreeRawValues) {
    // Matching is exact: a capital letter, a trailing space or an empty text gives no source.
    const struct {
        const char* raw;
        std::optional<Source> source;
    } cases[] = {
        {"keyboardShortcut", Source::keyboardShortcut},
        {"mainWindow", Source::mainWindow},
        {"menu", Source::menu},
        {"Menu", std::nullopt},
        {"menu ", std::nullopt},
        {"", std::nullopt},
        {"statusBar", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(sourceFromRawValue(c.raw), c.source);
        // Known values must also turn back into the same text.
        if (c.source) {
            EXPECT_EQ(text(*c.source), c.raw);
        }
    }
}

/// Records what outcome reporting does instead of showing alerts and relaunching.
class OutcomeReportingTest : public ::testing::Test {
protected:
    // An alert that was asked for but not shown; the test plays the user by calling respond with a
    // button's code.
    struct Alert {
        QString title;
        QString text;
        std::function<void(int)> respond;
    };

    void SetUp() override {
        // The services are shared by the whole process, so they are copied before being replaced
        // and put back in TearDown; otherwise later tests would call into a destroyed fixture.
        m_saved = CaptureLatencyTrace::services();
        auto& s = CaptureLatencyTrace::services();
        s.sendUsageEvent = [this](ScreenshotStatisticsType e) { events.push_back(e); };
        s.presentFailureAlert = [this](const QString& title, const QString& text,
                                       std::function<void(int)> respond) {
            alerts.push_back({title, text, std::move(respond)});
        };
        s.showScreenRecordingAlert = [this] { ++permissionAlerts; };
        // Counts the attempt even when it reports failure, so a test can tell a failed start from
        // none at all.
        s.startRelaunch = [this] {
            ++relaunches;
            return relaunchStarts;
        };
        s.terminate = [this] { ++terminations; };
    }
    void TearDown() override { CaptureLatencyTrace::services() = m_saved; }

    // Only the error varies between the failures; source and capture type stay fixed.
    void fail(std::optional<CaptureStreamError> error) {
        CaptureLatencyTrace::recordOutcome(CaptureOutcome::failed, error, trace,
                                           CaptureType::captureArea);
    }

    CaptureLatencyTrace trace{Source::menu};
    std::vector<ScreenshotStatisticsType> events;
    std::vector<Alert> alerts;
    int permissionAlerts = 0;
    int relaunches = 0;
    bool relaunchStarts = true;
    int terminations = 0;

private:
    CaptureLatencyTrace::Services m_saved;
};

TEST_F(OutcomeReportingTest, OnlyAFailureLeavesATraceAndEachFailureHasItsOwnAlert) {
    for (auto outcome :
         {CaptureOutcome::presented, CaptureOutcome::cancelled, CaptureOutcome::superseded,
          CaptureOutcome::ignored, CaptureOutcome::rerouted}) {
        // An error is passed on purpose: the outcome alone decides, so it must be ignored here.
        CaptureLatencyTrace::recordOutcome(outcome, CaptureStreamError{-1, "boom"}, trace,
                                           CaptureType::captureWindow);
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(alerts.empty());

    // An error's own text is shown when it has one; a missing error and an empty text both fall
    // back to the general message.
    fail(CaptureStreamError{-3812, "The display went away"});
    fail(std::nullopt);
    fail(CaptureStreamError{-3812, ""});
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(events, std::vector<ScreenshotStatisticsType>(
                          3, ScreenshotStatisticsType::screenshotCaptureFailed));
    // Pins the number behind the event, not just its name.
    EXPECT_EQ(rawValue(ScreenshotStatisticsType::screenshotCaptureFailed), 1031);
    EXPECT_EQ(alerts[0].title, localized("Capture_Error_Title"));
    EXPECT_EQ(alerts[0].text, "The display went away");
    EXPECT_EQ(alerts[1].text, localized("Capture_Error_Content"));
    EXPECT_EQ(alerts[2].text, localized("Capture_Error_Content"));
    // Neither count can be negative, so a sum of 0 means both are 0.
    EXPECT_EQ(relaunches + permissionAlerts, 0) << "nothing happens before a button is pressed";
}

TEST_F(OutcomeReportingTest, TryAgainAsksForPermissionOrRelaunchesAndCancelDoesNothing) {
    // On 1001 the codes -3801 and -3803 lead to the permission alert and other failures to a
    // relaunch. The code -3802 lies between them and still relaunches, so the check cannot be a
    // range. The program ends only if the relaunch script started; otherwise it keeps running.
    const struct {
        const char* name;
        std::optional<CaptureStreamError> error;
        int response;
        bool relaunchStarts;
        int permissionAlerts, relaunches, terminations;
    } cases[] = {
        {"declined", CaptureStreamError{-3801, "no"}, 1001, true, 1, 0, 0},
        {"unentitled", CaptureStreamError{-3803, ""}, 1001, true, 1, 0, 0},
        {"other stream error", CaptureStreamError{-3802, "x"}, 1001, true, 0, 1, 1},
        {"no error", std::nullopt, 1001, true, 0, 1, 1},
        {"script cannot start", std::nullopt, 1001, false, 0, 1, 0},
        {"cancel", CaptureStreamError{-3801, "no"}, 1000, true, 0, 0, 0},
        {"other response", std::nullopt, 1002, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        // The fixture is shared by all rows, so the counts start from 0 for each.
        permissionAlerts = relaunches = terminations = 0;
        relaunchStarts = c.relaunchStarts;
        fail(c.error);
        ASSERT_EQ(alerts.size(), 1u);
        alerts[0].respond(c.response);
        EXPECT_EQ(permissionAlerts, c.permissionAlerts);
        EXPECT_EQ(relaunches, c.relaunches);
        EXPECT_EQ(terminations, c.terminations);
    }
}

TEST(CaptureFailureAlert, IsCriticalWithCancelFirstAndDefaultThenTryAgain) {
    int response = 0;
    CaptureLatencyTrace::standardServices().presentFailureAlert("Title", "Why",
                                                                [&](int r) { response = r; });
    // The call returns before an answer is given and hands out no pointer, so the box is looked up
    // among the visible top-level windows.
    QMessageBox* alert = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            alert = box;
    }
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    EXPECT_EQ(alert->text(), "Title");
    EXPECT_EQ(alert->informativeText(), "Why");
    EXPECT_TRUE(alert->windowFlags() & Qt::WindowStaysOnTopHint);
    const auto buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(alert->defaultButton()->text(), localized("CANCEL"));
    QPushButton* retry = nullptr;
    for (auto* button : buttons) {
        if (button->text() == localized("TRY_AGAIN"))
            retry = qobject_cast<QPushButton*>(button);
    }
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->styleSheet().contains("#007AFF"));
    // The click runs the response function directly, so the result can be checked without waiting.
    retry->click();
    EXPECT_EQ(response, 1001);
    // The condition is never true, so this just handles events for 50 ms and lets the closed box
    // finish.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
}

/// The relaunch script, run for real: $1 a process of ours, $2 a program that leaves a mark.
class RelaunchScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array; the folder is
        // read from it afterwards.
        char pattern[] = "/tmp/zs-relaunch-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        program = (folder / "new-instance").string();
        mark = (folder / "started").string();
        std::ofstream(program) << "#!/bin/sh\necho \"$#\" > '" << mark << "'\n";
        ::chmod(program.c_str(), 0700);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    /// A child of ours that sleeps, reaped as soon as it ends so that it does not linger as a
    /// zombie that kill -0 still finds.
    pid_t sleeper(const char* seconds) {
        // With exec the shell becomes the sleep itself, so the returned id is the sleeper's own
        // and a kill reaches it.
        const auto pid = spawnShellScript(std::string("exec sleep ") + seconds, "sleeper", {});
        EXPECT_TRUE(pid);
        // Each test that starts a sleeper must join this thread, because destroying a joinable
        // std::thread ends the whole program.
        reaper = std::thread([pid = *pid] {
            int status = 0;
            ::waitpid(pid, &status, 0);
        });
        return *pid;
    }

    // Waits for the script and returns its exit status, or -1 if a signal ended it. After the
    // script's exec this is the status of the started program.
    int runScript(const std::string& script, pid_t waitedFor) {
        const auto pid = spawnShellScript(script, CaptureLatencyTrace::relaunchScriptName,
                                          {std::to_string(waitedFor), program});
        EXPECT_TRUE(pid);
        int status = 0;
        ::waitpid(*pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path folder;
    std::string program;
    std::string mark;
    std::thread reaper;
};

TEST_F(RelaunchScriptTest, IsTheSevenLinesAndStartsTheProgramOnceTheOldProcessEnds) {
    // With 150 polls 0.2 s apart, the script waits about 30 s for the old process before it gives
    // up with status 1.
    EXPECT_EQ(CaptureLatencyTrace::relaunchScript(), "attempts=0\n"
                                                     "while kill -0 \"$1\" 2>/dev/null; do\n"
                                                     "    [ \"$attempts\" -lt 150 ] || exit 1\n"
                                                     "    attempts=$((attempts + 1))\n"
                                                     "    /bin/sleep 0.2\n"
                                                     "done\n"
                                                     "exec \"$2\"");
    const pid_t old = sleeper("0.5");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runScript(CaptureLatencyTrace::relaunchScript(), old), 0);
    // The bound is below the sleeper's 0.5 s because the sleeper starts shortly before the clock
    // is read.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
    reaper.join();
    std::ifstream in(mark);
    std::string arguments;
    in >> arguments;
    EXPECT_EQ(arguments, "0") << "the new instance gets no arguments";
}

TEST_F(RelaunchScriptTest, GivesUpWithStatusOneWhenTheOldProcessOutlivesThePolls) {
    const pid_t old = sleeper("30");
    // A pause of 0.01 s brings the 150 polls down to a few seconds at most, well within the
    // sleeper's 30 s.
    EXPECT_EQ(runScript(CaptureLatencyTrace::relaunchScript("0.01"), old), 1);
    ::kill(old, SIGKILL);
    // Returns soon because the sleeper was just killed; without that it would wait out the 30 s.
    reaper.join();
    // The script left before its exec, so the new program never ran.
    EXPECT_FALSE(std::filesystem::exists(mark));
}

} // namespace
} // namespace zs
