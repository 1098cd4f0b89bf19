/*
 * Serves one connected application: it answers that client's requests and runs its updates as
 * root. Each request enters through handle, which passes it and its reply on to one method. File
 * requests are authorised and carried out before the call returns, while an update is checked
 * there and then runs on a thread of its own: download, verification, a wait for the client's
 * confirmation, replacement, clean-up. That thread and the request methods meet in the members
 * guarded by m_stateLock, in the run's lifecycle object and in the continuation. Status messages
 * leave through the outbox, so neither side waits for the socket.
 */
#include "PrivilegedUpdaterCoordinator.h"

#include "Dispatch.h"
#include "HelperErrors.h"
#include "HelperInfo.h"
#include "HelperInstaller.h"
#include "HelperLog.h"
#include "ResumablePackageDownloader.h"
#include "UpdaterHelperConstants.h"
#include "UpdaterProtocols.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {

namespace sel = UpdaterProtocols::selectors;
using nlohmann::json;
using State = UpdateIPC::State;
using Reason = UpdateIPC::FailureReason;

namespace {

// Texts for the client, sent as the second element of a (false, text) reply. The last two are
// prefixes: what was refused or left over is appended to them.
constexpr std::string_view kNotAvailable = "该 Helper 尚未提供此操作";
constexpr std::string_view kPayloadInvalid = "Payload 数据解析失败";
constexpr std::string_view kAlreadyRunning = "当前应用已有正在进行的更新任务";
constexpr std::string_view kNotWaiting = "当前未处于等待安装确认状态";
constexpr std::string_view kNotTheCaller = "目标应用与当前连接的应用不一致";
constexpr std::string_view kNoWorkFolder = "Helper 工作目录不可用";
constexpr std::string_view kNotAuthorised = "当前用户无权更新此应用";
constexpr std::string_view kReplacing = "当前正在执行更新安装，暂无法卸载 Helper Tool";
constexpr std::string_view kHelperRemovalFailed = "删除 Helper Tool 文件失败: ";
constexpr std::string_view kCleanupFailed = "部分文件清理失败:\n";
constexpr int kDownloadRetries = 3;
// Time between handing over the reply to an uninstall and ending the process, so that the reply
// can still leave.
constexpr auto kExitDelay = std::chrono::milliseconds(300);

// Needs an existing path: realpath follows every link and fails on a missing component, which
// gives no value here. Callers compare the results, so two spellings of one folder become equal.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
    if (path.empty())
        return std::nullopt;
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::nullopt;
    return std::filesystem::path(buffer);
}

// Device and inode name a folder whatever its path, so another folder moved to the same path is
// told apart. lstat does not follow a final link, so a link to a folder has no identity.
std::optional<FolderIdentity> folderIdentity(const std::filesystem::path& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderIdentity{info.st_dev, info.st_ino};
}

bool hasNul(const std::string& text) {
    // A std::string carries its own length, so the search also covers what follows an embedded
    // NUL, the part that c_str() users would lose.
    return text.find('\0') != std::string::npos;
}

} // namespace

// A one-shot wait: the first resume wins, later ones are ignored.
struct PrivilegedUpdaterCoordinator::Continuation {
    std::mutex mutex;
    std::condition_variable resumed;
    // Empty until the first resume, never changed after it; guarded by the mutex.
    std::optional<UpdaterStatus> result;

    void resume(UpdaterStatus value) {
        std::lock_guard lock(mutex);
        if (!result) {
            result = std::move(value);
            resumed.notify_all();
        }
    }
    UpdaterStatus wait() {
        std::unique_lock lock(mutex);
        // The predicate covers a resume that came before the wait, whose notification nobody
        // heard, as well as spurious wake-ups.
        resumed.wait(lock, [&] { return result.has_value(); });
        // Returns a copy and leaves the result in place, so waiting again gives the same answer.
        return *result;
    }
    /// False when the time passed before anyone resumed it.
    bool waitFor(std::chrono::milliseconds limit) {
        // Only tells whether there is a result, without taking it; the caller reads it with wait,
        // which then returns at once.
        std::unique_lock lock(mutex);
        return resumed.wait_for(lock, limit, [&] { return result.has_value(); });
    }
};

// Status messages wait here for the connection. Progress reports that the client has not taken
// yet are folded into the newest, so a slow reader sees fewer of them, never stale ones, and the
// run itself never waits for the socket.
struct PrivilegedUpdaterCoordinator::Outbox : std::enable_shared_from_this<Outbox> {
    // Weak, so that queued messages do not keep a closed connection alive.
    std::weak_ptr<IpcConnection> connection;
    // Serial, so messages go out one at a time in the order in which they were posted.
    DispatchQueue queue = DispatchQueue::serial("com.zento.screenshot.helpertool.status");
    std::mutex mutex;
    std::deque<UpdateIPC::StatusMessage> pending;
    // True from the moment a drain is scheduled until that drain finds nothing pending, so at most
    // one is queued or running.
    bool draining = false;

    void post(const UpdateIPC::StatusMessage& message) {
        {
            std::lock_guard lock(mutex);
            // Only the newest entry can be replaced. With downloading 0.1 pending, 0.2 takes its
            // place; with downloading 0.2 and then verifying pending, a further message is
            // appended, so no progress report jumps over a change of state.
            if (message.state == State::downloading && !pending.empty() &&
                pending.back().state == State::downloading)
                pending.back() = message;
            else
                pending.push_back(message);
            // The drain already under way looks at the queue again under this mutex before it
            // stops, so it will find the new message.
            if (draining)
                return;
            draining = true;
        }
        // Scheduled outside the mutex. The captured pointer keeps the outbox alive until it is
        // drained, even if the coordinator has gone by then.
        queue.async([self = shared_from_this()] { self->drain(); });
    }

    void drain() {
        for (;;) {
            UpdateIPC::StatusMessage message;
            {
                std::lock_guard lock(mutex);
                // Finding the queue empty and clearing the flag must happen under one lock. Were
                // the lock dropped in between, a post could add a message, see draining still true
                // and schedule nothing, and the message would stay until the next post.
                if (pending.empty()) {
                    draining = false;
                    return;
                }
                message = std::move(pending.front());
                pending.pop_front();
            }
            // Encoding and sending happen outside the mutex, so a slow send does not hold up post.
            // A message that cannot be encoded, or whose connection has gone, is dropped and the
            // loop goes on.
            const auto encoded = message.encode();
            const auto target = connection.lock();
            if (encoded && target)
                target->send(sel::didReceiveStatusUpdate, json::array({ipcEncodeData(*encoded)}));
        }
    }
};

// performStartUpdate calls shared_from_this, which needs an object already owned by a shared_ptr;
// creating it here guarantees that.
std::shared_ptr<PrivilegedUpdaterCoordinator>
PrivilegedUpdaterCoordinator::create(std::weak_ptr<IpcConnection> connection,
                                     std::filesystem::path peerBundle, HelperSettings settings,
                                     AuthorisationSubject peer) {
    return std::shared_ptr<PrivilegedUpdaterCoordinator>(new PrivilegedUpdaterCoordinator(
        std::move(connection), std::move(peerBundle), std::move(settings), peer));
}

// The identity is computed from m_peerBundle, and m_files is built from both. Members are
// initialised in the order of their declaration in the class, not of this list, so m_peerBundle
// must be declared first, then its identity, then m_files. The identity taken here is the one that
// every later update is compared with.
PrivilegedUpdaterCoordinator::PrivilegedUpdaterCoordinator(std::weak_ptr<IpcConnection> connection,
                                                           std::filesystem::path peerBundle,
                                                           HelperSettings settings,
                                                           AuthorisationSubject peer)
    : m_clientConnection(std::move(connection)), m_peerBundle(std::move(peerBundle)),
      m_peerBundleIdentity(folderIdentity(m_peerBundle)), m_settings(std::move(settings)),
      m_peer(peer), m_files(m_peerBundle, m_peerBundleIdentity,
                            PrivilegedFileOperations::Caller{peer.uid, peer.gid}),
      m_outbox(std::make_shared<Outbox>()) {
    m_outbox->connection = m_clientConnection;
}

PrivilegedUpdaterCoordinator::~PrivilegedUpdaterCoordinator() {
    // The run holds the coordinator until its very end, so the last owner is either the run's
    // own thread or someone who comes after it has let go.
    if (m_pipelineThread.joinable()) {
        // A std::thread destroyed while still joinable ends the process, so one of the two must
        // happen. A thread cannot join itself, hence the detach when the run drops the last
        // reference.
        if (m_pipelineThread.get_id() == std::this_thread::get_id())
            m_pipelineThread.detach();
        else
            m_pipelineThread.join();
    }
}

// Arguments are read with at() and get(), which throw on a missing element or a wrong type, so
// their count and types must have been checked before this call. Each branch moves the reply on,
// and the method that receives it has to answer.
void PrivilegedUpdaterCoordinator::handle(const IpcMethod& method, const json& arguments,
                                          IpcReply reply) {
    const std::string_view selector = method.selector;
    if (selector == sel::getVersion) {
        getVersion(std::move(reply));
    } else if (selector == sel::startUpdate) {
        // The interface layer has already checked that the argument is well-formed data.
        const auto bytes = ipcDecodeData(arguments.at(0).get_ref<const std::string&>());
        // Undecodable data becomes an empty view and is left to the payload decoder. The view is
        // needed only during the call: the run keeps the decoded payload, not these bytes.
        performStartUpdate(bytes ? *bytes : std::string_view(), std::move(reply));
    } else if (selector == sel::confirmInstall) {
        performConfirmInstallAndReplace(std::move(reply));
    } else if (selector == sel::cancelCurrentUpdate) {
        performCancelCurrentUpdate(std::move(reply));
    } else if (selector == sel::removeItemsAtPaths) {
        performRemoveItems(arguments.at(0).get<std::vector<std::string>>(), std::move(reply));
    } else if (selector == sel::createDirectory) {
        performCreateDirectory(arguments.at(0).get<std::string>(),
                               arguments.at(1).get<std::int32_t>(),
                               arguments.at(2).get<std::int32_t>(), std::move(reply));
    } else if (selector == sel::moveItem || selector == sel::copyItem) {
        const auto from = arguments.at(0).get<std::string>();
        const auto to = arguments.at(1).get<std::string>();
        const bool overwrite = arguments.at(2).get<bool>();
        if (selector == sel::moveItem)
            performMoveItem(from, to, overwrite, std::move(reply));
        else
            performCopyItem(from, to, overwrite, std::move(reply));
    } else if (selector == sel::uninstallMainApp) {
        performUninstallMainApp(arguments.at(0).get<std::vector<std::string>>(),
                                arguments.at(1).get<bool>(), std::move(reply));
    } else if (selector == sel::uninstallHelperTool) {
        performUninstallHelperTool(std::move(reply));
    } else {
        // A selector without a branch still gets an answer, so the client is not left waiting.
        reply.send(json::array({false, kNotAvailable}));
    }
}

void PrivilegedUpdaterCoordinator::getVersion(IpcReply reply) {
    reply.send(json::array({HelperInfo::helperVersion()}));
}

// Each check that fails sends its own refusal and returns, with no thread started. The checks that
// change nothing come first; the account, the lock and the lifecycle follow once the caller and
// its target are accepted.
void PrivilegedUpdaterCoordinator::performStartUpdate(std::string_view payloadData,
                                                      IpcReply reply) {
    auto decoded = UpdatePayload::decode(payloadData);
    // A NUL byte would cut a path or a URL short in every system call that takes it.
    if (!decoded || hasNul(decoded->currentAppPath()) || hasNul(decoded->downloadURL())) {
        reply.send(json::array({false, kPayloadInvalid}));
        return;
    }
    UpdatePayload payload = std::move(decoded).value();
    {
        // Recorded before the target is checked, so lastPayload can also return a payload that was
        // then refused.
        std::lock_guard lock(m_stateLock);
        m_lastPayload = payload;
    }
    // The payload's path is only a claim: the bundle replaced is the caller's own, still the
    // very folder it was when the caller connected, and reached through no link. A bundle
    // swapped for a link since then would otherwise aim the replacement at any folder.
    const auto target = resolved(payload.currentAppPath());
    // Resolved anew for each request. Say the peer's bundle is /opt/App: a payload naming
    // /usr/local/App, a link to it, resolves to /opt/App and passes. If /opt/App has itself become
    // a link to /srv/x, own is /srv/x, differs from m_peerBundle and is refused.
    const auto own = resolved(m_peerBundle);
    if (!target || !own || *own != m_peerBundle || *target != *own || !m_peerBundleIdentity ||
        folderIdentity(*own) != m_peerBundleIdentity) {
        reply.send(json::array({false, kNotTheCaller}));
        return;
    }
    if (!isAuthorisedFor(*own)) {
        helperLog("refused an update of " + own->string() + " for uid " +
                  std::to_string(m_peer.uid) + " (pid " + std::to_string(m_peer.pid) +
                  "): not the owner, and not authorised for " +
                  std::string(HelperInfo::updateActionId));
        reply.send(json::array({false, kNotAuthorised}));
        return;
    }
    // Opened before the lock is taken, because the lock manager is given this folder first. The
    // run shares ownership of it until its end.
    std::shared_ptr<const HelperWorkFolder> folder =
        HelperWorkFolder::open(m_settings.runtimeDirectory);
    if (!folder) {
        reply.send(json::array({false, kNoWorkFolder}));
        return;
    }
    // Asks about this coordinator's own run, before an account is opened and before setFolder
    // would change the folder under a held lock.
    if (m_lockManager.isHoldingLock()) {
        reply.send(json::array({false, kAlreadyRunning}));
        return;
    }
    // The run's share of the working folder, charged to the peer's user.
    std::shared_ptr<WorkFolderQuota::Account> space;
    // Without a quota the account stays null, which the clean-up of the run allows for.
    if (m_settings.quota) {
        space = m_settings.quota->open(m_peer.uid, *folder);
        if (!space) {
            reply.send(json::array({false, kNoWorkFolder}));
            return;
        }
    }
    m_lockManager.setFolder(folder);
    // Keyed by the resolved path, so different spellings of one application meet at the same lock.
    // On refusal the local pointer gives up its hold on the account.
    if (!m_lockManager.acquireLock(own->string())) {
        reply.send(json::array({false, kAlreadyRunning}));
        return;
    }
    // A new one for each run, so a cancel of an earlier run does not carry over.
    auto lifecycle = std::make_shared<UpdateLifecycleManager>(std::move(space));
    std::thread previous;
    {
        std::lock_guard lock(m_stateLock);
        m_lifecycle = lifecycle;
        // Moved out first, because assigning to a std::thread that is still joinable ends the
        // process. The join comes after the block, so other requests are not kept from m_stateLock
        // meanwhile.
        previous = std::move(m_pipelineThread);
    }
    // The previous run has let go of its lock: only its last status and its thread's exit
    // are left, so this wait is short.
    if (previous.joinable())
        previous.join();
    // Sent before the thread exists, so the acceptance is handed over ahead of the run's first
    // status.
    reply.send(json::array({true, nullptr}));

    std::lock_guard lock(m_stateLock);
    // The captured self keeps the coordinator alive for the whole run, even when the connection
    // lets go of it. The thread may start while m_stateLock is still held; it then waits at its
    // first use of that lock until the member is assigned.
    m_pipelineThread = std::thread([self = shared_from_this(), payload = std::move(payload),
                                    lifecycle, folder, app = *own]() mutable {
        self->runPipeline(std::move(payload), std::move(lifecycle), std::move(folder),
                          std::move(app));
    });
}

// The owner of the bundle needs no further permission. With a peer of uid 1000, a bundle owned by
// 1000 passes at once, while one owned by 0 goes to the authoriser, and without an authoriser it
// is refused.
bool PrivilegedUpdaterCoordinator::isAuthorisedFor(const std::filesystem::path& bundle) const {
    struct stat info {};
    if (::lstat(bundle.c_str(), &info) != 0)
        return false;
    if (info.st_uid == m_peer.uid)
        return true;
    return m_settings.authoriser &&
           m_settings.authoriser->isAuthorised(m_peer, HelperInfo::updateActionId, false);
}

namespace {

// Removes the files, in order, or none of them: each is first set aside under a hidden name in
// its own folder, which needs exactly what its removal needs (a read-only folder, an immutable
// file, a folder of another file system refuse both); only when all are set aside is any
// removed, and a refusal puts the ones already set aside back. 0, or the refusal's errno.
int removeAllOrNothing(const std::vector<std::filesystem::path>& files) {
    struct Aside {
        std::filesystem::path original;
        std::filesystem::path hidden;
    };
    std::vector<std::filesystem::path> present;
    for (const std::filesystem::path& file : files) {
        struct stat info {};
        // lstat looks at the entry itself, so a dangling link counts as present. A missing file is
        // skipped, so an uninstall can be repeated after a partial installation; with nothing
        // present the result is 0.
        if (::lstat(file.c_str(), &info) != 0) {
            if (errno == ENOENT)
                continue;
            return errno;
        }
        // The usual refusal, a folder that the sandbox keeps read-only, is found before anything
        // moves.
        if (::access(file.parent_path().c_str(), W_OK) != 0 && errno == EROFS)
            return EROFS;
        present.push_back(file);
    }
    std::vector<Aside> aside;
    int error = 0;
    for (const std::filesystem::path& file : present) {
        // With process id 812, /a/tool becomes /a/.tool.uninstall-812. The name stays in the same
        // folder, so the rename moves no data and can be undone by another rename.
        const std::filesystem::path hidden =
            file.parent_path() /
            ("." + file.filename().string() + ".uninstall-" + std::to_string(::getpid()));
        if (::rename(file.c_str(), hidden.c_str()) != 0) {
            // Saved at once, since the renames that put files back may overwrite errno.
            error = errno;
            break;
        }
        aside.push_back({file, hidden});
    }
    if (error != 0) {
        // Undone in reverse. If the third of three files is refused, the second and then the first
        // get their old names back, and the third never lost its own.
        for (auto it = aside.rbegin(); it != aside.rend(); ++it)
            ::rename(it->hidden.c_str(), it->original.c_str());
        return error;
    }
    for (const Aside& file : aside)
        ::unlink(file.hidden.c_str());
    return 0;
}

// A missing message is sent as an explicit JSON null, so the reply has two elements either way.
void sendReply(const IpcReply& reply, const FileOperationReply& outcome) {
    reply.send(
        json::array({outcome.success, outcome.message ? json(*outcome.message) : json(nullptr)}));
}

} // namespace

// On refusal the reply has already been sent, so the caller must return without answering again;
// on success it is untouched and the caller owes the answer. Ownership of the files plays no part
// here, and without an authoriser everything is refused.
bool PrivilegedUpdaterCoordinator::authoriseFiles(const IpcReply& reply,
                                                  std::string_view what) const {
    if (m_settings.authoriser &&
        m_settings.authoriser->isAuthorised(m_peer, HelperInfo::filesActionId, true))
        return true;
    helperLog("refused " + std::string(what) + " for uid " + std::to_string(m_peer.uid) + " (pid " +
              std::to_string(m_peer.pid) + "): not authorised for " +
              std::string(HelperInfo::filesActionId));
    reply.send(json::array({false, kNotAuthorised}));
    return false;
}

// The four file operations share this shape: authoriseFiles answers a refusal itself, otherwise
// the outcome of m_files is the single reply. Being authorised only lets the operation start;
// m_files still decides for each path with whose rights it runs.
void PrivilegedUpdaterCoordinator::performRemoveItems(const std::vector<std::string>& paths,
                                                      IpcReply reply) {
    if (authoriseFiles(reply, "a removal"))
        sendReply(reply, m_files.removeItems(paths));
}

void PrivilegedUpdaterCoordinator::performCreateDirectory(const std::string& path,
                                                          std::int32_t ownerUID,
                                                          std::int32_t ownerGID, IpcReply reply) {
    if (authoriseFiles(reply, "a folder creation"))
        sendReply(reply, m_files.createDirectory(path, ownerUID, ownerGID));
}

void PrivilegedUpdaterCoordinator::performMoveItem(const std::string& from, const std::string& to,
                                                   bool overwrite, IpcReply reply) {
    if (authoriseFiles(reply, "a move"))
        sendReply(reply, m_files.moveItem(from, to, overwrite));
}

void PrivilegedUpdaterCoordinator::performCopyItem(const std::string& from, const std::string& to,
                                                   bool overwrite, IpcReply reply) {
    if (authoriseFiles(reply, "a copy"))
        sendReply(reply, m_files.copyItem(from, to, overwrite));
}

// The helper is removed only after all the paths are dealt with. If one is left over, the reply
// lists it and the helper stays installed and running, so the client can ask again.
void PrivilegedUpdaterCoordinator::performUninstallMainApp(const std::vector<std::string>& paths,
                                                           bool shouldRemoveHelper,
                                                           IpcReply reply) {
    if (!authoriseFiles(reply, "an uninstall"))
        return;
    const std::vector<std::string> lines = m_files.removeForUninstall(paths);
    if (!lines.empty()) {
        std::string text(kCleanupFailed);
        // The prefix already ends in a line break, so one is added only between lines: two
        // failures give a heading and two lines, with no empty line at the end.
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += (i ? "\n" : "") + lines[i];
        sendReply(reply, {false, text});
        return;
    }
    if (!shouldRemoveHelper) {
        sendReply(reply, {});
        return;
    }
    // The reply goes out before the exit is scheduled, and a failed removal schedules none, so the
    // helper goes on serving.
    const FileOperationReply outcome = uninstallHelper();
    sendReply(reply, outcome);
    if (outcome.success)
        scheduleExit();
}

void PrivilegedUpdaterCoordinator::performUninstallHelperTool(IpcReply reply) {
    if (!authoriseFiles(reply, "the helper's uninstall"))
        return;
    const FileOperationReply outcome = uninstallHelper();
    sendReply(reply, outcome);
    if (outcome.success)
        scheduleExit();
}

// Stops a run that has not begun replacing files, then removes the helper's own files. A run
// cancelled here stays cancelled even if the removal is then refused.
FileOperationReply PrivilegedUpdaterCoordinator::uninstallHelper() {
    std::shared_ptr<UpdateLifecycleManager> lifecycle;
    {
        std::lock_guard lock(m_stateLock);
        // The copy keeps the lifecycle alive after the lock is dropped, even if the run clears the
        // member in the meantime.
        lifecycle = m_lifecycle;
    }
    if (lifecycle) {
        // The check and the cancel are one step under the run's own lock.
        if (!lifecycle->requestCancel())
            return {false, std::string(kReplacing)};
        lifecycle->cleanupTempFiles();
    }
    const int error = removeAllOrNothing(m_settings.installedHelperFiles());
    if (error != 0)
        return {false, std::string(kHelperRemovalFailed) + std::strerror(error)};
    return {};
}

// The delayed block captures copies and not this, so it works after the coordinator has gone. It
// ends the process with _exit, which runs no destructors or exit handlers.
void PrivilegedUpdaterCoordinator::scheduleExit() const {
    const std::filesystem::path systemctl = m_settings.systemctlProgram;
    const std::string socket =
        std::string(UpdaterHelperConstants::helperMachServiceName) + ".socket";
    DispatchQueue::global().asyncAfter(kExitDelay, [systemctl, socket] {
        // What systemctl answers changes nothing: the helper's files are gone either way.
        HelperInstaller::runProgram(systemctl, {"--no-block", "stop", socket});
        // Makes systemd read its unit files again now that the installed files have been removed.
        HelperInstaller::runProgram(systemctl, {"daemon-reload"});
        ::_exit(0);
    });
}

// Runs on the pipeline thread. Each phase starts only if the one before succeeded, and every
// outcome, good or bad, leaves its message in last and falls through to the one clean-up at the
// end, so a new phase must not return early.
void PrivilegedUpdaterCoordinator::runPipeline(UpdatePayload payload,
                                               std::shared_ptr<UpdateLifecycleManager> lifecycle,
                                               std::shared_ptr<const HelperWorkFolder> folder,
                                               std::filesystem::path installedBundle) {
    std::weak_ptr<PrivilegedUpdaterCoordinator> weak = weak_from_this();
    ResumablePackageDownloader downloader(
        lifecycle, folder,
        [weak](double value) {
            if (const auto self = weak.lock())
                self->sendStatus({State::downloading, value, std::nullopt, std::nullopt});
        },
        m_settings.download);
    PrivilegedAppBundleInstaller installer(lifecycle, folder, m_settings.packageSigners,
                                           m_settings.package);
    {
        std::lock_guard lock(m_stateLock);
        // Taken out as it is handed over, so the hook serves one run and later runs go without it.
        if (m_replacementHook)
            installer.setStepHookForTesting(std::exchange(m_replacementHook, nullptr));
    }
    auto done = [&](State state) { sendStatus({state, 1.0, std::nullopt, std::nullopt}); };
    // The run's last message goes out only after its clean-up, so a client that starts again
    // as soon as it hears the end finds the lock free.
    std::optional<UpdateIPC::StatusMessage> last;
    // Only stores the message. The phase says where the run stopped and serves to classify errors
    // whose code alone does not settle the reason.
    auto finish = [&](const UpdaterError& error, State phase) {
        last = endMessage(error, phase, *lifecycle);
    };

    bool replacing = false;
    const auto package = downloader.downloadWithRetry(payload.downloadURL(), kDownloadRetries);
    if (!package) {
        finish(package.error(), State::downloading);
    } else {
        done(State::verifying);
        const auto newApp = installer.verifyAndExtract(
            *package, installedBundle, payload.expectedMD5(), payload.expectedSHA256());
        if (!newApp) {
            finish(newApp.error(), State::verifying);
        } else {
            // The new bundle is already extracted at this point, so a confirmation leads straight
            // to the replacement.
            const auto confirmed =
                waitForInstallTrigger(lifecycle, [&] { done(State::readyToInstall); });
            if (!confirmed) {
                finish(confirmed.error(), State::verifying);
            } else if (!lifecycle->beginReplacingFiles()) {
                // A cancel can still arrive between the confirmation and this step.
                // beginReplacingFiles then refuses, and the run ends as cancelled with the
                // installed bundle untouched.
                finish(HelperErrors::cancellation(), State::installing);
            } else {
                replacing = true;
                done(State::installing);
                // Passes on the identity recorded when the coordinator was created, not one read
                // now, so a folder swapped in during the download or the wait does not become the
                // new reference.
                const auto replaced =
                    installer.replaceBundleSilently(installedBundle, *newApp, m_peerBundleIdentity);
                if (!replaced)
                    finish(replaced.error(), State::installing);
                else
                    last =
                        UpdateIPC::StatusMessage{State::installed, 1.0, std::nullopt, std::nullopt};
            }
        }
    }

    // The order matters: files first, then the space they were charged to, then the lock, and the
    // last status after all of them. Releasing the lock earlier would let another run of the same
    // application begin during this clean-up.
    lifecycle->cleanupTempFiles();
    // Given back explicitly, because the account may outlive the run: after a run that never began
    // replacing, m_lifecycle still refers to the lifecycle that holds it.
    if (WorkFolderQuota::Account* space = lifecycle->space())
        space->releaseAll();
    if (replacing) {
        // The installation has ended: a later cancel or uninstall is answered as with no run.
        std::lock_guard lock(m_stateLock);
        if (m_lifecycle == lifecycle)
            m_lifecycle.reset();
    }
    m_lockManager.releaseLock();
    if (last)
        sendStatus(*last);
}

// Gives success once the client confirms, and a cancellation when the run is cancelled or the time
// runs out.
UpdaterStatus PrivilegedUpdaterCoordinator::waitForInstallTrigger(
    const std::shared_ptr<UpdateLifecycleManager>& lifecycle,
    const std::function<void()>& announce) {
    // A run cancelled before the wait still announces readyToInstall, so the client sees the same
    // sequence of states and then the cancelled message.
    if (lifecycle->isCancelled()) {
        announce();
        return HelperErrors::cancellation();
    }
    auto continuation = std::make_shared<Continuation>();
    {
        std::lock_guard lock(m_stateLock);
        // Looks again under m_stateLock, because a cancel may have come since the first look. In
        // that case the continuation is resolved at once and never stored, so a confirm finds
        // nothing to resume.
        if (lifecycle->isCancelled())
            continuation->resume(HelperErrors::cancellation());
        else
            m_installConfirmationContinuation = continuation;
    }
    // Comes after the continuation is stored: a client that confirms as soon as it hears the
    // message would otherwise be told that nothing is waiting.
    announce();
    // The run holds the application's lock while it waits: a peer that never answers must not
    // keep it for ever. Whoever resumes first wins, so a confirm at the last moment still counts.
    if (!continuation->waitFor(m_settings.limits.confirmTimeout)) {
        {
            std::lock_guard lock(m_stateLock);
            // Cleared only if it is still this wait's own. A confirm that comes later finds none
            // and is refused.
            if (m_installConfirmationContinuation == continuation)
                m_installConfirmationContinuation.reset();
        }
        continuation->resume(HelperErrors::cancellation());
    }
    // Returns at once, since by now either someone resumed the continuation or the timeout did.
    UpdaterStatus result = continuation->wait();
    // A timeout does not pass through cancelRun, so the lifecycle is told of the cancellation
    // here.
    if (!result)
        lifecycle->requestCancel();
    return result;
}

UpdateIPC::StatusMessage
PrivilegedUpdaterCoordinator::endMessage(const UpdaterError& error, State phase,
                                         const UpdateLifecycleManager& lifecycle) {
    // An error caused by a cancel, such as the aborted transfer, counts as the cancel.
    if (HelperErrors::isCancellation(error) || lifecycle.isCancelled())
        return {State::cancelled, 0.0, std::nullopt, std::nullopt};
    return {State::failed, 0.0, error.localizedDescription, classifyHelperError(error, phase)};
}

void PrivilegedUpdaterCoordinator::performConfirmInstallAndReplace(IpcReply reply) {
    std::shared_ptr<Continuation> continuation;
    {
        std::lock_guard lock(m_stateLock);
        // Taken out under the lock, so of two confirms only the first gets the continuation and
        // the second is answered with kNotWaiting. The resume itself needs no state lock.
        continuation = std::move(m_installConfirmationContinuation);
        m_installConfirmationContinuation.reset();
    }
    if (!continuation) {
        reply.send(json::array({false, kNotWaiting}));
        return;
    }
    continuation->resume(std::monostate{});
    reply.send(json::array({true, nullptr}));
}

// Shared by the client's cancel and the loss of the connection. False when there is no run or its
// lifecycle refuses the cancel, as it does once files are being replaced.
bool PrivilegedUpdaterCoordinator::cancelRun() {
    std::shared_ptr<UpdateLifecycleManager> lifecycle;
    std::shared_ptr<Continuation> continuation;
    {
        std::lock_guard lock(m_stateLock);
        lifecycle = m_lifecycle;
        continuation = std::move(m_installConfirmationContinuation);
        m_installConfirmationContinuation.reset();
    }
    if (!lifecycle || !lifecycle->requestCancel())
        return false;
    // Resumed after the lifecycle has been cancelled, so the run wakes up to find itself already
    // marked as such.
    if (continuation)
        continuation->resume(HelperErrors::cancellation());
    return true;
}

void PrivilegedUpdaterCoordinator::performCancelCurrentUpdate(IpcReply reply) {
    // A single boolean, not the pair that most other operations send.
    reply.send(json::array({cancelRun()}));
}

void PrivilegedUpdaterCoordinator::performHandleConnectionInvalidated() {
    {
        std::lock_guard lock(m_stateLock);
        m_invalidated = true;
    }
    // Nobody is left to confirm, so a run that can still be cancelled ends here; one that is
    // already replacing files carries on to its end.
    cancelRun();
}

// The order decides: codes that mean the same in every phase come first, then the phase, then the
// domain. While installing, POSIX 28 gives insufficientDiskSpace, whereas POSIX 5 falls through to
// installationFailed.
Reason PrivilegedUpdaterCoordinator::classifyHelperError(const UpdaterError& error, State phase) {
    const int code = error.code;
    const bool posix = error.domain == HelperErrors::posixDomain;
    const bool cocoa = error.domain == HelperErrors::cocoaDomain;
    if ((posix && code == 28) || (cocoa && code == 640))
        return Reason::insufficientDiskSpace;
    if ((posix && (code == 13 || code == 1)) || (cocoa && (code == 513 || code == 257)))
        return Reason::permissionDenied;
    if (phase == State::installing)
        return Reason::installationFailed;
    if (phase == State::verifying)
        return Reason::fileDamagedOrIncomplete;
    if (phase != State::downloading)
        return Reason::unknown;
    if (error.domain == HelperErrors::urlDomain)
        return UpdateIPC::failureReasonOfUrlError(code);
    // Reached only for downloads. An updater error 503 or 404 gives serverUnavailable and 302
    // gives unknown, while the same 503 during verification has already been answered as
    // fileDamagedOrIncomplete.
    if (error.domain == HelperErrors::updaterDomain && code >= 400 && code <= 599)
        return Reason::serverUnavailable;
    return Reason::unknown;
}

void PrivilegedUpdaterCoordinator::sendStatus(const UpdateIPC::StatusMessage& message) const {
    m_outbox->post(message);
}

std::optional<UpdatePayload> PrivilegedUpdaterCoordinator::lastPayload() const {
    std::lock_guard lock(m_stateLock);
    return m_lastPayload;
}

bool PrivilegedUpdaterCoordinator::isConnectionInvalidated() const {
    std::lock_guard lock(m_stateLock);
    return m_invalidated;
}

// Must be called before the run passes its start, where the hook is picked up; set later, it waits
// for the next run.
void PrivilegedUpdaterCoordinator::setReplacementHookForTesting(
    PrivilegedAppBundleInstaller::StepHook hook) {
    std::lock_guard lock(m_stateLock);
    m_replacementHook = std::move(hook);
}

} // namespace zs
