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

/// Deletes a window object on the main thread, whichever thread drops the last reference.
/// A reference dropped after the application object is gone (static destruction at exit) is
/// left to the end of the process: a widget cannot be deleted without its application.
template <typename T>
std::shared_ptr<T> makeMainThreadOwned(T* object) {
    return std::shared_ptr<T>(object, [](T* doomed) {
        if (QCoreApplication::instance() == nullptr) {
            return;
        }
        if (DispatchQueue::isMainThread()) {
            delete doomed;
        } else {
            DispatchQueue::main().async([doomed] { delete doomed; });
        }
    });
}

} // namespace zs
