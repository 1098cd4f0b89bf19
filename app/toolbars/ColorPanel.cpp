/*
 * Wraps Qt's colour dialog as an embedded panel with its own close, OK and Cancel buttons. Colours
 * are reported live through colorChanged() while the user picks, so OK and the close button merely
 * close, and Cancel has to send the earlier colour again. A caller takes the single instance from
 * shared(), sets the starting colour with setColor() and places it in a window with attach().
 */
#include "ColorPanel.h"

#include "AdaptiveChromeSurfaceView.h"
#include "AdaptiveWindowPalette.h"
#include "AssetImages.h"
#include "LocalizedBundle.h"
#include "OptionBarPainting.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zs {

namespace {
// A QPointer turns null when the panel is destroyed, as happens along with the host it is attached
// to. shared() then builds a new panel, while existing() returns null.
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
    // Closing only hides the panel, so the same instance can be shown again.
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
    m_closeButton->setIcon(QIcon(AssetImages::pixmap(
        QStringLiteral("close_icon"), {14, 14}, devicePixelRatioF(), QColor(0xF2, 0xF4, 0xF8))));
    connect(m_closeButton, &QToolButton::clicked, this, &QWidget::close);
    strip->addWidget(m_closeButton);
    column->addLayout(strip);

    m_dialog = new QColorDialog(this);
    // Plain widget flags make the dialog a child in the layout instead of a window. Changing flags
    // hides a widget, hence the explicit show() below. A native dialog could not be embedded this
    // way.
    m_dialog->setWindowFlags(Qt::Widget);
    m_dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    m_dialog->setSizeGripEnabled(false);
    connect(m_dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
        if (!m_silent)
            emit colorChanged(color);
    });
    column->addWidget(m_dialog);
    m_dialog->show();

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(localized(QStringLiteral("CANCEL")), this);
    m_cancelButton->setObjectName(QStringLiteral("colorPanelCancel"));
    m_okButton = new QPushButton(localized(QStringLiteral("OK")), this);
    m_okButton->setObjectName(QStringLiteral("colorPanelOK"));
    m_okButton->setDefault(true);
    for (QPushButton* button : {m_cancelButton, m_okButton}) {
        button->setFocusPolicy(Qt::TabFocus);
        button->setMinimumWidth(76);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    connect(m_okButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        // If red was set and the user picked blue, Cancel puts red back silently, then reports red
        // once itself. Listeners get it before the closing signal.
        if (m_dialog->currentColor() != m_colorAtOpen) {
            setColor(m_colorAtOpen);
            emit colorChanged(m_colorAtOpen);
        }
        close();
    });

    // The editor's bars are dark in every appearance, and so is its panel: the stock dialog's
    // fields, spin boxes and buttons take the same dark palette.
    setPalette(AdaptiveWindowPalette::editorPalette());
    setAttribute(Qt::WA_StyledBackground, false);
    hide();
    adjustSize();
}

QColor ColorPanel::color() const {
    return m_dialog->currentColor();
}

void ColorPanel::setColor(const QColor& color) {
    // Also sets the colour Cancel returns to, so a call during editing moves that point. The
    // silent flag keeps listeners from hearing a change the program made itself.
    m_colorAtOpen = color;
    m_silent = true;
    m_dialog->setCurrentColor(color);
    m_silent = false;
}

void ColorPanel::attach(QWidget* host) {
    if (host && parentWidget() != host) {
        // setParent() hides the widget, so its visibility is noted first and restored after the
        // move. A null host leaves the parent unchanged.
        const bool wasVisible = isVisible();
        setParent(host);
        if (wasVisible)
            show();
    }
    adjustSize();
    raise();
}

void ColorPanel::closeEvent(QCloseEvent* event) {
    // Sent before the base class handles the event, while the panel is still visible.
    emit closing();
    QFrame::closeEvent(event);
}

void ColorPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the outline, 1 wide, on whole pixels.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.strokePath(path, QPen(AdaptivePalette::border().resolved(true), 1));
}

} // namespace zs
