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

} // namespace
} // namespace zs
