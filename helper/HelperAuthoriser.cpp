/*
 * Turns an authorisation question into the exit status of a child process. isAuthorised turns away
 * an incomplete subject, builds the command line, starts the program with its own streams, signal
 * state and environment, and passes the pid to waitBounded, which reaps the child. Only status 0
 * becomes true, so a failed start, a timeout or death by a signal all end in a refusal. The
 * calling thread blocks meanwhile, and a call changes nothing in the object.
 */
#include "HelperAuthoriser.h"

#include "UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zs {

namespace {

// Ties the destroy call to the scope, so the early return after a failed spawn releases the
// actions too.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// Waits for the child up to the limit; kills it when the limit passes. The exit status, or -1.
int waitBounded(pid_t child, std::chrono::milliseconds limit) {
    // A pidfd becomes readable when the process ends, which lets poll wait with a time limit. If
    // none can be opened, the loop is skipped and the child is killed at once.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool exited = false;
    while (pidfd && !exited) {
        // Worked out anew on each pass, so a poll interrupted by a signal does not extend the
        // limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd{pidfd.get(), POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        exited = ready > 0;
    }
    // The child has not been reaped yet, so its pid cannot have passed to another process.
    if (!exited)
        ::kill(child, SIGKILL);
    int status = 0;
    // Runs after a kill as well, since otherwise the child would remain as a zombie.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that ends with 0 just after the limit still counts as -1.
    if (!exited || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

PolkitAuthoriser::PolkitAuthoriser(std::filesystem::path program, std::chrono::milliseconds timeout,
                                   std::chrono::milliseconds interactiveTimeout)
    : m_program(std::move(program)), m_timeout(timeout), m_interactiveTimeout(interactiveTimeout) {}

std::vector<std::string> PolkitAuthoriser::arguments(const AuthorisationSubject& subject,
                                                     std::string_view actionId,
                                                     bool allowUserInteraction) {
    // Pid 4321, start time 98765 and uid 1000 give "4321,98765,1000" as one argument.
    std::vector<std::string> list{"--action-id", std::string(actionId), "--process",
                                  std::to_string(subject.pid) + "," +
                                      std::to_string(subject.startTime) + "," +
                                      std::to_string(subject.uid)};
    if (allowUserInteraction)
        list.emplace_back("--allow-user-interaction");
    return list;
}

bool PolkitAuthoriser::isAuthorised(const AuthorisationSubject& subject, std::string_view actionId,
                                    bool allowUserInteraction) const {
    // A default-constructed subject fails here, before any process is started.
    if (subject.pid <= 0 || subject.startTime == 0 || actionId.empty())
        return false;
    std::vector<std::string> list = arguments(subject, actionId, allowUserInteraction);
    // Has to come before the pointers are collected: inserting moves the strings and would leave
    // those pointers dangling.
    list.insert(list.begin(), m_program.filename().string());
    std::vector<char*> argv;
    for (auto& argument : list)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* envp[] = {path, nullptr};

    SpawnActions actions;
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions.actions, stream, "/dev/null", O_RDWR, 0);
    // The helper ignores SIGPIPE and runs its queues with signals as they are: the child starts
    // with the defaults.
    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &pipe);
    // Without these flags posix_spawn ignores the mask and the default set given above.
    posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    if (::posix_spawn(&child, m_program.c_str(), &actions.actions, &attributes.attributes,
                      argv.data(), envp) != 0)
        return false;
    return waitBounded(child, allowUserInteraction ? m_interactiveTimeout : m_timeout) == 0;
}

} // namespace zs
