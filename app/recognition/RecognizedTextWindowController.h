#pragma once

#include "Dispatch.h"
#include "OCRResult.h"
#include "Task.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QScreen;

namespace zs {

class RecognizedTextViewController;
class RecognizedTextWindow;

/// One floating window per recognition: shows the progress view, then the text or the error
/// view, runs the recognition as a cancellable task and sends the result's usage event. The
/// list of open controllers keeps each one alive until its window closes. Main thread only.
class RecognizedTextWindowController
    : public std::enable_shared_from_this<RecognizedTextWindowController> {
public:
    using Completion = std::function<void(Outcome<OCRResult>)>;
    /// Recognises the image; the completion runs once on the main queue, unless the token was
    /// triggered (then it may be dropped).
    using Recognizer = std::function<void(QImage, std::stop_token, Completion)>;

    /// Builds, shows and registers a window for the image on the screen, and starts reading.
    static void show(QImage image, QScreen* screen);
    static const std::vector<std::shared_ptr<RecognizedTextWindowController>>& openControllers();
    /// Replaces the text-recognition service for tests; an empty function restores it.
    static void setRecognizerForTesting(Recognizer recognizer);
    /// The delay before the progress view offers Cancel (3 s); for tests.
    static void setCancelRevealDelayForTesting(std::chrono::milliseconds delay);

    /// The 870 × 560 frame centred on the visible frame, its top 24 pt below the top, fitted
    /// into the visible frame inset by 12 pt.
    static QRectF initialFrame(const QRectF& visibleFrame);
    /// The frame kept where it fits, shrunk to and pushed inside the bounds otherwise (y-down:
    /// the horizontal centre and the top edge stay where they can).
    static QRectF clampedFrame(const QRectF& frame, const QRectF& bounds);

    explicit RecognizedTextWindowController(QImage image);
    ~RecognizedTextWindowController();
    RecognizedTextWindowController(const RecognizedTextWindowController&) = delete;
    RecognizedTextWindowController& operator=(const RecognizedTextWindowController&) = delete;

    void startRecognition();
    void retryRecognition();
    void cancelRecognition();
    void fitToScreen(QScreen* screen);

    RecognizedTextWindow* window() const { return m_window; }
    RecognizedTextViewController& viewController();
    bool isRecognizing() const { return m_ocrTask.has_value(); }
    bool ocrReady() const { return m_ocrReady; }

private:
    void configureWindow(const QRectF& frame);
    void bindViewCallbacks();
    void updateTitle(const QString& title);
    void revealCancelButton();
    void displayText(const QString& text);
    void showViews(bool panel, bool progress, bool error);
    void cancelTask();
    void stopAndUnregister();

    std::unique_ptr<RecognizedTextViewController> m_viewController;
    QImage m_image;
    std::optional<std::stop_source> m_ocrTask;
    bool m_ocrReady = false;
    WorkItemPtr m_currentItem;
    QPointer<RecognizedTextWindow> m_window;
};

} // namespace zs
