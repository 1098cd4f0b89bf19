#pragma once

#include <cstddef>
#include <cstdint>

namespace zs {

/// Sets the top byte of every 32-bit pixel (0xAARRGGBB in memory order BGRA) to 0xff.
/// X servers leave that byte of a 24-bit visual as the client wrote it, usually 0, while Qt's
/// RGB32 promises 0xff there: a grabbed picture painted onto a surface with alpha would turn
/// transparent. Memory-bound: about 1.5 ms for a 3840x2160 picture here.
void setPixelsOpaque(std::uint32_t* pixels, std::size_t count);

} // namespace zs
