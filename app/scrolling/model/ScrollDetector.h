#pragma once

#include <QImage>

namespace zs {

/// What the detections found so far in one capture: a strip at the right edge whose thumb
/// moves on its own, and a band at the top that stays while the page scrolls under it. The
/// alignment leaves both out; the stitch keeps them.
struct ScrollDetection {
    int scrollbarWidthPx = 0;
    bool scrollbarDetected = false;
    int stickyHeaderPx = 0;
    bool stickyHeaderDetectionDone = false;
    int stickyHeaderSamplesTaken = 0;
};

/// The two detections, each comparing a new frame with the last accepted one.
class ScrollDetector {
public:
    /// Runs once per capture: afterwards `scrollbarDetected` is set and the width is 0 or
    /// 7 ... 44 pixels.
    static void detectScrollbar(ScrollDetection& state, const QImage& current,
                                const QImage& previous);
    /// Needs two candidates from two frame pairs within 5 rows of each other to confirm a
    /// header; the smaller one becomes its height.
    static void detectStickyHeader(ScrollDetection& state, const QImage& current,
                                   const QImage& previous);
};

} // namespace zs
