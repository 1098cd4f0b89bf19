#pragma once

// openbox on the test's X server, as a user's desktop has a window manager.

#include <QProcess>
#include <QString>
#include <chrono>
#include <functional>
#include <thread>

namespace zs::testing {

/// openbox managing the windows of $DISPLAY while it lives; isRunning() is false when it could
/// not be started or did not take over the screen.
class OpenboxDesktop {
public:
    OpenboxDesktop() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start("openbox", {"--sm-disable"});
        if (!m_process.waitForStarted(5000))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (managing()) {
                m_running = true;
                // A moment more for it to have taken the existing windows.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~OpenboxDesktop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    OpenboxDesktop(const OpenboxDesktop&) = delete;
    OpenboxDesktop& operator=(const OpenboxDesktop&) = delete;

    bool isRunning() const { return m_running && m_process.state() == QProcess::Running; }

private:
    /// Whether a window manager names its check window on the root window.
    static bool managing() {
        QProcess xprop;
        xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        if (!xprop.waitForFinished(5000))
            return false;
        return xprop.readAllStandardOutput().contains("window id");
    }

    QProcess m_process;
    bool m_running = false;
};

} // namespace zs::testing
