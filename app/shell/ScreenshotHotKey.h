#pragma once

#include "CaptureTriggerContext.h"
#include "HotKeys.h"
#include "LifetimeGuard.h"
#include "OperationType.h"
#include "ShortcutConfig.h"
#include "Subject.h"
#include "UserDefaultWrapper.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zs {

/// The four global capture shortcuts: their settings, one live registration per operation,
/// and the two change signals between the settings window and the other windows. Main thread.
class ScreenshotHotKey {
public:
    /// Created on first use; registers nothing by itself.
    static ScreenshotHotKey& shared();

    /// A separate instance over the given store (the standard one without); for tests.
    explicit ScreenshotHotKey(UserDefaults* storage = nullptr);
    ~ScreenshotHotKey();
    ScreenshotHotKey(const ScreenshotHotKey&) = delete;
    ScreenshotHotKey& operator=(const ScreenshotHotKey&) = delete;

    /// The live registrations in the order area, window, full screen, scrolling; an operation
    /// whose key code the facility does not know has none. The recorder pauses and resumes
    /// them; the availability test compares them.
    const std::vector<std::shared_ptr<HotKey>>& activeHotKeys() const { return m_activeHotKeys; }

    /// Drops every registration, then registers the four stored shortcuts anew. An unknown key
    /// code is logged and skipped; a combination another program holds is logged with its
    /// operation and key, kept in the list, and the others go on.
    void registerHotKeys();
    /// A registered combination was pressed: asks the application delegate for the operation
    /// with the keyboard-shortcut source; nothing without a delegate.
    void handleHotKey(OperationType operation);

    /// The operations that have a shortcut, in registration order.
    static const std::vector<OperationType>& shortcutOperations();
    /// The setting of a capture operation; none for the other three operations.
    UserDefaultWrapper<ShortcutConfig>* shortcutConfig(OperationType operation);

    UserDefaultWrapper<ShortcutConfig>& captureAreaShortcutConfig() {
        return m_captureAreaShortcutConfig;
    }
    UserDefaultWrapper<ShortcutConfig>& captureWindowShortcutConfig() {
        return m_captureWindowShortcutConfig;
    }
    UserDefaultWrapper<ShortcutConfig>& captureEntireScreenConfig() {
        return m_captureEntireScreenConfig;
    }
    UserDefaultWrapper<ShortcutConfig>& scrollingCaptureShortcutConfig() {
        return m_scrollingCaptureShortcutConfig;
    }

    /// True when the operation's registration was refused because another program holds the
    /// combination (what the settings row shows as "in use").
    bool isHeldElsewhere(OperationType operation) const;

    /// A shortcut setting changed (sent by the settings rows).
    Subject<std::monostate> shortcutChangeSubject;
    /// Whether a shortcut is being recorded (sent by the recorder).
    Subject<bool> shortcutChangeState;

    using OperationHandler = std::function<void(OperationType, CaptureTriggerContext::Source)>;
    /// Where presses go instead of the application delegate; an empty function restores it.
    void setOperationHandlerForTesting(OperationHandler handler) {
        m_operationHandler = std::move(handler);
    }
    /// Where the log lines go instead of logPrint; an empty function restores it.
    void setLogForTesting(std::function<void(std::string_view)> log) { m_log = std::move(log); }

private:
    void log(std::string_view message) const;

    std::vector<std::shared_ptr<HotKey>> m_activeHotKeys;
    std::vector<OperationType> m_activeOperations;
    UserDefaultWrapper<ShortcutConfig> m_captureAreaShortcutConfig;
    UserDefaultWrapper<ShortcutConfig> m_captureWindowShortcutConfig;
    UserDefaultWrapper<ShortcutConfig> m_captureEntireScreenConfig;
    UserDefaultWrapper<ShortcutConfig> m_scrollingCaptureShortcutConfig;
    OperationHandler m_operationHandler;
    std::function<void(std::string_view)> m_log;
    LifetimeGuard m_lifetime;
};

} // namespace zs
