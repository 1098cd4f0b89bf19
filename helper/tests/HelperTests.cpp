/*
 * Checks the helper's parts from within the test process: the property lists it carries, the
 * delegate that gives each accepted peer its coordinator, the authoriser that asks pkcheck, and
 * the cleaning of paths. Most delegate tests use Wired, which hands one end of a socket pair to
 * the delegate and the other to a Client. A call crosses that socket to the coordinator, and the
 * reply arrives in a handler that passes it to the waiting test under a mutex. The client's waits
 * end after five seconds, so a lost reply shows as a failed check and not as a hang.
 */
#include "ElfSectionReader.h"
#include "EmbeddedInfoList.h"
#include "HelperAuthoriser.h"
#include "HelperInfo.h"
#include "HelperXPCDelegate.h"
#include "PrivilegedFileOperations.h"
#include "PrivilegedUpdaterCoordinator.h"
#include "PropertyList.h"
#include "UniqueFd.h"
#include "UpdaterHelperConstants.h"
#include "UpdaterProtocols.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <vector>

namespace zs {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sel = UpdaterProtocols::selectors;

TEST(HelperInfo, EmbeddedListsHoldTheKeysInOrder) {
    const std::string info(HelperInfo::embeddedInfoPlist());
    std::size_t last = 0;
    for (const char* key :
         {"ProgramArguments", "CFBundleIdentifier", "CFBundleName", "CFBundleVersion",
          "CFBundleShortVersionString", "SMAuthorizedClients"}) {
        // The name is searched with its tags, so the same word inside a value does not count. Each
        // key must start after the one before it, which fixes the order as well as the presence.
        const std::size_t at = info.find(std::string("<key>") + key + "</key>");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    const PlistParseResult parsed = parsePropertyList(info);
    ASSERT_TRUE(parsed) << parsed.error;
    const PlistValue& list = *parsed.value;
    // The loop above ends the test when a key is absent, so the results of find are used without
    // another check.
    EXPECT_EQ(*list.find("CFBundleIdentifier")->asString(),
              UpdaterHelperConstants::helperMachServiceName);
    EXPECT_EQ(*list.find("CFBundleName")->asString(), HelperInfo::bundleName);
    EXPECT_EQ(*list.find("CFBundleVersion")->asString(), HelperInfo::bundleVersion);
    EXPECT_EQ(*list.find("CFBundleShortVersionString")->asString(), HelperInfo::shortVersion);
    const PlistArray& arguments = *list.find("ProgramArguments")->asArray();
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(*arguments[0].asString(), HelperInfo::installedPath);
    const PlistArray& clients = *list.find("SMAuthorizedClients")->asArray();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(*clients[0].asString(), HelperInfo::clientRequirementText);

    const PlistParseResult job = parsePropertyList(HelperInfo::embeddedLaunchdPlist());
    ASSERT_TRUE(job) << job.error;
    EXPECT_EQ(*job.value->find("Label")->asString(), UpdaterHelperConstants::helperMachServiceName);
    const PlistDictionary& services = *job.value->find("MachServices")->asDictionary();
    // Exactly one service may be offered, under the same name as the job's label.
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(*services.at(std::string(UpdaterHelperConstants::helperMachServiceName)).asBoolean(),
              true);
}

TEST(HelperInfo, TheBuiltHelperCarriesItsListsInSections) {
    std::string error;
    // This reads the built executable on disk, so a section lost or altered while building shows
    // up as a difference from the text compiled into the test.
    const auto info =
        ElfSectionReader::read(ZS_HELPER_EXECUTABLE, ElfSectionReader::infoPlistSection, &error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(*info, HelperInfo::embeddedInfoPlist());
    EXPECT_EQ(HelperInfo::versionFromInfoList(info), "101");
    const auto job =
        ElfSectionReader::read(ZS_HELPER_EXECUTABLE, ElfSectionReader::launchdPlistSection, &error);
    ASSERT_TRUE(job) << error;
    EXPECT_EQ(*job, HelperInfo::embeddedLaunchdPlist());
    EXPECT_EQ(HelperInfo::helperVersion(), "101");
    // The application's way of reading an installed helper's version.
    EXPECT_EQ(EmbeddedInfoList::bundleVersion(fs::path(ZS_HELPER_EXECUTABLE)), "101");
    // This reader reports a program without a list as nullopt, whereas versionFromInfoList turns
    // the same lack into "1".
    EXPECT_EQ(EmbeddedInfoList::bundleVersion(fs::path(ZS_TEST_CLIENT)), std::nullopt);
}

TEST(HelperInfo, VersionFallsBackToOne) {
    // Anything but a string under CFBundleVersion counts as no version: the integer 101 gives "1",
    // while the string 205 gives "205". The installer's comparison relies on this fallback for
    // helpers whose build can't be read.
    const struct {
        const char* name;
        std::optional<std::string> list;
        const char* version;
    } rows[] = {
        {"noList", std::nullopt, "1"},
        {"notXml", "garbage", "1"},
        {"noKey",
         "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>x</string>"
         "</dict></plist>",
         "1"},
        {"notAString",
         "<plist version=\"1.0\"><dict><key>CFBundleVersion</key>"
         "<integer>101</integer></dict></plist>",
         "1"},
        {"notADictionary", "<plist version=\"1.0\"><string>101</string></plist>", "1"},
        {"present",
         "<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>205</string>"
         "</dict></plist>",
         "205"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HelperInfo::versionFromInfoList(row.list), row.version);
    }
}

TEST(HelperInfo, ClientRequirementUsesTheBuiltInAnchors) {
    const CodeRequirement& requirement = HelperInfo::clientRequirement();
    EXPECT_EQ(requirement.identifier, "com.zento.screenshot");
    EXPECT_EQ(requirement.teamIdentifier, "Q2W8RX4N6T");
    // Only the presence of anchors is checked, since the keys differ between development and
    // release builds.
    EXPECT_FALSE(requirement.anchors.empty());
}

// A client end of the helper's protocol, connected to an in-process delegate.
class Client {
public:
    // The interfaces and the invalidation handler are set before resume, so the first message
    // already finds them. By then the mutex and the other members, which are declared after the
    // connection, have been constructed too.
    explicit Client(int fd) : m_connection(IpcConnection::create(UniqueFd(fd))) {
        m_connection->setRemoteInterface(&UpdaterProtocols::updaterHelperProtocol());
        m_connection->setExportedInterface(
            &UpdaterProtocols::updaterClientProgressProtocol(),
            [this](const IpcMethod&, const json& arguments, IpcReply) {
                // The handlers run outside the test's own thread, so the lists and flags are
                // touched only under this mutex.
                std::lock_guard lock(m_mutex);
                m_statuses.push_back(*ipcDecodeData(arguments[0].get<std::string>()));
                m_changed.notify_all();
            });
        m_connection->setInvalidationHandler([this] {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_changed.notify_all();
        });
        m_connection->resume();
    }
    // The handlers use this object, so the connection is shut down and waited for before the
    // members they touch are destroyed.
    ~Client() { m_connection->invalidateAndWait(); }

    // Returns the reply's values, or nullopt both when the connection reports that there is no
    // reply and when five seconds pass without one.
    std::optional<json> call(std::string_view selector, json arguments = json::array()) {
        std::optional<json> result;
        // A flag of its own is needed because an empty result is a valid end of the call and could
        // not be told from still waiting.
        bool done = false;
        m_connection->call(selector, std::move(arguments), [&](std::optional<json> values) {
            std::lock_guard lock(m_mutex);
            result = std::move(values);
            done = true;
            m_changed.notify_all();
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 5s, [&] { return done; });
        return result;
    }
    bool waitClosed() {
        std::unique_lock lock(m_mutex);
        // The condition is tested before waiting, so a connection that closed earlier gives true
        // at once.
        return m_changed.wait_for(lock, 5s, [&] { return m_closed; });
    }
    std::optional<std::string> waitStatus() {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, 5s, [&] { return !m_statuses.empty(); }))
            return std::nullopt;
        // The message is not removed, so a second call would return the same first status again.
        return m_statuses.front();
    }
    IpcConnection& connection() { return *m_connection; }

private:
    std::shared_ptr<IpcConnection> m_connection;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_statuses;
    bool m_closed = false;
};

struct Wired {
    // Members are destroyed in reverse order, so the clients disconnect before the coordinators
    // are let go.
    std::vector<std::shared_ptr<PrivilegedUpdaterCoordinator>> coordinators;
    std::vector<std::unique_ptr<Client>> clients;
    bool accepted = false;

    Wired(int count, bool acceptAll) {
        // The first function replaces the signature check: it accepts every peer with a fixed
        // bundle path or refuses every peer. The delegate itself ends with this constructor, while
        // the tests go on using the connections it accepted.
        HelperXPCDelegate delegate(
            [acceptAll](const PeerProcess&) -> std::optional<fs::path> {
                if (!acceptAll)
                    return std::nullopt;
                return fs::path("/nonexistent/Zento Screenshot.app");
            },
            [this](const auto& c) { coordinators.push_back(c); });
        for (int i = 0; i < count; ++i) {
            int fds[2];
            // Close-on-exec keeps these sockets out of programs that a test starts; a copy held
            // there would keep the connection from ending.
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
            // The delegate takes over this end, and the client owns the other. With several
            // connections, the flag keeps the answer for the last one.
            accepted = delegate.shouldAcceptNewConnection(UniqueFd(fds[0]));
            clients.push_back(std::make_unique<Client>(fds[1]));
        }
    }
};

// The payload is encoded first and then wrapped once more, because a message is JSON and carries
// bytes as a string. The app path is the one part that varies, and the tests recognise a payload
// by it.
std::string payloadData(const std::string& appPath) {
    return ipcEncodeData(*UpdatePayload(10, appPath, "https://dl.example.com/z.zip", "AB",
                                        std::nullopt, "1.3", "com.zento.updater", "512")
                              .encode());
}

TEST(HelperDelegate, EachConnectionGetsItsOwnCoordinator) {
    Wired wired(2, true);
    ASSERT_EQ(wired.coordinators.size(), 2u);
    EXPECT_NE(wired.coordinators[0], wired.coordinators[1]);
    Client& a = *wired.clients[0];
    Client& b = *wired.clients[1];

    EXPECT_EQ(a.call(sel::getVersion), json::array({"101"}));
    EXPECT_EQ(b.call(sel::getVersion), json::array({"101"}));
    const auto started = a.call(sel::startUpdate, json::array({payloadData("/opt/A.app")}));
    ASSERT_TRUE(started);
    // The update is refused, yet its payload has been decoded and kept. That shows which
    // coordinator received the call: the first has the path and the second has nothing.
    EXPECT_EQ((*started)[0], false);
    ASSERT_TRUE(wired.coordinators[0]->lastPayload());
    EXPECT_EQ(wired.coordinators[0]->lastPayload()->currentAppPath(), "/opt/A.app");
    EXPECT_FALSE(wired.coordinators[1]->lastPayload());

    a.connection().invalidate();
    ASSERT_TRUE(a.waitClosed());
    // The client has seen its own end close, but the coordinator learns of it separately. It is
    // polled up to 100 times at 10 ms, about one second in all.
    for (int i = 0; i < 100 && !wired.coordinators[0]->isConnectionInvalidated(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(wired.coordinators[0]->isConnectionInvalidated());
    EXPECT_FALSE(wired.coordinators[1]->isConnectionInvalidated());
    EXPECT_EQ(b.call(sel::getVersion), json::array({"101"}));
}

TEST(HelperDelegate, EveryOperationRepliesOnce) {
    Wired wired(1, true);
    Client& client = *wired.clients[0];
    const struct {
        const char* name;
        std::string_view selector;
        json arguments;
        // A null here means that only the form of the reply is checked: false, followed by some
        // message. The other rows fix the reply exactly, as with cancelCurrentUpdate, which
        // answers with a single value.
        json expected;
    } rows[] = {
        {"badPayload", sel::startUpdate, json::array({ipcEncodeData("{not json")}),
         json::array({false, "Payload 数据解析失败"})},
        {"payloadMissingKey", sel::startUpdate, json::array({ipcEncodeData("{}")}),
         json::array({false, "Payload 数据解析失败"})},
        {"confirmWithNothingWaiting", sel::confirmInstall, json::array(),
         json::array({false, "当前未处于等待安装确认状态"})},
        {"cancelWithNothingRunning", sel::cancelCurrentUpdate, json::array(), json::array({false})},
        {"uninstall", sel::uninstallHelperTool, json::array(), nullptr},
        {"remove", sel::removeItemsAtPaths, json::array({json::array({"/tmp/x"})}), nullptr},
        {"createDirectory", sel::createDirectory, json::array({"/tmp/x", 0, 0}), nullptr},
        {"move", sel::moveItem, json::array({"/a", "/b", true}), nullptr},
        {"copy", sel::copyItem, json::array({"/a", "/b", false}), nullptr},
        {"uninstallApp", sel::uninstallMainApp, json::array({json::array(), false}), nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reply = client.call(row.selector, row.arguments);
        ASSERT_TRUE(reply);
        if (!row.expected.is_null()) {
            EXPECT_EQ(*reply, row.expected);
        } else {
            EXPECT_EQ((*reply)[0], false);
            EXPECT_TRUE((*reply)[1].is_string());
        }
    }
    // Neither malformed payload was kept, and a request that fails does not cost the client its
    // connection.
    EXPECT_FALSE(wired.coordinators[0]->lastPayload());
    EXPECT_TRUE(client.connection().isValid());
}

TEST(HelperDelegate, StatusMessagesReachTheClientAndAreDroppedAfterItLeft) {
    Wired wired(1, true);
    Client& client = *wired.clients[0];
    // A completed call shows that both ends are up before anything is pushed the other way.
    ASSERT_TRUE(client.call(sel::getVersion));
    wired.coordinators[0]->sendStatus(
        {UpdateIPC::State::downloading, -1, std::nullopt, std::nullopt});
    const auto status = client.waitStatus();
    ASSERT_TRUE(status);
    const auto decoded = UpdateIPC::StatusMessage::decode(*status);
    ASSERT_TRUE(decoded);
    // The negative progress must arrive as it was sent, not be raised to 0 on the way.
    EXPECT_EQ(decoded->progress, -1);

    client.connection().invalidate();
    ASSERT_TRUE(client.waitClosed());
    // There is no one left to receive this. The check is simply that the call returns without a
    // crash or an exception.
    wired.coordinators[0]->sendStatus({UpdateIPC::State::failed, 0, "x", std::nullopt});
}

TEST(HelperDelegate, ARejectedPeerGetsNoReply) {
    Wired wired(1, false);
    EXPECT_FALSE(wired.accepted);
    EXPECT_TRUE(wired.coordinators.empty());
    // No reply and a closed connection together show that the peer was dropped and not just left
    // waiting.
    EXPECT_EQ(wired.clients[0]->call(sel::getVersion), std::nullopt);
    EXPECT_TRUE(wired.clients[0]->waitClosed());
}

TEST(PolkitAuthoriser, AsksPkcheckWithAFixedArgumentListAndABoundedWait) {
    char name[] = "/tmp/zs-pkcheck-XXXXXX";
    const fs::path root = ::mkdtemp(name);
    const fs::path log = root / "log";
    // Writes a shell script that takes the place of pkcheck. It logs its arguments one to a line,
    // then its environment, and ends with the given body. The first redirection starts the log
    // afresh, so the log holds only the latest call.
    auto program = [&](const std::string& file, const std::string& body) {
        const fs::path path = root / file;
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << log.string()
                            << "'\nenv >> '" << log.string() << "'\n"
                            << body << "\n";
        fs::permissions(path, fs::perms(0755));
        return path;
    };
    // Process id, start time and user id, which have to reach pkcheck as the single argument
    // 1234,98765,1000.
    const AuthorisationSubject subject{1234, 98765, 1000};
    const struct {
        const char* name;
        std::string body;
        bool interactive;
        bool granted;
    } rows[] = {
        {"granted", "exit 0", false, true},
        {"refused", "exit 1", false, false},
        {"challenge", "exit 2", true, false},
        {"hangs", "sleep 30", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both waits are cut to 300 ms. The "hangs" script would sleep for 30 seconds, so an
        // answer within the five seconds allowed below shows that the wait was broken off and
        // counted as a refusal.
        const PolkitAuthoriser authoriser(program(row.name, row.body), 300ms, 300ms);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(authoriser.isAuthorised(subject, HelperInfo::updateActionId, row.interactive),
                  row.granted);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        const std::string asked = [&] {
            std::ifstream in(log);
            return std::string((std::istreambuf_iterator<char>(in)), {});
        }();
        std::string expected =
            "--action-id\ncom.zento.screenshot.helpertool.update\n--process\n1234,98765,1000\n";
        if (row.interactive)
            expected += "--allow-user-interaction\n";
        // A search limited to position 0 tests how the log begins; the environment printed after
        // the arguments is left out of this comparison.
        EXPECT_EQ(asked.rfind(expected, 0), 0u) << asked;
        // The shell sets some variables of its own, such as PWD, so the environment can't be
        // expected to be empty. The check looks for names that would have had to be inherited.
        EXPECT_EQ(asked.find("LD_"), std::string::npos) << "no inherited environment";
        EXPECT_EQ(asked.find("HOME="), std::string::npos);
    }
    // A program that can't be started has to count as a refusal, not as consent.
    const PolkitAuthoriser missing(root / "missing");
    EXPECT_FALSE(missing.isAuthorised(subject, HelperInfo::updateActionId, false));
    // This script would grant anything, so the refusal must come from the start time of 0. A
    // process id alone can be reused by another process, and the start time is what tells the two
    // apart.
    const PolkitAuthoriser granting(program("never", "exit 0"));
    EXPECT_FALSE(granting.isAuthorised({1234, 0, 1000}, HelperInfo::updateActionId, false))
        << "a process without its start time is never asked about";
    fs::remove_all(root);
}

TEST(HelperDelegate, DefaultValidationRefusesAnUnbundledProgram) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const UniqueFd otherEnd(fds[1]);
    // Both ends of the pair were made by this process, so the peer is the test program itself,
    // which is not part of an app bundle.
    const auto peer = PeerProcess::fromSocket(fds[0]);
    ASSERT_TRUE(peer);
    EXPECT_FALSE(
        HelperXPCDelegate::isValidClientConnection(*peer, HelperInfo::clientRequirement()));
    // An empty list of anchors has to match no signer; it must not be read as leaving the signer
    // open.
    CodeRequirement noAnchors = HelperInfo::clientRequirement();
    noAnchors.anchors.clear();
    EXPECT_FALSE(HelperXPCDelegate::isValidClientConnection(*peer, noAnchors));
    HelperXPCDelegate delegate;
    // Ownership of the descriptor passes to the delegate here, so this has to follow the direct
    // checks that still use the peer. Without arguments, the delegate applies its own validation.
    EXPECT_FALSE(delegate.shouldAcceptNewConnection(UniqueFd(fds[0])));
}

TEST(PrivilegedFileOperations, PathsAreStandardisedOrRefused) {
    // Double slashes, "." and a trailing slash are dropped, and ".." removes the part before it. A
    // path that ends at the root is refused: "/a/b/../../.." climbs past both folders and leaves
    // only "/". A tilde matters only at the start, so "~/x" is refused while "/home/u/~draft.txt"
    // stays as it is.
    const struct {
        const char* path;
        std::optional<std::string> standardized;
    } rows[] = {
        {"/opt/App.app/Contents/x/..", "/opt/App.app/Contents"},
        {"/opt//App.app/./Contents/", "/opt/App.app/Contents"},
        {"/../..", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"~/x", std::nullopt},
        {"relative/x", std::nullopt},
        {"/home/u/~draft.txt", "/home/u/~draft.txt"},
        {"/a/b/../../..", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(PrivilegedFileOperations::standardizedPath(row.path), row.standardized);
    }
    // The length is given because a plain literal would end at the zero byte. System calls stop
    // there as well and would act on "/a", a different path from the one that was checked.
    EXPECT_EQ(PrivilegedFileOperations::standardizedPath(std::string("/a\0b", 4)), std::nullopt);
}

} // namespace
} // namespace zs
