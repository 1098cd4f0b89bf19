#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zs {

/// Our own windows that must never show in a picture of the screen. A root-window grab sees
/// every mapped window, so owners of transient windows (toasts, tool tips) register here and
/// are hidden around each grab; windows that must stay up (overlay panels) wait with
/// `afterGrabs` and get their level reported to window lists with `setLevel`.
///
/// Participants and the hide/restore calls live on the main thread; the level table may be
/// read from any thread.
class OwnWindowRegistry {
public:
    struct Participant {
        /// The X window numbers this participant shows right now (0 entries are ignored).
        std::function<std::vector<std::uint32_t>()> visibleWindowNumbers;
        /// Hides the windows for a grab; must not destroy them.
        std::function<void()> hide;
        /// Shows again what `hide` took away.
        std::function<void()> restore;
    };

    /// Restores what a `hideForGrab` hid when the last copy is dropped, on the main thread
    /// whichever thread drops it.
    using GrabToken = std::shared_ptr<void>;

    static OwnWindowRegistry& shared();

    /// Main thread. Returns a handle for `remove`.
    int add(Participant participant);
    void remove(int handle);

    /// Main thread. The window numbers of every participant, in registration order, without
    /// zeros and repeats.
    std::vector<std::uint32_t> visibleWindowNumbers() const;

    /// Main thread. Hides every participant that shows a window, makes sure the X server has
    /// seen it, and returns the token that brings them back. A grab is "in progress" while any
    /// token lives.
    GrabToken hideForGrab();

    /// Main thread. Runs the block at once when no grab is in progress, else on the main
    /// thread right after the last token is dropped.
    void afterGrabs(std::function<void()> block);
    bool isGrabInProgress() const;

    /// Any thread. A level reported in window lists for one of our windows.
    void setLevel(std::uint32_t windowNumber, std::int64_t level);
    void clearLevel(std::uint32_t windowNumber);
    std::optional<std::int64_t> level(std::uint32_t windowNumber) const;

private:
    void endGrab();

    struct Entry {
        int handle;
        Participant participant;
    };
    std::vector<Entry> m_participants;
    int m_nextHandle = 1;
    int m_grabsInProgress = 0;
    std::vector<int> m_hidden;
    std::vector<std::function<void()>> m_afterGrabs;

    mutable std::mutex m_levelMutex;
    std::unordered_map<std::uint32_t, std::int64_t> m_levels;
};

} // namespace zs
