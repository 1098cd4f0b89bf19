#include "MarkStyles.h"

#include <utility>

namespace zs {
namespace {

template <typename E, std::size_t N>
using NameTable = std::array<std::pair<E, std::string_view>, N>;

constexpr NameTable<ShapeFillMode, 3> kFillModeNames{{{ShapeFillMode::none, "none"},
                                                      {ShapeFillMode::opaque, "opaque"},
                                                      {ShapeFillMode::translucent, "translucent"}}};
constexpr NameTable<ShapeStrokeStyle, 3> kStrokeStyleNames{
    {{ShapeStrokeStyle::standard, "standard"},
     {ShapeStrokeStyle::rounded, "rounded"},
     {ShapeStrokeStyle::handDrawn, "handDrawn"}}};
constexpr NameTable<ArrowStyle, 4> kArrowStyleNames{{{ArrowStyle::tapered, "tapered"},
                                                     {ArrowStyle::doubleEnded, "doubleEnded"},
                                                     {ArrowStyle::line, "line"},
                                                     {ArrowStyle::dotTail, "dotTail"}}};
constexpr NameTable<MosaicStyle, 2> kMosaicStyleNames{
    {{MosaicStyle::pixelate, "pixelate"}, {MosaicStyle::blur, "blur"}}};

template <typename E, std::size_t N>
std::string_view nameOf(const NameTable<E, N>& table, E value) {
    for (const auto& [c, name] : table) {
        if (c == value) {
            return name;
        }
    }
    return {};
}

template <typename E, std::size_t N>
std::optional<E> caseNamed(const NameTable<E, N>& table, std::string_view raw) {
    for (const auto& [c, name] : table) {
        if (name == raw) {
            return c;
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view rawValue(ShapeFillMode value) {
    return nameOf(kFillModeNames, value);
}
std::string_view rawValue(ShapeStrokeStyle value) {
    return nameOf(kStrokeStyleNames, value);
}
std::string_view rawValue(ArrowStyle value) {
    return nameOf(kArrowStyleNames, value);
}
std::string_view rawValue(MosaicStyle value) {
    return nameOf(kMosaicStyleNames, value);
}

template <>
std::optional<ShapeFillMode> fromRawValue<ShapeFillMode>(std::string_view raw) {
    return caseNamed(kFillModeNames, raw);
}
template <>
std::optional<ShapeStrokeStyle> fromRawValue<ShapeStrokeStyle>(std::string_view raw) {
    return caseNamed(kStrokeStyleNames, raw);
}
template <>
std::optional<ArrowStyle> fromRawValue<ArrowStyle>(std::string_view raw) {
    return caseNamed(kArrowStyleNames, raw);
}
template <>
std::optional<MosaicStyle> fromRawValue<MosaicStyle>(std::string_view raw) {
    return caseNamed(kMosaicStyleNames, raw);
}

} // namespace zs
