#pragma once

#include "ShortcutConfig.h"
#include "VirtualKeyCode.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

namespace zs {

class ScreenshotHotKey;
struct TranslatedKey;

/// The button of a shortcut row: shows the shortcut and, after a press, records the next
/// accepted key combination. While it records, every global hot key is paused (so an existing
/// shortcut reaches this window), every key press of the application comes here and is
/// swallowed, and a press outside the button stops the recording. Main thread only.
class ShortcutRecorderButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 6;
    static constexpr int minWidth = 60;
    /// The virtual key code that cancels a recording.
    static constexpr std::uint16_t escapeKeyCode = VirtualKeyCode::escape;

    /// Pauses and registers the hot keys of the shared owner unless told otherwise.
    explicit ShortcutRecorderButton(QWidget* parent = nullptr);
    ~ShortcutRecorderButton() override;

    void setHotKeys(ScreenshotHotKey* hotKeys);

    bool isRecording() const { return m_isRecording; }
    /// Called at every stop with the recorded shortcut, or none.
    std::function<void(const std::optional<ShortcutConfig>&)> shortcutRecordedFinshed;

    QString title() const { return text(); }
    void setTitle(const QString& title);

    /// max(60, text width + 28) by text height + 12, in the button's font.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static QSize intrinsicContentSize(const QString& title, const QFont& font);

    void startRecording();
    void stopRecording();
    /// One key press while recording: Escape stops, an accepted combination is recorded and
    /// stops, anything else brings the refusal alert and recording goes on, unless Escape
    /// dismissed the alert: the user gave up, and recording stops with nothing recorded.
    void handleKeyDown(const TranslatedKey& key);

    /// Command with control or option; or command with shift and neither of those two.
    static bool acceptsModifierFlags(std::uint64_t modifierFlags);
    /// The shortcut a press records: Caps Lock dropped first, then the accept rule; none when
    /// the modifiers are refused or the key is unknown.
    static std::optional<ShortcutConfig> shortcutFor(std::uint16_t keyCode,
                                                     std::uint64_t modifierFlags);

    /// Why a shortcut was refused.
    enum class Refusal {
        /// Not a combination a shortcut may have (modifiers refused, or a key it cannot use).
        notAllowed,
        /// Held by another shortcut of ours, the editor or another program.
        inUse,
    };
    /// The alert's message for the reason, in the interface language.
    static QString refusalMessage(Refusal reason);
    /// The critical alert of a refused shortcut, run modally; true when Escape dismissed it.
    static bool showRefusalAlert(QWidget* parent, Refusal reason);
    /// Where refusals go instead of the alert (its result standing for "dismissed with
    /// Escape"); an empty function restores it. Tests only.
    static void setRefusalAlertForTesting(std::function<bool(Refusal)> alert);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void removeEventMonitor();
    void setHotKeysPaused(bool paused);
    ScreenshotHotKey& hotKeys() const;

    bool m_isRecording = false;
    std::optional<ShortcutConfig> m_shortcutConfig;
    bool m_eventMonitor = false;
    ScreenshotHotKey* m_hotKeys = nullptr;
};

} // namespace zs
