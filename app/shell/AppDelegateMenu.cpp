/*
 * Builds the application menu, sets its titles and carries out its items. Construction first fills
 * the empty service functions with the application's own and then builds untitled items, so
 * applyLocalizedTitles() has to run before the menu is readable. About, Settings and Feedback pass
 * through performUnlessMandatoryUpdate() to their show or open methods, while the log export makes
 * the same check itself. The two window controllers live from the first request until their close
 * callback releases them. An export ends asynchronously, so its final step checks a lifetime token
 * before it touches the menu.
 */
#include "AppDelegateMenu.h"

#include "AboutWindowController.h"
#include "AdaptiveWindowPalette.h"
#include "AppDelegate.h"
#include "AppKitUpdateManager.h"
#include "Folders.h"
#include "LanguageManager.h"
#include "LocalizedBundle.h"
#include "LoggerManger.h"
#include "SettingsWindowController.h"
#include "ShortcutDisplayText.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace zs {

namespace {

// A title as a menu shows it: an ampersand of the text is no mnemonic.
QString menuText(const QString& text) {
    // The copy is needed because replace() edits in place: "A & B" becomes "A && B", which Qt
    // draws as a single ampersand.
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A title with its shortcut as the menu shows it: the shortcut after a tab is drawn in the
// shortcut column in place of the action's own, by its Linux names and kept left to right in a
// right-to-left menu.
QString menuText(const QString& text, const QString& shortcutSymbols) {
    // Only the title is escaped here; the tab must stay a bare character, since Qt splits the text
    // at it.
    return menuText(text) + QLatin1Char('\t') + ShortcutDisplayText::inLabel(shortcutSymbols);
}

void printLine(const char* line) {
    std::puts(line);
    // When stdout is a pipe or a file it is block buffered, so without the flush the line could
    // appear much later or be lost in a crash.
    std::fflush(stdout);
}

} // namespace

// Every service except reportUsageEvent gets a default here, so the other methods call them
// without testing for an empty function. An empty reportUsageEvent is kept and resolved at each
// call instead. This has to be done before any item can be triggered.
AppDelegateMenu::AppDelegateMenu(Services services) : m_services(std::move(services)) {
    if (!m_services.isMandatoryUpdatePending)
        m_services.isMandatoryUpdatePending = [] {
            return AppDelegate::standardMandatoryUpdatePending();
        };
    if (!m_services.openUrl)
        m_services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!m_services.currentLanguage)
        m_services.currentLanguage = [] { return LanguageManager::shared().currentLanguage(); };
    if (!m_services.desktopFolder)
        m_services.desktopFolder = [] { return Folders::desktop(); };
    if (!m_services.exportLogs)
        m_services.exportLogs = [](const std::filesystem::path& destination,
                                   std::function<void(ExportResult)> completion) {
            // The export reads the folder of the application's own configuration.
            LoggerManger::shared();
            Logger::shared().exportLogs(destination, std::move(completion));
        };
    if (!m_services.log)
        m_services.log = [](std::string_view message) { logPrint(message); };
    buildMenu();
}

// The braces follow the declaration order of Services: the sink comes first and the six empty
// functions after it are filled by the constructor delegated to. A member added to or moved within
// Services has to be matched here.
AppDelegateMenu::AppDelegateMenu(std::function<void(const std::string&)> reportUsageEvent)
    : AppDelegateMenu(Services{std::move(reportUsageEvent), {}, {}, {}, {}, {}, {}}) {}

AppDelegateMenu::~AppDelegateMenu() = default;

void AppDelegateMenu::buildMenu() {
    m_menu = std::make_unique<QMenu>();
    AdaptiveWindowPalette::follow(m_menu.get());
    m_menu->setObjectName(QStringLiteral("appMenu"));
    // Adds an item without text, under an object name that does not change with the language, and
    // binds it to a member function. With the menu as context object the connection ends when the
    // menu is destroyed, so the captured pointer is not used after that.
    auto add = [this](const char* name, void (AppDelegateMenu::*action)()) {
        QAction* item = m_menu->addAction(QString());
        item->setObjectName(QString::fromLatin1(name));
        QObject::connect(item, &QAction::triggered, m_menu.get(),
                         [this, action] { (this->*action)(); });
        return item;
    };
    m_aboutMenuItem = add("aboutMenuItem", &AppDelegateMenu::about);
    m_checkUpdateMenuItem = add("checkUpdateMenuItem", &AppDelegateMenu::cheackUpdate);
    m_menu->addSeparator();
    m_settingtMenuItem = add("settingtMenuItem", &AppDelegateMenu::openSettings);
    m_settingtMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_menu->addSeparator();
    m_feedbackMenuItem = add("feedbackMenuItem", &AppDelegateMenu::openFeedback);
    m_logMenuItem = add("logMenuItem", &AppDelegateMenu::log);
    m_menu->addSeparator();
    m_hideMenuItem = add("hideMenuItem", &AppDelegateMenu::hideApplication);
    m_quitMenuItem = m_menu->addAction(QString());
    m_quitMenuItem->setObjectName(QStringLiteral("quitMenuItem"));
    m_quitMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitMenuItem->setMenuRole(QAction::QuitRole);
    // Quitting stays possible during a mandatory update, whose window refuses to close: the
    // event loop is ended without asking the windows.
    QObject::connect(m_quitMenuItem, &QAction::triggered, m_menu.get(),
                     [] { QCoreApplication::exit(0); });
    // The feed URL can change between two openings, so the item's state is worked out again each
    // time the menu is about to show. Without a current delegate the item is disabled.
    QObject::connect(m_menu.get(), &QMenu::aboutToShow, m_menu.get(), [this] {
        AppDelegate* delegate = AppDelegate::current();
        m_checkUpdateMenuItem->setEnabled(delegate && delegate->updateFeedURL().has_value());
    });
}

// Can be called again after a language change: it only replaces texts on the existing items, so
// their connections and object names stay. The application name goes into the title and into the
// About, Hide and Quit formats as their one argument.
void AppDelegateMenu::applyLocalizedTitles() {
    const QString name = QString::fromStdString(AppKitUpdateManager::hostAppDisplayName());
    m_menu->setTitle(menuText(name));
    const QStringList arguments{name};
    m_aboutMenuItem->setText(menuText(localizedFormat(QStringLiteral("ABOUT_TITLE"), arguments)));
    // The text after the tab is only what is drawn; the key that works is the one set in
    // buildMenu(), so the two have to be changed together.
    m_settingtMenuItem->setText(
        menuText(localized(QStringLiteral("SETTINGS")), QStringLiteral("⌘,")));
    m_checkUpdateMenuItem->setText(menuText(localized(QStringLiteral("CHECK_UPDATE"))));
    m_feedbackMenuItem->setText(menuText(localized(QStringLiteral("FEEDBACK"))));
    m_hideMenuItem->setText(
        menuText(localizedFormat(QStringLiteral("HIDE_SCREENSHOT"), arguments)));
    m_quitMenuItem->setText(menuText(localizedFormat(QStringLiteral("QUIT_SCREENSHOT"), arguments),
                                     QStringLiteral("⌘Q")));
    m_logMenuItem->setText(menuText(localized(QStringLiteral("LOG"))));
    AppDelegate* delegate = AppDelegate::current();
    m_checkUpdateMenuItem->setEnabled(delegate && delegate->updateFeedURL().has_value());
}

// A given sink takes the event alone, and the delegate is not told as well. The delegate is looked
// up at each call, so it may be created after the menu; with neither present the event is dropped.
void AppDelegateMenu::reportUsageEvent(const std::string& eventKey) const {
    if (m_services.reportUsageEvent)
        m_services.reportUsageEvent(eventKey);
    else if (AppDelegate* delegate = AppDelegate::current())
        delegate->reportUsageEvent(eventKey);
}

bool AppDelegateMenu::isMandatoryUpdatePending() const {
    return m_services.isMandatoryUpdatePending();
}

void AppDelegateMenu::logLine(std::string_view message) const {
    m_services.log(message);
}

// The state is read once, just before the action, which then runs synchronously. That is why
// callers may pass lambdas that capture this.
void AppDelegateMenu::performUnlessMandatoryUpdate(const std::function<void()>& action) {
    if (!isMandatoryUpdatePending())
        action();
}

void AppDelegateMenu::about() {
    performUnlessMandatoryUpdate([this] { showAboutWindow(); });
}

void AppDelegateMenu::openSettings() {
    performUnlessMandatoryUpdate([this] { showSettingsWindow(); });
}

void AppDelegateMenu::openFeedback() {
    performUnlessMandatoryUpdate([this] { openFeedbackPage(); });
}

// Not held back by a pending mandatory update, unlike the items above; without a current delegate
// it does nothing.
void AppDelegateMenu::cheackUpdate() {
    if (AppDelegate* delegate = AppDelegate::current())
        delegate->checkForUpdates();
}

void AppDelegateMenu::log() {
    exportLogs();
}

void AppDelegateMenu::showSettingsWindow() {
    if (!m_settingsWindow) {
        m_settingsWindow = SettingsWindowController::instantiate();
        // Releasing the controller makes hasSettingsWindow() false, and the next request creates a
        // new one. Until then a repeated request reuses the same window.
        m_settingsWindow->onWindowClose = [this] {
            printLine("Settings 关闭回调！！！");
            m_settingsWindow.reset();
        };
    }
    m_settingsWindow->centerWindow();
    m_settingsWindow->showWindow();
    // Counted on each call, also when an open window is only brought back.
    reportUsageEvent("1026");
}

void AppDelegateMenu::showAboutWindow() {
    printLine("打开About!!!");
    if (!m_aboutWindow) {
        m_aboutWindow = AboutWindowController::instantiate();
        m_aboutWindow->onWindowClose = [this] {
            printLine("About 关闭回调！！！");
            m_aboutWindow.reset();
        };
    }
    m_aboutWindow->centerWindow();
    m_aboutWindow->showWindow();
}

void AppDelegateMenu::openFeedbackPage() {
    const std::optional<std::string> page = AppLanguage::feedbackURL(m_services.currentLanguage());
    if (!page)
        return;
    // Strict parsing rejects malformed text instead of correcting it, and the scheme test also
    // drops relative addresses, which Qt would accept as valid.
    const QUrl url(QString::fromStdString(*page), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    m_services.openUrl(url);
    reportUsageEvent("1028");
}

void AppDelegateMenu::exportLogs() {
    // The check is made here because log() calls this method directly, and so that direct callers
    // are covered too.
    if (isMandatoryUpdatePending())
        return;
    const std::filesystem::path desktop = m_services.desktopFolder();
    // With an error code is_directory() does not throw: a path that is missing or cannot be read
    // gives false and takes the failure branch.
    std::error_code error;
    if (desktop.empty() || !std::filesystem::is_directory(desktop, error)) {
        logLine("[Log] export failed: no desktop folder at " + desktop.string());
        reportUsageEvent("1029");
        return;
    }
    const std::filesystem::path destination = desktop / kLogArchiveName;
    // The export may outlive this menu, so the token travels with the callbacks and tells them
    // whether the pointer may still be used.
    const LifetimeGuard::Token alive = m_lifetime.token();
    // This completion can run on any thread, so it only takes the reason out of the result and
    // leaves the members alone. They are used in the inner callback, after the token has been
    // tested.
    m_services.exportLogs(destination, [this, alive](ExportResult result) {
        std::string reason;
        // get_if() gives null for a successful result, which leaves the reason empty.
        if (const auto* failure = std::get_if<LogError>(&result))
            reason = failure->text();
        LoggerManger::deliverExportResult(result, [this, alive, reason](bool success) {
            if (!alive)
                return;
            if (!success)
                logLine("[Log] export failed: " + reason);
            reportLogExport(success);
        });
    });
}

// The outcome is left unnamed because success and failure report the same event.
void AppDelegateMenu::reportLogExport(bool) {
    reportUsageEvent("1029");
}

void AppDelegateMenu::hideApplication() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        // The visibility test matters because showMinimized() would also bring up a hidden window.
        // The type test leaves out popups, menus and tool tips, which are top-level widgets too.
        if (window->isVisible() && !window->isMinimized() &&
            (type == Qt::Window || type == Qt::Dialog))
            window->showMinimized();
    }
}

} // namespace zs
