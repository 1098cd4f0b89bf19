#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zs {

/// How a rectangle or ellipse mark is filled.
enum class ShapeFillMode { none, opaque, translucent };
/// How a rectangle or ellipse mark is outlined.
enum class ShapeStrokeStyle { standard, rounded, handDrawn };
/// How an arrow mark is drawn.
enum class ArrowStyle { tapered, doubleEnded, line, dotTail };
/// How a mosaic mark hides what lies under it.
enum class MosaicStyle { pixelate, blur };

/// The stored name of a case; these names are persisted and must never change.
std::string_view rawValue(ShapeFillMode value);
std::string_view rawValue(ShapeStrokeStyle value);
std::string_view rawValue(ArrowStyle value);
std::string_view rawValue(MosaicStyle value);

/// The case whose stored name is exactly `raw` (case-sensitive); none for any other string.
template <typename E>
std::optional<E> fromRawValue(std::string_view raw);
template <>
std::optional<ShapeFillMode> fromRawValue<ShapeFillMode>(std::string_view raw);
template <>
std::optional<ShapeStrokeStyle> fromRawValue<ShapeStrokeStyle>(std::string_view raw);
template <>
std::optional<ArrowStyle> fromRawValue<ArrowStyle>(std::string_view raw);
template <>
std::optional<MosaicStyle> fromRawValue<MosaicStyle>(std::string_view raw);

/// Every case in declaration order. MosaicStyle offers no such list: the call does not compile.
template <typename E>
constexpr auto allCases() = delete;
template <>
constexpr auto allCases<ShapeFillMode>() {
    return std::array{ShapeFillMode::none, ShapeFillMode::opaque, ShapeFillMode::translucent};
}
template <>
constexpr auto allCases<ShapeStrokeStyle>() {
    return std::array{ShapeStrokeStyle::standard, ShapeStrokeStyle::rounded,
                      ShapeStrokeStyle::handDrawn};
}
template <>
constexpr auto allCases<ArrowStyle>() {
    return std::array{ArrowStyle::tapered, ArrowStyle::doubleEnded, ArrowStyle::line,
                      ArrowStyle::dotTail};
}

} // namespace zs
