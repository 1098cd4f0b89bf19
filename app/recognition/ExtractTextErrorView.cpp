/*
 * Builds the error view once, in the constructor: an icon and message centred above a row with
 * Cancel at the left and Try Again at the right. Clicks are forwarded to the `onCancel` and
 * `onRetry` functions, which are looked up at click time, so the owner may set or replace them
 * after construction or leave them empty.
 */
#include "ExtractTextErrorView.h"

#include "AssetColors.h"
#include "AssetImages.h"
#include "LocalizedBundle.h"
#include "PanelActionButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zs {

ExtractTextErrorView::ExtractTextErrorView(QWidget* parent)
    : QWidget(parent), m_errorIconView(new QLabel(this)),
      m_messageLabel(new QLabel(localized("OCR_Error"), this)),
      m_cancelButton(
          new PanelActionButton(AssetColors::named("Color2A3C6CF5"), std::nullopt, this)),
      m_retryButton(new PanelActionButton(
          AssetColors::named("#6233FFF5"),
          std::pair{AssetColors::named("#6233FFF5"), AssetColors::named("#1E83E8F5")}, this)) {
    m_errorIconView->setFixedSize(30, 30);
    // The pixmap is picked for the device pixel ratio the widget has during construction.
    m_errorIconView->setPixmap(
        AssetImages::pixmap("ocr_error_icon", QSizeF(30, 30), devicePixelRatioF()));
    QFont font = m_messageLabel->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    m_messageLabel->setFont(font);
    QPalette palette = m_messageLabel->palette();
    palette.setColor(QPalette::WindowText, AssetColors::named("ColorFFFFFF").light);
    m_messageLabel->setPalette(palette);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Two lines at most.
    m_messageLabel->setMaximumHeight(QFontMetrics(font).lineSpacing() * 2 + 2);

    m_cancelButton->setText(localized("CANCEL"));
    m_retryButton->setText(localized("TRY_AGAIN"));
    for (PanelActionButton* button : {m_cancelButton, m_retryButton}) {
        button->applyStyle();
        button->setFixedSize(124, 33);
    }
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
    connect(m_retryButton, &QPushButton::clicked, this, [this] {
        if (onRetry)
            onRetry();
    });

    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 24, 0);
    row->addStretch(1);
    row->addWidget(m_errorIconView);
    row->addSpacing(5);
    row->addWidget(m_messageLabel, 0);
    row->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(m_retryButton);
    // Equal stretches centre the message in the space left above the fixed 40 pixel gap. Two 124
    // pixel buttons and the 19 pixel side margins need a width of at least 286.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(19, 0, 19, 14);
    column->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    column->addSpacing(40);
    column->addLayout(buttons);
}

} // namespace zs
