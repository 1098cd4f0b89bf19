#include "AppDelegate.h"
#include "AppDelegateMenu.h"
#include "Dispatch.h"
#include "DisplaySession.h"
#include "FileDialogState.h"
#include "Folders.h"
#include "LocalizedBundle.h"
#include "Logger.h"
#include "LoggerManger.h"
#include "QtMainQueue.h"
#include "ScreenshotSaveFlow.h"
#include "SingleInstance.h"
#include "ToastWindow.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <openssl/crypto.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto n = write(g_signalPipe[1], &byte, 1);
}

// A logout's SIGTERM may come right after a save was confirmed: the picture is still being
// encoded then. It is written first, or told lost when that takes too long.
constexpr std::chrono::seconds kSaveGrace(8);
constexpr std::chrono::seconds kUnsavedToastGap(4);
constexpr double kUnsavedToastSeconds = 3.5;

void exitOnceSavesAreDone(std::chrono::steady_clock::time_point deadline) {
    const int pending = zs::ScreenshotSaveFlow::savesInProgress();
    static bool told = false;
    if (pending > 0 && std::chrono::steady_clock::now() < deadline) {
        if (!std::exchange(told, true))
            zs::logPrint("[ScreenshotSave] stage=quit waiting for " + std::to_string(pending) +
                         " save(s) in progress before ending");
        QTimer::singleShot(20, [deadline] { exitOnceSavesAreDone(deadline); });
        return;
    }
    if (pending > 0)
        zs::logPrint("[ScreenshotSave] stage=quit reason= " + std::to_string(pending) +
                     " save(s) in progress lost: not finished within " +
                     std::to_string(kSaveGrace.count()) + " s of the request to end");
    // exit, not quit: quit asks every window first, and a mandatory update's window
    // refuses to close.
    QCoreApplication::exit(0);
}

// A change of a setting that cannot be written stays in memory: the user is told that it
// lasts for this session only, once for a burst of them.
void tellUnsavedSettings(std::string_view why) {
    zs::logPrint("[Settings] a change could not be saved and lasts for this session only: " +
                 std::string(why));
    zs::DispatchQueue::main().async([] {
        static std::chrono::steady_clock::time_point last{};
        const auto now = std::chrono::steady_clock::now();
        if (last != std::chrono::steady_clock::time_point{} && now - last < kUnsavedToastGap)
            return;
        last = now;
        zs::ToastWindow::present(zs::localized(QStringLiteral("settingsSaveFailed")),
                                 zs::ToastWindow::mainScreenCenter(), kUnsavedToastSeconds);
    });
}

// Qt ends in abort() when the platform it is asked for cannot be loaded; a refusal of ours
// instead, as for a missing display.
QtMessageHandler g_previousMessageHandler = nullptr;
void refuseUnavailablePlatform(QtMsgType type, const QMessageLogContext& context,
                               const QString& message) {
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        std::fprintf(stderr,
                     "Zento Screenshot cannot start: the display platform \"%s\" is not "
                     "available. It runs in an X11 desktop session: unset QT_QPA_PLATFORM or set "
                     "it to xcb.\n",
                     platform.isEmpty() ? "xcb" : platform.constData());
        std::fflush(stderr);
        _exit(1);
    }
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
}

// SIGTERM and SIGINT end the event loop normally, so everything is torn down in order.
void quitOnTerminationSignals(QApplication& app) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] auto n = read(g_signalPipe[0], &byte, 1);
        static bool ending = false;
        if (!std::exchange(ending, true))
            exitOnceSavesAreDone(std::chrono::steady_clock::now() + kSaveGrace);
    });
}

} // namespace

int main(int argc, char** argv) {
    // OpenSSL frees its tables from an exit handler, while a background queue may still be
    // hashing (the statistics recorder): the process ends without that clean-up instead.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    if (auto refusal = zs::DisplaySession::refusal()) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    // Without a display Qt would abort with advice of its own, or wait for ever on a server
    // that does not answer.
    if (auto refusal = zs::DisplaySession::unusableDisplay()) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    // Before anything reads a setting: a settings file set aside or left unread is logged.
    zs::UserDefaults::setDiagnostics([](std::string_view line) { zs::logPrint(line); });

    g_previousMessageHandler = qInstallMessageHandler(refuseUnavailablePlatform);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_previousMessageHandler);
    zs::UserDefaults::setSaveFailureHandler(tellUnsavedSettings);
    zs::FileDialogState::install(zs::UserDefaults::standardFolder());
    app.setQuitOnLastWindowClosed(false);
    // The application menu stays in the dashboard's own menu bar; a global menu bar reached
    // over D-Bus would take it out of the window.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    zs::installQtMainQueue();
    quitOnTerminationSignals(app);

    zs::SingleInstance instance(zs::Folders::temporary().value_or(std::filesystem::path()));
    switch (instance.acquire()) {
    case zs::SingleInstance::Role::secondary:
        if (instance.handOver(zs::SingleInstance::kReopenRequest))
            return 0;
        std::fprintf(stderr, "Zento Screenshot is already running but did not answer.\n");
        return 1;
    case zs::SingleInstance::Role::unavailable:
        std::fprintf(stderr, "Zento Screenshot: no private runtime folder or socket to guard "
                             "against a second copy; a second start will not be noticed.\n");
        break;
    case zs::SingleInstance::Role::blocked:
        std::fprintf(stderr, "%s\n", instance.refusal().c_str());
        return 1;
    case zs::SingleInstance::Role::primary:
        break;
    }

    std::vector<std::string> arguments(argv, argv + argc);
    zs::AppDelegateMenu menu;
    zs::AppDelegate delegate(std::move(arguments), zs::AppDelegate::standardServices());
    delegate.setAppMenu(&menu);
    QObject::connect(&instance, &zs::SingleInstance::requestReceived, &delegate,
                     [&delegate](const QString& request) {
                         if (request == QLatin1String(zs::SingleInstance::kReopenRequest.data()))
                             delegate.applicationShouldHandleReopen(true);
                     });

    // Launching finishes once the event loop runs, as the framework's did-finish call does.
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.launch(); });
    const int status = app.exec();
    delegate.applicationWillTerminate();
    zs::Logger::shared().flush();
    return status;
}
