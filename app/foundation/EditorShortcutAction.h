#pragma once

#include "EditorShortcutConfiguration.h"
#include "ToolbarItemID.h"

#include <array>
#include <cstdint>

class QKeyEvent;

namespace zs {

class UserDefaults;

/// What the editor's keys trigger, by action index (0 to 29 the toolbar items by ordinal, 30
/// select, 31 shapeFill), and the two searches over the bindings: whether a key triggers one
/// action, and which action a key triggers. The bindings are the fixed ⌘S and ⌘C, else the
/// user's override from the stored configuration (read afresh on every call; a configuration
/// that does not decode counts as none), else the default. Pure functions of the key and the
/// store; main thread.
namespace EditorShortcutAction {

/// The index the resolver gives when a key triggers no action.
inline constexpr int none = 32;

/// The actions in the order the resolver tries them: every item but moveSelection in
/// rectangle, ellipse, line, arrow order (not the items' order), then select and shapeFill.
const std::array<int, 31>& allActions();
/// Items the resolver never yields: undo, redo, save, confirm.
bool isReservedItem(int actionIndex);

/// The modifiers that count, as a compact mask: command 0x100, shift 0x200, option 0x800,
/// control 0x1000 from the stored event flags; caps lock, fn and the numeric pad are dropped.
std::uint32_t eventMask(std::uint64_t modifierFlags);
/// A binding with modifiers needs exactly them; one without needs none or shift alone.
bool bindingMatches(const EditorShortcutBinding& binding, std::uint16_t keyCode,
                    std::uint32_t eventMask);

} // namespace EditorShortcutAction

/// Whether a key press (virtual key code, stored event flags) triggers the action.
bool matchesEditorShortcut(std::uint16_t keyCode, std::uint64_t modifierFlags, int actionIndex);
bool matchesEditorShortcut(std::uint16_t keyCode, std::uint64_t modifierFlags, int actionIndex,
                           const UserDefaults& store);
/// The same for a Qt key press, through the capture's key translation (Ctrl is command, Alt
/// option, Super control); a key the translation does not know matches nothing.
bool matchesEditorShortcut(const QKeyEvent& event, int actionIndex, const UserDefaults& store);

/// The first action of allActions() whose binding the key press triggers, skipping the
/// reserved items; EditorShortcutAction::none when there is none.
int resolveEditorShortcutAction(std::uint16_t keyCode, std::uint64_t modifierFlags);
int resolveEditorShortcutAction(std::uint16_t keyCode, std::uint64_t modifierFlags,
                                const UserDefaults& store);
int resolveEditorShortcutAction(const QKeyEvent& event, const UserDefaults& store);

} // namespace zs
