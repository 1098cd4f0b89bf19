#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zs::testing {

/// A window manager of the smallest kind on the test X server, for tests of activation: it
/// announces itself through _NET_SUPPORTING_WM_CHECK, keeps _NET_ACTIVE_WINDOW on the root,
/// and answers every _NET_ACTIVE_WINDOW request by naming that window there. It serves on a
/// thread of its own and leaves the root as it found it when destroyed.
class EwmhStandIn {
public:
    EwmhStandIn();
    ~EwmhStandIn();
    EwmhStandIn(const EwmhStandIn&) = delete;
    EwmhStandIn& operator=(const EwmhStandIn&) = delete;

    /// False without a server, or when another client already manages the root.
    bool isValid() const;
    /// Names the window as active, as after a user's click.
    void setActiveWindow(std::uint32_t window);
    /// The windows of the activation requests so far, in order. Any thread.
    std::vector<std::uint32_t> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zs::testing
