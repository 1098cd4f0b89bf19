#pragma once

#include "AwaitableTask.h"
#include "Image.h"
#include "Task.h"
#include "WindowCaptureSource.h"

#include <QRectF>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace zs {

/// The background work that turns a picked window into its final picture while the editor
/// already shows the placeholder (the frozen crop): it waits for the window's first capture,
/// tries once more, under the same time limit, when that gave nothing, checks the picture and cuts
/// the placeholder to the window's outline, or rounds its corners, then completes once on the main
/// thread. Releasing the last handle cancels the work; a cancelled preparation never
/// completes and logs nothing.
class WindowCapturePreparation : public std::enable_shared_from_this<WindowCapturePreparation> {
public:
    using Observer = std::function<void(const Image&)>;
    using CaptureTask = AwaitableTask<std::optional<Image>>;

    /// What the preparation works from.
    struct Inputs {
        /// The mode the log lines name.
        std::string mode;
        /// The frozen crop of the window.
        Image placeholder;
        /// The selection and the bounds of its display, global top-left points.
        QRectF selectionRect;
        QRectF displayBounds;
        /// The second capture, with fresh content; ScreenCapturer::captureWindow over the
        /// shared service when empty. Blocks; may throw.
        std::function<std::optional<Image>(std::uint32_t windowID)> retryCapture;
        /// The second capture's time limit in seconds, as the first one's.
        double retryTimeout = 2.0;
        CaptureLog log;
        /// Where the preparation runs (the global user-initiated queue when empty) and where
        /// its completion is scheduled (the main loop in its common modes when empty).
        Executor worker;
        Executor completion;
    };

    /// A preparation of the window's capture task; nothing started.
    WindowCapturePreparation(CaptureTask captureTask, std::uint32_t windowID);
    /// Cancels the task and the capture task.
    ~WindowCapturePreparation();
    WindowCapturePreparation(const WindowCapturePreparation&) = delete;
    WindowCapturePreparation& operator=(const WindowCapturePreparation&) = delete;

    /// Makes a preparation and starts its task at once.
    static std::shared_ptr<WindowCapturePreparation> start(CaptureTask captureTask,
                                                           std::uint32_t windowID, Inputs inputs);

    /// Stores the image, marks the preparation complete and calls every observer once with
    /// it, leaving none registered. Main thread.
    void complete(Image image);
    /// Registers an observer of the completion under a fresh key. An observer added after the
    /// completion is never called: a client reads image() first. Main thread.
    QUuid addObserver(Observer observer);
    void removeObserver(const QUuid& key);

    const std::optional<Image>& image() const { return m_image; }
    bool isComplete() const { return m_isComplete; }
    std::size_t observerCount() const { return m_observers.size(); }
    bool isRunning() const { return m_task.has_value(); }
    const CaptureTask& captureTask() const { return m_captureTask; }
    std::uint32_t windowID() const { return m_windowID; }

    /// A window picture fits the placeholder: each point side within 1 point of it, and not
    /// nearly transparent.
    static bool isUsable(const Image& picture, const Image& placeholder);

private:
    static void prepare(std::stop_token stop, CaptureTask captureTask, std::uint32_t windowID,
                        const Inputs& inputs, std::weak_ptr<WindowCapturePreparation> weak);

    std::optional<Image> m_image;
    bool m_isComplete = false;
    std::map<QUuid, Observer> m_observers;
    std::optional<Task<void>> m_task;
    CaptureTask m_captureTask;
    std::uint32_t m_windowID = 0;
};

} // namespace zs
