#pragma once

#include <QImage>
#include <QRect>
#include <array>

namespace zs::MosaicFilters {

/// The picture cut into square blocks of blockSize pixels, the grid aligned on the picture's
/// centre; each block takes the average colour (premultiplied) of its pixels inside the
/// picture, so the partial blocks at the edges read nothing outside it. A block size below 1
/// counts as 1. The result is ARGB32 premultiplied, of the same size; null for a null input.
QImage pixelate(const QImage& source, int blockSize);
/// The same for the part `region` of the picture (clipped to it), with the grid aligned on the
/// region's centre; null when that part is empty.
QImage pixelate(const QImage& source, const QRect& region, int blockSize);

/// The radii of the three box passes whose succession approximates a Gaussian of standard
/// deviation sigma (each pass averages 2r + 1 samples). A sigma that is not positive and
/// finite gives three passes of radius 0.
std::array<int, 3> boxRadiiForSigma(double sigma);

/// The part `region` of the picture blurred by a Gaussian of standard deviation sigma, made of
/// three box passes per axis. Beyond the picture's edges its edge pixels count as extended
/// outward, so the blur has no dark or transparent fringe at the border; nothing outside the
/// picture is read. The result has the size of region clipped to the picture (ARGB32
/// premultiplied); null when that is empty. Sigmas above 10000 pixels blur as 10000.
QImage gaussianBlur(const QImage& source, const QRect& region, double sigma);

} // namespace zs::MosaicFilters
