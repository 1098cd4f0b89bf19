#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zs {

/// One row of an enumeration's text table.
template <typename E>
struct EnumText {
    E value;
    std::string_view text;
};

/// The texts of an enumeration's cases, one row per case, written once as
/// `constexpr EnumTable<Mode, 2> kModes{{{Mode::a, "a"}, {Mode::b, "b"}}};`.
template <typename E, std::size_t N>
using EnumTable = std::array<EnumText<E>, N>;

/// The text of `value`, or `fallback` when the table has no row for it.
template <typename E, std::size_t N>
constexpr std::string_view toText(const EnumTable<E, N>& table, E value,
                                  std::string_view fallback = {}) {
    for (const EnumText<E>& row : table) {
        if (row.value == value)
            return row.text;
    }
    return fallback;
}

/// The case whose text is exactly `text` (case-sensitive); nothing for any other text.
template <typename E, std::size_t N>
constexpr std::optional<E> fromText(const EnumTable<E, N>& table, std::string_view text) {
    for (const EnumText<E>& row : table) {
        if (row.text == text)
            return row.value;
    }
    return std::nullopt;
}

} // namespace zs
