#include "MainWindowViewController.h"

#include "AdaptiveWindowPalette.h"
#include "Bundle.h"
#include "MainViewController.h"
#include "WindowPlacement.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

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

std::unique_ptr<MainWindowViewController>
MainWindowViewController::instantiate(QMenu* appMenu, ScreenshotHotKey* hotKeys,
                                      LanguageManager* language) {
    return std::make_unique<MainWindowViewController>(appMenu, hotKeys, language);
}

MainWindowViewController::MainWindowViewController(QMenu* appMenu, ScreenshotHotKey* hotKeys,
                                                   LanguageManager* language)
    : m_window(new Window), m_content(new MainViewController(m_window, hotKeys, language)) {
    auto name = Bundle::displayName();
    if (name.empty())
        name = "Zento Screenshot";
    m_window->setWindowTitle(QString::fromStdString(name));
    m_window->setObjectName("MainWindowID");
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (appMenu) {
        m_menuBar = new QMenuBar(m_window);
        // Inside the window on every desktop: a global menu bar would take it away.
        m_menuBar->setNativeMenuBar(false);
        AdaptiveWindowPalette::follow(m_menuBar);
        m_menuBar->addMenu(appMenu);
        layout->setMenuBar(m_menuBar);
    }
    layout->addWidget(m_content);
    m_window->setFixedSize(kWidth, kHeight + (m_menuBar ? m_menuBar->sizeHint().height() : 0));
    m_content->fitTileRow(kWidth);
    m_window->closing = [this] {
        if (auto callback = onWindowClose)
            callback();
    };
}

MainWindowViewController::~MainWindowViewController() {
    m_window->closing = nullptr;
    // The menu outlives the window's menu bar, which does not own it.
    if (m_menuBar)
        m_menuBar->clear();
    // Deferred: the controller may go away inside its window's close event.
    m_window->hide();
    m_window->deleteLater();
    std::puts("MainWindowViewController 已彻底释放");
    std::fflush(stdout);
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
