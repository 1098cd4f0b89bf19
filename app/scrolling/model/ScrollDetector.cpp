/*
 * Compares two frames of the same view to find a strip at the right edge that changes and a band
 * at the top that does not. The results gather in the ScrollDetection the caller passes each time.
 * The scrollbar gets a single try and should come first, because its width limits the columns the
 * header search samples; the header may need a second pair of frames to be confirmed.
 */
#include "ScrollDetector.h"

#include "FrameComparison.h"

#include <algorithm>
#include <cstdlib>

namespace zs {

namespace {

// A column or row of samples has changed when its whole-number mean difference exceeds this.
constexpr int kChangedMean = 8;

bool bigEnough(int width, int height) {
    return width >= 81 && height >= 41;
}

} // namespace

void ScrollDetector::detectScrollbar(ScrollDetection& state, const QImage& current,
                                     const QImage& previous) {
    const int w = std::min(current.width(), previous.width());
    const int h = std::min(current.height(), previous.height());
    // Set before the size check, so a caller that tests this flag does not try again after a miss.
    state.scrollbarDetected = true;
    if (!bigEnough(w, h))
        return;
    const int columns = std::min(w / 8, 50);
    // Samples the middle three fifths of the rows: for a height of 1000, rows 200 to 780 in steps
    // of 20.
    const int top = h / 5;
    const int bottom = 4 * h / 5;
    const int step = std::max(1, (bottom - top) / 30);
    int extent = 0;
    for (int k = 0; k < columns; ++k) {
        const int x = w - 1 - k;
        long long sum = 0;
        int samples = 0;
        for (int y = top; y < bottom; y += step) {
            sum += FrameComparison::pixelDifference(current, previous, x, y);
            ++samples;
        }
        const bool changed = samples > 0 && sum / samples > kChangedMean;
        if (changed) {
            // Counted from the right edge, so unchanged columns outside the strip are included. If
            // columns 2 to 9 from the edge changed and column 10 did not, the extent is 10 and the
            // stored width 14. Change that runs on through all the columns sampled stores nothing.
            extent = k + 1;
        } else if (extent > 0) {
            if (extent >= 3 && extent <= 40)
                state.scrollbarWidthPx = extent + 4;
            return;
        }
    }
}

void ScrollDetector::detectStickyHeader(ScrollDetection& state, const QImage& current,
                                        const QImage& previous) {
    const int w = std::min(current.width(), previous.width());
    const int h = std::min(current.height(), previous.height());
    if (!bigEnough(w, h)) {
        state.stickyHeaderDetectionDone = true;
        return;
    }
    const int contentWidth = w - state.scrollbarWidthPx >= 41 ? w - state.scrollbarWidthPx : 40;
    const int first = w / 10;
    const int last = std::min(9 * contentWidth / 10, contentWidth - 1);
    if (last < first)
        return;
    const int step = std::max(1, (last - first) / 20);
    int candidate = -1;
    for (int y = 0; y < h && candidate < 0; ++y) {
        long long sum = 0;
        int samples = 0;
        for (int x = first; x <= last; x += step) {
            sum += FrameComparison::pixelDifference(current, previous, x, y);
            ++samples;
        }
        if (samples > 0 && sum / samples > kChangedMean)
            candidate = y;
    }
    // The frames look alike, which says nothing about a header: no sample is counted and a later
    // pair may decide.
    if (candidate < 0)
        return;
    ++state.stickyHeaderSamplesTaken;
    // A first changed row this near the top, or below 60 % of the height, is not taken for a
    // header's lower edge and settles the matter with 0.
    if (candidate < 10 || candidate > 6 * h / 10) {
        state.stickyHeaderPx = 0;
        state.stickyHeaderDetectionDone = true;
    } else if (state.stickyHeaderSamplesTaken == 1) {
        // A first candidate is only noted; the done flag stays unset until a second pair agrees.
        state.stickyHeaderPx = candidate;
    } else if (std::abs(candidate - state.stickyHeaderPx) >= 6) {
        state.stickyHeaderPx = 0;
        state.stickyHeaderDetectionDone = true;
    } else {
        // Two candidates within 5 rows confirm the header and the smaller one wins, so the band
        // does not reach into content: 62 then 60 gives 60, while 62 then 70 gives 0.
        state.stickyHeaderPx = std::min(candidate, state.stickyHeaderPx);
        state.stickyHeaderDetectionDone = true;
    }
}

} // namespace zs
