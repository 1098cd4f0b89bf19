#pragma once

// The object exported on one accepted connection. It answers the version query and runs the
// update operations: a start request takes the per-application lock and runs the pipeline
// (download, verify and unpack, wait for confirmation, replace) on a thread of its own, reporting
// every step as a status message. The bundle it replaces is always the one that holds the
// connected application's own executable, whatever path the payload names.

#include "HelperSettings.h"
#include "HelperWorkFolder.h"
#include "Ipc.h"
#include "PrivilegedAppBundleInstaller.h"
#include "PrivilegedFileOperations.h"
#include "ProcessLockManager.h"
#include "UpdateIPC.h"
#include "UpdateLifecycleManager.h"
#include "UpdatePayload.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace zs {

class PrivilegedUpdaterCoordinator
    : public std::enable_shared_from_this<PrivilegedUpdaterCoordinator> {
public:
    /// Holds the connection weakly: the connection owns its exported object, not the reverse.
    /// `peerBundle` is the bundle of the validated peer's executable; without one every start
    /// is refused. `peer` is the process behind the connection, for the authorisation.
    static std::shared_ptr<PrivilegedUpdaterCoordinator>
    create(std::weak_ptr<IpcConnection> connection, std::filesystem::path peerBundle = {},
           HelperSettings settings = HelperSettings::standard(), AuthorisationSubject peer = {});
    ~PrivilegedUpdaterCoordinator();
    PrivilegedUpdaterCoordinator(const PrivilegedUpdaterCoordinator&) = delete;
    PrivilegedUpdaterCoordinator& operator=(const PrivilegedUpdaterCoordinator&) = delete;

    /// Entry of every call of the helper's protocol; replies exactly once on every path.
    void handle(const IpcMethod& method, const nlohmann::json& arguments, IpcReply reply);

    void getVersion(IpcReply reply);
    /// (YES, nil) once the payload decoded, names the peer's own bundle, the peer's user owns
    /// that bundle or the authoriser grants it the update action, and its lock was taken; the
    /// reply goes out before the run's first status message. A refused authorisation is logged.
    void performStartUpdate(std::string_view payloadData, IpcReply reply);
    void performConfirmInstallAndReplace(IpcReply reply);
    void performCancelCurrentUpdate(IpcReply reply);
    /// The file operations and the uninstalls; each first needs the polkit grant of the files
    /// action for the peer (the desktop's agent may ask). What they reply, see
    /// PrivilegedFileOperations.
    void performRemoveItems(const std::vector<std::string>& paths, IpcReply reply);
    void performCreateDirectory(const std::string& path, std::int32_t ownerUID,
                                std::int32_t ownerGID, IpcReply reply);
    void performMoveItem(const std::string& from, const std::string& to, bool overwrite,
                         IpcReply reply);
    void performCopyItem(const std::string& from, const std::string& to, bool overwrite,
                         IpcReply reply);
    void performUninstallMainApp(const std::vector<std::string>& paths, bool shouldRemoveHelper,
                                 IpcReply reply);
    /// Refused while a replacement runs; otherwise cancels the run, removes its working files
    /// and the helper's installed files, replies, and 0.3 s later stops the socket, reloads
    /// systemd's units and ends the process with status 0.
    void performUninstallHelperTool(IpcReply reply);
    /// A cancel without a reply: stops a download or a wait for confirmation, never a
    /// replacement that has begun.
    void performHandleConnectionInvalidated();

    /// The failure reason of an error in a phase (downloading, verifying or installing).
    static UpdateIPC::FailureReason classifyHelperError(const UpdaterError& error,
                                                        UpdateIPC::State phase);

    /// Queues a status message for the client; messages go out in order on a queue of their
    /// own, so a client that does not read never holds up the run. Dropped silently when it
    /// cannot be encoded or the connection is gone. Any thread.
    void sendStatus(const UpdateIPC::StatusMessage& message) const;

    /// The last start request that decoded on this connection.
    std::optional<UpdatePayload> lastPayload() const;
    bool isConnectionInvalidated() const;
    /// A run waiting in readyToInstall longer than the settings' confirmTimeout is cancelled.
    /// True while a run of this connection holds its lock.
    bool isRunning() const { return m_lockManager.isHoldingLock(); }
    /// Hooks the steps of the next replacement (tests).
    void setReplacementHookForTesting(PrivilegedAppBundleInstaller::StepHook hook);

private:
    struct Continuation;
    struct Outbox;

    PrivilegedUpdaterCoordinator(std::weak_ptr<IpcConnection> connection,
                                 std::filesystem::path peerBundle, HelperSettings settings,
                                 AuthorisationSubject peer);
    bool isAuthorisedFor(const std::filesystem::path& bundle) const;
    /// False (and the refusal sent) when the peer may not have files changed.
    bool authoriseFiles(const IpcReply& reply, std::string_view what) const;
    FileOperationReply uninstallHelper();
    void scheduleExit() const;

    void runPipeline(UpdatePayload payload, std::shared_ptr<UpdateLifecycleManager> lifecycle,
                     std::shared_ptr<const HelperWorkFolder> folder,
                     std::filesystem::path installedBundle);
    /// Waits for the confirmation; `announce` (the readyToInstall status) runs once the wait can
    /// take a confirm, so a client that confirms as soon as it hears it is never refused.
    UpdaterStatus waitForInstallTrigger(const std::shared_ptr<UpdateLifecycleManager>& lifecycle,
                                        const std::function<void()>& announce);
    /// The cancelled or failed message that ends a run on an error of a phase.
    static UpdateIPC::StatusMessage endMessage(const UpdaterError& error, UpdateIPC::State phase,
                                               const UpdateLifecycleManager& lifecycle);
    /// Steps 1 and 3 of a cancel; false when there was nothing to cancel or it was refused.
    bool cancelRun();

    std::weak_ptr<IpcConnection> m_clientConnection;
    const std::filesystem::path m_peerBundle;
    /// The peer's bundle folder as it was when the connection was accepted.
    const std::optional<FolderIdentity> m_peerBundleIdentity;
    const HelperSettings m_settings;
    const AuthorisationSubject m_peer;
    const PrivilegedFileOperations m_files;
    ProcessLockManager m_lockManager;
    std::shared_ptr<Outbox> m_outbox;

    mutable std::mutex m_stateLock;
    std::shared_ptr<UpdateLifecycleManager> m_lifecycle;
    std::shared_ptr<Continuation> m_installConfirmationContinuation;
    std::thread m_pipelineThread;
    std::optional<UpdatePayload> m_lastPayload;
    PrivilegedAppBundleInstaller::StepHook m_replacementHook;
    bool m_invalidated = false;
};

} // namespace zs
