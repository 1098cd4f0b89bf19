/*
 * Polls a condition while pumping the calling thread's Qt events, a few milliseconds per pass.
 */
#include "EventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <thread>

namespace zs::testing {

bool runEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The condition is asked once more, since it may have turned true after the loop's test.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace zs::testing
