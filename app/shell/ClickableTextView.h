#pragma once

#include <QLabel>
#include <QUrl>
#include <functional>

namespace zs {

/// A read-only rich text whose link clicks go to a handler instead of being opened. Main
/// thread only.
class ClickableTextView : public QLabel {
    Q_OBJECT

public:
    explicit ClickableTextView(QWidget* parent = nullptr);

    /// Receives the URL of a clicked link; nothing happens while it is empty.
    std::function<void(const QUrl&)> onLinkClick;

    /// Selectable, not editable, rich text, no background, no insets, wrapping at the view's
    /// width.
    void configureLinkStyle();

    /// A link value that is a URL (it has a scheme) goes to onLinkClick; other values are left
    /// alone, as the label itself would.
    void clickedOnLink(const QString& link);
};

} // namespace zs
