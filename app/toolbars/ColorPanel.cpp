#include "ColorPanel.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "AssetImages.h"
#include "OptionBarPainting.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace zs {

namespace {
QPointer<ColorPanel>& sharedPanel() {
    static QPointer<ColorPanel> panel;
    return panel;
}
} // namespace

ColorPanel* ColorPanel::shared() {
    if (!sharedPanel())
        sharedPanel() = new ColorPanel();
    return sharedPanel();
}

ColorPanel* ColorPanel::existing() {
    return sharedPanel();
}

ColorPanel::ColorPanel() : QFrame(nullptr) {
    setObjectName(QStringLiteral("zentoColorPanel"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(2);
    auto* strip = new QHBoxLayout();
    strip->addStretch(1);
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("colorPanelClose"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFixedSize(22, 22);
    m_closeButton->setIcon(
        QIcon(AssetImages::pixmap(QStringLiteral("close_icon"), {14, 14}, devicePixelRatioF())));
    connect(m_closeButton, &QToolButton::clicked, this, &QWidget::close);
    strip->addWidget(m_closeButton);
    column->addLayout(strip);

    m_dialog = new QColorDialog(this);
    m_dialog->setWindowFlags(Qt::Widget);
    m_dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    m_dialog->setSizeGripEnabled(false);
    connect(m_dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
        if (!m_silent)
            emit colorChanged(color);
    });
    column->addWidget(m_dialog);
    m_dialog->show();
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    hide();
    adjustSize();
}

QColor ColorPanel::color() const {
    return m_dialog->currentColor();
}

void ColorPanel::setColor(const QColor& color) {
    m_silent = true;
    m_dialog->setCurrentColor(color);
    m_silent = false;
}

void ColorPanel::attach(QWidget* host) {
    if (host && parentWidget() != host) {
        const bool wasVisible = isVisible();
        setParent(host);
        if (wasVisible)
            show();
    }
    adjustSize();
    raise();
}

void ColorPanel::closeEvent(QCloseEvent* event) {
    emit closing();
    QFrame::closeEvent(event);
}

void ColorPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::shared().isDark();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, AdaptivePalette::popoverBackground().resolved(dark));
    painter.strokePath(path, QPen(AdaptivePalette::border().resolved(dark), 1));
}

} // namespace zs
