#pragma once

#include "Image.h"

#include <optional>

namespace zs {

/// Where a scrolling capture's frames come from: one blocking grab of the captured rectangle.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    /// Blocks for at most `timeoutSeconds`; none when nothing could be grabbed.
    virtual std::optional<Image> grab(double timeoutSeconds) = 0;
};

} // namespace zs
