#pragma once

#include "Image.h"

#include <cstdint>
#include <optional>

namespace zs {

/// The rotation of an edited image; the raw values are stored.
enum class ImageRotation : std::uint8_t { none = 0, left = 1, upsideDown = 2, right = 3 };

namespace ImageRotations {

/// None for a raw value other than 0 to 3.
std::optional<ImageRotation> fromRawValue(int raw);

} // namespace ImageRotations

/// The image turned: `left` a quarter turn counter-clockwise, `upsideDown` a half turn, `right`
/// a quarter turn clockwise, pixel for pixel (no interpolation), into a premultiplied RGB
/// bitmap; the point and pixel sizes swap for the quarter turns. `none` gives the same image.
/// None when the image has no pixels or the bitmap cannot be made.
std::optional<Image> rotateImage(const Image& image, ImageRotation rotation);

} // namespace zs
