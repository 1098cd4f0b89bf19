#include "Dispatch.h"
#include "FakeUpdateHelper.h"
#include "PrivilegedUpdaterConnector.h"
#include "TempHome.h"
#include "TinyElf.h"
#include "UpdaterProtocols.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Connector = PrivilegedUpdaterConnector;
using InstallerRun = Connector::InstallerRun;

// A minimal 64-bit ELF image whose ".zento_info_plist" section carries a CFBundleVersion.
std::string helperWithVersion(const std::string& version) {
    const std::string content = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                "<key>CFBundleVersion</key><string>" +
                                version + "</string></dict></plist>";
    return testing::tinyElf(".zento_info_plist", content).image;
}

// Opening the stream truncates the file, so writing the same path again replaces its content; the
// installation table does this in each row.
void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Points each path of the connector below the temporary home. The embedded helper is not created
// here, so a test that expects an installation to work must write it first.
class ConnectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_settings.paths.installRoot = m_home.path() / "root";
        m_settings.paths.socketPath = (m_home.path() / "helper.sock").string();
        m_settings.paths.embeddedHelper = m_home.path() / "bundle/helper";
        m_settings.paths.installer = m_home.path() / "bundle/installer";
        // Counts the runs instead of starting a process. A default InstallerRun counts as success,
        // so installHelperIfNeeded() reports no error after it.
        m_settings.runInstaller = [this](const fs::path&) {
            ++m_runs;
            return InstallerRun{};
        };
        m_settings.replyTimeout = 300ms;
        write(m_settings.paths.installer, "installer");
    }
    std::string socketUnit() const {
        return "[Unit]\nDescription=x\n[Socket]\nListenStream=" + m_settings.paths.socketPath +
               "\n";
    }

    testing::TempHome m_home;
    Connector::Settings m_settings;
    int m_runs = 0;
};

TEST_F(ConnectorTest, TheHelperIsInstalledWhenMissingOlderOrItsUnitIsWrong) {
    // One state of the disk and whether it calls for an installation. In installed, no value means
    // no file, and an empty string means a file that is not an ELF image and so has no readable
    // version.
    struct Row {
        const char* name;
        std::optional<std::string> installed; // version; no value: no executable
        std::string embedded;
        std::optional<std::string> unit;
        bool installs;
    };
    const std::string good = socketUnit();
    // Versions compare part by part as numbers. As text, "99" would sort after "101" and "1.10"
    // before "1.9", which would turn both of those rows round. A newer installed helper is left in
    // place.
    const std::vector<Row> rows = {
        {"same version", "101", "101", good, false},
        {"numerically older", "99", "101", good, true},
        {"newer", "102", "101", good, false},
        {"longer runs", "1.10", "1.9", good, false},
        {"empty unit", "101", "101", "", true},
        {"no socket section", "101", "101", "ListenStream=" + m_settings.paths.socketPath, true},
        {"another socket", "101", "101", "[Socket]\nListenStream=/run/other.sock\n", true},
        {"no unit", "101", "101", std::nullopt, true},
        {"no executable", std::nullopt, "101", good, true},
        {"unreadable version", "", "101", good, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from an empty root keeps a row from inheriting the executable or unit of the
        // row before, which matters for those that leave one out.
        fs::remove_all(m_settings.paths.installRoot);
        const Connector::Paths& paths = m_settings.paths;
        write(paths.embeddedHelper, helperWithVersion(row.embedded));
        if (row.installed)
            write(paths.installedHelper(),
                  row.installed->empty() ? "not an elf" : helperWithVersion(*row.installed));
        if (row.unit)
            write(paths.installedSocketUnit(), *row.unit);
        auto connector = Connector::create(m_settings);
        m_runs = 0;
        // The result is an optional error, so false means success, whether or not the installer
        // had to run.
        EXPECT_FALSE(connector->installHelperIfNeeded());
        EXPECT_EQ(m_runs, row.installs ? 1 : 0);
    }

    // With no helper to install from, the call fails and names the path it looked at.
    fs::remove(m_settings.paths.embeddedHelper);
    const auto missing = Connector::create(m_settings)->installHelperIfNeeded();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->domain, "PrivilegedUpdaterConnector");
    EXPECT_EQ(missing->code, -2);
    EXPECT_EQ(missing->localizedDescription,
              "未找到内嵌的 Helper Tool: " + m_settings.paths.embeddedHelper.string());
}

TEST(ConnectorOutcomes, InstallerRunsMapToOneErrorEach) {
    struct Row {
        InstallerRun run;
        std::optional<std::pair<std::string, int>> error;
        const char* text;
    };
    // Exit codes 126 and 127 are how pkexec reports a dismissed or refused authorization, so they
    // map to authorization errors. Codes 20 and 27 come from the installer itself and are turned
    // into the text of the step that failed.
    const std::vector<Row> rows = {
        {{InstallerRun::Kind::exited, 0, ""}, std::nullopt, ""},
        {{InstallerRun::Kind::exited, 126, ""},
         std::pair<std::string, int>{"NSOSStatusErrorDomain", -60006},
         "未能获取管理员授权 (OSStatus: -60006)"},
        {{InstallerRun::Kind::exited, 127, ""},
         std::pair<std::string, int>{"NSOSStatusErrorDomain", -60005},
         "未能获取管理员授权 (OSStatus: -60005)"},
        {{InstallerRun::Kind::noPkexec, 0, ""},
         std::pair<std::string, int>{"NSOSStatusErrorDomain", -60007},
         "未能获取管理员授权 (OSStatus: -60007)"},
        {{InstallerRun::Kind::noWayToAsk, 0, ""},
         std::pair<std::string, int>{"NSOSStatusErrorDomain", -60007},
         "未能获取管理员授权 (OSStatus: -60007)"},
        {{InstallerRun::Kind::exited, 27, ""},
         std::pair<std::string, int>{"SMJobBless", -1},
         "Helper Tool 注册失败: systemctl enable --now the socket"},
        {{InstallerRun::Kind::exited, 20, ""},
         std::pair<std::string, int>{"SMJobBless", -1},
         "Helper Tool 注册失败: verify the signed bundle"},
        {{InstallerRun::Kind::unsafeLocation, 0, "/home/u"},
         std::pair<std::string, int>{"SMJobBless", -1},
         "Helper Tool 注册失败: 安装程序所在目录不安全: /home/u"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto error = Connector::blessingError(row.run);
        // Both sides must agree on whether there is an error before the fields are compared; the
        // row for success ends at the check below.
        ASSERT_EQ(error.has_value(), row.error.has_value());
        if (!error)
            continue;
        EXPECT_EQ(error->domain, row.error->first);
        EXPECT_EQ(error->code, row.error->second);
        EXPECT_EQ(error->localizedDescription, row.text);
    }
}

TEST(ConnectorOutcomes, OnlyARootOnlyLocationIsRunAsRoot) {
    testing::TempHome home;
    write(home.path() / "installer", "x");
    std::string offending;
    EXPECT_FALSE(Connector::isRootOnlyPath(home.path() / "installer", &offending));
    // The refused path is reported to the caller. A path that does not exist is refused as well,
    // while the check of /usr/bin/env relies on a system where only root can write there.
    EXPECT_FALSE(offending.empty());
    EXPECT_FALSE(Connector::isRootOnlyPath("/nonexistent/installer", &offending));
    EXPECT_TRUE(Connector::isRootOnlyPath("/usr/bin/env", &offending)) << offending;
    EXPECT_TRUE(Connector::compareVersions("99", "101") < 0);
    EXPECT_TRUE(Connector::compareVersions("1.0.10", "1.0.9") > 0);
    // Leading zeros do not count, since the parts are compared as numbers.
    EXPECT_EQ(Connector::compareVersions("007", "7"), 0);
}

TEST_F(ConnectorTest, ConnectionsAreReusedAndALateEndSparesTheNewOne) {
    testing::FakeUpdateHelper helper(m_settings.paths.socketPath);
    auto connector = Connector::create(m_settings);
    auto first = connector->connection();
    ASSERT_TRUE(first);
    EXPECT_EQ(connector->connection(), first);
    // The helper ends the first; the next request makes a new one, which the old one's
    // invalidation leaves alone.
    for (int i = 0; i < 200 && helper.connections() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    helper.dropConnections();
    // The client learns of the end asynchronously; asking for a connection too early could still
    // return the first one.
    for (int i = 0; i < 200 && first->isValid(); ++i)
        std::this_thread::sleep_for(5ms);
    auto second = connector->connection();
    ASSERT_TRUE(second);
    // The test still holds the first pointer, so the new object cannot have been given the same
    // address.
    EXPECT_NE(second, first);
    first->invalidateAndWait();
    EXPECT_EQ(connector->connection(), second);

    // After an installation the next call reaches the new helper on a new connection.
    write(m_settings.paths.embeddedHelper, helperWithVersion("101"));
    // Nothing is installed below the private root, so this runs the installer once. The open
    // connection is ended as part of it, because it would still lead to the replaced helper.
    ASSERT_FALSE(connector->installHelperIfNeeded());
    EXPECT_EQ(m_runs, 1);
    EXPECT_FALSE(second->isValid());
    second = connector->connection();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isValid());

    // Statuses reach the main queue in order; one that does not decode is dropped.
    std::vector<UpdateIPC::State> received;
    connector->onStatusMessage = [&](const UpdateIPC::StatusMessage& message) {
        EXPECT_TRUE(DispatchQueue::isMainThread());
        received.push_back(message.state);
    };
    connector->didReceiveStatusUpdate(R"({"state":"downloading","progress":0.5})");
    // This state has no counterpart in UpdateIPC::State, so the message is dropped, and the one
    // after it must still get through.
    connector->didReceiveStatusUpdate(R"({"state":"exploded","progress":0})");
    connector->didReceiveStatusUpdate(R"({"state":"verifying","progress":1})");
    // The callbacks run here, on the test's thread, so received needs no lock.
    DispatchQueue::drainMainQueue();
    EXPECT_EQ(received, (std::vector<UpdateIPC::State>{UpdateIPC::State::downloading,
                                                       UpdateIPC::State::verifying}));

    // A helper that never answers: the call ends at the time-out and the connection is dropped.
    helper.startAnswer = testing::FakeUpdateHelper::Answer::never;
    // Atomic because the callback may run on another thread; -1 means that it has not run yet.
    std::atomic<int> result{-1};
    const auto start = std::chrono::steady_clock::now();
    connector->call(UpdaterProtocols::selectors::startUpdate,
                    nlohmann::json::array({ipcEncodeData("{}")}), 300ms,
                    [&](Connector::CallResult r, const std::optional<nlohmann::json>&) {
                        result = static_cast<int>(r);
                    });
    // The limit of 5 s is far above the 300 ms time-out and only keeps a call that never ends from
    // hanging the test.
    while (result.load() < 0 && std::chrono::steady_clock::now() - start < 5s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(result.load(), static_cast<int>(Connector::CallResult::timedOut));
    EXPECT_NE(connector->connection(), second);
}

} // namespace
} // namespace zs
