#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zs {

/// Gives the application that was in front when a capture session started its focus back
/// after the session. Main thread.
class SourceAppFocusRestorer : public std::enable_shared_from_this<SourceAppFocusRestorer> {
public:
    /// An application in front: its process and the window that was active.
    struct FrontApplication {
        std::int32_t processIdentifier = 0;
        std::uint32_t windowID = 0;
    };
    /// What the restorer asks of the desktop; standardEnvironment() asks the X server. All four
    /// are required (checked when the restorer is made).
    struct Environment {
        std::function<std::optional<FrontApplication>()> frontmostApplication;
        std::function<bool(std::int32_t pid)> isRunning;
        std::function<bool(std::int32_t pid)> isActive;
        /// True when the activation request was accepted.
        std::function<bool(const FrontApplication&)> activate;
        /// Optional. Calls back on the main thread once the application reports its
        /// activation; the watch lasts while the returned token lives (none: no notice will
        /// come).
        std::function<std::shared_ptr<void>(const FrontApplication&, std::function<void()>)>
            observeActivation;
    };
    /// With a window manager the frontmost application owns _NET_ACTIVE_WINDOW and is
    /// activated by request, its notice being the property naming its window again; without
    /// one it is the owner of the X input focus, which is given back directly.
    static Environment standardEnvironment();

    /// Remembers the frontmost application unless it is this process or there is none.
    explicit SourceAppFocusRestorer(Environment environment = standardEnvironment());

    std::optional<std::int32_t> processIdentifier;
    bool restoreScheduled = false;

    /// Clears restoreScheduled; re-activates the remembered application when it still runs and
    /// is not active.
    void restore();
    /// Queues one restore() on the main queue; further requests before it runs add nothing.
    void scheduleRestore();
    /// Activates the remembered application at once (whatever restoreScheduled says) and
    /// gives its process id when the activation was accepted; none otherwise.
    std::optional<std::int32_t> restoreForCancellation();
    /// Calls done once on the main thread: true when the remembered application reports its
    /// activation first, false when the seconds pass first or no notice can come.
    void awaitActivation(double seconds, std::function<void(bool activated)> done);

private:
    bool mayActivate() const;

    Environment m_environment;
    std::uint32_t m_windowID = 0;
};

} // namespace zs
