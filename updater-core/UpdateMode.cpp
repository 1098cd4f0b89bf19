/*
 * Converts update modes to and from their text through one shared table, with "normal" passed as
 * the fallback when writing.
 */
#include "UpdateMode.h"

#include "EnumTable.h"

namespace zs {

namespace {

constexpr EnumTable<UpdateMode, 3> kModes{{
    {UpdateMode::normal, "normal"},
    {UpdateMode::mandatory, "mandatory"},
    {UpdateMode::silent, "silent"},
}};

} // namespace

std::optional<UpdateMode> updateModeFromText(std::string_view value) {
    return fromText(kModes, value);
}

std::string_view text(UpdateMode mode) {
    return toText(kModes, mode, "normal");
}

} // namespace zs
