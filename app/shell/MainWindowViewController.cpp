#include "MainWindowViewController.h"

#include "Bundle.h"
#include "WindowPlacement.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace zs {

class MainWindowViewController::Window : public QWidget {
public:
    std::function<void()> closing;

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // Copied first: the callback may destroy the controller that holds it.
        if (auto callback = closing)
            callback();
    }
};

std::unique_ptr<MainWindowViewController> MainWindowViewController::instantiate() {
    return std::make_unique<MainWindowViewController>();
}

MainWindowViewController::MainWindowViewController() : m_window(new Window) {
    auto name = Bundle::displayName();
    if (name.empty())
        name = "Zento Screenshot";
    m_window->setWindowTitle(QString::fromStdString(name));
    m_window->setObjectName("MainWindowID");
    auto* layout = new QVBoxLayout(m_window);
    auto* label = new QLabel(QString::fromStdString(name), m_window);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    m_window->resize(720, 460);
    m_window->closing = [this] {
        if (auto callback = onWindowClose)
            callback();
    };
}

MainWindowViewController::~MainWindowViewController() {
    m_window->closing = nullptr;
    // Deferred: the controller may go away inside its window's close event.
    m_window->hide();
    m_window->deleteLater();
}

QWidget* MainWindowViewController::window() const {
    return m_window;
}

void MainWindowViewController::showWindow() {
    showAndActivate(m_window);
}

void MainWindowViewController::centerWindow() {
    centerOnScreen(m_window);
}

} // namespace zs
