#pragma once

#include <QString>

namespace zs {

/// What a user reads for a shortcut. The models keep the symbol texts ("⇧⌘2", "⌘,"); a Linux
/// keyboard has no ⌘ key, so on screen the modifiers become their Linux names in Qt's native
/// order (Command = Ctrl, Option = Alt, Control = Super, Shift = Shift): "⇧⌘2" reads
/// "Ctrl+Shift+2".
class ShortcutDisplayText {
public:
    /// The on-screen text of a symbol text: its leading modifier symbols (⌃⌥⇧⌘, in any order,
    /// each counted once) by name, then the rest as it stands. A text without modifiers is
    /// returned unchanged; an empty text stays empty.
    static QString onScreen(const QString& symbols);
    /// A shown shortcut kept left to right inside any text around it ("Ctrl+," would read
    /// "+Ctrl," in a right-to-left line): the text between a left-to-right isolate and its
    /// end mark. An empty text stays empty.
    static QString isolated(const QString& shown);
    /// onScreen, then isolated: what a label of any reading direction shows.
    static QString inLabel(const QString& symbols) { return isolated(onScreen(symbols)); }
};

} // namespace zs
