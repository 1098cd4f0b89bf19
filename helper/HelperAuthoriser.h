#pragma once

// Whether the user behind a connection may have the helper act for it. Being the signed
// application says which code is talking, not who runs it: anyone can start the genuine
// program with code injected into it. So a start is allowed for the owner of the bundle it
// replaces, and otherwise only when the system's authorisation service (polkit) grants the
// action to that very process.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zs {

/// The process a decision is about, as polkit names it: pid, start time and uid. The start time
/// keeps a later process that reuses the pid from inheriting the decision.
struct AuthorisationSubject {
    pid_t pid = 0;
    unsigned long long startTime = 0;
    uid_t uid = static_cast<uid_t>(-1);
    /// Not part of the decision: the group the file operations act with outside the bundle.
    gid_t gid = static_cast<gid_t>(-1);
};

class HelperAuthoriser {
public:
    virtual ~HelperAuthoriser() = default;
    /// True only when the action is granted to the subject; any doubt answers false. With user
    /// interaction allowed the desktop's authentication agent may ask the user first.
    virtual bool isAuthorised(const AuthorisationSubject& subject, std::string_view actionId,
                              bool allowUserInteraction) const = 0;
};

/// Asks polkit through its pkcheck program, started with a fixed argument list (no shell), no
/// inherited environment and standard streams on /dev/null, and waited for at most the time
/// limit, after which it is killed and the answer is no. Exit status 0 alone grants.
class PolkitAuthoriser final : public HelperAuthoriser {
public:
    explicit PolkitAuthoriser(
        std::filesystem::path program = "/usr/bin/pkcheck",
        std::chrono::milliseconds timeout = std::chrono::seconds(10),
        std::chrono::milliseconds interactiveTimeout = std::chrono::minutes(5));

    bool isAuthorised(const AuthorisationSubject& subject, std::string_view actionId,
                      bool allowUserInteraction) const override;

    /// pkcheck's arguments after its name: --action-id <id> --process <pid>,<start>,<uid>, and
    /// --allow-user-interaction when asked.
    static std::vector<std::string> arguments(const AuthorisationSubject& subject,
                                              std::string_view actionId, bool allowUserInteraction);

private:
    std::filesystem::path m_program;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_interactiveTimeout;
};

} // namespace zs
