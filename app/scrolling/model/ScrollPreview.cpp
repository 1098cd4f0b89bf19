#include "ScrollPreview.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace zs {

ScrollPreview::ScrollPreview(int frameWidth, double pointWidth, double scale, AllocationGate gate)
    : m_frameWidth(std::max(1, frameWidth)), m_pointWidth(pointWidth),
      m_scale(scale > 0 ? scale : 1.0), m_gate(std::move(gate)),
      m_tiles(std::make_shared<const std::vector<Tile>>()) {
    const double limit = std::ceil(kMaxPointWidth * m_scale);
    m_displayWidth = static_cast<int>(std::clamp<double>(limit, 1.0, m_frameWidth));
}

int ScrollPreview::displayRowFor(long long sourceRow) const {
    // Cumulative rounding, so tiles meet without gaps or drift however many there are.
    return static_cast<int>(sourceRow * m_displayWidth / m_frameWidth);
}

bool ScrollPreview::appendRows(const QImage& frame, int firstRow) {
    const int rows = frame.height() - firstRow;
    if (rows < 1 || firstRow < 0)
        return false;
    const int top = displayRowFor(m_sourceRows);
    const int bottom = displayRowFor(static_cast<long long>(m_sourceRows) + rows);
    Tile tile;
    tile.firstDisplayRow = top;
    if (bottom > top) {
        const std::size_t bytes =
            static_cast<std::size_t>(m_displayWidth) * static_cast<std::size_t>(bottom - top) * 4;
        if (m_gate && !m_gate(bytes))
            return false;
        // A view of the new rows, not a copy; scaled() makes the tile's own pixels.
        const QImage band(frame.constScanLine(firstRow), frame.width(), rows, frame.bytesPerLine(),
                          frame.format());
        tile.pixels = band.scaled(m_displayWidth, bottom - top, Qt::IgnoreAspectRatio,
                                  Qt::SmoothTransformation);
        if (tile.pixels.isNull())
            return false;
        if (tile.pixels.constBits() == band.constBits())
            tile.pixels = band.copy();
        if (tile.pixels.isNull())
            return false;
    }
    auto next = std::make_shared<std::vector<Tile>>(*m_tiles);
    next->push_back(std::move(tile));
    m_tiles = std::move(next);
    m_sourceRows += rows;
    return true;
}

Image ScrollPreview::image() const {
    if (m_sourceRows <= 0)
        return Image();
    const QSizeF size(m_pointWidth, m_sourceRows / m_scale);
    const int totalRows = displayRowFor(m_sourceRows);
    auto tiles = m_tiles;
    DrawingImageRep drawing;
    drawing.size = size;
    drawing.draw = [tiles, totalRows](QPainter& painter, const QRectF& rect) {
        if (totalRows <= 0)
            return;
        const double perRow = rect.height() / totalRows;
        for (const Tile& tile : *tiles) {
            if (tile.pixels.isNull())
                continue;
            const QRectF target(rect.x(), rect.y() + tile.firstDisplayRow * perRow, rect.width(),
                                tile.pixels.height() * perRow);
            painter.drawImage(target, tile.pixels);
        }
    };
    return Image(size, {ImageRep(std::move(drawing))});
}

} // namespace zs
