/*
 * Decides whether a key press triggers a given editor action, or which action it triggers. Both
 * searches reduce the event flags to a compact mask, look up the binding of an action in the
 * stored configuration and compare the two exactly. The Qt overloads translate the event first and
 * then take the same path as the raw key codes. Nothing is cached between calls, so a changed
 * configuration counts from the next key press.
 */
#include "EditorShortcutAction.h"

#include "HotKeys.h"
#include "KeyEventTranslation.h"
#include "UserDefaults.h"

#include <QKeyEvent>

namespace zs {
namespace {

constexpr int item(ToolbarItemID id) {
    return static_cast<int>(id);
}

/// The binding an action has under a configuration: fixed, overridden (none when switched
/// off) or the default.
std::optional<EditorShortcutBinding> bindingOf(int actionIndex,
                                               const EditorShortcutConfiguration& configuration) {
    // Fixed bindings come first, so an override stored under the key of save or confirm has no
    // effect.
    if (auto fixed = fixedEditorShortcutBinding(actionIndex))
        return fixed;
    const std::string key = EditorShortcutActionIndex::configurationKey(actionIndex);
    // An entry without a binding must end the search here: falling through to the default would
    // switch a disabled action back on.
    if (const EditorShortcutOverride* override_ = configuration.find(key))
        return override_->binding;
    return defaultEditorShortcutBinding(actionIndex);
}

} // namespace

namespace EditorShortcutAction {

// The order settles conflicts: when two actions are bound to the same key, the one listed earlier
// wins in the resolver.
const std::array<int, 31>& allActions() {
    using I = ToolbarItemID;
    static const std::array<int, 31> actions = {
        item(I::rectangle),
        item(I::ellipse),
        item(I::line),
        item(I::arrow),
        item(I::pen),
        item(I::marker),
        item(I::spotlight),
        item(I::mosaic),
        item(I::eraser),
        item(I::numbered),
        item(I::text),
        item(I::emoji),
        item(I::insertImage),
        item(I::colorPicker),
        item(I::magnifier),
        item(I::undo),
        item(I::redo),
        item(I::scrollCapture),
        item(I::rotate),
        item(I::beautify),
        item(I::qrCode),
        item(I::ocr),
        item(I::screenshotTranslate),
        item(I::save),
        item(I::upload),
        item(I::pin),
        item(I::record),
        item(I::close),
        item(I::confirm),
        EditorShortcutActionIndex::select,
        EditorShortcutActionIndex::shapeFill,
    };
    return actions;
}

// Only the resolver skips these; matchesEditorShortcut still answers for them by index. By default
// ⌘Z therefore resolves to none but matches undo.
bool isReservedItem(int actionIndex) {
    using I = ToolbarItemID;
    return actionIndex == item(I::undo) || actionIndex == item(I::redo) ||
           actionIndex == item(I::save) || actionIndex == item(I::confirm);
}

// Bindings are compared with this mask for equality, so a stray bit such as caps lock would make
// every shortcut fail. Command with shift gives 0x100 | 0x200 = 0x300.
std::uint32_t eventMask(std::uint64_t modifierFlags) {
    std::uint32_t mask = 0;
    if (modifierFlags & EventModifierFlags::command)
        mask |= EditorShortcutBinding::command;
    if (modifierFlags & EventModifierFlags::shift)
        mask |= EditorShortcutBinding::shift;
    if (modifierFlags & EventModifierFlags::option)
        mask |= EditorShortcutBinding::option;
    if (modifierFlags & EventModifierFlags::control)
        mask |= EditorShortcutBinding::control;
    return mask;
}

bool bindingMatches(const EditorShortcutBinding& binding, std::uint16_t keyCode,
                    std::uint32_t eventMask) {
    // The binding's code is 32 bits wide and the event's 16, so a stored code above 65535 matches
    // no key.
    if (binding.keyCode != keyCode)
        return false;
    // With ⌘Z bound (6, 0x100), ⌘⇧Z arrives as 0x300 and does not match.
    if (binding.modifiers != 0)
        return eventMask == binding.modifiers;
    // Plain letters also work with Shift held, never with another modifier.
    return eventMask == 0 || eventMask == EditorShortcutBinding::shift;
}

} // namespace EditorShortcutAction

bool matchesEditorShortcut(std::uint16_t keyCode, std::uint64_t modifierFlags, int actionIndex) {
    return matchesEditorShortcut(keyCode, modifierFlags, actionIndex, UserDefaults::standard());
}

bool matchesEditorShortcut(std::uint16_t keyCode, std::uint64_t modifierFlags, int actionIndex,
                           const UserDefaults& store) {
    // The none index, 32, equals count and is turned away here, so a resolver result can be passed
    // in unchecked.
    if (actionIndex < 0 || actionIndex >= EditorShortcutActionIndex::count)
        return false;
    const auto binding = bindingOf(actionIndex, loadEditorShortcutConfiguration(store));
    return binding && EditorShortcutAction::bindingMatches(
                          *binding, keyCode, EditorShortcutAction::eventMask(modifierFlags));
}

bool matchesEditorShortcut(const QKeyEvent& event, int actionIndex, const UserDefaults& store) {
    const TranslatedKey key = KeyEventTranslation::translate(event);
    // Presence is tested, not the value: key code 0 is a real key, the default of the arrow
    // action.
    return key.virtualKeyCode &&
           matchesEditorShortcut(*key.virtualKeyCode, key.modifierFlags, actionIndex, store);
}

int resolveEditorShortcutAction(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    return resolveEditorShortcutAction(keyCode, modifierFlags, UserDefaults::standard());
}

int resolveEditorShortcutAction(std::uint16_t keyCode, std::uint64_t modifierFlags,
                                const UserDefaults& store) {
    // Read once before the loop, so all actions are judged by the same configuration and the JSON
    // is not parsed again for each.
    const EditorShortcutConfiguration configuration = loadEditorShortcutConfiguration(store);
    const std::uint32_t mask = EditorShortcutAction::eventMask(modifierFlags);
    for (int action : EditorShortcutAction::allActions()) {
        if (EditorShortcutAction::isReservedItem(action))
            continue;
        const auto binding = bindingOf(action, configuration);
        // A plain binding and a shift binding on one key both match when Shift is held; the
        // earlier action is returned.
        if (binding && EditorShortcutAction::bindingMatches(*binding, keyCode, mask))
            return action;
    }
    return EditorShortcutAction::none;
}

int resolveEditorShortcutAction(const QKeyEvent& event, const UserDefaults& store) {
    const TranslatedKey key = KeyEventTranslation::translate(event);
    if (!key.virtualKeyCode)
        return EditorShortcutAction::none;
    return resolveEditorShortcutAction(*key.virtualKeyCode, key.modifierFlags, store);
}

} // namespace zs
