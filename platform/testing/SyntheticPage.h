#pragma once

#include <QImage>
#include <QRect>
#include <utility>
#include <vector>

namespace zs::testing {

/// A tall known page for scrolling-capture tests and the client that shows it: every row is
/// distinct and textured, except inside the blank stretches (white rows).
struct SyntheticPage {
    SyntheticPage(int width_ = 400, int height_ = 2000,
                  std::vector<std::pair<int, int>> blankRows_ = {}, unsigned seed_ = 1,
                  int blankRightColumns_ = 0)
        : width(width_), height(height_), blankRows(std::move(blankRows_)), seed(seed_),
          blankRightColumns(blankRightColumns_) {}

    int width = 400;
    int height = 2000;
    std::vector<std::pair<int, int>> blankRows; ///< [first, end) ranges
    unsigned seed = 1;
    int blankRightColumns = 0; ///< a white margin at the right edge

    QImage render() const;
};

/// What a viewport adds over the page at each scroll position.
struct ViewportDecor {
    ViewportDecor(int headerRows_ = 0, int scrollbarWidth_ = 0, QRect caret_ = {},
                  bool caretOn_ = false)
        : headerRows(headerRows_), scrollbarWidth(scrollbarWidth_), caret(caret_),
          caretOn(caretOn_) {}

    int headerRows = 0;     ///< a sticky header of that many rows, the same in every frame
    int scrollbarWidth = 0; ///< a track at the right edge with a thumb that follows the offset
    QRect caret;            ///< a caret drawn when `caretOn`, in viewport coordinates
    bool caretOn = false;
};

/// The rows offset ... offset + height of the page as a viewport shows them (RGB32).
QImage viewportFrame(const QImage& page, int offset, int height, const ViewportDecor& decor = {});

} // namespace zs::testing
