#pragma once

#include "Image.h"

#include <QImage>
#include <functional>
#include <memory>
#include <vector>

namespace zs {

/// The live preview of a scrolling capture: one immutable tile per accepted frame holding that
/// frame's new rows, shrunk to the display width (at most kMaxPointWidth points times the scale).
/// Each image handed out shares the tiles, so a new frame costs only its own rows.
class ScrollPreview {
public:
    static constexpr double kMaxPointWidth = 380.0;

    /// Asked before every allocation with its size in bytes; false makes the allocation fail.
    using AllocationGate = std::function<bool(std::size_t)>;

    /// `pointWidth` and `scale` (pixel rows per point) are those of the first frame.
    ScrollPreview(int frameWidth, double pointWidth, double scale, AllocationGate gate);

    /// Adds rows `firstRow` ... end of the frame as one tile; false (and nothing added) when
    /// its allocation fails, so these rows never reach the preview.
    bool appendRows(const QImage& frame, int firstRow);

    /// Source rows in use.
    int heightPixels() const { return m_sourceRows; }
    int displayWidth() const { return m_displayWidth; }
    /// An image of the rows so far, of point size (point width, source rows / scale), drawing
    /// the shared tiles; null before the first rows.
    Image image() const;

private:
    struct Tile {
        QImage pixels;
        int firstDisplayRow = 0;
    };

    int displayRowFor(long long sourceRow) const;

    int m_frameWidth;
    double m_pointWidth;
    double m_scale;
    int m_displayWidth;
    AllocationGate m_gate;
    int m_sourceRows = 0;
    std::shared_ptr<const std::vector<Tile>> m_tiles;
};

} // namespace zs
