#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <optional>
#include <vector>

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
/// A shift that fails there is checked again without a strip at the right edge, where a
/// scrollbar's thumb moves on its own.
class FrameAligner {
public:
    static constexpr int kSampleColumns = 96;
    static constexpr int kMaxRepeats = 2;
    static constexpr int kCandidates = 4;
    static constexpr int kMismatchShare = 8;
    /// The widest scrollbar strip at the right edge a shift is also checked without.
    static constexpr int kScrollbarStrip = 48;

    /// The shift in rows, positive when the content moved up (the view scrolled down), 0 when
    /// it stayed; none when no shift verifies (nothing overlaps, or the frames differ).
    static std::optional<int> findShift(const QImage& previous, const QImage& current,
                                        const QRect& region);
    /// The same, keeping the signatures of the last two frames: one capture compares each
    /// frame with the one before, so each frame's rows are read once.
    std::optional<int> align(const QImage& previous, const QImage& current, const QRect& region);

    /// True when the overlap of the region under the shift matches within the budget.
    static bool verifies(const QImage& previous, const QImage& current, const QRect& region,
                         int shift);

private:
    struct RowSignature {
        std::uint64_t hash = 0;
        bool flat = true;
    };
    struct CacheEntry {
        qint64 key = 0;
        QRect region;
        std::vector<RowSignature> rows;
        std::uint64_t stamp = 0;
    };

    static std::vector<RowSignature> signatures(const QImage& frame, const QRect& region);
    const std::vector<RowSignature>& cachedSignatures(const QImage& frame, const QRect& region);

    CacheEntry m_cache[2];
    std::uint64_t m_stamp = 0;
};

} // namespace zs
