#pragma once

#include "OperationType.h"
#include "ShortcutConfig.h"

#include <QWidget>
#include <optional>

class QLabel;

namespace zs {

class ScreenshotHotKey;
class ShortcutRecorderButton;

/// One row of the settings window's shortcut table: the operation's title and the button that
/// shows and records its shortcut. A recording that is free is stored, announced on
/// shortcutChangeSubject and reported as usage event 1027. Main thread only.
class SettingShotKeyCellView : public QWidget {
    Q_OBJECT

public:
    /// The shared hot-key owner when none is given.
    explicit SettingShotKeyCellView(ScreenshotHotKey* hotKeys = nullptr, QWidget* parent = nullptr);

    QLabel* keyName() const { return m_keyName; }
    ShortcutRecorderButton* keyButton() const { return m_keyButton; }
    std::optional<OperationType> operType() const { return m_operType; }

    /// The row's title and the stored shortcut's text for the operation.
    void configure(OperationType operation);
    /// A shortcut in use brings the refusal alert and stores nothing; a free one is stored.
    /// Either way the row shows the stored shortcut again.
    void applyRecordedShortcut(const std::optional<ShortcutConfig>& shortcut);

private:
    ScreenshotHotKey& hotKeys() const;

    QLabel* m_keyName;
    ShortcutRecorderButton* m_keyButton;
    std::optional<OperationType> m_operType;
    ScreenshotHotKey* m_hotKeys;
};

} // namespace zs
