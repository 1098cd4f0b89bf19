/*
 * Builds the progress view: a spinning icon beside a message, with a Cancel button that starts
 * hidden and takes its place at the lower right. The animation starts at the end of construction,
 * before the view is shown.
 */
#include "ExtractTextView.h"

#include "AssetColors.h"
#include "LocalizedBundle.h"
#include "PanelActionButton.h"
#include "RotatingImageView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zs {

namespace {

void styleLabel(QLabel* label) {
    QFont font = label->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AssetColors::named("ColorFFFFFF").light);
    label->setPalette(palette);
}

} // namespace

ExtractTextView::ExtractTextView(QWidget* parent)
    : QWidget(parent), m_loadingIndicator(new RotatingImageView("ocr_loading_icon", this)),
      m_messageLabel(new QLabel(localized("Recognizing"), this)),
      m_cancelButton(
          new PanelActionButton(AssetColors::named("Color2A3C6CF5"), std::nullopt, this)) {
    styleLabel(m_messageLabel);
    m_loadingIndicator->setFixedSize(16, 16);
    m_cancelButton->setText(localized("CANCEL"));
    m_cancelButton->applyStyle();
    m_cancelButton->setFixedSize(124, 33);
    // An explicit hide keeps the button hidden when the view itself is shown; it needs its own
    // show call to appear.
    m_cancelButton->hide();
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_loadingIndicator);
    row->addSpacing(12);
    row->addWidget(m_messageLabel);
    row->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    auto* column = new QVBoxLayout(this);
    // Only the right side has a margin, so the message row centres 9.5 pixels left of the view's
    // middle.
    column->setContentsMargins(0, 0, 19, 14);
    column->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    column->addSpacing(40);
    column->addLayout(buttons);
    // The button keeps its place while hidden, so revealing it moves nothing.
    QSizePolicy policy = m_cancelButton->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    // sizePolicy() returns a copy, so the flag takes effect only when the policy is set back.
    m_cancelButton->setSizePolicy(policy);
    m_loadingIndicator->startAnimating();
}

} // namespace zs
