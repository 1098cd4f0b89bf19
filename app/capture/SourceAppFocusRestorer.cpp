/*
 * Remembers which application was in front when the restorer is made and activates it again later,
 * at once or through the main queue. The desktop is reached only through the functions of
 * Environment, and the standard ones choose on every call between asking a window manager and
 * handling the X input focus directly. Each activation first passes mayActivate(), while
 * awaitActivation() only watches and does not request anything itself.
 */
#include "SourceAppFocusRestorer.h"

#include "Dispatch.h"
#include "RequiredService.h"
#include "ScreenCapture.h"
#include "WindowActivation.h"

#include <cerrno>
#include <chrono>
#include <signal.h>
#include <unistd.h>
#include <utility>

namespace zs {
namespace {

using FrontApplication = SourceAppFocusRestorer::FrontApplication;

// The process comes from the owned window found for the focus, but the window kept is the focused
// top-level itself, the one later compared with the focus and given it back.
std::optional<FrontApplication> focusedApplication() {
    const auto focus = inputFocusTopLevel();
    if (!focus)
        return std::nullopt;
    const auto window = ownedWindow(*focus);
    if (!window)
        return std::nullopt;
    return FrontApplication{*window->ownerPID, *focus};
}

std::optional<FrontApplication> activeApplication() {
    if (!windowManagerRunning())
        return focusedApplication();
    const auto active = activeOwnedWindow();
    if (!active)
        return std::nullopt;
    return FrontApplication{*active->window.ownerPID, active->activeID};
}

} // namespace

SourceAppFocusRestorer::Environment SourceAppFocusRestorer::standardEnvironment() {
    Environment environment;
    environment.frontmostApplication = activeApplication;
    // Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists but
    // belongs to another user. Zero and negative ids are refused first because kill() takes them
    // as process groups.
    environment.isRunning = [](std::int32_t pid) {
        return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
    };
    // Compares processes, not windows: an application with another of its windows in front counts
    // as active.
    environment.isActive = [](std::int32_t pid) {
        const auto front = activeApplication();
        return front && front->processIdentifier == pid;
    };
    environment.activate = [](const FrontApplication& application) {
        if (windowManagerRunning())
            return requestWindowActivation(application.windowID);
        return giveInputFocus(application.windowID);
    };
    environment.observeActivation = [](const FrontApplication& application,
                                       std::function<void()> activated) -> std::shared_ptr<void> {
        if (windowManagerRunning())
            return watchWindowActivation(application.windowID, std::move(activated));
        // The focus given back is there once the server has the request: no notice follows.
        if (inputFocusTopLevel() != application.windowID)
            return nullptr;
        // The caller holds the only strong reference, so dropping the token before the queued
        // block runs silences the notice. Queuing also lets the caller store the token before
        // `activated` can run.
        auto token = std::make_shared<bool>(true);
        DispatchQueue::main().async([weak = std::weak_ptr<bool>(token), activated] {
            if (weak.lock())
                activated();
        });
        return token;
    };
    return environment;
}

SourceAppFocusRestorer::SourceAppFocusRestorer(Environment environment)
    : m_environment(std::move(environment)) {
    // observeActivation is not checked here because awaitActivation() copes without it.
    ZS_REQUIRE_SERVICE(m_environment.frontmostApplication);
    ZS_REQUIRE_SERVICE(m_environment.isRunning);
    ZS_REQUIRE_SERVICE(m_environment.isActive);
    ZS_REQUIRE_SERVICE(m_environment.activate);
    if (const auto front = m_environment.frontmostApplication()) {
        // When this process is in front, processIdentifier stays empty, and mayActivate() then
        // refuses every activation.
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
    // The block holds a strong reference, so the restorer lives until the restore has run. This
    // needs an object already owned by a shared_ptr.
    DispatchQueue::main().async([self = shared_from_this()] { self->restore(); });
}

// Leaves restoreScheduled alone: a restore already queued still runs, and does nothing if the
// application is active by then.
std::optional<std::int32_t> SourceAppFocusRestorer::restoreForCancellation() {
    if (!mayActivate())
        return std::nullopt;
    if (!m_environment.activate({*processIdentifier, m_windowID}))
        return std::nullopt;
    return processIdentifier;
}

void SourceAppFocusRestorer::awaitActivation(double seconds, std::function<void(bool)> done) {
    struct Wait {
        std::function<void(bool)> done;
        std::shared_ptr<void> watch;
    };
    auto wait = std::make_shared<Wait>(Wait{std::move(done), nullptr});
    // The first caller wins. With a limit of 1 second and a notice after 0.2, done(true) runs and
    // the timer later finds `done` empty. It is moved out before the call, so a nested settle does
    // nothing. Only `wait` is captured, so the restorer may go away meanwhile.
    auto settle = [wait](bool activated) {
        if (!wait->done)
            return;
        auto finished = std::exchange(wait->done, {});
        wait->watch.reset();
        finished(activated);
    };
    if (processIdentifier && m_environment.observeActivation) {
        wait->watch = m_environment.observeActivation({*processIdentifier, m_windowID},
                                                      [settle] { settle(true); });
    }
    // Reached with no remembered application, no observer function or a null token. The answer is
    // queued so that `done` never runs inside this call.
    if (!wait->watch) {
        DispatchQueue::main().async([settle] { settle(false); });
        return;
    }
    DispatchQueue::main().asyncAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::duration<double>(seconds)),
                                     [settle] { settle(false); });
}

} // namespace zs
