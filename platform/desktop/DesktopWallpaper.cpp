/*
 * Finds the picture behind a monitor and turns it into an image, in two separate steps. source()
 * only names the origin: it asks the X server for a published root pixmap and, failing that, goes
 * through the desktops' settings in the order desktopsToTry() gives. load() later reads that
 * origin, copying from the pixmap over a fresh X connection or decoding the file, so what source()
 * named may have vanished by then and every read can end in none. The one state shared between
 * threads is the installed instance, which is reached under a mutex.
 */
#include "DesktopWallpaper.h"

#include "AtomicFile.h"
#include "Folders.h"
#include "XcbReply.h"

#include <QImageReader>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <vector>
#include <xcb/xcb.h>

// GLib names a struct member `signals`, which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace zs {
namespace fs = std::filesystem;

namespace {

// Function-local statics are built on first use, so shared() works even when called during another
// file's static initialisation.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<DesktopWallpaper>& installed() {
    static std::shared_ptr<DesktopWallpaper> wallpaper;
    return wallpaper;
}

// The result of the read is not passed on: both settings parsers answer none for an empty text.
std::string readText(const fs::path& path) {
    std::string text;
    AtomicFile::read(path, text);
    return text;
}

// The result is a view into the caller's text and lives no longer than it. Stripping the carriage
// return lets files with CRLF line ends parse the same way.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// ---- the root pixmap ----

struct XcbConnection {
    // xcb_connect returns a connection object even when it fails, so conn is always handed to
    // xcb_disconnect, while screen stays null and marks the failure. Callers must check valid()
    // before they use screen.
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    XcbConnection() {
        int number = 0;
        conn = xcb_connect(nullptr, &number);
        if (xcb_connection_has_error(conn)) {
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
        // The server lists its screens in sequence, so the default one is reached by stepping: for
        // DISPLAY ":0.1" number is 1 and the iterator advances once. Running out of screens leaves
        // rem at 0 and screen null.
        for (int i = 0; i < number && it.rem; ++i) {
            xcb_screen_next(&it);
        }
        screen = it.rem ? it.data : nullptr;
    }
    ~XcbConnection() { xcb_disconnect(conn); }
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;
    bool valid() const { return screen != nullptr; }
};

// Tries the two property names in order and takes the first that holds a usable ID. An atom that
// doesn't exist, a property of another type or size, and an ID of 0 all move on to the next name.
// The atoms are looked up with only_if_exists, so asking creates nothing on the server.
std::optional<std::uint32_t> rootPixmapID(XcbConnection& x) {
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        const auto atom = ownReply(xcb_intern_atom_reply(
            x.conn, xcb_intern_atom(x.conn, 1, std::uint16_t(std::strlen(name)), name), nullptr));
        if (!atom || atom->atom == XCB_ATOM_NONE) {
            continue;
        }
        const auto property = ownReply(xcb_get_property_reply(
            x.conn, xcb_get_property(x.conn, 0, x.screen->root, atom->atom, XCB_ATOM_PIXMAP, 0, 1),
            nullptr));
        // With a mismatched type the server replies without any value, so format and length are
        // checked before four bytes are copied out.
        if (property && property->format == 32 &&
            xcb_get_property_value_length(property.get()) >= 4) {
            std::uint32_t id = 0;
            std::memcpy(&id, xcb_get_property_value(property.get()), sizeof id);
            if (id != 0) {
                return id;
            }
        }
    }
    return std::nullopt;
}

// Copies the wanted part of the pixmap into an image of its own. It opens its own connection and
// touches no shared state, which is what lets load() run on any thread.
std::optional<QImage> readPixmap(std::uint32_t pixmap, const QRect& wanted) {
    XcbConnection x;
    if (!x.valid()) {
        return std::nullopt;
    }
    // A pixmap that was freed since it was published answers with an error.
    const auto geometry =
        ownReply(xcb_get_geometry_reply(x.conn, xcb_get_geometry(x.conn, pixmap), nullptr));
    if (!geometry || (geometry->depth != 24 && geometry->depth != 32)) {
        return std::nullopt;
    }
    // The pixmap may be smaller than the monitor layout, and asking the server for pixels outside
    // it is an error. The image can therefore be smaller than the monitor: a 1920x1080 request at
    // x 1920 on a pixmap 2560 wide yields 640 columns.
    const QRect cut = wanted.intersected(QRect(0, 0, geometry->width, geometry->height));
    if (cut.isEmpty()) {
        return std::nullopt;
    }
    QImage image(cut.size(), QImage::Format_RGB32);
    if (image.isNull()) {
        return std::nullopt;
    }
    // In bands, so no single reply grows past a few megabytes.
    const int band = std::max(1, int((std::int64_t{4} << 20) / (std::int64_t(cut.width()) * 4)));
    for (int y = 0; y < cut.height(); y += band) {
        const int rows = std::min(band, cut.height() - y);
        const auto reply = ownReply(
            xcb_get_image_reply(x.conn,
                                xcb_get_image(x.conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap,
                                              std::int16_t(cut.x()), std::int16_t(cut.y() + y),
                                              std::uint16_t(cut.width()), std::uint16_t(rows), ~0u),
                                nullptr));
        if (!reply) {
            return std::nullopt;
        }
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        const int length = xcb_get_image_data_length(reply.get());
        // The bytes per row are worked out from the reply, since the server may pad its rows. A
        // depth of 24 can also be packed in 3 bytes per pixel; the row is then too short and the
        // copy below would run past the data.
        const int stride = rows > 0 ? length / rows : 0;
        if (stride < cut.width() * 4) {
            return std::nullopt; // not 32 bits per pixel
        }
        // Copied row by row because the server's row length and the image's scan line length need
        // not agree.
        for (int r = 0; r < rows; ++r) {
            std::memcpy(image.scanLine(y + r), data + std::size_t(r) * stride,
                        std::size_t(cut.width()) * 4);
        }
    }
    return image;
}

// ---- desktop settings ----

enum class Desktop { gnome, plasma, xfce };

// XDG_CURRENT_DESKTOP can hold several names, such as "ubuntu:GNOME", so names are searched for
// within it, ignoring case. If any is recognised, only the matching desktops are tried, and
// settings left behind by another desktop are not picked up. If none is, all three are tried.
std::vector<Desktop> desktopsToTry() {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    const QString names = QString::fromUtf8(current ? current : "").toUpper();
    std::vector<Desktop> order;
    if (names.contains(QLatin1String("KDE"))) {
        order.push_back(Desktop::plasma);
    }
    if (names.contains(QLatin1String("XFCE"))) {
        order.push_back(Desktop::xfce);
    }
    for (const char* gnomeLike : {"GNOME", "UNITY", "BUDGIE", "PANTHEON", "CINNAMON"}) {
        if (names.contains(QLatin1String(gnomeLike))) {
            order.push_back(Desktop::gnome);
            // One match is enough: "Budgie:GNOME" would otherwise put the same reader in the list
            // twice.
            break;
        }
    }
    if (order.empty()) {
        order = {Desktop::gnome, Desktop::plasma, Desktop::xfce};
    }
    return order;
}

std::optional<std::string> gsettingsString(GSettingsSchemaSource* source, const char* schemaID,
                                           const char* key) {
    // g_settings_new aborts on a schema that is not installed: look it up first.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, TRUE);
    if (schema == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> value;
    // Reading a key that the schema lacks aborts the process just as a missing schema does, and
    // older schemas lack some of the keys asked for here.
    if (g_settings_schema_has_key(schema, key)) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* text = g_settings_get_string(settings, key);
        if (text != nullptr) {
            value = std::string(text);
        }
        g_free(text);
        g_object_unref(settings);
    }
    // The settings object holds its own reference to the schema; this releases the one that the
    // lookup returned.
    g_settings_schema_unref(schema);
    return value;
}

std::optional<fs::path> gnomeImage() {
    // GSettings may reach for the session bus through its backend, so this check has to come
    // before any settings object is made.
    if (!DesktopWallpaperSettings::sessionBusAvailable()) {
        return std::nullopt;
    }
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return std::nullopt;
    }
    const char* background = "org.gnome.desktop.background";
    const auto scheme = gsettingsString(source, "org.gnome.desktop.interface", "color-scheme");
    if (scheme && *scheme == "prefer-dark") {
        // A dark picture that is unset, remote or missing on disk falls through to the ordinary
        // one instead of ending the search.
        if (const auto dark = gsettingsString(source, background, "picture-uri-dark")) {
            if (auto file = DesktopWallpaperSettings::localFile(*dark)) {
                return file;
            }
        }
    }
    if (const auto uri = gsettingsString(source, background, "picture-uri")) {
        return DesktopWallpaperSettings::localFile(*uri);
    }
    return std::nullopt;
}

class SystemDesktopWallpaper final : public DesktopWallpaper {
public:
    std::optional<WallpaperSource> source(const WallpaperMonitor& monitor) override {
        if (std::getenv("DISPLAY") != nullptr) {
            // This connection lasts only for the lookup. The pixmap belongs to whoever published
            // it, so only its ID is kept, and load() copes with it having been freed.
            XcbConnection x;
            if (x.valid()) {
                if (const auto pixmap = rootPixmapID(x)) {
                    WallpaperSource found;
                    found.kind = WallpaperSource::Kind::rootPixmap;
                    found.pixmap = *pixmap;
                    found.monitorRect = monitor.rect;
                    return found;
                }
            }
        }
        // A desktop counts only if it names a file that exists, since its reader returns none
        // otherwise; the next desktop in the order then gets its turn.
        for (const Desktop desktop : desktopsToTry()) {
            std::optional<fs::path> file;
            switch (desktop) {
            case Desktop::gnome:
                file = gnomeImage();
                break;
            case Desktop::plasma:
                file = DesktopWallpaperSettings::plasmaImage(
                    readText(Folders::config() / "plasma-org.kde.plasma.desktop-appletsrc"),
                    monitor.index);
                break;
            case Desktop::xfce:
                file = DesktopWallpaperSettings::xfceImage(
                    QByteArray::fromStdString(
                        readText(Folders::config() / "xfce4" / "xfconf" / "xfce-perchannel-xml" /
                                 "xfce4-desktop.xml")),
                    monitor.name);
                break;
            }
            if (file) {
                WallpaperSource found;
                found.kind = WallpaperSource::Kind::file;
                found.file = *file;
                return found;
            }
        }
        return std::nullopt;
    }

    std::optional<QImage> load(const WallpaperSource& source) override {
        if (source.kind == WallpaperSource::Kind::file) {
            return decodeFile(source.file);
        }
        std::optional<QImage> image = readPixmap(source.pixmap, source.monitorRect);
        // The pixmap is cut at full size and shrunk afterwards: a 3840x2160 monitor becomes
        // 2560x1440. Smaller cuts are left as they are, never enlarged.
        if (image && std::max(image->width(), image->height()) > kMaxSide) {
            *image =
                image->scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return image;
    }
};

} // namespace

// Monitors usually share one root pixmap, so its ID alone would give them all the same picture.
// Pixmap 42 under a second monitor gives "pixmap:42@1920,0,2560x1440".
std::string WallpaperSource::cacheKey() const {
    if (kind == Kind::file) {
        return "file:" + file.string();
    }
    return "pixmap:" + std::to_string(pixmap) + "@" + std::to_string(monitorRect.x()) + "," +
           std::to_string(monitorRect.y()) + "," + std::to_string(monitorRect.width()) + "x" +
           std::to_string(monitorRect.height());
}

DesktopWallpaper::~DesktopWallpaper() = default;

std::shared_ptr<DesktopWallpaper> DesktopWallpaper::shared() {
    // The lock covers both the check and the creation, so two threads making the first call get
    // the same object. The caller receives its own shared_ptr, which keeps the instance alive even
    // if another is installed meanwhile.
    const std::lock_guard lock(sharedMutex());
    if (!installed()) {
        installed() = std::make_shared<SystemDesktopWallpaper>();
    }
    return installed();
}

void DesktopWallpaper::setSharedForTesting(std::shared_ptr<DesktopWallpaper> wallpaper) {
    const std::lock_guard lock(sharedMutex());
    // After a null, the next shared() call finds nothing installed and creates a new system
    // instance.
    installed() = std::move(wallpaper);
}

// Works out from the header what the decode will cost and refuses before any pixels are allocated.
// The order matters: size, target, budget check, Qt's limit, and only then read().
std::optional<QImage> DesktopWallpaper::decodeFile(const fs::path& file, int maxSide,
                                                   std::int64_t maxBytes) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return std::nullopt;
    }
    QSize target = size;
    if (maxSide > 0 && std::max(size.width(), size.height()) > maxSide) {
        // Very thin pictures would round down to nothing: 10000x1 scaled to fit 2560 gives 2560x0,
        // which is raised to 2560x1.
        target = size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    // Formats that cannot decode scaled decode whole and are scaled afterwards.
    const bool scaledDecode = reader.supportsOption(QImageIOHandler::ScaledSize);
    const QSize decoded = scaledDecode ? target : size;
    // The sum is done in 64 bits, as large dimensions would overflow an int. With the default
    // budget of 268435456 bytes, a 10000x8000 picture decoded whole needs 320000000 and is
    // refused; decoded straight to 2560x2048 it needs 20971520 and passes.
    if (std::int64_t(decoded.width()) * decoded.height() * 4 > maxBytes) {
        return std::nullopt;
    }
    // Qt's own limit must not refuse what this one admits; it is only ever raised.
    static std::once_flag limitRaised;
    std::call_once(limitRaised, [maxBytes] {
        const int megabytes = int(maxBytes >> 20);
        // Qt's limit is counted in megabytes, hence the shift, and applies to the whole process. A
        // value of 0 means no limit, so setting one then would lower it.
        if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < megabytes) {
            QImageReader::setAllocationLimit(megabytes);
        }
    });
    if (target != size) {
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

namespace DesktopWallpaperSettings {

std::optional<fs::path> localFile(std::string_view uriOrPath) {
    const QString text = QString::fromUtf8(uriOrPath.data(), qsizetype(uriOrPath.size())).trimmed();
    QString local;
    if (text.startsWith(QLatin1Char('/'))) {
        local = text;
    } else {
        QUrl url(text, QUrl::StrictMode);
        if (url.host() == QLatin1String("localhost")) {
            url.setHost(QString());
        }
        if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty()) {
            return std::nullopt;
        }
        local = url.toLocalFile();
    }
    // Catches URIs such as "file:a.png", which count as local but would be resolved against the
    // working directory.
    if (local.isEmpty() || !local.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    const fs::path path(local.toStdString());
    std::error_code error;
    // The overload with an error code reports an unreadable or missing path as false, where the
    // other would throw.
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    return path;
}

// A containment's screen and its picture stand in different groups, in no guaranteed order. The
// text is therefore read to the end, gathering both by containment ID, and the choice is made
// afterwards.
std::optional<fs::path> plasmaImage(std::string_view appletsrc, int screenIndex) {
    // Groups look like [Containments][7] and [Containments][7][Wallpaper][org.kde.image][General].
    struct Containment {
        std::string id;
        std::optional<int> lastScreen;
        std::optional<fs::path> image;
    };
    std::vector<Containment> containments;
    // The reference is valid only until the next call, since adding an entry can move the vector's
    // contents. Both uses below assign through it at once.
    const auto find = [&](const std::string& id) -> Containment& {
        for (auto& c : containments) {
            if (c.id == id) {
                return c;
            }
        }
        containments.push_back({id, std::nullopt, std::nullopt});
        return containments.back();
    };
    std::string group;
    std::size_t start = 0;
    // A last line without a newline still counts: find() gives npos, which is clamped to the
    // text's size, and start then moves one past it and ends the loop.
    while (start <= appletsrc.size()) {
        const std::size_t end = std::min(appletsrc.find('\n', start), appletsrc.size());
        const std::string_view line = trimmed(appletsrc.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            group = std::string(line);
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || group.rfind("[Containments][", 0) != 0) {
            continue;
        }
        // 15 is the length of "[Containments][", so the ID begins there. For
        // "[Containments][7][Wallpaper][org.kde.image][General]" the bracket is found at 16, the
        // ID is "7" and the rest starts at "[Wallpaper]".
        const std::size_t idEnd = group.find(']', 15);
        if (idEnd == std::string::npos) {
            continue;
        }
        const std::string id = group.substr(15, idEnd - 15);
        const std::string rest = group.substr(idEnd + 1);
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        // An empty rest means the containment's own group; the same key in one of its subgroups is
        // ignored.
        if (rest.empty() && key == "lastScreen") {
            find(id).lastScreen = std::atoi(std::string(value).c_str());
        } else if (rest == "[Wallpaper][org.kde.image][General]" && key == "Image") {
            find(id).image = localFile(value);
        }
    }
    // An exact match must have both a picture and a recorded screen. Only if the whole list has
    // none does the second loop take any picture, in the order the containments first appeared.
    for (const auto& c : containments) {
        if (c.image && c.lastScreen && *c.lastScreen == screenIndex) {
            return c.image;
        }
    }
    for (const auto& c : containments) {
        if (c.image) {
            return c.image;
        }
    }
    return std::nullopt;
}

// Keeps the names of the open property elements as a stack, so the position of a picture is known
// from its ancestors. Malformed XML ends the loop, and whatever was found before the error still
// counts.
std::optional<fs::path> xfceImage(const QByteArray& xml, const QString& monitorName) {
    QXmlStreamReader reader(xml);
    std::vector<QString> names;
    std::optional<fs::path> mine;
    std::optional<fs::path> first;
    const QString wanted = QStringLiteral("monitor") + monitorName;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && reader.name() == QLatin1String("property")) {
            const auto attributes = reader.attributes();
            const QString name = attributes.value(QLatin1String("name")).toString();
            // Pushed for every property, even those of no interest, because each end tag below
            // pops one. Skipping some would shift the levels that the checks rely on.
            names.push_back(name);
            // backdrop / screenN / monitorX / workspaceN / last-image (image-path before 4.12)
            if ((name == QLatin1String("last-image") || name == QLatin1String("image-path")) &&
                names.size() == 5 && names[0] == QLatin1String("backdrop") &&
                names[3] == QLatin1String("workspace0")) {
                // A missing value attribute gives an empty string, which localFile() refuses.
                // Entries without a usable file leave both results unset, so a later one can still
                // fill them.
                const auto file =
                    localFile(attributes.value(QLatin1String("value")).toString().toStdString());
                if (file && names[2] == wanted && !mine) {
                    mine = file;
                }
                if (file && !first) {
                    first = file;
                }
            }
        } else if (token == QXmlStreamReader::EndElement &&
                   reader.name() == QLatin1String("property") && !names.empty()) {
            names.pop_back();
        }
    }
    // For output "HDMI-1" the entry under "monitorHDMI-1" wins wherever it stands in the file; the
    // earliest usable one serves only when there is no such entry.
    return mine ? mine : first;
}

bool sessionBusAvailable() {
    // If the variable is set, it decides alone: an empty value means no bus, and the socket is not
    // looked at.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        const std::string_view text(address);
        return !text.empty() && text.rfind("disabled:", 0) != 0;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    struct stat info {};
    // Only the file's type is examined. Nothing connects to the socket, so the check cannot wake
    // the bus.
    return ::stat((fs::path(runtime) / "bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace DesktopWallpaperSettings
} // namespace zs
