#pragma once

#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zs {

class BubbleContentView;

/// A one-line message in a dark bubble that floats above every window, lets clicks pass
/// through, never takes focus, and stays out of our own snapshots. At most one toast is
/// current. Main thread only, except where said; destroyed on the main thread whichever thread
/// drops it.
class ToastWindow {
public:
    static constexpr double fadeInDuration = 0.2;
    static constexpr double fadeOutDuration = 0.3;
    static constexpr std::int64_t level = 1003;

    /// Builds the invisible panel the message needs: text width + 54 by line height + 36. It
    /// is not placed, shown or made current.
    explicit ToastWindow(const QString& message);
    ~ToastWindow();
    ToastWindow(const ToastWindow&) = delete;
    ToastWindow& operator=(const ToastWindow&) = delete;

    /// The whole showing sequence: removes the current toast at once, makes a new one
    /// current, centres it on the reference point (the origin stays at 0, 0 without one),
    /// fades it in, and fades it out after the display time (seconds); the completion runs
    /// once the fade-out has ended.
    static std::shared_ptr<ToastWindow> present(const QString& message,
                                                std::optional<QPointF> reference,
                                                double displayTime,
                                                std::function<void()> afterFadeOut = {});
    /// The centre of the main screen's frame, or none without a main screen.
    static std::optional<QPointF> mainScreenCenter();

    static std::shared_ptr<ToastWindow> current();
    static void setCurrent(std::shared_ptr<ToastWindow> toast);

    /// Takes the panel's alpha to 1 over 0.2 s (at once without compositing); shows it without
    /// activating the application.
    static void fadeIn(ToastWindow& toast);
    /// Takes the alpha to 0 over 0.3 s, then hides the panel, clears current() if it is still
    /// this toast, and calls the completion.
    static void fadeOut(const std::shared_ptr<ToastWindow>& toast,
                        std::function<void()> completion = {});
    /// Hides a visible current toast at once and gives true; otherwise gives false. Clears
    /// current() either way. Any thread (runs on the main thread and waits).
    static bool dismissCurrent();
    /// The current toast's window number while it is visible; empty otherwise. Any thread.
    static std::vector<std::uint32_t> visibleWindowNumbers();

    /// text width + 54 (unrounded) by ceil(line height) + 36.
    static QSizeF contentSize(const QString& message, const QFont& font);

    const QFont& font() const { return m_font; }
    const QString& message() const { return m_message; }
    QSizeF size() const { return m_size; }
    QPointF origin() const;
    void setOrigin(QPointF origin);
    bool isVisible() const;
    std::uint32_t windowNumber() const;
    /// Hides at once, without a fade.
    void orderOut();
    BubbleContentView* view() const { return m_view.get(); }

private:
    QFont m_font;
    QString m_message;
    QSizeF m_size;
    std::unique_ptr<BubbleContentView> m_view;
};

} // namespace zs
