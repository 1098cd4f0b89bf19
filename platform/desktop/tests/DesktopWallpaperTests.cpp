/*
 * Checks where the desktop picture is found and how it is decoded. The first group feeds settings
 * text of Plasma and Xfce to the parsers, with real files in a temporary home, because a path
 * counts only if a regular file is there. The second decodes files against the size limits and
 * compares cache keys. The last group needs an X server: it publishes a root pixmap over its own
 * connection and lets the shared `DesktopWallpaper` read it back, so each change has to reach the
 * server before the code under test looks.
 */
#include "DesktopWallpaper.h"
#include "TempHome.h"

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace DesktopWallpaperSettings;
using testing::TempHome;
using testing::writeFile;

class DesktopWallpaperSettingsTest : public ::testing::Test {
protected:
    // Creates the file so that lookups find a regular file; its bytes don't matter because these
    // tests resolve paths and decode nothing.
    fs::path picture(const std::string& name) {
        const fs::path path = m_home.path() / "pictures" / name;
        writeFile(path, "not read here");
        return path;
    }
    TempHome m_home;
};

TEST_F(DesktopWallpaperSettingsTest, OnlyLocalRegularFilesCount) {
    // The space in the name makes percent-decoding visible: the URI cases write it as %20 and must
    // still end at this same path.
    const fs::path dunes = picture("dunes one.jpg");
    fs::create_directories(m_home.path() / "folder");
    struct Case {
        const char* name;
        std::string text;
        bool found;
    };
    // The path after the remote host does exist on this machine, so that row is refused because of
    // the host and not because the file is missing.
    const std::vector<Case> cases = {
        {"absolute_path", dunes.string(), true},
        {"file_uri_percent_encoded",
         "file://" + (m_home.path() / "pictures" / "dunes%20one.jpg").string(), true},
        {"localhost_uri",
         "file://localhost" + (m_home.path() / "pictures/dunes%20one.jpg").string(), true},
        {"remote_host", "file://example.org" + dunes.string(), false},
        {"other_scheme", "https://example.org/dunes.jpg", false},
        {"relative", "pictures/dunes one.jpg", false},
        {"folder", (m_home.path() / "folder").string(), false},
        {"missing", (m_home.path() / "missing.jpg").string(), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = localFile(c.text);
        EXPECT_EQ(file.has_value(), c.found);
        // Guards the dereference: when a file is found against expectation, the check above has
        // already failed and the path has nothing to be compared with.
        if (file && c.found) {
            EXPECT_EQ(*file, dunes);
        }
    }
}

TEST_F(DesktopWallpaperSettingsTest, PlasmaPicksTheContainmentOfTheScreen) {
    const fs::path first = picture("first.png");
    const fs::path second = picture("second.png");
    // Two containments, each tied to a screen by `lastScreen`: number 1 shows screen 0 and gives
    // its image as a file URI, number 9 shows screen 1 and gives a plain path. Containment and
    // screen numbers differ on purpose, so mixing them up picks the wrong picture.
    const std::string appletsrc =
        "[ActionPlugins][0]\nRightButton;NoModifier=org.kde.contextmenu\n\n"
        "[Containments][1]\nactivityId=a\nlastScreen=0\n"
        "plugin=org.kde.plasma.folder\nwallpaperplugin=org.kde.image\n\n"
        "[Containments][1][Wallpaper][org.kde.image][General]\n"
        "Image=file://" +
        first.string() +
        "\n\n[Containments][9]\nlastScreen=1\n\n"
        "[Containments][9][Wallpaper][org.kde.image][General]\n"
        "Image=" +
        second.string() + "\n";
    EXPECT_EQ(plasmaImage(appletsrc, 0), first);
    EXPECT_EQ(plasmaImage(appletsrc, 1), second);
    // No containment has screen 5, so the result falls back to the first picture instead of coming
    // back empty.
    EXPECT_EQ(plasmaImage(appletsrc, 5), first);
    // A wallpaper package (a folder) is no picture file.
    EXPECT_FALSE(plasmaImage("[Containments][1][Wallpaper][org.kde.image][General]\nImage=" +
                                 m_home.path().string() + "\n",
                             0));
    EXPECT_FALSE(plasmaImage("", 0));
}

TEST_F(DesktopWallpaperSettingsTest, XfcePicksWorkspaceZeroOfTheMonitor) {
    const fs::path mine = picture("mine.png");
    const fs::path other = picture("other.png");
    // HDMI-1 lists workspace1 before workspace0, with a path that doesn't exist, so taking the
    // monitor's first `last-image` would fail. The other monitor comes first in the document, so
    // ignoring the monitor name would return `other`.
    const QByteArray xml = QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-desktop" version="1.0">
  <property name="backdrop" type="empty">
    <property name="screen0" type="empty">
      <property name="monitorVirtual-1" type="empty">
        <property name="workspace0" type="empty">
          <property name="last-image" type="string" value=")") +
                           QByteArray::fromStdString(other.string()) + R"("/>
        </property>
      </property>
      <property name="monitorHDMI-1" type="empty">
        <property name="workspace1" type="empty">
          <property name="last-image" type="string" value="/nowhere.png"/>
        </property>
        <property name="workspace0" type="empty">
          <property name="last-image" type="string" value=")" +
                           QByteArray::fromStdString(mine.string()) + R"("/>
        </property>
      </property>
    </property>
  </property>
</channel>
)";
    EXPECT_EQ(xfceImage(xml, QStringLiteral("HDMI-1")), mine);
    // DP-3 is not in the document; the picture of another monitor is used instead.
    EXPECT_EQ(xfceImage(xml, QStringLiteral("DP-3")), other);
    // XML that breaks off gives no picture rather than an error the caller has to handle.
    EXPECT_FALSE(xfceImage("<channel", QStringLiteral("HDMI-1")));
}

TEST(DesktopWallpaper, NoSessionBusIsStartedForSettings) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied at once, because the pointer from getenv may become invalid when setenv changes the
    // variable.
    const std::string keep = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    EXPECT_FALSE(sessionBusAvailable());
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", 1);
    EXPECT_TRUE(sessionBusAvailable());
    // A variable that was unset is removed again, not set to an empty string, since the two are
    // different states for later tests.
    if (saved) {
        setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

// A BMP header claiming 20000 x 20000 pixels and holding none of them.
void writeHugeBmpHeader(const fs::path& path) {
    // 54 bytes are the 14-byte file header plus the 40-byte info header. Fields not written below
    // stay zero, which also means no compression.
    unsigned char header[54] = {'B', 'M'};
    // memcpy stores the host's byte order, which matches BMP's little-endian fields on a
    // little-endian machine. It also avoids unaligned writes, since offsets such as 2 and 10 are
    // not multiples of four.
    const auto put32 = [&](int at, std::uint32_t v) { std::memcpy(header + at, &v, 4); };
    const auto put16 = [&](int at, std::uint16_t v) { std::memcpy(header + at, &v, 2); };
    // The stated file size, 154, matches what is really written: the header and 100 filler bytes.
    // Only the pixel data falls short of the claimed dimensions.
    put32(2, 54 + 100);
    put32(10, 54);
    put32(14, 40);
    put32(18, 20000);
    put32(22, 20000);
    put16(26, 1);
    put16(28, 24);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out << std::string(100, '\0');
}

TEST(DesktopWallpaper, DecodingKeepsToTheSizeAndMemoryLimits) {
    TempHome home;
    const fs::path huge = home.path() / "huge.bmp";
    writeHugeBmpHeader(huge);
    // 20000 x 20000 would need 1.6 GB: no picture, and nothing allocated for it.
    const auto refused = DesktopWallpaper::decodeFile(huge);
    // Runs only if the file was decoded after all; it then shows whether at least the size limit
    // held, before the next check fails.
    if (refused) {
        EXPECT_LE(std::max(refused->width(), refused->height()), 2560);
    }
    EXPECT_FALSE(refused);

    struct Case {
        const char* name;
        QSize size;
        const char* format;
        QSize expected;
    };
    // The longer side is limited to 2560 and the ratio is kept: 5120 x 2880 is halved, and 3000 x
    // 1000 becomes 2560 x 853 because 1000 * 2560 / 3000 is 853.3. A picture within the limit is
    // not enlarged.
    const std::vector<Case> cases = {
        {"jpeg_decodes_scaled", {5120, 2880}, "JPEG", {2560, 1440}},
        {"png_scaled_after", {3000, 1000}, "PNG", {2560, 853}},
        {"small_kept", {640, 480}, "PNG", {640, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(QColor(30, 90, 160));
        const fs::path file = home.path() / (std::string(c.name) + "." + c.format);
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), c.format));
        const auto decoded = DesktopWallpaper::decodeFile(file);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size(), c.expected);
    }
    EXPECT_FALSE(DesktopWallpaper::decodeFile(home.path() / "missing.png"));
    writeFile(home.path() / "text.png", "no picture");
    EXPECT_FALSE(DesktopWallpaper::decodeFile(home.path() / "text.png"));
}

TEST(DesktopWallpaper, CacheKeysTellSourcesApart) {
    // `left` and `right` share pixmap 7 and differ in their rectangle; `left` and `other` share
    // the rectangle and differ in the pixmap. Each part must therefore enter the key on its own,
    // or two monitors would share one cached picture.
    WallpaperSource file{WallpaperSource::Kind::file, "/a.png", 0, QRect()};
    WallpaperSource left{WallpaperSource::Kind::rootPixmap, {}, 7, QRect(0, 0, 100, 50)};
    WallpaperSource right{WallpaperSource::Kind::rootPixmap, {}, 7, QRect(100, 0, 100, 50)};
    WallpaperSource other{WallpaperSource::Kind::rootPixmap, {}, 8, QRect(0, 0, 100, 50)};
    EXPECT_EQ(file.cacheKey(), "file:/a.png");
    EXPECT_NE(left.cacheKey(), right.cacheKey());
    EXPECT_NE(left.cacheKey(), other.cacheKey());
}

// A root pixmap published the way wallpaper setters do, left half red and right half blue.
class X11DesktopWallpaper : public ::testing::Test {
protected:
    void SetUp() override {
        // Connects to the display named by DISPLAY. xcb_connect returns an object even on failure,
        // so the error state has to be asked for separately.
        m_conn = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(m_conn));
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        // The 0 asks the server to create the atom if nobody has used the name yet; 13 is the
        // length of the name without a terminator.
        const auto atom =
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, 13, "_XROOTPMAP_ID"), nullptr);
        ASSERT_NE(atom, nullptr);
        m_atom = atom->atom;
        std::free(atom);
    }
    void TearDown() override {
        if (m_conn != nullptr) {
            // The property sits on the root window and would outlive this connection, so later
            // tests would see it unless it is deleted here.
            xcb_delete_property(m_conn, m_screen->root, m_atom);
            // Zero means there is nothing to free: either no pixmap was published or the test has
            // freed it itself.
            if (m_pixmap != 0) {
                xcb_free_pixmap(m_conn, m_pixmap);
            }
            xcb_aux_sync();
            xcb_disconnect(m_conn);
        }
    }
    // Makes a round trip. The server handles one client's requests in order, so once this reply is
    // here, everything sent before it has taken effect and other connections can see it.
    void xcb_aux_sync() {
        std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

    // Draws the two halves and only then sets the property, so a reader that finds the id finds a
    // finished pixmap. The colours are raw pixel values: 0xFF0000 is red on a root visual with
    // eight bits per channel and red on top.
    void publish(int width, int height) {
        m_pixmap = xcb_generate_id(m_conn);
        xcb_create_pixmap(m_conn, m_screen->root_depth, m_pixmap, m_screen->root,
                          std::uint16_t(width), std::uint16_t(height));
        // One id serves both rounds, because each round frees the context before the next one
        // creates it again.
        const xcb_gcontext_t gc = xcb_generate_id(m_conn);
        for (const auto& [colour, x] : {std::pair{0xFF0000u, 0}, std::pair{0x0000FFu, width / 2}}) {
            const std::uint32_t values[] = {colour};
            xcb_create_gc(m_conn, gc, m_pixmap, XCB_GC_FOREGROUND, values);
            const xcb_rectangle_t rect{std::int16_t(x), 0, std::uint16_t(width / 2),
                                       std::uint16_t(height)};
            xcb_poly_fill_rectangle(m_conn, m_pixmap, gc, 1, &rect);
            xcb_free_gc(m_conn, gc);
        }
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_screen->root, m_atom, XCB_ATOM_PIXMAP,
                            32, 1, &m_pixmap);
        xcb_aux_sync();
    }

    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
    xcb_pixmap_t m_pixmap = 0;
};

TEST_F(X11DesktopWallpaper, TheRootPixmapIsCutToTheMonitor) {
    const int width = m_screen->width_in_pixels;
    const int height = m_screen->height_in_pixels;
    publish(width, height);
    const auto desktop = DesktopWallpaper::shared();
    // Subtracting instead of halving again gives the right part the extra column of an odd width:
    // 1281 splits into 640 and 641.
    const QRect right(width / 2, 0, width - width / 2, height);
    const auto source = desktop->source({QStringLiteral("right"), right, 1});
    ASSERT_TRUE(source);
    EXPECT_EQ(source->kind, WallpaperSource::Kind::rootPixmap);
    EXPECT_EQ(source->pixmap, m_pixmap);
    const auto picture = desktop->load(*source);
    ASSERT_TRUE(picture);
    // Expects the picture to fit 2560 x 2560 without growing. For a 960 x 1080 half, scaled()
    // alone would enlarge it to a height of 2560, and boundedTo() brings it back to 960 x 1080.
    EXPECT_EQ(picture->size(),
              right.size().scaled(2560, 2560, Qt::KeepAspectRatio).boundedTo(right.size()));
    // Looks near two opposite corners: red at the left one would mean the crop began too far left.
    // The mask drops the alpha byte.
    EXPECT_EQ(picture->pixel(2, 2) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(picture->pixel(picture->width() - 3, picture->height() - 3) & 0xFFFFFF, 0x0000FFu);

    const auto left = desktop->load(
        *desktop->source({QStringLiteral("left"), QRect(0, 0, width / 2, height), 0}));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->pixel(2, 2) & 0xFFFFFF, 0xFF0000u);

    // A pixmap freed since it was published gives no picture.
    xcb_free_pixmap(m_conn, m_pixmap);
    m_pixmap = 0;
    xcb_aux_sync();
    EXPECT_FALSE(desktop->load(*source));
}

TEST_F(X11DesktopWallpaper, ABareServerHasNoPicture) {
    // Removes an id that may be on the root already; deleting a property that isn't there is no
    // error, so TearDown may repeat it.
    xcb_delete_property(m_conn, m_screen->root, m_atom);
    xcb_aux_sync();
    TempHome home; // no desktop settings there; no session bus either
    EXPECT_FALSE(
        DesktopWallpaper::shared()->source({QStringLiteral("screen"), QRect(0, 0, 100, 100), 0}));
}

} // namespace
} // namespace zs
