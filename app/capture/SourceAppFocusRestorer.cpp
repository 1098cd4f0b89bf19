#include "SourceAppFocusRestorer.h"

#include "Dispatch.h"
#include "RequiredService.h"
#include "ScreenCapture.h"
#include "WindowActivation.h"

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace zs {
namespace {

std::optional<SourceAppFocusRestorer::FrontApplication> activeApplication() {
    const auto active = activeOwnedWindow();
    if (!active)
        return std::nullopt;
    return SourceAppFocusRestorer::FrontApplication{*active->window.ownerPID, active->activeID};
}

} // namespace

SourceAppFocusRestorer::Environment SourceAppFocusRestorer::standardEnvironment() {
    Environment environment;
    environment.frontmostApplication = activeApplication;
    environment.isRunning = [](std::int32_t pid) {
        return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
    };
    environment.isActive = [](std::int32_t pid) {
        const auto front = activeApplication();
        return front && front->processIdentifier == pid;
    };
    environment.activate = [](const FrontApplication& application) {
        return requestWindowActivation(application.windowID);
    };
    return environment;
}

SourceAppFocusRestorer::SourceAppFocusRestorer(Environment environment)
    : m_environment(std::move(environment)) {
    ZS_REQUIRE_SERVICE(m_environment.frontmostApplication);
    ZS_REQUIRE_SERVICE(m_environment.isRunning);
    ZS_REQUIRE_SERVICE(m_environment.isActive);
    ZS_REQUIRE_SERVICE(m_environment.activate);
    if (const auto front = m_environment.frontmostApplication()) {
        if (front->processIdentifier != ::getpid()) {
            processIdentifier = front->processIdentifier;
            m_windowID = front->windowID;
        }
    }
}

bool SourceAppFocusRestorer::mayActivate() const {
    return processIdentifier && m_environment.isRunning(*processIdentifier) &&
           !m_environment.isActive(*processIdentifier);
}

void SourceAppFocusRestorer::restore() {
    restoreScheduled = false;
    if (mayActivate())
        m_environment.activate({*processIdentifier, m_windowID});
}

void SourceAppFocusRestorer::scheduleRestore() {
    if (restoreScheduled)
        return;
    restoreScheduled = true;
    DispatchQueue::main().async([self = shared_from_this()] { self->restore(); });
}

std::optional<std::int32_t> SourceAppFocusRestorer::restoreForCancellation() {
    if (!mayActivate())
        return std::nullopt;
    if (!m_environment.activate({*processIdentifier, m_windowID}))
        return std::nullopt;
    return processIdentifier;
}

} // namespace zs
