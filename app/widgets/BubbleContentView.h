#pragma once

#include "Dispatch.h"

#include <QCoreApplication>
#include <QFont>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QVariantAnimation;

namespace zs {

/// The content of a toast or tool-tip panel: the shared bubble with one line of text, drawn
/// as a frameless Qt::ToolTip window that never takes focus or clicks. Without a compositing
/// manager the window is opaque and clipped to the bubble, since translucent pixels would show
/// black; the shadow is then left out.
class BubbleContentView : public QWidget {
public:
    BubbleContentView(QString text, QFont font, QSize size);

    const QString& text() const { return m_text; }
    const QFont& font() const { return m_font; }
    bool isTranslucent() const { return m_translucent; }
    /// The X window number (0 until the native window exists).
    std::uint32_t windowNumber() const;

    /// Shows without activating. With compositing the alpha goes from 0 to 1 over the duration;
    /// without, the panel appears at once.
    void fadeIn(double seconds);
    /// Takes the alpha to 0 over the duration, then hides and calls done; without compositing
    /// it hides at once and calls done.
    void fadeOut(double seconds, std::function<void()> done);
    /// Hides at once, stopping a running fade.
    void orderOut();
    /// Hides at once, stopping a running fade, and hands back a fade-out's completion uncalled
    /// (none without one), for an owner that must let go now: the program is ending.
    std::function<void()> takeFadeCompletion();

    /// Whether a view made now is translucent (a compositing manager runs).
    static bool translucentNow();
    /// Makes new views behave as with (true) or without (false) a compositing manager; none
    /// asks the display again. For tests of the fades.
    static void setCompositingForTesting(std::optional<bool> compositing);

    /// Has our screen grabs hide the bubble that currentView returns (null: none shown) and show
    /// it again afterwards; visibleWindowNumbers lists its windows for the capture exclusions.
    /// Call once per kind of bubble.
    static void hideAroundGrabs(std::function<std::vector<std::uint32_t>()> visibleWindowNumbers,
                                std::function<QWidget*()> currentView);

    /// The message font of toasts and tips: the system family, 14 points, medium weight.
    static QFont messageFont();
    /// ascent + descent + leading of the font, rounded up.
    static double lineHeight(const QFont& font);
    /// The size of the text drawn with the font, every line counted.
    static QSizeF textSize(const QString& text, const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void stopFade();

    QString m_text;
    QFont m_font;
    bool m_translucent;
    QVariantAnimation* m_fade = nullptr;
    std::function<void()> m_fadeDone;
};

/// Hands a window object to `release` on the main thread, whichever thread drops the last
/// reference. A reference dropped after the application object is gone (static destruction at
/// exit) is left to the end of the process: a widget cannot be deleted without its application.
template <typename T, typename Release>
std::shared_ptr<T> releasedOnMainThread(T* object, Release release) {
    return std::shared_ptr<T>(object, [release = std::move(release)](T* done) {
        if (QCoreApplication::instance() == nullptr) {
            return;
        }
        if (DispatchQueue::isMainThread()) {
            release(done);
        } else {
            DispatchQueue::main().async([release, done] { release(done); });
        }
    });
}

/// Deletes a window object on the main thread, whichever thread drops the last reference.
template <typename T>
std::shared_ptr<T> makeMainThreadOwned(T* object) {
    return releasedOnMainThread(object, [](T* doomed) { delete doomed; });
}

/// One window object of a kind kept for reuse: making a window costs the main thread about a
/// millisecond, on paths the user waits on (the overlay's hint chip, the toast after a copy).
/// take() hands out the spare when it fits, else a new object; the object let go last becomes
/// the spare, hidden, and the one before it is deleted. Main thread only. The spare is deleted
/// when the application quits, never at static destruction (after the application object).
template <typename T>
class SpareWindow {
public:
    std::shared_ptr<T> take(const std::function<bool(const T&)>& fits,
                            const std::function<T*()>& make, std::function<void(T&)> hide) {
        T* object = m_spare != nullptr && fits(*m_spare) ? std::exchange(m_spare, nullptr) : make();
        return releasedOnMainThread(object, [this, hide = std::move(hide)](T* done) {
            hide(*done);
            if (m_spare != done) {
                delete std::exchange(m_spare, done);
            }
            dropAtQuit();
        });
    }

private:
    void dropAtQuit() {
        if (std::exchange(m_quitConnected, true)) {
            return;
        }
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         [this] { delete std::exchange(m_spare, nullptr); });
    }

    T* m_spare = nullptr;
    bool m_quitConnected = false;
};

} // namespace zs
