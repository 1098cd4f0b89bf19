/*
 * Converts the mark style enums to and from their stored names. Each enum has one table that
 * serves both rawValue and fromRawValue, so writing and reading cannot drift apart.
 */
#include "MarkStyles.h"

#include "EnumTable.h"

namespace zs {
namespace {

// The row count is part of the table's type, so a new case needs a row here and a higher count, as
// well as an entry in the header's allCases list.
constexpr EnumTable<ShapeFillMode, 3> kFillModeNames{{{ShapeFillMode::none, "none"},
                                                      {ShapeFillMode::opaque, "opaque"},
                                                      {ShapeFillMode::translucent, "translucent"}}};
constexpr EnumTable<ShapeStrokeStyle, 3> kStrokeStyleNames{
    {{ShapeStrokeStyle::standard, "standard"},
     {ShapeStrokeStyle::rounded, "rounded"},
     {ShapeStrokeStyle::handDrawn, "handDrawn"}}};
constexpr EnumTable<ArrowStyle, 4> kArrowStyleNames{{{ArrowStyle::tapered, "tapered"},
                                                     {ArrowStyle::doubleEnded, "doubleEnded"},
                                                     {ArrowStyle::line, "line"},
                                                     {ArrowStyle::dotTail, "dotTail"}}};
// This enum has no allCases list, so a new case is added only to the enum and to this table.
constexpr EnumTable<MosaicStyle, 2> kMosaicStyleNames{
    {{MosaicStyle::pixelate, "pixelate"}, {MosaicStyle::blur, "blur"}}};

} // namespace

std::string_view rawValue(ShapeFillMode value) {
    return toText(kFillModeNames, value);
}
std::string_view rawValue(ShapeStrokeStyle value) {
    return toText(kStrokeStyleNames, value);
}
std::string_view rawValue(ArrowStyle value) {
    return toText(kArrowStyleNames, value);
}
std::string_view rawValue(MosaicStyle value) {
    return toText(kMosaicStyleNames, value);
}

// A return type cannot be deduced, so callers name the enum, as in fromRawValue<ArrowStyle>(raw),
// while rawValue picks its overload from the argument. The general template has no body: an enum
// without a specialisation compiles at the call but fails to link.
template <>
std::optional<ShapeFillMode> fromRawValue<ShapeFillMode>(std::string_view raw) {
    return fromText(kFillModeNames, raw);
}
template <>
std::optional<ShapeStrokeStyle> fromRawValue<ShapeStrokeStyle>(std::string_view raw) {
    return fromText(kStrokeStyleNames, raw);
}
template <>
std::optional<ArrowStyle> fromRawValue<ArrowStyle>(std::string_view raw) {
    return fromText(kArrowStyleNames, raw);
}
template <>
std::optional<MosaicStyle> fromRawValue<MosaicStyle>(std::string_view raw) {
    return fromText(kMosaicStyleNames, raw);
}

} // namespace zs
