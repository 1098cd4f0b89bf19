/*
 * Turns a shortcut written in symbols into modifier names joined by plus signs, in the order Qt
 * itself uses. The leading symbols are collected as Qt modifiers, then written out by name in that
 * order, followed by the rest of the text. With English names on Linux, "⇧⌘2" becomes
 * "Ctrl+Shift+2".
 */
#include "ShortcutDisplayText.h"

#include <QKeySequence>
#include <QStringList>
#include <algorithm>

namespace zs {

namespace {

// Qt's native name of one modifier, as it prints it before a key.
QString nativeName(Qt::KeyboardModifier modifier) {
    // The key A is only a carrier: "Ctrl+A" cut at its last plus leaves "Ctrl".
    const QString text =
        QKeySequence(QKeyCombination(modifier, Qt::Key_A)).toString(QKeySequence::NativeText);
    QString name = text.left(text.lastIndexOf(u'+'));
    // Linux desktops call the Meta key Super.
    if (modifier == Qt::MetaModifier)
        name = QStringLiteral("Super");
    return name;
}

// The modifiers in the order Qt prints them together.
const QList<Qt::KeyboardModifier>& nativeOrder() {
    // Worked out on the first call and kept for the run.
    static const QList<Qt::KeyboardModifier> order = [] {
        const QList<Qt::KeyboardModifier> all{Qt::ControlModifier, Qt::AltModifier,
                                              Qt::ShiftModifier, Qt::MetaModifier};
        const QString together =
            QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                             Qt::MetaModifier,
                                         Qt::Key_A))
                .toString(QKeySequence::NativeText);
        QList<std::pair<qsizetype, Qt::KeyboardModifier>> found;
        for (Qt::KeyboardModifier modifier : all) {
            // Cutting off the A leaves "Ctrl+", whose position in the combined text gives its
            // rank. In "Meta+Ctrl+Alt+Shift+A" the positions are 0, 5, 10 and 14. Qt's own name is
            // needed here, as "Super" does not occur in that text.
            const QString name = QKeySequence(QKeyCombination(modifier, Qt::Key_A))
                                     .toString(QKeySequence::NativeText)
                                     .chopped(1);
            found.push_back({together.indexOf(name), modifier});
        }
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<Qt::KeyboardModifier> sorted;
        for (const auto& entry : found)
            sorted.push_back(entry.second);
        return sorted;
    }();
    return order;
}

} // namespace

QString ShortcutDisplayText::onScreen(const QString& symbols) {
    Qt::KeyboardModifiers modifiers;
    qsizetype index = 0;
    for (; index < symbols.size(); ++index) {
        const QChar c = symbols.at(index);
        // The command symbol maps to Control and the control symbol to Meta, so "⌃⌘4" reads
        // "Super+Ctrl+4" on Linux.
        if (c == QChar(0x2303))
            modifiers |= Qt::MetaModifier;
        else if (c == QChar(0x2325))
            modifiers |= Qt::AltModifier;
        else if (c == QChar(0x21E7))
            modifiers |= Qt::ShiftModifier;
        else if (c == QChar(0x2318))
            modifiers |= Qt::ControlModifier;
        else
            break;
    }
    // Text that does not start with a modifier symbol, such as "F5", is returned unchanged.
    if (modifiers == Qt::NoModifier)
        return symbols;
    QStringList parts;
    for (Qt::KeyboardModifier modifier : nativeOrder()) {
        if (modifiers.testFlag(modifier))
            parts << nativeName(modifier);
    }
    parts << symbols.mid(index);
    return parts.join(u'+');
}

QString ShortcutDisplayText::isolated(const QString& shown) {
    if (shown.isEmpty())
        return shown;
    // These are Unicode's left-to-right isolate and its closing mark, which keep the parts in
    // order inside right-to-left text. They add two invisible characters, so the result is for
    // display, not for comparison.
    return QChar(0x2066) + shown + QChar(0x2069);
}

} // namespace zs
