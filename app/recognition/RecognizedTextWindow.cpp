#include "RecognizedTextWindow.h"

#include "AssetColors.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace zs {

namespace {

constexpr int kTitleStripHeight = 38;

} // namespace

RecognizedTextWindow::RecognizedTextWindow(const QRect& frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_titleStrip(new QWidget(this)), m_titleLabel(new QLabel(m_titleStrip)),
      m_closeButton(new QPushButton(QString::fromUtf8("\u2715"), m_titleStrip)) {
    setAttribute(Qt::WA_TranslucentBackground, false);
    setGeometry(frame);

    QFont font = m_titleLabel->font();
    font.setPointSizeF(15);
    font.setWeight(QFont::Medium);
    m_titleLabel->setFont(font);
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, AssetColors::named("Color98A6C7").light);
    m_titleLabel->setPalette(palette);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setTextFormat(Qt::PlainText);

    m_closeButton->setFixedSize(22, 22);
    static_cast<QPushButton*>(m_closeButton)->setFlat(true);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setPalette(palette);
    m_closeButton->setAccessibleName(QStringLiteral("close"));
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto* strip = new QHBoxLayout(m_titleStrip);
    strip->setContentsMargins(12, 0, 12, 0);
    strip->addWidget(m_closeButton);
    strip->addWidget(m_titleLabel, 1);
    strip->addSpacing(m_closeButton->width());

    // Escape and background drags are seen before the focused child handles them.
    qApp->installEventFilter(this);
}

RecognizedTextWindow::~RecognizedTextWindow() {
    qApp->removeEventFilter(this);
}

void RecognizedTextWindow::setContentView(QWidget* view) {
    if (m_content)
        m_content->deleteLater();
    m_content = view;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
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
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractScrollArea*>(w))
                return false;
        }
        m_drag.press(mouse->globalPosition().toPoint(), pos());
        return true;
    }
    case QEvent::MouseMove:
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
    m_drag.release();
    if (onClose)
        onClose();
}

} // namespace zs
