#pragma once

// Looking inside the PNG files the encoders write.

#include <QByteArray>
#include <vector>

namespace zs::testing {

/// The filter type byte of every row, read from the inflated image data of an 8-bit,
/// non-interlaced PNG with the given bytes per pixel.
std::vector<int> rowFilterTypes(const QByteArray& png, int width, int height, int bytesPerPixel);

} // namespace zs::testing
