#include "RoughShapeStyle.h"

#include <algorithm>

namespace zs {
namespace {

std::uint64_t normalizedSeed(std::uint64_t seed) {
    return seed == 0 ? kRoughShapeDefaultSeed : seed;
}

// The line width dominates below a shape side of 40 line widths; thin lines on small shapes
// get the floor.
double roughnessFor(const QRectF& rect, double lineWidth) {
    const double r = std::max(std::min(rect.width(), rect.height()) * 0.001, lineWidth * 0.04);
    return std::max(std::min(r, 0.55), 0.15);
}

} // namespace

RoughShapeStyle makeRoughShapeStyle(std::uint64_t seed, const QRectF& rect, double lineWidth) {
    return {normalizedSeed(seed), roughnessFor(rect, lineWidth), 1};
}

RoughShapeStyle normalizedRoughShapeStyle(std::uint64_t seed, int passes, const QRectF& rect,
                                          double lineWidth) {
    int p = std::min(passes, 3);
    if (p < 2) {
        p = 1;
    }
    return {normalizedSeed(seed), roughnessFor(rect, lineWidth), p};
}

} // namespace zs
