#pragma once

#include "HotKeys.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace zs::testing {

/// An in-memory hot-key service, installed as the shared one for its lifetime. Combinations in
/// heldElsewhere behave as held by another program; press() plays the part of the keyboard.
class FakeHotKeySystem final : public HotKeySystem {
public:
    FakeHotKeySystem() { HotKeySystem::setSharedForTesting(this); }
    ~FakeHotKeySystem() override { HotKeySystem::setSharedForTesting(nullptr); }
    FakeHotKeySystem(const FakeHotKeySystem&) = delete;
    FakeHotKeySystem& operator=(const FakeHotKeySystem&) = delete;

    HotKeyGrabStatus grab(std::uint64_t id, const KeyCombo& combo,
                          std::function<void()> onPress) override {
        ungrab(id);
        ++grabCalls;
        if (isHeldElsewhere(combo) || isGrabbed(combo))
            return HotKeyGrabStatus::inUse;
        m_grabs[id] = Grab{combo, std::move(onPress)};
        return HotKeyGrabStatus::grabbed;
    }

    void ungrab(std::uint64_t id) override { m_grabs.erase(id); }

    HotKeyGrabStatus trialGrab(const KeyCombo& combo) override {
        ++trialCalls;
        if (isHeldElsewhere(combo) || isGrabbed(combo))
            return HotKeyGrabStatus::inUse;
        return HotKeyGrabStatus::grabbed;
    }

    /// Runs the handler of the registration holding the combination; false when none does.
    bool press(const KeyCombo& combo) {
        for (const auto& [id, grab] : m_grabs) {
            if (grab.combo == combo) {
                auto handler = grab.onPress;
                handler();
                return true;
            }
        }
        return false;
    }

    bool isGrabbed(const KeyCombo& combo) const {
        return std::any_of(m_grabs.begin(), m_grabs.end(),
                           [&](const auto& entry) { return entry.second.combo == combo; });
    }
    std::size_t grabCount() const { return m_grabs.size(); }

    std::vector<KeyCombo> heldElsewhere;
    int grabCalls = 0;
    int trialCalls = 0;

private:
    bool isHeldElsewhere(const KeyCombo& combo) const {
        return std::find(heldElsewhere.begin(), heldElsewhere.end(), combo) != heldElsewhere.end();
    }

    struct Grab {
        KeyCombo combo;
        std::function<void()> onPress;
    };
    std::map<std::uint64_t, Grab> m_grabs;
};

} // namespace zs::testing
