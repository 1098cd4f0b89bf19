/*
 * Checks the autostart entry first as text and then as a file. desktopEntry() builds the text
 * without touching the disk, enable() writes it to entryPath(), isEnabled() judges what the file
 * there says, and disable() removes it. The tests that touch files make their TempHome before they
 * ask for a path.
 */
#include "Folders.h"
#include "LaunchAtLoginManager.h"
#include "TempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace zs {
namespace {

TEST(LaunchAtLoginManager, EntryQuotesTheProgramsPathForItsExecKey) {
    struct Row {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping meet here. Inside the quotes of Exec a backslash goes before ", `, $
    // and \, and then each backslash is doubled as in any string value of a desktop entry. So a"b
    // becomes a\"b and then a\\"b, and a single backslash ends up as four. A percent sign starts a
    // field code and is doubled instead.
    const std::vector<Row> rows = {
        {"/opt/Zento Screenshot.app/Contents/MacOS/Zento Screenshot",
         R"(Exec="/opt/Zento Screenshot.app/Contents/MacOS/Zento Screenshot")"},
        {"/opt/a\"b/x", R"(Exec="/opt/a\\"b/x")"},
        {"/opt/$HOME/x", R"(Exec="/opt/\\$HOME/x")"},
        {"/opt/back\\slash", R"(Exec="/opt/back\\\\slash")"},
        {"/opt/100%/x", R"(Exec="/opt/100%%/x")"},
        {"/opt/`cmd`", R"(Exec="/opt/\\`cmd\\`")"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const auto entry = LaunchAtLoginManager::desktopEntry(row.path, "Zento Screenshot");
        ASSERT_TRUE(entry.has_value());
        // The line breaks on both sides make this a match of the whole line, so nothing may follow
        // the closing quote.
        EXPECT_NE(entry->find(std::string("\n") + row.exec + "\n"), std::string::npos) << *entry;
        EXPECT_EQ(entry->rfind("[Desktop Entry]\nType=Application\nName=Zento Screenshot\n", 0),
                  0u);
    }
    // A line break would start a key of its own.
    EXPECT_FALSE(LaunchAtLoginManager::desktopEntry("/opt/a\nExec=evil", "x").has_value());
    EXPECT_FALSE(LaunchAtLoginManager::desktopEntry("", "x").has_value());
}

TEST(LaunchAtLoginManager, EnableWritesTheAutostartEntryAndDisableRemovesIt) {
    testing::TempHome home;
    const auto entry = LaunchAtLoginManager::entryPath();
    EXPECT_EQ(entry, Folders::config() / "autostart" / "com.zento.screenshot.desktop");
    EXPECT_FALSE(LaunchAtLoginManager::isEnabled());

    EXPECT_TRUE(LaunchAtLoginManager::enable());
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(LaunchAtLoginManager::isEnabled());

    EXPECT_TRUE(LaunchAtLoginManager::disable());
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(LaunchAtLoginManager::isEnabled());
    // Nothing to remove is no failure.
    EXPECT_TRUE(LaunchAtLoginManager::disable());
}

TEST(LaunchAtLoginManager, EntriesThatDoNotStartUsCountAsDisabled) {
    testing::TempHome home;
    ASSERT_TRUE(LaunchAtLoginManager::enable());
    const auto ours = testing::readFile(LaunchAtLoginManager::entryPath());

    // The first two rows keep our own Exec line and add one key, so comparing the program alone is
    // not enough. The length 3 in the last row keeps the leading zero byte, at which a plain C
    // string would end.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"hidden by the desktop", ours + "Hidden=true\n"},
        {"switched off", ours + "X-GNOME-Autostart-enabled=false\n"},
        {"another program", "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n"},
        {"garbage", std::string("\0\xff\xfe", 3)},
    };
    for (const auto& [name, text] : rows) {
        SCOPED_TRACE(name);
        testing::writeFile(LaunchAtLoginManager::entryPath(), text);
        EXPECT_FALSE(LaunchAtLoginManager::isEnabled());
    }
    // Enabling again puts our own entry back.
    EXPECT_TRUE(LaunchAtLoginManager::enable());
    // The garbage of the last row was still in place, so enable() has to replace an existing file.
    EXPECT_TRUE(LaunchAtLoginManager::isEnabled());
}

TEST(LaunchAtLoginManager, RefusedWritesReportFailure) {
    testing::TempHome home;
    // A file where the autostart folder belongs.
    testing::writeFile(Folders::config() / "autostart", "not a folder");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(LaunchAtLoginManager::enable());
    const auto printed = ::testing::internal::GetCapturedStdout();
    // Only the fixed start of the message is compared; the text after the colon is left open.
    EXPECT_EQ(printed.rfind("开启开机启动失败: ", 0), 0u) << printed;
    // The entry's path now runs through a plain file, which must read as disabled and not raise an
    // error.
    EXPECT_FALSE(LaunchAtLoginManager::isEnabled());
}

} // namespace
} // namespace zs
