#pragma once

#include "InputIdle.h"

#include <atomic>

namespace zs::testing {

/// An idle time the test sets; install it with InputIdle::setSharedForTesting.
class FakeInputIdle final : public InputIdle {
public:
    std::optional<double> secondsSinceLastInput() override {
        ++queries;
        const double value = seconds.load();
        if (value < 0)
            return std::nullopt;
        return value;
    }

    /// Negative: no answer (no display).
    std::atomic<double> seconds{0};
    std::atomic<int> queries{0};
};

} // namespace zs::testing
