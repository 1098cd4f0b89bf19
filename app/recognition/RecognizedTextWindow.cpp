/*
 * Makes a frameless window that stays on top and supplies its own title strip, close button,
 * Escape handling and dragging. An event filter on the application sees key and mouse events
 * before the target widget does; belongsHere narrows them to this window's widgets, and m_drag
 * follows a drag from press to release. The close button and Escape both call close and so end in
 * closeEvent, which reports to onClose.
 */
#include "RecognizedTextWindow.h"

#include "AssetColors.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

namespace zs {

namespace {

// Equals RecognizedTextViewController::topInset, the room the content leaves free at its top. If
// one changes alone, the strip covers content or leaves a gap.
constexpr int kTitleStripHeight = 38;
constexpr int kCloseButtonSide = 24;
constexpr qreal kCloseGlyphSide = 10;

// The strip's close control: a light cross on the navy strip, a soft disc under the pointer.
class TitleStripCloseButton : public QAbstractButton {
public:
    explicit TitleStripCloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(kCloseButtonSide, kCloseButtonSide);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setToolTip(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        // The disc is painted before the cross so the cross stays on top; a press raises its alpha
        // from 32 to 56.
        if (underMouse() || isDown())
            painter.fillPath(
                [&] {
                    QPainterPath disc;
                    disc.addEllipse(bounds.adjusted(1, 1, -1, -1));
                    return disc;
                }(),
                QColor(255, 255, 255, isDown() ? 56 : 32));
        const QColor glyph = AssetColors::named("ColorFFFFFF").light;
        painter.setPen(QPen(QColor(glyph.red(), glyph.green(), glyph.blue(), 230), 1.6,
                            Qt::SolidLine, Qt::RoundCap));
        const QPointF centre = bounds.center();
        const qreal half = kCloseGlyphSide / 2;
        painter.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
        painter.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
    }
    // The disc depends on underMouse, so the button has to be repainted when the pointer enters or
    // leaves.
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

} // namespace

RecognizedTextWindow::RecognizedTextWindow(const QRect& frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_titleStrip(new QWidget(this)), m_titleLabel(new QLabel(m_titleStrip)),
      m_closeButton(new TitleStripCloseButton(m_titleStrip)) {
    setAttribute(Qt::WA_TranslucentBackground, false);
    setGeometry(frame);

    QFont font = m_titleLabel->font();
    font.setPixelSize(15);
    font.setWeight(QFont::Medium);
    m_titleLabel->setFont(font);
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, AssetColors::named("Color98A6C7").light);
    m_titleLabel->setPalette(palette);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setTextFormat(Qt::PlainText);

    m_closeButton->setAccessibleName(QStringLiteral("close"));
    connect(m_closeButton, &QAbstractButton::clicked, this, &QWidget::close);

    auto* strip = new QHBoxLayout(m_titleStrip);
    strip->setContentsMargins(10, 0, 10, 0);
    strip->addWidget(m_closeButton);
    strip->addWidget(m_titleLabel, 1);
    // An empty space as wide as the close button balances it, so the title is centred on the strip
    // and not on the room beside the button.
    strip->addSpacing(m_closeButton->width());

    // Escape and background drags are seen before the focused child handles them.
    qApp->installEventFilter(this);
}

RecognizedTextWindow::~RecognizedTextWindow() {
    qApp->removeEventFilter(this);
}

// The window becomes the parent and so the owner of the view. The view must not be null, nor the
// one already set, since the current one is scheduled for deletion first.
void RecognizedTextWindow::setContentView(QWidget* view) {
    if (m_content)
        m_content->deleteLater();
    m_content = view;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
    // A newly added child is stacked above its siblings and would cover the strip.
    m_titleStrip->raise();
}

void RecognizedTextWindow::setTitle(const QString& title) {
    setWindowTitle(title);
    m_titleLabel->setText(title);
}

void RecognizedTextWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    m_titleStrip->setGeometry(0, 0, width(), kTitleStripHeight);
}

void RecognizedTextWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // windowHandle is null until the native window exists, so the connection is made on showing.
    // The flag prevents a second connection, and with it a doubled callback, when the window is
    // shown again.
    if (!m_screenWatched && windowHandle()) {
        m_screenWatched = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen* screen) {
            if (screen && onScreenChanged)
                onScreenChanged(screen);
        });
    }
}

bool RecognizedTextWindow::belongsHere(QObject* object) const {
    auto* widget = qobject_cast<QWidget*>(object);
    // A dialog opened over this window is its own window(), so Escape there does not close this
    // one. Objects that are not widgets, such as the QWindow that gets the event first, fail the
    // cast.
    return widget && widget->window() == this;
}

bool RecognizedTextWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && belongsHere(watched)) {
            close();
            return true;
        }
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !belongsHere(watched))
            break;
        // Buttons and the text keep their clicks; everything else is background.
        for (auto* w = qobject_cast<QWidget*>(watched); w; w = w->parentWidget()) {
            // A click in the text lands on the scroll area's viewport, so the parents are searched
            // as well as the widget itself.
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractScrollArea*>(w))
                return false;
        }
        m_drag.press(mouse->globalPosition().toPoint(), pos());
        return true;
    }
    case QEvent::MouseMove:
        // With no press recorded above, moves go on to the widget, so text can still be selected
        // with the mouse.
        if (m_drag.isPressed() && belongsHere(watched)) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            return m_drag.move(windowHandle(), mouse->globalPosition().toPoint(), mouse->buttons());
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_drag.isPressed() && belongsHere(watched) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_drag.release();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void RecognizedTextWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Escape can close the window while the mouse button is still held, so the drag is ended here,
    // before onClose runs.
    m_drag.release();
    if (onClose)
        onClose();
}

} // namespace zs
