/*
 * Hands blocks from any thread to the main thread, either at the next turn of its queue or held
 * back until no popup, modal window, pressed button or mouse grab is active. Held blocks pass
 * through the main queue into one shared list, which is touched only on the main thread and
 * therefore has no lock.
 */
#include "MainRunLoop.h"

#include "Dispatch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <deque>

namespace zs {

namespace {

// The default-mode blocks of the main thread. Touched only there.
class DefaultModeQueue {
public:
    // Never deleted, so the `this` held by the retry timer and by posted drains stays valid.
    static DefaultModeQueue& shared() {
        static DefaultModeQueue* queue = new DefaultModeQueue;
        return *queue;
    }

    void enqueue(std::function<void()> block) {
        m_blocks.push_back(std::move(block));
        drain();
    }

private:
    static bool isInteractionActive() {
        if (QGuiApplication::modalWindow() != nullptr)
            return true;
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            return true;
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
            if (QApplication::activePopupWidget() != nullptr ||
                QApplication::activeModalWidget() != nullptr || QWidget::mouseGrabber() != nullptr)
                return true;
        }
        return false;
    }

    void drain() {
        // A block may run a nested event loop in which more blocks arrive. They stay in the list
        // until the running batch ends, which keeps the order.
        if (m_draining)
            return;
        if (isInteractionActive()) {
            // Nested loops give no signal when they end; look again shortly.
            if (!m_retry) {
                m_retry = new QTimer;
                m_retry->setSingleShot(true);
                m_retry->setInterval(15);
                QObject::connect(m_retry, &QTimer::timeout, [this] { drain(); });
            }
            if (!m_retry->isActive())
                m_retry->start();
            return;
        }
        m_draining = true;
        // Blocks scheduled by these blocks wait for the next turn.
        std::deque<std::function<void()>> now;
        // The batch is moved out first, so blocks added meanwhile go to the emptied list and do
        // not disturb the loop.
        now.swap(m_blocks);
        for (auto& block : now)
            block();
        m_draining = false;
        if (!m_blocks.empty())
            DispatchQueue::main().async([this] { drain(); });
    }

    std::deque<std::function<void()>> m_blocks;
    QTimer* m_retry = nullptr;
    bool m_draining = false;
};

} // namespace

void performOnMainRunLoop(std::function<void()> block) {
    // Without an application object there is no interaction to wait for, and the retry timer could
    // not run.
    if (QCoreApplication::instance() == nullptr) {
        DispatchQueue::main().async(std::move(block));
        return;
    }
    DispatchQueue::main().async([block = std::move(block)]() mutable {
        DefaultModeQueue::shared().enqueue(std::move(block));
    });
}

void performOnMainRunLoopCommonModes(std::function<void()> block) {
    DispatchQueue::main().async(std::move(block));
}

} // namespace zs
