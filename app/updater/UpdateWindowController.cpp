#include "UpdateWindowController.h"

#include "LoggerManger.h"
#include "OwnWindowRegistry.h"
#include "UpdateViewController.h"
#include "WindowDrag.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

namespace zs {

/// The top-level widget that holds the content.
class UpdateWindow : public QWidget {
public:
    UpdateWindow() : QWidget(nullptr, Qt::Window) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        // The window keeps the light appearance whatever the desktop's.
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xF7, 0xF7, 0xF8));
        light.setColor(QPalette::WindowText, QColor(0x1D, 0x1D, 0x1F));
        light.setColor(QPalette::Base, Qt::white);
        light.setColor(QPalette::Text, QColor(0x1D, 0x1D, 0x1F));
        light.setColor(QPalette::Button, QColor(0xF0, 0xF0, 0xF0));
        light.setColor(QPalette::ButtonText, QColor(0x1D, 0x1D, 0x1F));
        setPalette(light);
        setAutoFillBackground(true);
        content = new UpdateViewController(this);
        setFixedSize(content->size());
    }

    UpdateViewController* content = nullptr;
    std::function<void()> onClose;
    /// Ctrl+Q, and the user's close of a mandatory window: the application quits.
    std::function<void()> onQuitRequest;
    bool refusesUserClose = false;
    bool closingByProgram = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (refusesUserClose && !closingByProgram) {
            // The application cannot be used without the update, but leaving it must always
            // be possible: the window stays and the application quits.
            event->ignore();
            if (auto quit = onQuitRequest)
                quit();
            return;
        }
        event->accept();
        if (auto handler = onClose)
            handler();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            drag.press(event->globalPosition().toPoint(), pos());
        QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!drag.move(windowHandle(), event->globalPosition().toPoint(), event->buttons()))
            QWidget::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            drag.release();
        QWidget::mouseReleaseEvent(event);
    }
    WindowDrag drag;
};

UpdateWindowController::UpdateWindowController() : m_window(new UpdateWindow) {
    setQuitHandler([] {
        logPrint("[Updater] quit from the update window");
        // exit, not quit: quit would ask this very window again.
        QCoreApplication::exit(0);
    });
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), m_window);
    quit->setContext(Qt::WindowShortcut);
    QObject::connect(quit, &QShortcut::activated, m_window, [window = m_window] {
        if (window && window->onQuitRequest)
            window->onQuitRequest();
    });
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
}

UpdateWindowController::~UpdateWindowController() {
    // The last turn of a reset may be destroyed with the application's unsent events, inside
    // Qt's own lock of the event queue: posting anything then would wait on that lock for ever.
    // The process is ending; nothing is left to hide or release.
    if (QCoreApplication::closingDown())
        return;
    releaseOtherWindows();
    if (m_window) {
        m_window->onClose = nullptr;
        if (m_window->isVisible()) {
            m_window->closingByProgram = true;
            m_window->hide();
        }
        if (m_nativeID)
            OwnWindowRegistry::shared().clearLevel(m_nativeID);
        m_window->deleteLater();
    }
}

QWidget* UpdateWindowController::window() const {
    return m_window;
}

UpdateViewController* UpdateWindowController::contentViewController() const {
    return m_window ? m_window->content : nullptr;
}

void UpdateWindowController::configure(const UpdateStateModel& model,
                                       std::function<void()> leftAction,
                                       std::function<void()> rightAction) {
    if (m_window)
        m_window->content->configure(model, std::move(leftAction), std::move(rightAction));
}

void UpdateWindowController::setMandatory(bool mandatory) {
    if (!m_window)
        return;
    const bool changed = !m_flagsSet || mandatory != m_mandatory;
    m_mandatory = mandatory;
    m_flagsSet = true;
    m_window->refusesUserClose = mandatory;
    if (changed) {
        const bool wasVisible = m_window->isVisible();
        Qt::WindowFlags flags = Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint;
        if (mandatory)
            flags |= Qt::CustomizeWindowHint;
        else
            flags |= Qt::WindowCloseButtonHint;
        m_window->setWindowFlags(flags);
        if (wasVisible)
            m_window->show();
    }
    if (mandatory) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget == m_window || !widget->isEnabled() || widget->windowType() == Qt::ToolTip)
                continue;
            // The tray icon's window stays: its menu is how the application is left.
            if (QByteArray(widget->metaObject()->className()).contains("SystemTray"))
                continue;
            widget->setEnabled(false);
            m_disabled.emplace_back(widget);
        }
    } else {
        releaseOtherWindows();
    }
}

void UpdateWindowController::releaseOtherWindows() {
    for (const QPointer<QWidget>& widget : m_disabled) {
        if (widget)
            widget->setEnabled(true);
    }
    m_disabled.clear();
}

void UpdateWindowController::bringToFront() {
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_nativeID = static_cast<std::uint32_t>(m_window->winId());
    OwnWindowRegistry::shared().setLevel(m_nativeID, level());
}

bool UpdateWindowController::isVisible() const {
    return m_window && m_window->isVisible();
}

void UpdateWindowController::close() {
    if (!m_window)
        return;
    QPointer<UpdateWindow> window = m_window;
    window->closingByProgram = true;
    window->close();
    if (window)
        window->closingByProgram = false;
}

void UpdateWindowController::setCloseHandler(std::function<void()> handler) {
    if (m_window)
        m_window->onClose = std::move(handler);
}

void UpdateWindowController::setQuitHandler(std::function<void()> handler) {
    if (m_window)
        m_window->onQuitRequest = std::move(handler);
}

std::uintptr_t UpdateWindowController::windowID() const {
    return reinterpret_cast<std::uintptr_t>(m_window.data());
}

std::vector<AppWindow> UpdateWindowController::appWindows() {
    std::vector<AppWindow> out;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return out;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        AppWindow window;
        window.id = reinterpret_cast<std::uintptr_t>(widget);
        window.visible = widget->isVisible();
        window.minimized = widget->isMinimized();
        window.width = widget->frameGeometry().width();
        window.height = widget->frameGeometry().height();
        // The tray icon's window, toasts and tool tips are never the user's.
        window.transient = widget->windowType() == Qt::ToolTip ||
                           QByteArray(widget->metaObject()->className()).contains("SystemTray");
        out.push_back(window);
    }
    return out;
}

bool UpdateWindowController::isApplicationActive() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool UpdateWindowController::isModalLoopRunning() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    return QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

} // namespace zs
