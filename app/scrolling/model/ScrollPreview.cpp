#include "ScrollPreview.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zs {

namespace {

bool fourByteFormat(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// Each target pixel the mean of its whole block of source pixels, per byte: one pass over the
// new rows on the calling thread. Screen grabs are opaque, so the bytes average as they are.
// Bytes are summed in the pixel's memory order (byte c of the word is channel c). The rows of
// a block are first added down each source column (a plain loop the compiler vectorises), then
// the columns of each block across, once per target row.
QImage boxShrink(const QImage& source, int width, int height) {
    QImage target(width, height, source.format());
    if (target.isNull())
        return target;
    const int sw = source.width();
    const int sh = source.height();
    std::vector<int> columnStart(static_cast<std::size_t>(width) + 1);
    for (int x = 0; x <= width; ++x)
        columnStart[static_cast<std::size_t>(x)] =
            static_cast<int>(static_cast<long long>(x) * sw / width);
    const std::size_t lanes = static_cast<std::size_t>(sw) * 4;
    std::vector<std::uint32_t> down(lanes);
    for (int y = 0; y < height; ++y) {
        const int top = static_cast<int>(static_cast<long long>(y) * sh / height);
        const int bottom =
            std::max(top + 1, static_cast<int>(static_cast<long long>(y + 1) * sh / height));
        std::uint32_t* sum = down.data();
        std::fill(down.begin(), down.end(), 0U);
        for (int row = top; row < bottom; ++row) {
            const uchar* line = source.constScanLine(row);
            for (std::size_t k = 0; k < lanes; ++k)
                sum[k] += line[k];
        }
        uchar* out = target.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int from = columnStart[static_cast<std::size_t>(x)];
            const int to = std::max(from + 1, columnStart[static_cast<std::size_t>(x) + 1]);
            std::uint32_t across[4] = {0, 0, 0, 0};
            for (int i = from; i < to; ++i) {
                const std::uint32_t* pixel = sum + static_cast<std::size_t>(i) * 4;
                for (int c = 0; c < 4; ++c)
                    across[c] += pixel[c];
            }
            const auto count = static_cast<std::uint32_t>((to - from) * (bottom - top));
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = static_cast<uchar>((across[c] + count / 2) / count);
        }
    }
    return target;
}

} // namespace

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
        tile.pixels = fourByteFormat(band.format()) && m_displayWidth < band.width()
                          ? boxShrink(band, m_displayWidth, bottom - top)
                          : band.scaled(m_displayWidth, bottom - top, Qt::IgnoreAspectRatio,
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
