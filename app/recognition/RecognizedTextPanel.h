#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <string_view>

class QScrollArea;

namespace zs {

class PanelActionButton;
class PanelTextView;

/// The recognised text with Copy All and Save As txt. Main thread only.
class RecognizedTextPanel : public QWidget {
    Q_OBJECT
public:
    explicit RecognizedTextPanel(QWidget* parent = nullptr);

    std::function<void(const QString&)> onCopy;
    std::function<void(const QString&)> onSave;

    PanelTextView* textView() const { return m_textView; }
    PanelActionButton* copyButton() const { return m_copyButton; }
    PanelActionButton* saveButton() const { return m_saveButton; }

    /// Puts the whole text on the clipboard; the event and the toast follow only once the
    /// clipboard accepted it.
    void copyAll();
    /// Opens the window-modal save dialog in Documents with "ocr-text-<ms>.txt".
    void saveAsText();
    /// Writes the text as UTF-8, atomically; a failure is logged and shown in an alert.
    void writeText(const QString& text, const QString& path);

    /// "ocr-text-" and the milliseconds since 1970, ".txt".
    static QString proposedFileName();
    /// Where the panel's log lines go (logPrint by default); an empty function restores it.
    static void setLogForTesting(std::function<void(std::string_view)> log);

private:
    PanelTextView* m_textView;
    QWidget* m_textContainer;
    PanelActionButton* m_copyButton;
    PanelActionButton* m_saveButton;
    QFont m_textFont;
};

} // namespace zs
