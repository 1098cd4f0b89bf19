/*
 * Works out colours for icons in the system tray, either from what the tray manager publishes or
 * from the pixels on the screen. Both lookups use Qt's own X connection, wait for each reply and
 * return none as soon as one is missing or unusable. The screen path clips the rectangle, grabs it
 * from the root window and hands the pixels to the ring average. Choosing a tint is pure
 * arithmetic: luminances feed a contrast ratio, and the better of two fixed colours wins. Nothing
 * is kept between calls.
 */
#include "TrayAppearance.h"

#include "QtXcbConnection.h"
#include "XcbReply.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <xcb/xcb.h>

namespace zs::TrayAppearance {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name, bool onlyIfExists) {
    const auto reply = ownReply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, onlyIfExists, std::uint16_t(name.size()), name.c_str()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The screen is the number after a dot that follows the last colon: ":0.1" gives 1 and ":0" gives
// 0. In "host.lan:0" the dot comes before the colon, belongs to the host name and is ignored.
int defaultScreenNumber() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr)
        return 0;
    const std::string text(display);
    const auto dot = text.rfind('.');
    const auto colon = text.rfind(':');
    return dot != std::string::npos && colon != std::string::npos && dot > colon
               ? std::atoi(text.c_str() + dot + 1)
               : 0;
}

// Undoes the sRGB gamma of a 0 to 255 channel, since luminance weights apply only to linear light.
double channel(double value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) +
           0.0722 * channel(rgb.blue());
}

} // namespace

std::optional<QColor> foregroundColor() {
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr)
        return std::nullopt;
    const xcb_atom_t selection =
        atom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(defaultScreenNumber()), true);
    const xcb_atom_t colors = atom(connection, "_NET_SYSTEM_TRAY_COLORS", true);
    if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE)
        return std::nullopt;
    const auto owner = ownReply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // The request counts 32-bit units, but the length checked below is in bytes: 12 bytes are the
    // three channels of the first colour, all that is read.
    const auto property = ownReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, owner->owner, colors, XCB_ATOM_CARDINAL, 0, 12),
        nullptr));
    // Four colours (normal, error, warning, success) of three 16-bit channels each.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 12)
        return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
    QColor color;
    color.setRgba64(QRgba64::fromRgba64(std::uint16_t(values[0]), std::uint16_t(values[1]),
                                        std::uint16_t(values[2]), 0xFFFF));
    return color;
}

std::optional<QColor> ringAverage(const QImage& picture) {
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1)
        return std::nullopt;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    double r = 0, g = 0, b = 0;
    int count = 0;
    const auto add = [&](int x, int y) {
        const QRgb pixel = rgb.pixel(x, y);
        r += qRed(pixel);
        g += qGreen(pixel);
        b += qBlue(pixel);
        ++count;
    };
    const int right = rgb.width() - 1;
    const int bottom = rgb.height() - 1;
    // The top and bottom rows take the corners, so the side columns start at 1 and stop before the
    // bottom. The guards keep a picture one pixel high or wide from counting pixels twice. A 4 by
    // 3 picture adds 8 and then 2, so count is 10.
    for (int x = 0; x <= right; ++x) {
        add(x, 0);
        if (bottom > 0)
            add(x, bottom);
    }
    for (int y = 1; y < bottom; ++y) {
        add(0, y);
        if (right > 0)
            add(right, y);
    }
    return QColor(int(std::lround(r / count)), int(std::lround(g / count)),
                  int(std::lround(b / count)));
}

std::optional<QColor> backgroundBehind(const QRect& rect) {
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr || rect.isEmpty())
        return std::nullopt;
    const xcb_screen_t* screen = nullptr;
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int n = defaultScreenNumber(); roots.rem && n > 0; --n)
        xcb_screen_next(&roots);
    screen = roots.data;
    if (screen == nullptr)
        return std::nullopt;
    // The server refuses an image request that reaches outside the root window, so an icon partly
    // off screen is read only where it is visible.
    const QRect inside =
        rect.intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    if (inside.isEmpty())
        return std::nullopt;
    const auto reply = ownReply(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(inside.x()),
                      std::int16_t(inside.y()), std::uint16_t(inside.width()),
                      std::uint16_t(inside.height()), ~0u),
        nullptr));
    if (!reply || (reply->depth != 24 && reply->depth != 32) ||
        xcb_get_image_data_length(reply.get()) < inside.width() * inside.height() * 4)
        return std::nullopt;
    // This image borrows the reply's memory without copying it, so the reply must outlive it.
    const QImage view(xcb_get_image_data(reply.get()), inside.width(), inside.height(),
                      inside.width() * 4, QImage::Format_RGB32);
    return ringAverage(view);
}

// A tie goes to the dark tint. On white, dark reaches about 17:1 and light about 1.1:1, so dark is
// chosen.
QColor tintFor(const QColor& background) {
    const QColor dark(0x1A, 0x1C, 0x20);
    const QColor light(0xF4, 0xF5, 0xF7);
    return contrastRatio(dark, background) >= contrastRatio(light, background) ? dark : light;
}

// Argument order does not matter. The 0.05 keeps the divisor above zero for black: black against
// white is 1.05 / 0.05 = 21.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace zs::TrayAppearance
