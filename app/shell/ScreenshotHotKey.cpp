/*
 * Grabs the stored combination of each capture operation and sends a press on to the application
 * delegate, or to a substitute handler when one is set. registerHotKeys rebuilds the registrations
 * from the settings; nothing is grabbed until it is called, and a changed setting is read only
 * when it is called again. The hot keys and their operations sit in two lists of equal length, and
 * isHeldElsewhere relies on the same index meaning the same registration in both.
 */
#include "ScreenshotHotKey.h"

#include "AppDelegate.h"
#include "EnumTable.h"
#include "LoggerManger.h"
#include "PreferenceKeys.h"

#include <string>

namespace zs {
namespace {

namespace keys = PreferenceKeys;

/// The prefix of the unknown-key line, as the log has always spelt it.
constexpr EnumTable<OperationType, 3> kUnknownKeyPrefixes{{
    {OperationType::captureArea, "captrueArea Shortcut Hotkey Error:"},
    {OperationType::captureWindow, "captrueWindow Shortcut Hotkey Error:"},
    {OperationType::captureScreen, "captrueScreen Shortcut Hotkey Error:"},
}};

constexpr EnumTable<OperationType, 3> kOperationNames{{
    {OperationType::captureArea, "captureArea"},
    {OperationType::captureWindow, "captureWindow"},
    {OperationType::captureScreen, "captureScreen"},
}};

// Scrolling capture has no table entry and takes the fallback text, as would an operation without
// a shortcut.
std::string_view unknownKeyPrefix(OperationType operation) {
    return toText(kUnknownKeyPrefixes, operation, "scrooling Shortcut Hotkey Error:");
}

std::string_view operationName(OperationType operation) {
    return toText(kOperationNames, operation, "scrollingCapture");
}

} // namespace

ScreenshotHotKey& ScreenshotHotKey::shared() {
    // Never deleted, so no hot key or setting is torn down by static destruction at exit.
    static auto* instance = new ScreenshotHotKey;
    return *instance;
}

ScreenshotHotKey::ScreenshotHotKey(UserDefaults* storage)
    : m_captureAreaShortcutConfig(std::string(keys::captureAreaShortcutKey),
                                  ShortcutConfig::defaultCaptureArea(), storage),
      m_captureWindowShortcutConfig(std::string(keys::captureWindowShortcutKey),
                                    ShortcutConfig::defaultCaptureWindow(), storage),
      m_captureEntireScreenConfig(std::string(keys::captureEntireScreenShortcutKey),
                                  ShortcutConfig::defaultCaptureEntireScreen(), storage),
      m_scrollingCaptureShortcutConfig(std::string(keys::scrollingCaptureShortcutKey),
                                       ShortcutConfig::defaultScrollingCapture(), storage) {}

ScreenshotHotKey::~ScreenshotHotKey() = default;

const std::vector<OperationType>& ScreenshotHotKey::shortcutOperations() {
    static const std::vector<OperationType> operations{
        OperationType::captureArea, OperationType::captureWindow, OperationType::captureScreen,
        OperationType::scrollingCapture};
    return operations;
}

// The pointer leads to a member, so it is valid only as long as this object. registerHotKeys
// dereferences it unchecked, so an operation added to shortcutOperations needs a case here too.
UserDefaultWrapper<ShortcutConfig>* ScreenshotHotKey::shortcutConfig(OperationType operation) {
    switch (operation) {
    case OperationType::captureArea:
        return &m_captureAreaShortcutConfig;
    case OperationType::captureWindow:
        return &m_captureWindowShortcutConfig;
    case OperationType::captureScreen:
        return &m_captureEntireScreenConfig;
    case OperationType::scrollingCapture:
        return &m_scrollingCaptureShortcutConfig;
    default:
        return nullptr;
    }
}

void ScreenshotHotKey::registerHotKeys() {
    // The old grabs go first, so a combination that moved between operations is free again.
    m_activeHotKeys.clear();
    m_activeOperations.clear();
    for (OperationType operation : shortcutOperations()) {
        const ShortcutConfig config = shortcutConfig(operation)->value();
        const auto key = HotKeyKey::fromVirtualKeyCode(config.keyCode);
        // A skipped operation has no entry in either list and the indexes close up: if only the
        // window's key code is unknown, area, screen and scrolling take 0, 1 and 2.
        if (!key) {
            log(std::string(unknownKeyPrefix(operation)) + std::to_string(config.keyCode));
            continue;
        }
        auto hotKey = std::make_shared<HotKey>(*key, config.modifierRaw);
        // The operation is captured by value, since the loop variable is gone when a press
        // arrives; the token keeps a press from reaching a destroyed owner.
        hotKey->setKeyDownHandler([this, alive = m_lifetime.token(), operation] {
            if (alive)
                handleHotKey(operation);
        });
        if (hotKey->status() != HotKeyGrabStatus::grabbed) {
            log("[HotKey] operation=" + std::string(operationName(operation)) +
                " key=" + config.displayString + " keyCode=" + std::to_string(config.keyCode) +
                " modifierRaw=" + std::to_string(config.modifierRaw) +
                " stage=register reason=" + text(hotKey->status()));
        }
        // A refused grab is kept too: its status is what isHeldElsewhere reads later.
        m_activeHotKeys.push_back(std::move(hotKey));
        m_activeOperations.push_back(operation);
    }
}

void ScreenshotHotKey::handleHotKey(OperationType operation) {
    if (m_operationHandler) {
        m_operationHandler(operation, CaptureTriggerContext::Source::keyboardShortcut);
        return;
    }
    if (AppDelegate* delegate = AppDelegate::current())
        delegate->performOperation(operation, CaptureTriggerContext::Source::keyboardShortcut);
}

// False as well for an operation without a registration, and for a grab that failed for another
// reason than being in use.
bool ScreenshotHotKey::isHeldElsewhere(OperationType operation) const {
    for (std::size_t i = 0; i < m_activeOperations.size(); ++i) {
        if (m_activeOperations[i] == operation)
            return m_activeHotKeys[i]->status() == HotKeyGrabStatus::inUse;
    }
    return false;
}

void ScreenshotHotKey::log(std::string_view message) const {
    if (m_log)
        m_log(message);
    else
        logPrint(message);
}

} // namespace zs
