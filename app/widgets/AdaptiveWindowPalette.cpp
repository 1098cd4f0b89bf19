/*
 * Builds complete QPalettes from catalogue colours, so that standard Qt widgets match the
 * application's own. Both public palettes fill a Roles value and pass it to build, which spreads
 * its nine colours over the Qt roles. One of them follows light or dark, the other is the same in
 * both, and follow keeps a window on the first as the appearance changes.
 */
#include "AdaptiveWindowPalette.h"

#include "Appearance.h"
#include "AssetColors.h"

#include <QWidget>

namespace zs::AdaptiveWindowPalette {

namespace {

QColor named(const char* name, bool dark) {
    return AssetColors::named(QString::fromLatin1(name)).resolved(dark);
}

// Writes all three groups, so no role keeps a default in an inactive window. It also overwrites
// earlier values for the disabled group.
void setAllGroups(QPalette& palette, QPalette::ColorRole role, const QColor& color) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    palette.setColor(QPalette::Disabled, role, color);
}

// Filled by position in palette and editorPalette. All members have the same type, so the compiler
// will not notice a changed order.
struct Roles {
    QColor window, surface, text, secondaryText, button, border, highlight, tipBase, tipText;
};

QPalette build(const Roles& r) {
    QPalette palette;
    setAllGroups(palette, QPalette::Window, r.window);
    setAllGroups(palette, QPalette::Base, r.surface);
    setAllGroups(palette, QPalette::AlternateBase, r.button);
    setAllGroups(palette, QPalette::Button, r.button);
    setAllGroups(palette, QPalette::WindowText, r.text);
    setAllGroups(palette, QPalette::Text, r.text);
    setAllGroups(palette, QPalette::ButtonText, r.text);
    setAllGroups(palette, QPalette::BrightText, Qt::white);
    setAllGroups(palette, QPalette::PlaceholderText, r.secondaryText);
    setAllGroups(palette, QPalette::Highlight, r.highlight);
    setAllGroups(palette, QPalette::HighlightedText, Qt::white);
    setAllGroups(palette, QPalette::Link, r.highlight);
    setAllGroups(palette, QPalette::ToolTipBase, r.tipBase);
    setAllGroups(palette, QPalette::ToolTipText, r.tipText);
    // The bevel roles: styles draw frames, check-box outlines and separators from these.
    setAllGroups(palette, QPalette::Light, r.button.lighter(115));
    // These factors are percentages: lighter(107) multiplies the brightness by 1.07, and
    // darker(115) divides it by 1.15.
    setAllGroups(palette, QPalette::Midlight, r.button.lighter(107));
    setAllGroups(palette, QPalette::Mid, r.border);
    setAllGroups(palette, QPalette::Dark, r.border.darker(115));
    setAllGroups(palette, QPalette::Shadow, QColor(0, 0, 0, 90));
    // Must come after the calls above, which set the disabled group to the normal text colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, r.secondaryText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, r.border);
    return palette;
}

} // namespace

QPalette palette(bool dark) {
    return build({named("SettingBgColor", dark), named("WindowSurfaceColor", dark),
                  named("WindowTextColor", dark), named("secondaryLabelColor", dark),
                  named("SettingPopButtonBgColor", dark), named("SettingPopButtonBoderColor", dark),
                  named("systemBlue", dark), named("WindowSurfaceColor", dark),
                  named("WindowTextColor", dark)});
}

// Takes no appearance: each catalogue colour is read from a fixed side, so the result does not
// change between light and dark.
QPalette editorPalette() {
    const QColor navy = AssetColors::named(QStringLiteral("Color161F35F5")).light;
    // Built from three components, the colour gets full alpha, whatever alpha the catalogue entry
    // has.
    const QColor opaqueNavy(navy.red(), navy.green(), navy.blue());
    return build({opaqueNavy, opaqueNavy.darker(130), QColor(0xF2, 0xF4, 0xF8),
                  QColor(0x98, 0xA6, 0xC7), AssetColors::named(QStringLiteral("#243257F5")).light,
                  AssetColors::named(QStringLiteral("#31416E")).light,
                  AssetColors::named(QStringLiteral("systemBlue")).dark, opaqueNavy,
                  QColor(0xF2, 0xF4, 0xF8)});
}

// Applies the palette at once and again at each change. The window must not be null; as the
// connection's context it also ends the updates when it is destroyed. The returned connection lets
// a caller stop them earlier.
QMetaObject::Connection follow(QWidget* window, std::function<void()> reapply) {
    auto apply = [window, reapply = std::move(reapply)] {
        window->setPalette(palette(Appearance::shared().isDark()));
        // Runs after setPalette, so the callback can adjust what the new palette has just set. An
        // empty function is allowed.
        if (reapply)
            reapply();
    };
    apply();
    return QObject::connect(&Appearance::shared(), &Appearance::changed, window, apply);
}

} // namespace zs::AdaptiveWindowPalette
