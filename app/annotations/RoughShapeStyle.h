#pragma once

#include <QRectF>
#include <cstdint>

namespace zs {

/// Parameters of the hand-drawn outline of a rectangle or ellipse mark. Values built by the two
/// functions below have a non-zero seed, a roughness in 0.15 ... 0.55 and 1 ... 3 passes.
struct RoughShapeStyle {
    /// Start state of the outline's random generator.
    std::uint64_t seed = 0;
    /// Amount of wobble of the outline width.
    double roughness = 0;
    /// Number of outline passes painted.
    int passes = 1;

    /// A NaN roughness is never equal, as for any floating-point comparison.
    bool operator==(const RoughShapeStyle&) const = default;
};

/// Replaces a zero seed; what a new shape uses when it was given none.
inline constexpr std::uint64_t kRoughShapeDefaultSeed = 0x9E3779B97F4A7C15ULL;

/// The style of a new rectangle or ellipse: one pass, roughness from its size and line width.
RoughShapeStyle makeRoughShapeStyle(std::uint64_t seed, const QRectF& rect, double lineWidth);

/// The style after the shape's rect or line width changed: the seed survives (so the wobble
/// stays recognisable), the roughness is recomputed and passes are kept in 1 ... 3.
RoughShapeStyle normalizedRoughShapeStyle(std::uint64_t seed, int passes, const QRectF& rect,
                                          double lineWidth);

} // namespace zs
