/*
 * Draws a reproducible textured page and cuts viewport frames from it, as a scrolling client would
 * show them. The texture depends only on seed, row and column block, so equal settings give equal
 * pixels. A frame is built in layers, each over the last: background, page rows, header,
 * scrollbar, caret.
 */
#include "SyntheticPage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zs::testing {

namespace {

// Each step can be undone, so different inputs give different 32-bit results. The caller puts the
// row at bit 12 and up and the block number x / 6 below it; the two share no bits while x / 6 is
// under 4096.
std::uint32_t mix(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    value ^= value >> 16;
    return value;
}

} // namespace

QImage SyntheticPage::render() const {
    QImage page(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(page.scanLine(y));
        const bool blank = std::any_of(blankRows.begin(), blankRows.end(),
                                       [y](const auto& r) { return y >= r.first && y < r.second; });
        for (int x = 0; x < width; ++x) {
            if (blank || x >= width - blankRightColumns) {
                line[x] = 0xffffffffU;
                continue;
            }
            // Blocks of 6 columns, so a downscaled row still tells rows apart.
            const std::uint32_t v = mix(seed * 0x9e3779b9U ^ static_cast<std::uint32_t>(y) << 12 ^
                                        static_cast<std::uint32_t>(x / 6));
            // Opaque alpha, with the low 24 bits of the hash as colour.
            line[x] = 0xff000000U | (v & 0x00ffffffU);
        }
    }
    return page;
}

QImage viewportFrame(const QImage& page, int offset, int height, const ViewportDecor& decor) {
    QImage frame(page.width(), height, QImage::Format_RGB32);
    frame.fill(0xff202020U);
    const int width = page.width();
    for (int y = 0; y < height; ++y) {
        const int source = offset + y;
        // Rows outside the page keep the dark fill: offset -5 leaves the first five frame rows
        // dark. The copy takes 4 bytes per pixel, so the page must be in a 32-bit format.
        if (source >= 0 && source < page.height())
            std::memcpy(frame.scanLine(y), page.constScanLine(source),
                        static_cast<std::size_t>(width) * 4);
    }
    // Placed by frame row, not page row, so the header stays put as the offset changes and hides
    // the page beneath it.
    for (int y = 0; y < std::min(decor.headerRows, height); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000U | ((x / 10 + y / 5) % 2 ? 0x3050a0U : 0x5070c0U);
    }
    if (decor.scrollbarWidth > 0) {
        // At least 1, so a page no taller than the viewport does not divide by zero. For a page of
        // 2000 rows, a height of 400 and offset 800, the range is 1600, the thumb 80 rows and its
        // top (400 - 80) * 800 / 1600 = 160.
        const int range = std::max(1, page.height() - height);
        const int thumbHeight = std::max(20, height * height / std::max(1, page.height()));
        const int thumbTop = (height - thumbHeight) * std::clamp(offset, 0, range) / range;
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
            const bool thumb = y >= thumbTop && y < thumbTop + thumbHeight;
            for (int x = width - decor.scrollbarWidth; x < width; ++x)
                line[x] = thumb ? 0xff606060U : 0xffe8e8e8U;
        }
    }
    if (decor.caretOn) {
        // Clipping keeps the writes inside the frame. QRect's bottom and right are inclusive,
        // hence the <= below, and an empty intersection draws nothing.
        const QRect caret = decor.caret.intersected(frame.rect());
        for (int y = caret.top(); y <= caret.bottom(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
            for (int x = caret.left(); x <= caret.right(); ++x)
                line[x] = 0xff000000U;
        }
    }
    return frame;
}

} // namespace zs::testing
