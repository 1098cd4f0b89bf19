#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

namespace zs {

class PanelActionButton;
class RotatingImageView;

/// The progress view: a turning icon beside "Recognizing", and a Cancel button that stays
/// hidden until the window controller reveals it. Main thread only.
class ExtractTextView : public QWidget {
    Q_OBJECT
public:
    explicit ExtractTextView(QWidget* parent = nullptr);

    std::function<void()> onCancel;

    PanelActionButton* cancelButton() const { return m_cancelButton; }
    RotatingImageView* loadingIndicator() const { return m_loadingIndicator; }
    QLabel* messageLabel() const { return m_messageLabel; }

private:
    RotatingImageView* m_loadingIndicator;
    QLabel* m_messageLabel;
    PanelActionButton* m_cancelButton;
};

} // namespace zs
