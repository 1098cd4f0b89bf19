#pragma once

#include "FrameSource.h"
#include "ScreenCapturer.h"

#include <QRectF>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace zs {

/// A scrolling capture's frames from the screen: blocking captures of one rectangle in root
/// pixels, as the screen capturer takes them.
///
/// Our transient windows (toasts, tool tips) are hidden for the grabs of a whole frame step,
/// not only for each grab: what lay below them is repainted by its own application, so after
/// they go the first grab waits for that repaint, and the step's settled grabs see the page,
/// never a window of ours or the hole it left.
class ScreenFrameSource : public FrameSource {
public:
    /// How long our windows stay hidden after a grab, so the next grab of the same step (at
    /// most 80 ms later) finds them still hidden; frame steps are further apart.
    static constexpr std::chrono::milliseconds hiddenAfterGrab{120};
    /// How long an application takes to repaint what one of our windows uncovered.
    static constexpr std::chrono::milliseconds uncoveredRepaintTime{150};

    ScreenFrameSource(QRectF rect, CaptureScreen screen,
                      std::vector<std::uint32_t> excludedWindowNumbers = {});

    std::optional<Image> grab(double timeoutSeconds) override;

    const QRectF& rect() const { return m_rect; }

private:
    struct Hiding;
    QRectF m_rect;
    CaptureScreen m_screen;
    std::vector<std::uint32_t> m_excluded;
    std::shared_ptr<Hiding> m_hiding;
};

} // namespace zs
