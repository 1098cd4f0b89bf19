/*
 * Takes the application's own windows off the screen while a grab runs and brings them back
 * afterwards. hideForGrab() hides the participants that show a window, waits for the server and
 * counts the grab; dropping its token leads to endGrab() on the main thread, which at a count of
 * zero restores the windows and then runs the blocks queued by afterGrabs(). Participants and the
 * count have no lock; only the window levels are guarded by a mutex.
 */
#include "OwnWindowRegistry.h"

#include "Dispatch.h"
#include "QtXcbConnection.h"
#include "XcbReply.h"

#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>

namespace zs {

namespace {

// Qt queues its requests: a hidden window is gone from the screen only once the server has
// processed the unmap, which a round trip on Qt's own connection guarantees before our grab
// (sent on another connection) starts.
void syncWithServer() {
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr)
        return;
    xcb_flush(connection);
    // The reply only marks the round trip; what it says does not matter.
    ownReply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

OwnWindowRegistry& OwnWindowRegistry::shared() {
    // Never deleted, so a token dropped late during exit still finds the registry it points to.
    static OwnWindowRegistry* registry = new OwnWindowRegistry;
    return *registry;
}

int OwnWindowRegistry::add(Participant participant) {
    // Handles count upwards and are not given out again, so an old one left in m_hidden cannot
    // match a later participant.
    const int handle = m_nextHandle++;
    m_participants.push_back({handle, std::move(participant)});
    return handle;
}

void OwnWindowRegistry::remove(int handle) {
    std::erase_if(m_participants, [handle](const Entry& e) { return e.handle == handle; });
}

std::vector<std::uint32_t> OwnWindowRegistry::visibleWindowNumbers() const {
    std::vector<std::uint32_t> numbers;
    for (const auto& entry : m_participants) {
        if (!entry.participant.visibleWindowNumbers)
            continue;
        for (std::uint32_t number : entry.participant.visibleWindowNumbers()) {
            // Zeros and repeats are left out while the order is kept: 7, 0, 7, 9 becomes 7, 9.
            if (number != 0 && std::find(numbers.begin(), numbers.end(), number) == numbers.end())
                numbers.push_back(number);
        }
    }
    return numbers;
}

OwnWindowRegistry::GrabToken OwnWindowRegistry::hideForGrab() {
    // Handles rather than pointers, because a participant may be removed before the grab ends.
    std::vector<int> hidden;
    for (const auto& entry : m_participants) {
        const auto& p = entry.participant;
        if (!p.visibleWindowNumbers || !p.hide)
            continue;
        const auto numbers = p.visibleWindowNumbers();
        // A participant that shows nothing is not recorded, so endGrab() does not bring up a
        // window that was hidden anyway.
        if (std::none_of(numbers.begin(), numbers.end(), [](std::uint32_t n) { return n != 0; }))
            continue;
        p.hide();
        hidden.push_back(entry.handle);
    }
    // One round trip covers all the windows hidden above; with none hidden it is spared.
    if (!hidden.empty())
        syncWithServer();
    m_hidden.insert(m_hidden.end(), hidden.begin(), hidden.end());
    ++m_grabsInProgress;
    auto end = [this](void*) {
        auto finish = [this] { endGrab(); };
        // The token may be dropped on another thread, but the restores have to run on the main
        // one, so they are queued there.
        if (DispatchQueue::isMainThread())
            finish();
        else
            DispatchQueue::main().async(finish);
    };
    return GrabToken(static_cast<void*>(this), end);
}

// Restores wait for the last grab: a window brought back while another grab runs would be
// in that grab's picture.
void OwnWindowRegistry::endGrab() {
    // With two overlapping grabs the first to end goes from 2 to 1 and restores nothing.
    if (--m_grabsInProgress > 0)
        return;
    // Moved out first: a restore callback that starts a new grab then adds to a fresh list, not to
    // the one being walked.
    auto hidden = std::move(m_hidden);
    m_hidden.clear();
    for (int handle : hidden) {
        auto it = std::find_if(m_participants.begin(), m_participants.end(),
                               [handle](const Entry& e) { return e.handle == handle; });
        if (it != m_participants.end() && it->participant.restore)
            it->participant.restore();
    }
    // Runs after the restores, so a waiting block finds the windows already asked back.
    auto waiting = std::move(m_afterGrabs);
    m_afterGrabs.clear();
    for (auto& block : waiting)
        block();
}

void OwnWindowRegistry::afterGrabs(std::function<void()> block) {
    // With no grab running the block is called at once, before this method returns.
    if (m_grabsInProgress == 0)
        block();
    else
        m_afterGrabs.push_back(std::move(block));
}

bool OwnWindowRegistry::isGrabInProgress() const {
    return m_grabsInProgress > 0;
}

void OwnWindowRegistry::setLevel(std::uint32_t windowNumber, std::int64_t level) {
    std::lock_guard lock(m_levelMutex);
    m_levels[windowNumber] = level;
}

void OwnWindowRegistry::clearLevel(std::uint32_t windowNumber) {
    std::lock_guard lock(m_levelMutex);
    m_levels.erase(windowNumber);
}

std::optional<std::int64_t> OwnWindowRegistry::level(std::uint32_t windowNumber) const {
    std::lock_guard lock(m_levelMutex);
    auto it = m_levels.find(windowNumber);
    if (it == m_levels.end())
        return std::nullopt;
    // Returned by value, so no reference into the map is used after the lock is gone.
    return it->second;
}

} // namespace zs
