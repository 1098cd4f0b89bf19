#pragma once

#include <QImage>
#include <QRect>
#include <optional>

namespace zs {

/// Finds how far the content moved up between two frames of one size and format, inside a
/// region of both (the content without header band and scrollbar strip).
///
/// Every row of the region gets a signature of a downscaled strip of it (at most kSampleColumns
/// columns). Each current row looks its signature up among the previous frame's rows and votes
/// for the shift that would bring them together; flat rows and signatures that repeat more
/// than kMaxRepeats times in the previous frame (blank stretches, rules) give no vote. The best
/// candidates are then checked on every pixel of the overlap, where at most one row in
/// kMismatchShare may differ, so that a blinking caret or a small animation does not break it.
class FrameAligner {
public:
    static constexpr int kSampleColumns = 96;
    static constexpr int kMaxRepeats = 2;
    static constexpr int kCandidates = 4;
    static constexpr int kMismatchShare = 8;

    /// The shift in rows, positive when the content moved up (the view scrolled down), 0 when
    /// it stayed; none when no shift verifies (nothing overlaps, or the frames differ).
    static std::optional<int> findShift(const QImage& previous, const QImage& current,
                                        const QRect& region);

    /// True when the overlap of the region under the shift matches within the budget.
    static bool verifies(const QImage& previous, const QImage& current, const QRect& region,
                         int shift);
};

} // namespace zs
