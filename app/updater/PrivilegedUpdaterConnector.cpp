#include "PrivilegedUpdaterConnector.h"

#include "Bundle.h"
#include "Dispatch.h"
#include "EmbeddedInfoList.h"
#include "HelperInstallerSteps.h"
#include "TestSettings.h"
#include "UpdaterHelperConstants.h"
#include "UpdaterProtocols.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>

namespace zs {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStandardSocket = "/run/com.zento.screenshot.helpertool.sock";
constexpr std::string_view kPkexec = "/usr/bin/pkexec";

std::string label() {
    return std::string(UpdaterHelperConstants::helperMachServiceName);
}

UpdaterError osStatus(int status) {
    return {std::string(PrivilegedUpdaterConnector::osStatusDomain), status,
            "未能获取管理员授权 (OSStatus: " + std::to_string(status) + ")"};
}

UpdaterError blessFailure(const std::string& what) {
    std::string text = "Helper Tool 注册失败";
    if (!what.empty())
        text += ": " + what;
    return {std::string(PrivilegedUpdaterConnector::blessDomain), -1, text};
}

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Runs one handler at most once, whichever of the reply and the time-out comes first.
struct OnceHandler {
    PrivilegedUpdaterConnector::CallHandler handler;
    std::atomic<bool> fired{false};

    bool fire(PrivilegedUpdaterConnector::CallResult result,
              const std::optional<nlohmann::json>& values) {
        if (fired.exchange(true))
            return false;
        PrivilegedUpdaterConnector::CallHandler taken = std::move(handler);
        if (taken)
            taken(result, values);
        return true;
    }
};

} // namespace

fs::path PrivilegedUpdaterConnector::Paths::installedHelper() const {
    return installRoot / "usr/local/libexec" / label();
}

fs::path PrivilegedUpdaterConnector::Paths::installedSocketUnit() const {
    return installRoot / "etc/systemd/system" / (label() + ".socket");
}

PrivilegedUpdaterConnector::Paths PrivilegedUpdaterConnector::Paths::standard() {
    Paths paths;
    paths.socketPath = std::string(kStandardSocket);
    const fs::path services = Bundle::bundlePath() / "Contents/Library/LaunchServices";
    paths.embeddedHelper = services / label();
    paths.installer = services / std::string(HelperInstallerSteps::installerName);
    const TestSettings test = TestSettings::load();
    if (test.helperSocket)
        paths.socketPath = *test.helperSocket;
    if (test.installRoot)
        paths.installRoot = *test.installRoot;
    return paths;
}

std::shared_ptr<PrivilegedUpdaterConnector> PrivilegedUpdaterConnector::create(Settings settings) {
    return std::shared_ptr<PrivilegedUpdaterConnector>(
        new PrivilegedUpdaterConnector(std::move(settings)));
}

PrivilegedUpdaterConnector::PrivilegedUpdaterConnector(Settings settings)
    : m_settings(std::move(settings)) {
    if (!m_settings.runInstaller)
        m_settings.runInstaller = &PrivilegedUpdaterConnector::runWithPkexec;
}

PrivilegedUpdaterConnector::~PrivilegedUpdaterConnector() {
    std::shared_ptr<IpcConnection> connection;
    {
        std::lock_guard lock(m_lock);
        connection = std::move(m_connection);
    }
    if (connection)
        connection->invalidateAndWait();
}

std::optional<UpdaterError> PrivilegedUpdaterConnector::installHelperIfNeeded() {
    std::lock_guard install(m_installLock);
    const Paths& paths = m_settings.paths;
    std::error_code ignored;
    if (!fs::is_regular_file(paths.embeddedHelper, ignored))
        return UpdaterError{std::string(errorDomain), -2,
                            "未找到内嵌的 Helper Tool: " + paths.embeddedHelper.string()};

    const bool unitValid =
        isInstalledSocketUnitValid(paths.installedSocketUnit(), paths.socketPath);
    const bool helperExists = fs::is_regular_file(paths.installedHelper(), ignored);
    if (unitValid && helperExists) {
        const auto installed = EmbeddedInfoList::bundleVersion(paths.installedHelper());
        const auto embedded = EmbeddedInfoList::bundleVersion(paths.embeddedHelper);
        if (installed && embedded && compareVersions(*installed, *embedded) >= 0)
            return std::nullopt;
    }

    if (!fs::is_regular_file(paths.installer, ignored))
        return UpdaterError{std::string(errorDomain), -2,
                            "未找到内嵌的 Helper Tool: " + paths.installer.string()};
    const InstallerRun run = m_settings.runInstaller(paths.installer);
    if (auto error = blessingError(run)) {
        std::printf("[Updater] helper installation failed: %s\n",
                    error->localizedDescription.c_str());
        return error;
    }
    // The next call reaches the helper just installed.
    dropConnection();
    return std::nullopt;
}

std::shared_ptr<IpcConnection> PrivilegedUpdaterConnector::connection() {
    std::lock_guard lock(m_lock);
    // A connection that has ended may not have run its invalidation handler yet: never hand
    // it out again.
    if (m_connection && m_connection->isValid())
        return m_connection;
    std::string error;
    std::shared_ptr<IpcConnection> connection =
        IpcConnection::connectTo(m_settings.paths.socketPath, &error);
    if (!connection)
        return nullptr;
    connection->setRemoteInterface(&UpdaterProtocols::updaterHelperProtocol());
    std::weak_ptr<PrivilegedUpdaterConnector> weakSelf = weak_from_this();
    connection->setExportedInterface(
        &UpdaterProtocols::updaterClientProgressProtocol(),
        [weakSelf](const IpcMethod& method, const nlohmann::json& arguments, IpcReply) {
            if (auto self = weakSelf.lock())
                self->handleIncoming(method, arguments);
        });
    std::weak_ptr<IpcConnection> weakConnection = connection;
    connection->setInvalidationHandler([weakSelf, weakConnection] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        std::shared_ptr<IpcConnection> mine = weakConnection.lock();
        bool lost = false;
        {
            std::lock_guard relock(self->m_lock);
            // A late end of an older connection leaves a newer one alone.
            if (mine && self->m_connection == mine) {
                self->m_connection.reset();
                lost = true;
            }
        }
        // After the status messages read before the end, which went to the main queue first.
        if (lost && self->onConnectionLost)
            DispatchQueue::main().async([weakSelf] {
                if (auto owner = weakSelf.lock(); owner && owner->onConnectionLost)
                    owner->onConnectionLost();
            });
    });
    connection->resume();
    m_connection = connection;
    return connection;
}

void PrivilegedUpdaterConnector::dropConnection() {
    std::shared_ptr<IpcConnection> taken;
    {
        std::lock_guard lock(m_lock);
        taken = std::move(m_connection);
    }
    if (taken)
        taken->invalidate();
}

void PrivilegedUpdaterConnector::call(std::string_view selector, nlohmann::json arguments,
                                      std::optional<std::chrono::milliseconds> timeout,
                                      CallHandler handler) {
    std::shared_ptr<IpcConnection> connection = this->connection();
    if (!connection) {
        if (handler)
            handler(CallResult::unreachable, std::nullopt);
        return;
    }
    auto once = std::make_shared<OnceHandler>();
    once->handler = std::move(handler);
    connection->call(selector, std::move(arguments), [once](std::optional<nlohmann::json> values) {
        once->fire(values ? CallResult::replied : CallResult::connectionLost, values);
    });
    if (!timeout)
        return;
    std::weak_ptr<PrivilegedUpdaterConnector> weakSelf = weak_from_this();
    std::weak_ptr<IpcConnection> weakConnection = connection;
    DispatchQueue::global().asyncAfter(*timeout, [once, weakSelf, weakConnection] {
        if (!once->fire(CallResult::timedOut, std::nullopt))
            return;
        // A helper that does not answer is not asked again on this connection.
        std::shared_ptr<IpcConnection> stale = weakConnection.lock();
        if (auto self = weakSelf.lock(); self && stale) {
            std::lock_guard lock(self->m_lock);
            if (self->m_connection == stale)
                self->m_connection.reset();
        }
        if (stale)
            stale->invalidate();
    });
}

void PrivilegedUpdaterConnector::handleIncoming(const IpcMethod& method,
                                                const nlohmann::json& arguments) {
    if (method.selector != UpdaterProtocols::selectors::didReceiveStatusUpdate ||
        !arguments.is_array() || arguments.size() != 1 || !arguments[0].is_string())
        return;
    const std::optional<std::string> data = ipcDecodeData(arguments[0].get<std::string>());
    if (data)
        didReceiveStatusUpdate(*data);
}

void PrivilegedUpdaterConnector::didReceiveStatusUpdate(std::string_view json) {
    UpdaterResult<UpdateIPC::StatusMessage> message = UpdateIPC::StatusMessage::decode(json);
    if (!message)
        return;
    auto receiver = onStatusMessage;
    DispatchQueue::main().async([receiver, message = std::move(message).value()] {
        if (receiver)
            receiver(message);
    });
}

bool PrivilegedUpdaterConnector::isInstalledSocketUnitValid(const fs::path& unit,
                                                            std::string_view socketPath) {
    std::error_code error;
    const auto size = fs::file_size(unit, error);
    if (error || size == 0 || size > 64 * 1024)
        return false;
    std::ifstream in(unit, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    bool inSocket = false;
    while (std::getline(in, line)) {
        const std::string text = trim(line);
        if (text.empty() || text[0] == '#' || text[0] == ';')
            continue;
        if (text.front() == '[') {
            inSocket = text == "[Socket]";
            continue;
        }
        const std::size_t equals = text.find('=');
        if (inSocket && equals != std::string::npos &&
            trim(text.substr(0, equals)) == "ListenStream" &&
            trim(text.substr(equals + 1)) == socketPath)
            return true;
    }
    return false;
}

int PrivilegedUpdaterConnector::compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ie = i;
            std::size_t je = j;
            while (ie < a.size() && digit(a[ie]))
                ++ie;
            while (je < b.size() && digit(b[je]))
                ++je;
            std::string_view ra = a.substr(i, ie - i);
            std::string_view rb = b.substr(j, je - j);
            while (ra.size() > 1 && ra.front() == '0')
                ra.remove_prefix(1);
            while (rb.size() > 1 && rb.front() == '0')
                rb.remove_prefix(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? -1 : 1;
            if (const int order = ra.compare(rb); order != 0)
                return order < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

std::optional<UpdaterError> PrivilegedUpdaterConnector::blessingError(const InstallerRun& run) {
    switch (run.kind) {
    case InstallerRun::Kind::noPkexec:
    case InstallerRun::Kind::noWayToAsk:
        return osStatus(interactionNotAllowed);
    case InstallerRun::Kind::unsafeLocation:
        return blessFailure("安装程序所在目录不安全: " + run.detail);
    case InstallerRun::Kind::signalled:
        return blessFailure("signal " + std::to_string(run.status));
    case InstallerRun::Kind::exited:
        break;
    }
    switch (run.status) {
    case 0:
        return std::nullopt;
    case 126:
        return osStatus(authorizationCanceled);
    case 127:
        return osStatus(authorizationDenied);
    default:
        if (auto step = HelperInstallerSteps::stepForExitStatus(run.status))
            return blessFailure(std::string(HelperInstallerSteps::name(*step)));
        return blessFailure("exit status " + std::to_string(run.status));
    }
}

bool PrivilegedUpdaterConnector::isRootOnlyPath(const fs::path& path, std::string* offending) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) {
        if (offending)
            *offending = path.string();
        return false;
    }
    for (fs::path at = real;; at = at.parent_path()) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || info.st_uid != 0 ||
            (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            if (offending)
                *offending = at.string();
            return false;
        }
        if (at == at.root_path())
            return true;
    }
}

PrivilegedUpdaterConnector::InstallerRun
PrivilegedUpdaterConnector::runWithPkexec(const fs::path& installer) {
    InstallerRun run;
    if (::access(std::string(kPkexec).c_str(), X_OK) != 0) {
        run.kind = InstallerRun::Kind::noPkexec;
        run.detail = std::strerror(errno);
        return run;
    }
    // pkexec asks through the desktop's authentication agent; without a display there is
    // nobody to ask.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        run.kind = InstallerRun::Kind::noWayToAsk;
        return run;
    }
    std::string offending;
    if (!isRootOnlyPath(installer, &offending)) {
        run.kind = InstallerRun::Kind::unsafeLocation;
        run.detail = offending;
        return run;
    }
    const std::string program(kPkexec);
    const std::string target = fs::canonical(installer).string();
    char* argv[] = {const_cast<char*>("pkexec"), const_cast<char*>(target.c_str()), nullptr};
    char* envp[] = {nullptr};
    pid_t child = -1;
    if (const int spawnError = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp);
        spawnError != 0) {
        run.kind = InstallerRun::Kind::noPkexec;
        run.detail = std::strerror(spawnError);
        return run;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        run.kind = InstallerRun::Kind::signalled;
        run.status = WTERMSIG(status);
    } else {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

} // namespace zs
