/*
 * A label that passes its clicked links to a handler once they parse strictly as URLs with a
 * scheme.
 */
#include "ClickableTextView.h"

namespace zs {

ClickableTextView::ClickableTextView(QWidget* parent) : QLabel(parent) {
    connect(this, &QLabel::linkActivated, this, &ClickableTextView::clickedOnLink);
}

void ClickableTextView::configureLinkStyle() {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    // If this were on, QLabel would open the links itself and not emit linkActivated, so
    // onLinkClick would not be called.
    setOpenExternalLinks(false);
    setAutoFillBackground(false);
    setContentsMargins(0, 0, 0, 0);
    setMargin(0);
    setIndent(0);
    setWordWrap(true);
}

void ClickableTextView::clickedOnLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    if (onLinkClick)
        onLinkClick(url);
}

} // namespace zs
