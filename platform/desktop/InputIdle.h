#pragma once

#include <memory>
#include <optional>

namespace zs {

/// How long the user has left keyboard and pointer alone, as the X server's screen-saver
/// extension counts it for the whole session. Any thread.
class InputIdle {
public:
    virtual ~InputIdle() = default;

    /// Seconds since the last input event; none without a display or the extension.
    virtual std::optional<double> secondsSinceLastInput() = 0;

    /// The one over $DISPLAY (a connection per query), or the test's stand-in.
    static std::shared_ptr<InputIdle> shared();
    /// Installs a stand-in (testing/FakeInputIdle.h); null goes back to the real one.
    static void setSharedForTesting(std::shared_ptr<InputIdle> idle);
};

} // namespace zs
