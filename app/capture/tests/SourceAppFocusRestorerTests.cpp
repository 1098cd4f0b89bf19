#include "EventLoop.h"
#include "EwmhStandIn.h"
#include "ShellScript.h"
#include "SourceAppFocusRestorer.h"
#include "WindowActivation.h"
#include "X11TestScene.h"

#include <QRect>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

namespace zs {
namespace {

using Front = SourceAppFocusRestorer::FrontApplication;

TEST(SourceAppFocusRestorerActivation, TheWaitEndsAtTheNoticeOrAtItsDeadline) {
    std::function<void()> notice;
    int watches = 0;
    SourceAppFocusRestorer::Environment environment;
    environment.frontmostApplication = [] { return Front{4242, 77}; };
    environment.isRunning = [](std::int32_t) { return true; };
    environment.isActive = [](std::int32_t) { return false; };
    environment.activate = [](const Front&) { return true; };
    // Keeps the callback so the test can fire it itself. The returned pointer is only a non-null
    // token for the observation.
    environment.observeActivation = [&](const Front& app,
                                        std::function<void()> activated) -> std::shared_ptr<void> {
        EXPECT_EQ(app.windowID, 77u);
        ++watches;
        notice = std::move(activated);
        return std::make_shared<int>(0);
    };
    SourceAppFocusRestorer restorer(environment);

    std::vector<bool> answers;
    restorer.awaitActivation(5.0, [&](bool activated) { answers.push_back(activated); });
    ASSERT_TRUE(notice);
    // The second call must add no answer: one wait gives one answer, however often its notice
    // arrives.
    notice();
    notice();
    EXPECT_EQ(answers, std::vector<bool>{true});

    // Nobody calls this notice in time, so the 0.05 s deadline answers false. Calling it
    // afterwards must leave the count at 2.
    restorer.awaitActivation(0.05, [&](bool activated) { answers.push_back(activated); });
    EXPECT_TRUE(testing::runEventsUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    notice();
    EXPECT_EQ(answers.size(), 2u) << "a notice after the deadline is dropped";

    // No notice possible: the wait ends on the next turn.
    environment.observeActivation = nullptr;
    SourceAppFocusRestorer blind(environment);
    blind.awaitActivation(5.0, [&](bool activated) { answers.push_back(activated); });
    EXPECT_TRUE(testing::runEventsUntil([&] { return answers.size() == 3; }));
    EXPECT_FALSE(answers.back());
    // One observation for each of the two waits on the first restorer; the blind one adds none.
    EXPECT_EQ(watches, 2);
}

/// Two windows of "other applications" on the test server; the first one's owner is a real
/// process (a sleeping child), so that it counts as running.
class X11SourceAppFocusRestorer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!scene.isValid())
            GTEST_SKIP() << "no X server";
        // exec makes the sleeper replace the shell, so this pid is the sleeper's own and the kill
        // in TearDown reaches it.
        const auto pid = spawnShellScript("exec sleep 60", "source-app", {});
        ASSERT_TRUE(pid);
        owner = *pid;
        source = scene.addWindow(QRect(50, 50, 300, 200), Qt::darkGreen, "source", {}, owner);
        other = scene.addWindow(QRect(400, 50, 300, 200), Qt::darkBlue, "other");
    }
    void TearDown() override {
        // A skipped SetUp leaves owner at 0, and kill with pid 0 would signal the test's whole
        // process group.
        if (owner > 0) {
            ::kill(owner, SIGKILL);
            ::waitpid(owner, nullptr, 0);
        }
    }

    bool waitForActivation(SourceAppFocusRestorer& restorer) {
        std::optional<bool> answer;
        restorer.awaitActivation(2.0, [&](bool activated) { answer = activated; });
        testing::runEventsUntil([&] { return answer.has_value(); });
        // No answer before the event loop gives up counts as not activated.
        return answer.value_or(false);
    }

    zs::testing::X11TestScene scene;
    pid_t owner = 0;
    std::uint32_t source = 0;
    std::uint32_t other = 0;
};

TEST_F(X11SourceAppFocusRestorer, WithoutAWindowManagerTheInputFocusGoesBack) {
    ASSERT_FALSE(windowManagerRunning());
    ASSERT_TRUE(giveInputFocus(source));
    // The application to return to is the one in front at construction, so source must hold the
    // focus before this line.
    auto restorer = std::make_shared<SourceAppFocusRestorer>();
    EXPECT_EQ(restorer->processIdentifier, owner);

    ASSERT_TRUE(giveInputFocus(other));
    EXPECT_EQ(inputFocusTopLevel(), other);
    EXPECT_EQ(restorer->restoreForCancellation(), owner);
    EXPECT_EQ(inputFocusTopLevel(), source);
    EXPECT_TRUE(waitForActivation(*restorer));
    EXPECT_EQ(restorer->restoreForCancellation(), std::nullopt) << "already in front";

    giveInputFocus(other);
    restorer->scheduleRestore();
    EXPECT_TRUE(testing::runEventsUntil([&] { return inputFocusTopLevel() == source; }));
}

TEST_F(X11SourceAppFocusRestorer,
       WithAWindowManagerTheRequestNamesTheWindowAndItsNoticeEndsTheWait) {
    zs::testing::EwmhStandIn manager;
    ASSERT_TRUE(manager.isValid());
    ASSERT_TRUE(windowManagerRunning());
    manager.setActiveWindow(source);
    SourceAppFocusRestorer restorer;
    EXPECT_EQ(restorer.processIdentifier, owner);

    manager.setActiveWindow(other);
    EXPECT_EQ(restorer.restoreForCancellation(), owner);
    EXPECT_TRUE(waitForActivation(restorer));
    // Exactly one request, although the restorer was also waited on.
    EXPECT_EQ(manager.requests(), std::vector<std::uint32_t>{source});
}

} // namespace
} // namespace zs
