/*
 * Sets the bounding and input shapes of a window with XShape requests on Qt's connection. The cut
 * first asks the server for the window's size, then describes what stays visible as rectangles
 * around the hole, and sends these with an empty input shape. Restoring removes both shapes,
 * whatever was cut before.
 */
#include "WindowShape.h"

#include "QtXcbConnection.h"
#include "XcbReply.h"

#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace zs {

namespace {

/// Qt's connection when the server has the SHAPE extension.
xcb_connection_t* shapeConnection() {
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr)
        return nullptr;
    // Asked before any shape request: xcb shuts down a connection on which a missing extension is
    // used, and this one is Qt's.
    const auto* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    return shape != nullptr && shape->present ? connection : nullptr;
}

xcb_rectangle_t rect(int x, int y, int width, int height) {
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
}

} // namespace

bool WindowShape::cutOutAndPassInput(std::uint32_t window, const QRect& hole,
                                     std::optional<QRect> keep) {
    xcb_connection_t* connection = shapeConnection();
    if (connection == nullptr || window == 0)
        return false;
    auto geometry =
        ownReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return false;
    // Clipped to the window, so a larger `keep` adds nothing.
    const QRect whole =
        QRect(0, 0, geometry->width, geometry->height)
            .intersected(keep.value_or(QRect(0, 0, geometry->width, geometry->height)));
    const QRect cut = hole.intersected(whole);
    // What is kept around the hole as up to four bands: above, below, left and right of it.
    std::vector<xcb_rectangle_t> bands;
    // A hole that misses the kept part leaves it as one piece. If the kept part is empty too,
    // there are no bands and nothing of the window shows.
    if (cut.isEmpty() && !whole.isEmpty()) {
        bands.push_back(rect(whole.x(), whole.y(), whole.width(), whole.height()));
    } else if (!cut.isEmpty()) {
        if (cut.top() > whole.top())
            bands.push_back(rect(whole.x(), whole.y(), whole.width(), cut.top() - whole.top()));
        // QRect::bottom() is the last row inside. A cut at y 10 with height 20 ends at 29, so in a
        // window 100 high this band starts at 30 and has 99 - 29 = 70 rows.
        if (cut.bottom() < whole.bottom())
            bands.push_back(
                rect(whole.x(), cut.bottom() + 1, whole.width(), whole.bottom() - cut.bottom()));
        // The side bands take just the rows of the cut, so they do not overlap those above and
        // below.
        if (cut.left() > whole.left())
            bands.push_back(rect(whole.x(), cut.top(), cut.left() - whole.left(), cut.height()));
        if (cut.right() < whole.right())
            bands.push_back(
                rect(cut.right() + 1, cut.top(), whole.right() - cut.right(), cut.height()));
    }
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         static_cast<std::uint32_t>(bands.size()), bands.data());
    // Setting an empty list differs from having no shape: the input region becomes empty, and the
    // pointer reaches what lies beneath.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
    xcb_flush(connection);
    return true;
}

bool WindowShape::restore(std::uint32_t window) {
    xcb_connection_t* connection = shapeConnection();
    if (connection == nullptr || window == 0)
        return false;
    // A mask of None gives a kind its default: the whole window.
    xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0,
                   XCB_PIXMAP_NONE);
    xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window, 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(connection);
    return true;
}

} // namespace zs
