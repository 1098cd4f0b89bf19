/*
 * Checks how macOS shortcut symbols become Linux key names for the screen, and how such a text is
 * wrapped for use inside a label.
 */
#include "ShortcutDisplayText.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

TEST(ShortcutDisplayText, SymbolsBecomeLinuxNamesInQtOrder) {
    struct Case {
        const char* name;
        QString symbols;
        QString shown;
    } cases[] = {
        {"areaDefault", "⇧⌘2", "Ctrl+Shift+2"},
        {"windowDefault", "⌥⌘2", "Ctrl+Alt+2"},
        {"settingsHint", "⌘,", "Ctrl+,"},
        {"quitHint", "⌘Q", "Ctrl+Q"},
        {"allFour", "⌃⌥⇧⌘5", "Super+Ctrl+Alt+Shift+5"},
        {"symbolOrderDoesNotMatter", "⌘⇧2", "Ctrl+Shift+2"},
        {"noModifiers", "F5", "F5"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutDisplayText::onScreen(c.symbols), c.shown);
    }
}

TEST(ShortcutDisplayText, ALabelsTextIsKeptLeftToRight) {
    // U+2066 opens a left-to-right isolate and U+2069 closes it. inLabel converts the symbols
    // before wrapping.
    EXPECT_EQ(ShortcutDisplayText::inLabel("⌘,"),
              QString(QChar(0x2066)) + "Ctrl+," + QChar(0x2069));
    EXPECT_EQ(ShortcutDisplayText::isolated("F5"), QString(QChar(0x2066)) + "F5" + QChar(0x2069));
    // An empty shortcut gets no isolate pair, so the label text stays truly empty.
    EXPECT_EQ(ShortcutDisplayText::inLabel(""), "");
}

} // namespace
} // namespace zs
