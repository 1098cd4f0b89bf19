/*
 * Writes tiles of 32-bit pixels into an X window, through a shared memory segment when the server
 * offers one and otherwise as plain put requests cut to the request limit. The public class
 * forwards to State, which holds the X ids, the segment and the exposures gathered so far. A round
 * is tile(), painting, put() and at last flush(). The next tile() may hand out the same memory, so
 * a tile has to be put before another is requested. State also filters native events to collect
 * Expose rectangles and reports them together on a later turn.
 */
#include "WindowPixelWriter.h"

#include "QtXcbConnection.h"
#include "SharedMemorySegment.h"
#include "XcbReply.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace zs {

class WindowPixelWriter::State final : public QAbstractNativeEventFilter {
public:
    State(WindowPixelWriter& owner, std::uint32_t window) : m_owner(owner), m_window(window) {
        m_connection = qtXcbConnection();
        if (m_connection == nullptr || window == 0)
            return;
        auto geometry = ownReply(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        // The puts below state depth 24, and the server rejects a put whose depth differs from the
        // window's. Clearing m_connection is what turns usable() false.
        if (!geometry || geometry->depth != 24) {
            m_connection = nullptr;
            return;
        }
        m_gc = xcb_generate_id(m_connection);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(m_connection, m_gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        // The server counts request length in units of four bytes: 65535 units are 262140 bytes.
        m_maxRequestBytes = std::size_t(xcb_get_maximum_request_length(m_connection)) * 4;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~State() override {
        // The application may already be gone when the writer is destroyed. Removing a filter that
        // was never installed does nothing.
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        if (m_connection == nullptr)
            return;
        // Requests run in order, so a put still queued is carried out before the detach. The
        // server has its own mapping, which our shmdt() does not end.
        if (m_segment != 0)
            xcb_shm_detach(m_connection, m_segment);
        xcb_free_gc(m_connection, m_gc);
        xcb_flush(m_connection);
        if (m_address != nullptr)
            shmdt(m_address);
    }

    bool usable() const { return m_connection != nullptr; }

    QImage tile(QSize size) {
        // Multiplied in 64 bits: 65536 by 65536 would overflow an int and could slip under the
        // limit.
        if (!usable() || size.isEmpty() ||
            std::int64_t(size.width()) * size.height() > maxTilePixels)
            return {};
        if (attachSegment()) {
            // The server copies a put when it runs it: a reply to a later request means the
            // memory is free again.
            if (std::exchange(m_putPending, false))
                free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection),
                                               nullptr));
            // The image wraps the segment without owning it, so it must not be used after this
            // State is gone.
            return QImage(m_address, size.width(), size.height(), size.width() * 4,
                          QImage::Format_RGB32);
        }
        return QImage(size, QImage::Format_RGB32);
    }

    void put(const QImage& tile, QPoint at) {
        if (!usable() || tile.isNull() || tile.depth() != 32)
            return;
        // constBits() does not detach. bits() could copy a shared image, and the pointer would
        // then lie outside the segment.
        const auto* bits = tile.constBits();
        const std::size_t bytes = std::size_t(tile.bytesPerLine()) * tile.height();
        // The size is tested before the subtraction, which would otherwise wrap. A full tile of
        // 1024 by 1024 takes 4194304 bytes, the whole segment, so its offset can only be 0.
        if (m_segment != 0 && bits >= m_address && bytes <= segmentBytes() &&
            std::size_t(bits - m_address) <= segmentBytes() - bytes) {
            // The row length is passed as the total width in pixels, so the server finds each row
            // itself and nothing is packed.
            xcb_shm_put_image(
                m_connection, m_window, m_gc, static_cast<std::uint16_t>(tile.bytesPerLine() / 4),
                static_cast<std::uint16_t>(tile.height()), 0, 0,
                static_cast<std::uint16_t>(tile.width()), static_cast<std::uint16_t>(tile.height()),
                static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()), 24,
                XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_segment,
                static_cast<std::uint32_t>(bits - m_address));
            // Makes the next tile() wait before it hands this memory out again.
            m_putPending = true;
            return;
        }
        // Bands that each fit one request.
        const std::size_t rowBytes = std::size_t(tile.width()) * 4;
        // The 64 bytes leave room for the request's own fields. With a limit of 262140 bytes and a
        // width of 1000, (262140 - 64) / 4000 gives 65 rows per request.
        const int band = std::max<int>(1, int((m_maxRequestBytes - 64) / rowBytes));
        for (int top = 0; top < tile.height(); top += band) {
            const int rows = std::min(band, tile.height() - top);
            QByteArray packed;
            const std::uint8_t* data = tile.constScanLine(top);
            // The request takes rows of exactly width * 4 bytes, so an image with longer lines is
            // copied row by row first.
            if (tile.bytesPerLine() != int(rowBytes)) {
                packed.resize(qsizetype(rowBytes) * rows);
                for (int r = 0; r < rows; ++r)
                    std::copy_n(tile.constScanLine(top + r), rowBytes,
                                packed.data() + qsizetype(rowBytes) * r);
                data = reinterpret_cast<const std::uint8_t*>(packed.constData());
            }
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc,
                          static_cast<std::uint16_t>(tile.width()),
                          static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(at.x()),
                          static_cast<std::int16_t>(at.y() + top), 0, 24,
                          static_cast<std::uint32_t>(rowBytes * rows), data);
        }
    }

    void clear(const QRect& rect) {
        // The empty test matters: a width or height of 0 tells the server to clear up to the
        // window's edge.
        if (!usable() || rect.isEmpty())
            return;
        // The 0 asks for no Expose events, so a clear does not come back through onExposed.
        xcb_clear_area(m_connection, 0, m_window, static_cast<std::int16_t>(rect.x()),
                       static_cast<std::int16_t>(rect.y()),
                       static_cast<std::uint16_t>(rect.width()),
                       static_cast<std::uint16_t>(rect.height()));
    }

    void flush() {
        if (usable())
            xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_EXPOSE)
            return false;
        const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (expose->window != m_window)
            return false;
        m_exposed += QRect(expose->x, expose->y, expose->width, expose->height);
        // `count` says how many Expose events of the same series follow, so 0 marks the last.
        // While a report is scheduled, later series just add to the region.
        if (expose->count == 0 && !std::exchange(m_exposeScheduled, true)) {
            // Queued, so this State may be destroyed before it runs; the weak pointer is tested
            // before any member is touched.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive = std::weak_ptr<bool>(m_alive)] {
                    if (alive.expired())
                        return;
                    // Flag and region are reset before the callback, so an exposure that arrives
                    // during it schedules a new report.
                    m_exposeScheduled = false;
                    const QRegion exposed = std::exchange(m_exposed, QRegion());
                    if (m_owner.onExposed && !exposed.isEmpty())
                        m_owner.onExposed(exposed);
                },
                Qt::QueuedConnection);
        }
        // False lets Qt handle the event as usual.
        return false;
    }

private:
    static std::size_t segmentBytes() { return std::size_t(maxTilePixels) * 4; }

    bool attachSegment() {
        if (m_segment != 0)
            return true;
        if (m_shmFailed)
            return false;
        // Set ahead of the attempt so that each early return leaves it standing; success clears
        // it. A failure is thus final for this writer, and tiles are ordinary images from then on.
        m_shmFailed = true;
        const auto* shm = xcb_get_extension_data(m_connection, &xcb_shm_id);
        if (shm == nullptr || !shm->present)
            return false;
        const auto made = SharedMemorySegment::attach(m_connection, segmentBytes());
        const auto* segment = std::get_if<SharedMemorySegment>(&made);
        if (segment == nullptr)
            return false;
        m_segment = segment->id;
        m_address = segment->address;
        m_shmFailed = false;
        return true;
    }

    WindowPixelWriter& m_owner;
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_window = 0;
    std::uint32_t m_gc = 0;
    std::size_t m_maxRequestBytes = 0;
    xcb_shm_seg_t m_segment = 0;
    std::uint8_t* m_address = nullptr;
    bool m_shmFailed = false;
    bool m_putPending = false;
    QRegion m_exposed;
    bool m_exposeScheduled = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

WindowPixelWriter::WindowPixelWriter(std::uint32_t window)
    : m_state(std::make_unique<State>(*this, window)) {}

// Defined here because the unique_ptr needs the complete State to delete it.
WindowPixelWriter::~WindowPixelWriter() = default;

bool WindowPixelWriter::isUsable() const {
    return m_state->usable();
}

QImage WindowPixelWriter::tile(QSize size) {
    return m_state->tile(size);
}

void WindowPixelWriter::put(const QImage& tile, QPoint at) {
    m_state->put(tile, at);
}

void WindowPixelWriter::clear(const QRect& rect) {
    m_state->clear(rect);
}

void WindowPixelWriter::flush() {
    m_state->flush();
}

} // namespace zs
