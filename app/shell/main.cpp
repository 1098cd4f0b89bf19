#include "AppDelegate.h"
#include "AppDelegateMenu.h"
#include "DisplaySession.h"
#include "Folders.h"
#include "Logger.h"
#include "LoggerManger.h"
#include "QtMainQueue.h"
#include "SingleInstance.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto n = write(g_signalPipe[1], &byte, 1);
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
        // exit, not quit: quit asks every window first, and a mandatory update's window
        // refuses to close.
        QCoreApplication::exit(0);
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

    QApplication app(argc, argv);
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
