#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

namespace zs {

class PanelActionButton;

/// The error view: the error icon and message, with Cancel and Try Again. Main thread only.
class ExtractTextErrorView : public QWidget {
    Q_OBJECT
public:
    explicit ExtractTextErrorView(QWidget* parent = nullptr);

    std::function<void()> onCancel;
    std::function<void()> onRetry;

    PanelActionButton* cancelButton() const { return m_cancelButton; }
    PanelActionButton* retryButton() const { return m_retryButton; }
    QLabel* messageLabel() const { return m_messageLabel; }

private:
    QLabel* m_errorIconView;
    QLabel* m_messageLabel;
    PanelActionButton* m_cancelButton;
    PanelActionButton* m_retryButton;
};

} // namespace zs
