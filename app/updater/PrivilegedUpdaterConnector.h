#pragma once

// The application's side of the privileged update helper: whether the helper carried in our
// bundle must be installed, its installation through pkexec and our installer, the one
// connection to the helper's socket, and the helper's status messages handed to the main queue.

#include "Ipc.h"
#include "UpdateIPC.h"
#include "UpdaterError.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

class PrivilegedUpdaterConnector : public std::enable_shared_from_this<PrivilegedUpdaterConnector> {
public:
    inline static constexpr std::string_view errorDomain = "PrivilegedUpdaterConnector";
    inline static constexpr std::string_view blessDomain = "SMJobBless";
    inline static constexpr std::string_view osStatusDomain = "NSOSStatusErrorDomain";
    inline static constexpr int authorizationDenied = -60005;
    inline static constexpr int authorizationCanceled = -60006;
    inline static constexpr int interactionNotAllowed = -60007;

    struct Paths {
        /// The installed files are looked for below this root ("/" in production).
        std::filesystem::path installRoot = "/";
        /// The helper's socket, also the ListenStream its installed socket unit must name.
        std::string socketPath;
        /// The helper and the installer inside our bundle.
        std::filesystem::path embeddedHelper;
        std::filesystem::path installer;

        std::filesystem::path installedHelper() const;
        std::filesystem::path installedSocketUnit() const;
        /// From the main bundle, with the test settings' socket and root in test builds.
        static Paths standard();
    };

    /// How one run of the installer with administrator rights ended.
    struct InstallerRun {
        enum class Kind { exited, signalled, noPkexec, noWayToAsk, unsafeLocation };
        Kind kind = Kind::exited;
        int status = 0;
        /// The offending folder of an unsafe location, or the spawn error.
        std::string detail;
    };
    using InstallerRunner = std::function<InstallerRun(const std::filesystem::path& installer)>;

    struct Settings {
        Paths paths;
        /// Default: runWithPkexec.
        InstallerRunner runInstaller;
        /// Start and confirm replies wait at most this long.
        std::chrono::milliseconds replyTimeout{10000};
    };

    /// How a call ended.
    enum class CallResult { replied, timedOut, unreachable, connectionLost };
    using CallHandler =
        std::function<void(CallResult result, const std::optional<nlohmann::json>& values)>;

    static std::shared_ptr<PrivilegedUpdaterConnector> create(Settings settings);
    ~PrivilegedUpdaterConnector();
    PrivilegedUpdaterConnector(const PrivilegedUpdaterConnector&) = delete;
    PrivilegedUpdaterConnector& operator=(const PrivilegedUpdaterConnector&) = delete;

    /// Receives each decoded status message on the main queue. Set once, before any connection.
    std::function<void(const UpdateIPC::StatusMessage&)> onStatusMessage;
    /// Runs on the main queue when the current connection ends by itself (the helper went
    /// away), not when it was dropped here. Set once, before any connection.
    std::function<void()> onConnectionLost;

    /// Returns when a current helper is installed (no value) or why it is not. Blocks while the
    /// administrator is asked; never on the main thread. Serialised: a second caller waits and
    /// then finds the fresh installation.
    std::optional<UpdaterError> installHelperIfNeeded();

    /// The current connection, made on first use; null when the socket cannot be reached.
    std::shared_ptr<IpcConnection> connection();
    /// Takes the connection out (leaving none) and invalidates it.
    void dropConnection();
    /// Calls a method of the helper. The handler runs once, on any thread: with the reply, on
    /// a time-out (which drops the connection), when the socket cannot be reached, or when the
    /// connection ends first.
    void call(std::string_view selector, nlohmann::json arguments,
              std::optional<std::chrono::milliseconds> timeout, CallHandler handler);
    const Settings& settings() const { return m_settings; }

    /// The helper's one-way status report: decoded here, dropped silently when it does not
    /// decode, otherwise passed to onStatusMessage on the main queue.
    void didReceiveStatusUpdate(std::string_view json);

    // The pieces of the installation decision, for tests.
    /// Non-empty, at most 64 KiB, and a ListenStream= of its [Socket] section is the path.
    static bool isInstalledSocketUnitValid(const std::filesystem::path& unit,
                                           std::string_view socketPath);
    /// Digit runs compare as numbers, everything else character by character: <0, 0, >0.
    static int compareVersions(std::string_view a, std::string_view b);
    /// No value for a run that installed; otherwise the error the update manager maps.
    static std::optional<UpdaterError> blessingError(const InstallerRun& run);
    /// True when the file and every folder above it belong to root and only root may write
    /// them; otherwise the first that does not, in `offending`.
    static bool isRootOnlyPath(const std::filesystem::path& path, std::string* offending);
    /// /usr/bin/pkexec runs the installer with no arguments and no environment, when the
    /// installer's location is root's alone and there is a display to ask on.
    static InstallerRun runWithPkexec(const std::filesystem::path& installer);

private:
    explicit PrivilegedUpdaterConnector(Settings settings);
    void handleIncoming(const IpcMethod& method, const nlohmann::json& arguments);

    Settings m_settings;
    std::mutex m_installLock;
    std::mutex m_lock; // guards m_connection; never held while taking m_installLock
    std::shared_ptr<IpcConnection> m_connection;
};

} // namespace zs
