#pragma once

// The stored key codes of the keys our own key handling names; KeyEventTranslation and the
// HotKeyKey table produce them.

#include <cstdint>

namespace zs::VirtualKeyCode {

constexpr std::uint16_t a = 0;
constexpr std::uint16_t s = 1;
constexpr std::uint16_t x = 7;
constexpr std::uint16_t c = 8;
constexpr std::uint16_t v = 9;
constexpr std::uint16_t deleteKey = 51;
constexpr std::uint16_t escape = 53;
constexpr std::uint16_t forwardDelete = 117;
constexpr std::uint16_t leftArrow = 123;
constexpr std::uint16_t rightArrow = 124;
constexpr std::uint16_t downArrow = 125;
constexpr std::uint16_t upArrow = 126;

} // namespace zs::VirtualKeyCode
