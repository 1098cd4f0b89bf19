/*
 * Runs one text recognition per floating window, from opening the window to releasing its
 * controller. show() sizes the window, connects the callbacks, starts the recognition and then
 * puts the controller in a static list, whose shared pointer keeps it alive from there on. The
 * callbacks hold weak pointers, so one that arrives after the controller is gone does nothing.
 * Each attempt has its own stop source in m_ocrTask, and a completion whose token was stopped is
 * dropped. A controller leaves the list when its window closes: Cancel closes the window too, and
 * onClose leads to stopAndUnregister().
 */
#include "RecognizedTextWindowController.h"

#include "ExtractTextErrorView.h"
#include "ExtractTextView.h"
#include "LocalizedBundle.h"
#include "LoggerManger.h"
#include "OCRService.h"
#include "PanelActionButton.h"
#include "PanelTextView.h"
#include "RecognizedTextPanel.h"
#include "RecognizedTextViewController.h"
#include "RecognizedTextWindow.h"
#include "ScreenshotStatistics.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <iostream>

namespace zs {

namespace {

constexpr qreal kInset = 12;

std::vector<std::shared_ptr<RecognizedTextWindowController>>& controllers() {
    static std::vector<std::shared_ptr<RecognizedTextWindowController>> list;
    return list;
}

RecognizedTextWindowController::Recognizer& recognizerOverride() {
    static RecognizedTextWindowController::Recognizer recognizer;
    return recognizer;
}

std::chrono::milliseconds& cancelRevealDelay() {
    static std::chrono::milliseconds delay{3000};
    return delay;
}

void recognize(QImage image, std::stop_token stop,
               RecognizedTextWindowController::Completion completion) {
    // The override is looked up at every call, so a change applies from the next attempt on.
    if (recognizerOverride())
        return recognizerOverride()(std::move(image), std::move(stop), std::move(completion));
    OCRService::recognizeText(std::move(image), TextRecognitionLevel::accurate, std::move(stop),
                              std::move(completion));
}

QRectF insetVisibleFrame(QScreen* screen) {
    return QRectF(screen->availableGeometry()).adjusted(kInset, kInset, -kInset, -kInset);
}

void send(ScreenshotStatisticsType event) {
    ScreenshotStatistics::shared().sendValue.send(event);
}

} // namespace

const std::vector<std::shared_ptr<RecognizedTextWindowController>>&
RecognizedTextWindowController::openControllers() {
    return controllers();
}

void RecognizedTextWindowController::setRecognizerForTesting(Recognizer recognizer) {
    recognizerOverride() = std::move(recognizer);
}

void RecognizedTextWindowController::setCancelRevealDelayForTesting(
    std::chrono::milliseconds delay) {
    cancelRevealDelay() = delay;
}

// The size is cut first and the position is worked out from the cut size, so the right and bottom
// limits cannot fall before the left and top ones. Only a frame that sticks out is moved.
QRectF RecognizedTextWindowController::clampedFrame(const QRectF& frame, const QRectF& bounds) {
    const qreal w = std::min(frame.width(), bounds.width());
    const qreal h = std::min(frame.height(), bounds.height());
    const qreal x =
        std::min(bounds.right() - w, std::max(bounds.left(), frame.center().x() - w / 2));
    const qreal y = std::max(bounds.top(), std::min(bounds.bottom() - h, frame.top()));
    return QRectF(x, y, w, h);
}

QRectF RecognizedTextWindowController::initialFrame(const QRectF& visibleFrame) {
    // On an 800 x 600 visible frame the bounds are 776 x 576 at (12, 12). The wanted frame starts
    // at x = 400 - 435 = -35, so the width is cut to 776 and x becomes 12, while the height 560
    // and the top 24 fit and stay.
    const QRectF bounds = visibleFrame.adjusted(kInset, kInset, -kInset, -kInset);
    const QRectF wanted(bounds.center().x() - 435, bounds.top() + 12, 870, 560);
    return clampedFrame(wanted, bounds);
}

RecognizedTextWindowController::RecognizedTextWindowController(QImage image)
    : m_image(std::move(image)) {}

RecognizedTextWindowController::~RecognizedTextWindowController() {
    if (m_currentItem)
        m_currentItem->cancel();
    cancelTask();
    // m_window is a QPointer and is null once the window is gone. The application is checked
    // because controllers still in the static list are destroyed at program exit, possibly after
    // it.
    if (m_window && QCoreApplication::instance())
        m_window->deleteLater();
    std::cout << "RecognizedTextWindowController - deinit" << std::endl;
}

// Creates the view controller on first use, so callers never see it missing.
RecognizedTextViewController& RecognizedTextWindowController::viewController() {
    if (!m_viewController)
        m_viewController = std::make_unique<RecognizedTextViewController>(m_image);
    return *m_viewController;
}

void RecognizedTextWindowController::show(QImage image, QScreen* screen) {
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        logPrint("[TextRecognition] stage=window.show reason=recognition window unavailable");
        return;
    }
    const QRectF frame = initialFrame(screen->availableGeometry());
    // The controller must already belong to a shared_ptr here: configureWindow() and the later
    // steps call weak_from_this(), which would give an empty pointer from inside the constructor.
    auto controller = std::make_shared<RecognizedTextWindowController>(std::move(image));
    controller->configureWindow(frame);
    controller->bindViewCallbacks();
    controller->startRecognition();
    RecognizedTextWindow* window = controller->m_window;
    if (!window) {
        logPrint("[TextRecognition] stage=window.show reason=recognition window unavailable");
        return;
    }
    const QRectF bounds = insetVisibleFrame(screen);
    // The minimum follows the screen, so that it never exceeds the maximum set next: bounds 600
    // wide give a minimum width of 600, not 640.
    window->setMinimumSize(int(std::min<qreal>(640, bounds.width())),
                           int(std::min<qreal>(360, bounds.height())));
    window->setMaximumSize(int(bounds.width()), int(bounds.height()));
    window->setGeometry(frame.toRect());
    // Until here only the local pointer holds the controller. Without this entry it would be
    // destroyed on return, and the window with it.
    controllers().push_back(controller);
    window->show();
    window->raise();
    window->activateWindow();
    controller->fitToScreen(screen);
}

void RecognizedTextWindowController::configureWindow(const QRectF& frame) {
    m_window = new RecognizedTextWindow(frame.toRect());
    m_window->setTitle(localized("Recognized_Text"));
    std::weak_ptr<RecognizedTextWindowController> weak = weak_from_this();
    // The callback captures a weak pointer, since a shared one would make the window keep its own
    // controller alive. The locked pointer also holds the controller until the handler returns.
    m_window->onClose = [weak] {
        if (auto self = weak.lock())
            self->stopAndUnregister();
    };
    m_window->onScreenChanged = [weak](QScreen* screen) {
        if (auto self = weak.lock())
            self->fitToScreen(screen);
    };
}

void RecognizedTextWindowController::bindViewCallbacks() {
    std::weak_ptr<RecognizedTextWindowController> weak = weak_from_this();
    RecognizedTextViewController& content = viewController();
    content.onRetry = [weak] {
        if (auto self = weak.lock())
            self->retryRecognition();
    };
    content.onCancel = [weak] {
        if (auto self = weak.lock())
            self->cancelRecognition();
    };
    m_window->setContentView(content.view());
}

void RecognizedTextWindowController::updateTitle(const QString& title) {
    if (m_window)
        m_window->setTitle(title);
}

void RecognizedTextWindowController::showViews(bool panel, bool progress, bool error) {
    RecognizedTextViewController& content = viewController();
    content.recognizedPanel()->setVisible(panel);
    content.extractTextView()->setVisible(progress);
    content.extractTextErrorView()->setVisible(error);
}

void RecognizedTextWindowController::cancelTask() {
    if (m_ocrTask)
        m_ocrTask->request_stop();
}

// Begins a new attempt and replaces the state of the one before. The title stays "Extract_Text"
// until some text is found, so it also stands over the error view.
void RecognizedTextWindowController::startRecognition() {
    updateTitle(localized("Extract_Text"));
    cancelTask();
    m_ocrReady = false;
    showViews(false, true, false);

    std::weak_ptr<RecognizedTextWindowController> weak = weak_from_this();
    // The item runs on a global queue, so it hops to the main queue before touching widgets. It is
    // kept in m_currentItem so that a retry, a cancel, a close or the destructor can cancel it.
    m_currentItem = std::make_shared<DispatchWorkItem>([weak] {
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock())
                self->revealCancelButton();
        });
    });
    DispatchQueue::global().asyncAfter(cancelRevealDelay(), m_currentItem);

    // The stop source exists before recognize() is called, because the completion resets it and
    // isRecognizing() reads it.
    m_ocrTask.emplace();
    const std::stop_token token = m_ocrTask->get_token();
    recognize(m_image, token, [weak, token](Outcome<OCRResult> outcome) {
        // A cancelled attempt's outcome never touches a newer one.
        if (token.stop_requested())
            return;
        auto self = weak.lock();
        if (!self)
            return;
        // Clearing the task marks the attempt as over, for failures as well as results.
        self->m_ocrTask.reset();
        self->m_ocrReady = true;
        if (!outcome.hasValue()) {
            send(ScreenshotStatisticsType::textRecognitionFailed);
            self->showViews(false, false, true);
            return;
        }
        const QString text = outcome.get().text;
        // A run that succeeds without text counts as "no text detected" and shows the error view,
        // yet is reported apart from a failure.
        if (text.isEmpty()) {
            send(ScreenshotStatisticsType::noTextDetected);
        } else {
            send(ScreenshotStatisticsType::textRecognitionSuccessful);
            self->updateTitle(localized("Recognized_Text"));
        }
        self->showViews(!text.isEmpty(), false, text.isEmpty());
        // Also called with empty text, which clears what the panel held from an earlier attempt.
        self->displayText(text);
    });
}

void RecognizedTextWindowController::revealCancelButton() {
    viewController().extractTextView()->cancelButton()->show();
}

void RecognizedTextWindowController::displayText(const QString& text) {
    viewController().recognizedPanel()->textView()->setPlainText(text);
    if (m_window && m_window->screen())
        fitToScreen(m_window->screen());
}

// The reveal item is cancelled here because startRecognition() replaces m_currentItem without
// cancelling the old one, which could then show Cancel too early in the new attempt.
void RecognizedTextWindowController::retryRecognition() {
    cancelTask();
    if (m_currentItem)
        m_currentItem->cancel();
    m_ocrReady = false;
    startRecognition();
}

void RecognizedTextWindowController::cancelRecognition() {
    cancelTask();
    if (m_currentItem)
        m_currentItem->cancel();
    m_ocrReady = false;
    // Closing runs onClose, and with it stopAndUnregister(), so the list is not touched here.
    if (m_window)
        m_window->close();
}

void RecognizedTextWindowController::fitToScreen(QScreen* screen) {
    if (!m_window || !screen)
        return;
    const QRectF bounds = insetVisibleFrame(screen);
    m_window->setMinimumSize(int(std::min<qreal>(bounds.width(), 640)),
                             int(std::min<qreal>(bounds.height(), 360)));
    m_window->setMaximumSize(int(bounds.width()), int(bounds.height()));
    // Read after the limits are set, because a lower maximum may already have shrunk the window.
    const QRectF current = QRectF(m_window->geometry());
    const QRectF fitted = clampedFrame(current, bounds);
    if (fitted != current)
        m_window->setGeometry(fitted.toRect());
}

// Reached from the window's close handler. It ends the attempt and takes the controller out of the
// list.
void RecognizedTextWindowController::stopAndUnregister() {
    cancelTask();
    if (m_currentItem)
        m_currentItem->cancel();
    // Dropping the stop source does not request a stop, so cancelTask() has to come first. The
    // token held by the completion still reports the stop afterwards.
    m_ocrTask.reset();
    auto& list = controllers();
    std::vector<std::shared_ptr<RecognizedTextWindowController>> leaving;
    for (auto it = list.begin(); it != list.end();) {
        if (it->get() == this) {
            // The pointer is moved out before the erase, so that erasing cannot destroy this
            // object while its own method runs.
            leaving.push_back(std::move(*it));
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    // Released after the close event has unwound, never inside the window's own handler.
    if (!leaving.empty())
        DispatchQueue::main().async([leaving = std::move(leaving)]() mutable { leaving.clear(); });
}

} // namespace zs
