#include "ToastWindow.h"

#include "BubbleContentView.h"
#include "Dispatch.h"
#include "OwnWindowRegistry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <cmath>

namespace zs {

namespace {

std::shared_ptr<ToastWindow>& currentToast() {
    static std::shared_ptr<ToastWindow> toast;
    return toast;
}

// Hidden around our own screen grabs and shown again afterwards.
void registerWithGrabs() {
    static const bool registered = [] {
        BubbleContentView::hideAroundGrabs([] { return ToastWindow::visibleWindowNumbers(); },
                                           []() -> QWidget* {
                                               return currentToast() && currentToast()->isVisible()
                                                          ? currentToast()->view()
                                                          : nullptr;
                                           });
        return true;
    }();
    (void)registered;
}

// A fading toast is held by its own fade-out's completion, which never runs once the event loop
// has ended; and a toast still held when the application object goes can no longer be deleted.
// So the current one is let go while the application still stands.
void releaseAtQuit() {
    static const bool connected = [] {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            if (const std::shared_ptr<ToastWindow> toast = std::move(currentToast())) {
                if (const auto completion = toast->view()->takeFadeCompletion())
                    completion();
            }
        });
        return true;
    }();
    (void)connected;
}

} // namespace

ToastWindow::ToastWindow(const QString& message)
    : m_font(BubbleContentView::messageFont()), m_message(message),
      m_size(contentSize(message, m_font)),
      m_view(std::make_unique<BubbleContentView>(
          message, m_font,
          QSize(int(std::ceil(m_size.width())), int(std::ceil(m_size.height()))))) {
    m_view->move(0, 0);
}

ToastWindow::~ToastWindow() {
    if (const std::uint32_t number = windowNumber()) {
        OwnWindowRegistry::shared().clearLevel(number);
    }
}

QSizeF ToastWindow::contentSize(const QString& message, const QFont& font) {
    const double textWidth = BubbleContentView::textSize(message, font).width();
    return {textWidth + 30 + 24, BubbleContentView::lineHeight(font) + 12 + 24};
}

QPointF ToastWindow::origin() const {
    return m_view->pos();
}

void ToastWindow::setOrigin(QPointF origin) {
    m_view->move(int(std::lround(origin.x())), int(std::lround(origin.y())));
}

bool ToastWindow::isVisible() const {
    return m_view->isVisible();
}

std::uint32_t ToastWindow::windowNumber() const {
    return m_view->windowNumber();
}

void ToastWindow::orderOut() {
    m_view->orderOut();
}

std::optional<QPointF> ToastWindow::mainScreenCenter() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return std::nullopt;
    }
    return QRectF(screen->geometry()).center();
}

std::shared_ptr<ToastWindow> ToastWindow::current() {
    return currentToast();
}

void ToastWindow::setCurrent(std::shared_ptr<ToastWindow> toast) {
    currentToast() = std::move(toast);
}

std::shared_ptr<ToastWindow> ToastWindow::present(const QString& message,
                                                  std::optional<QPointF> reference,
                                                  double displayTime,
                                                  std::function<void()> afterFadeOut) {
    registerWithGrabs();
    releaseAtQuit();
    if (currentToast()) {
        currentToast()->orderOut();
    }
    // A toast with the same text shows the last one's window again.
    static SpareWindow<ToastWindow> spare;
    auto toast = spare.take(
        [&message](const ToastWindow& spared) {
            return spared.m_message == message &&
                   spared.m_view->isTranslucent() == BubbleContentView::translucentNow();
        },
        [&message] { return new ToastWindow(message); },
        [](ToastWindow& spared) { spared.orderOut(); });
    currentToast() = toast;
    // Without a reference it stays where a new window is, also when it is the spare.
    toast->setOrigin(reference ? QPointF(reference->x() - toast->m_size.width() / 2,
                                         reference->y() - toast->m_size.height() / 2)
                               : QPointF(0, 0));
    toast->m_view->winId();
    OwnWindowRegistry::shared().setLevel(toast->windowNumber(), level);
    // A toast that comes up while one of our own screen grabs runs waits for its end, so that
    // it never shows in the picture.
    OwnWindowRegistry::shared().afterGrabs([weak = std::weak_ptr<ToastWindow>(toast)] {
        const auto waiting = weak.lock();
        if (waiting && currentToast() == waiting) {
            fadeIn(*waiting);
        }
    });
    DispatchQueue::main().asyncAfter(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(displayTime)),
        [toast, afterFadeOut = std::move(afterFadeOut)] { fadeOut(toast, afterFadeOut); });
    return toast;
}

void ToastWindow::fadeIn(ToastWindow& toast) {
    toast.m_view->fadeIn(fadeInDuration);
}

void ToastWindow::fadeOut(const std::shared_ptr<ToastWindow>& toast,
                          std::function<void()> completion) {
    if (!toast) {
        return;
    }
    // The toast keeps itself alive until its fade has finished.
    toast->m_view->fadeOut(fadeOutDuration, [toast, completion = std::move(completion)] {
        if (currentToast() == toast) {
            currentToast().reset();
        }
        if (completion) {
            completion();
        }
    });
}

bool ToastWindow::dismissCurrent() {
    if (!DispatchQueue::isMainThread()) {
        return DispatchQueue::main().sync([] { return dismissCurrent(); });
    }
    const std::shared_ptr<ToastWindow> toast = std::move(currentToast());
    currentToast().reset();
    if (toast && toast->isVisible()) {
        toast->orderOut();
        return true;
    }
    return false;
}

std::vector<std::uint32_t> ToastWindow::visibleWindowNumbers() {
    if (!DispatchQueue::isMainThread()) {
        return DispatchQueue::main().sync([] { return visibleWindowNumbers(); });
    }
    const auto& toast = currentToast();
    if (toast && toast->isVisible() && toast->windowNumber() >= 1) {
        return {toast->windowNumber()};
    }
    return {};
}

} // namespace zs
