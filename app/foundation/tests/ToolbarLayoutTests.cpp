/*
 * Checks what the toolbar shows for its items: icons, tips, shortcut texts and colours. Shortcut
 * bindings are covered in layers: first the built-in tables, then the JSON form of the user's
 * overrides, then both combined through the settings store. The fixture tests write that store and
 * read the result back through the tip and shortcut functions, so they cover the whole path from
 * stored bytes to displayed text.
 */
#include "AssetColors.h"
#include "EditorShortcutConfiguration.h"
#include "LocalizedBundle.h"
#include "PreferenceKeys.h"
#include "TempHome.h"
#include "ToolbarItemID.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zs {
namespace {

using Item = ToolbarItemID;
namespace TI = ToolbarItem;

std::string str(const QString& text) {
    return text.toStdString();
}

std::string str(const std::optional<QString>& text) {
    return text ? text->toStdString() : std::string("<none>");
}

// The stored configuration lives in the standard store of a temporary home, as the editor and
// the strip read it.
class StoredShortcuts : public ::testing::Test {
protected:
    // m_home is constructed before this body runs and destroyed after the destructor's body, so
    // both resets happen while the temporary home is in place.
    StoredShortcuts() { UserDefaults::standard().reset(); }
    ~StoredShortcuts() override { UserDefaults::standard().reset(); }

    // Writes the JSON as raw data, the kind the loader accepts. A failed assertion here returns
    // from this helper only; the calling test goes on.
    void store(const std::string& json) {
        ASSERT_TRUE(UserDefaults::standard().set(PreferenceKeys::editorShortcutConfiguration,
                                                 PlistData(json.begin(), json.end())));
    }

    testing::TempHome m_home;
};

TEST(ToolbarLayout, IconNamesAndTipKeys) {
    struct Row {
        Item item;
        const char* icon; // nullptr: none
        const char* tipKey;
    };
    const std::vector<Row> rows = {
        {Item::rectangle, "rectangle_icon", "tipRectangle"},
        {Item::ellipse, "ellipse_icon", "tipEllipse"},
        {Item::arrow, "arrow_icon", "tipArrow"},
        {Item::line, "line_icon", "tipLine"},
        {Item::pen, "pen_icon", "tipPen"},
        {Item::marker, nullptr, "tipMarker"},
        {Item::spotlight, nullptr, "tipSpotlight"},
        {Item::mosaic, "mosaic_icon", "tipMosaic"},
        {Item::eraser, nullptr, "tipEraser"},
        {Item::magnifier, nullptr, "tipMagnifier"},
        {Item::numbered, "numbered_icon", "tipNumbered"},
        {Item::text, "text_icon", "tipText"},
        {Item::qrCode, nullptr, "tipQRCode"},
        {Item::emoji, nullptr, "tipEmoji"},
        {Item::insertImage, nullptr, "tipInsertImage"},
        {Item::colorPicker, nullptr, "tipColorPicker"},
        {Item::undo, "undo_icon", "tipUndo"},
        {Item::redo, nullptr, "tipRedo"},
        {Item::moveSelection, "move_selection_icon", "tipMoveSelection"},
        {Item::scrollCapture, "scroll_capture_icon", "tipScrollCapture"},
        {Item::rotate, nullptr, "tipRotate"},
        {Item::beautify, nullptr, "tipBeautify"},
        {Item::ocr, "ocr_icon", "tipOCR"},
        {Item::screenshotTranslate, nullptr, "tipScreenshotTranslate"},
        {Item::save, "save_icon", "tipSave"},
        {Item::upload, nullptr, "tipUpload"},
        {Item::pin, "pin_icon", "tipPin"},
        {Item::record, nullptr, "tipRecord"},
        {Item::close, "close_icon", "tipCancel"},
        {Item::confirm, "confirm_icon", "tipConfirm"},
    };
    ASSERT_EQ(rows.size(), std::size_t(TI::count));
    // The expected tips come from the English table, so tip() must resolve to English for the
    // comparison below to hold.
    const auto english = LocalizedBundle().loadTable(QStringLiteral("en"));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.tipKey);
        // The row index doubles as the ordinal, so the table must keep the order of the enum.
        EXPECT_EQ(TI::fromOrdinal(int(i)), row.item);
        EXPECT_EQ(str(TI::iconName(row.item)), row.icon ? row.icon : "<none>");
        EXPECT_EQ(str(TI::tipKey(row.item)), row.tipKey);
        // Every tip has a text of its own: a missing one would show the key.
        EXPECT_TRUE(english.contains(QString::fromLatin1(row.tipKey)));
        EXPECT_EQ(TI::tip(row.item), english.value(QString::fromLatin1(row.tipKey)));
    }
    EXPECT_EQ(TI::fromOrdinal(-1), std::nullopt);
    // The thirty items take ordinals 0 to 29, which makes 30 the first value past the end.
    EXPECT_EQ(TI::fromOrdinal(30), std::nullopt);
}

TEST(EditorShortcutBindings, DefaultsFixedBindingsAndKeys) {
    struct Row {
        int index;
        std::optional<EditorShortcutBinding> binding;
    };
    const std::uint32_t cmd = EditorShortcutBinding::command;
    // The rows begin without a binding and the table below fills in sixteen of them, so the loop
    // also proves that the remaining indices have no default. Indices 0 to 29 are item ordinals;
    // 30 and 31 are the two extra actions, select and shapeFill.
    std::vector<Row> rows(32, Row{0, std::nullopt});
    for (int i = 0; i < 32; ++i)
        rows[std::size_t(i)].index = i;
    // An entry reads action index, then key code and modifiers. For example {16, {6, cmd}} gives
    // undo the text ⌘Z, while {17, {6, 0}} gives redo a plain Z.
    const std::vector<std::pair<int, EditorShortcutBinding>> defaults = {
        {0, {15, 0}},  {1, {31, 0}}, {2, {0, 0}},   {3, {37, 0}},  {4, {2, 0}},    {5, {4, 0}},
        {7, {46, 0}},  {8, {14, 0}}, {10, {45, 0}}, {11, {17, 0}}, {16, {6, cmd}}, {17, {6, 0}},
        {26, {35, 0}}, {28, {7, 0}}, {30, {9, 0}},  {31, {3, 0}},
    };
    for (const auto& [index, binding] : defaults)
        rows[std::size_t(index)].binding = binding;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(defaultEditorShortcutBinding(row.index), row.binding);
    }
    for (int index : {-1, 32, 255})
        EXPECT_EQ(defaultEditorShortcutBinding(index), std::nullopt);
    // Save (24) and confirm (29) have fixed bindings and, as the table above shows, no default.
    // Close (28) is the opposite: a default but nothing fixed.
    EXPECT_EQ(fixedEditorShortcutBinding(24), (EditorShortcutBinding{1, cmd}));
    EXPECT_EQ(fixedEditorShortcutBinding(29), (EditorShortcutBinding{8, cmd}));
    EXPECT_EQ(fixedEditorShortcutBinding(28), std::nullopt);

    // Toolbar items are stored as "toolbar." plus their raw value, while the two extra actions use
    // bare names. An index past 31 gives an empty key.
    EXPECT_EQ(EditorShortcutActionIndex::configurationKey(0), "toolbar.rectangle");
    EXPECT_EQ(EditorShortcutActionIndex::configurationKey(19), "toolbar.scrollCapture");
    EXPECT_EQ(EditorShortcutActionIndex::configurationKey(30), "select");
    EXPECT_EQ(EditorShortcutActionIndex::configurationKey(31), "shapeFill");
    EXPECT_EQ(EditorShortcutActionIndex::configurationKey(32), "");
}

TEST(EditorShortcutBindings, StoredFormDecodesStrictlyAndRoundTrips) {
    // An entry may omit its binding or set it to null. Both decode to an override that is present
    // but has no binding, which is different from having no entry: it switches the default off.
    const auto decoded = decodeEditorShortcutConfiguration(
        R"({"overrides": {"toolbar.pen": {}, "select": {"binding": null},
            "toolbar.ocr": {"binding": {"keyCode": 31, "modifiers": 256}}}})");
    ASSERT_TRUE(decoded);
    EditorShortcutConfiguration expected;
    expected.overrides["toolbar.pen"] = {};
    expected.overrides["select"] = {};
    expected.overrides["toolbar.ocr"] = {EditorShortcutBinding{31, 0x100}};
    EXPECT_EQ(*decoded, expected);
    // An absent binding is left out when encoding, so the form reads back the same.
    const nlohmann::json encoded = expected;
    // The comparison is on the exact text, so it also fixes the key order: the JSON object sorts
    // its keys, which puts "toolbar.ocr" before "toolbar.pen". The null given for "select" comes
    // back as an empty object.
    EXPECT_EQ(encoded.dump(), R"({"overrides":{"select":{},"toolbar.ocr":{"binding":)"
                              R"({"keyCode":31,"modifiers":256}},"toolbar.pen":{}}})");
    EXPECT_EQ(decodeEditorShortcutConfiguration(encoded.dump()), expected);

    // Anything else is no configuration at all, never a partial one.
    for (const char* bad : {
             "",
             "not json",
             "[]",
             "{}",
             R"({"overrides": []})",
             R"({"overrides": null})",
             R"({"overrides": {"toolbar.pen": 5}})",
             R"({"overrides": {"toolbar.pen": {"binding": {"keyCode": 2}}}})",
             R"({"overrides": {"toolbar.pen": {"binding": {"keyCode": "2", "modifiers": 0}}}})",
             R"({"overrides": {"toolbar.pen": {"binding": {"keyCode": -1, "modifiers": 0}}}})",
             R"({"overrides": {"toolbar.pen": {"binding": {"keyCode": 2.5, "modifiers": 0}}}})",
             R"({"overrides": {"x": {"binding": {"keyCode": 4294967296, "modifiers": 0}}}})",
         }) {
        SCOPED_TRACE(bad);
        // One bad entry rejects the whole text. A binding needs both numbers, and a quoted,
        // negative or fractional key code is refused. 4294967296 is 2^32, one more than an
        // unsigned 32-bit integer can hold, so it must be refused rather than wrapped to 0.
        EXPECT_EQ(decodeEditorShortcutConfiguration(bad), std::nullopt);
    }
}

TEST_F(StoredShortcuts, MissingWrongKindOrUndecodableStoreGivesNoOverrides) {
    EXPECT_TRUE(loadEditorShortcutConfiguration().overrides.empty());
    ASSERT_TRUE(UserDefaults::standard().set(
        PreferenceKeys::editorShortcutConfiguration,
        std::string(R"({"overrides": {"toolbar.pen": {}}})"))); // text, not data
    // The JSON itself is well formed here; the kind of the stored value alone makes it unusable.
    EXPECT_TRUE(loadEditorShortcutConfiguration().overrides.empty());
    store("{\"overrides\": ");
    EXPECT_TRUE(loadEditorShortcutConfiguration().overrides.empty());
    // With no usable overrides, pen falls back to its default, key code 2, shown as D.
    EXPECT_EQ(str(TI::shortcutText(Item::pen)), "D");
}

TEST_F(StoredShortcuts, ShortcutTextsFollowFixedThenOverrideThenDefault) {
    // Save and confirm have overrides here that must lose to their fixed bindings. The modifiers
    // are bit sums: 256 shows as ⌘ and 512 as ⇧, and 6912 is 4096 + 2048 + 512 + 256, which shows
    // all four symbols.
    store(R"({"overrides": {
        "toolbar.moveSelection": {"binding": {"keyCode": 15, "modifiers": 0}},
        "toolbar.save": {"binding": {"keyCode": 15, "modifiers": 0}},
        "toolbar.confirm": {},
        "toolbar.pen": {},
        "toolbar.ocr": {"binding": {"keyCode": 31, "modifiers": 256}},
        "toolbar.spotlight": {"binding": {"keyCode": 1, "modifiers": 6912}},
        "toolbar.record": {"binding": {"keyCode": 200, "modifiers": 0}},
        "toolbar.rectangle": {"binding": {"keyCode": 15, "modifiers": 512}}}})");
    struct Row {
        Item item;
        const char* text; // "<none>": no shortcut text
    };
    // moveSelection has no shortcut text even with an override stored for it. Key code 200 has no
    // name of its own and falls back to "Key 200". Undo, redo, close and marker have no override
    // and show their defaults, while magnifier and upload have neither.
    const std::vector<Row> rows = {
        {Item::moveSelection, "<none>"},
        {Item::save, "⌘S"},
        {Item::confirm, "⌘C"},
        {Item::pen, "<none>"},
        {Item::ocr, "⌘O"},
        {Item::spotlight, "⌃⌥⇧⌘S"},
        {Item::record, "Key 200"},
        {Item::rectangle, "⇧R"},
        {Item::undo, "⌘Z"},
        {Item::redo, "Z"},
        {Item::close, "X"},
        {Item::marker, "H"},
        {Item::magnifier, "<none>"},
        {Item::upload, "<none>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(TI::rawValue(row.item));
        EXPECT_EQ(str(TI::shortcutText(row.item)), row.text);
    }
    // A switched-off shortcut leaves the plain tip; another one is shown in parentheses, on
    // screen by its Linux names.
    EXPECT_EQ(TI::displayTip(Item::pen), TI::tip(Item::pen));
    EXPECT_EQ(TI::displayTip(Item::ocr), TI::tip(Item::ocr) + QStringLiteral(" (⌘O)"));
    // The isolate characters enclose the shortcut alone, inside the parentheses, while displayTip
    // keeps the symbols and adds no isolates.
    EXPECT_EQ(TI::onScreenDisplayTip(Item::ocr),
              TI::tip(Item::ocr) + QStringLiteral(" (\u2066Ctrl+O\u2069)"));
    EXPECT_EQ(TI::onScreenDisplayTip(Item::moveSelection), TI::tip(Item::moveSelection));
}

TEST_F(StoredShortcuts, ConfigurationIsReadOnEveryCall) {
    EXPECT_EQ(str(TI::displayTip(Item::rectangle)), str(TI::tip(Item::rectangle)) + " (R)");
    // Each store must show in the very next call with no reload step between them. A cached
    // configuration would still give R here, or keep ⌘R after the overrides are emptied.
    store(
        R"({"overrides": {"toolbar.rectangle": {"binding": {"keyCode": 15, "modifiers": 256}}}})");
    EXPECT_EQ(str(TI::shortcutText(Item::rectangle)), "⌘R");
    store(R"({"overrides": {}})");
    EXPECT_EQ(str(TI::shortcutText(Item::rectangle)), "R");
}

TEST_F(StoredShortcuts, CancelScrollingTipFollowsTheCloseShortcut) {
    const QString text = localized(QStringLiteral("tipCancelScrolling"));
    EXPECT_EQ(str(text), "Cancel scrolling capture");
    // The item passed in supplies the shortcut, while the text stays the same. Close adds its
    // default X, and moveSelection adds nothing because it has no shortcut.
    EXPECT_EQ(TI::cancelScrollingTip(Item::close), text + QStringLiteral(" (X)"));
    EXPECT_EQ(TI::cancelScrollingTip(Item::moveSelection), text);
    EXPECT_EQ(TI::onScreenCancelScrollingTip(Item::undo),
              text + QStringLiteral(" (\u2066Ctrl+Z\u2069)"));
    // A null binding switches off the default X, so the parentheses go as well.
    store(R"({"overrides": {"toolbar.close": {"binding": null}}})");
    EXPECT_EQ(TI::cancelScrollingTip(Item::close), text);
}

// The strip and its bars name these colours; each name spells its own value.
TEST(ToolbarColors, EveryNamedColourIsItsHexValueInBothAppearances) {
    for (const char* name :
         {"Color132246", "Color091227", "Color2B3557", "Color2A3A60", "Color586584", "Color98A6C7",
          "ColorFFFFFF", "Color00000029", "ColorFA514D", "Color2B6EE5", "Color161F35F5",
          "Color344671", "Color2A3C6CF5", "#6233FFF5", "#1E83E8F5"}) {
        SCOPED_TRACE(name);
        const QString text = QString::fromLatin1(name);
        // Drops either "#" or the five letters of "Color": "Color132246" leaves 132246 and
        // "#6233FFF5" leaves 6233FFF5.
        const QString hex = text.startsWith(QLatin1Char('#')) ? text.mid(1) : text.mid(5);
        const QColor expected = AssetColors::colorFromHex(QLatin1Char('#') + hex);
        ASSERT_TRUE(expected.isValid());
        const auto color = AssetColors::find(text);
        ASSERT_TRUE(color);
        EXPECT_EQ(color->light.rgba(), expected.rgba());
        EXPECT_EQ(color->dark.rgba(), expected.rgba());
    }
}

} // namespace
} // namespace zs
