/*
 * Finds QR codes in an image on a background queue and brings the result back to the main queue,
 * where it becomes a callback or an overlay of choices. Detection works on values and weak widget
 * pointers, so the canvas, the host or the requesting object may disappear meanwhile. Two checks
 * guard the way back: the lifetime token protects the object, and the generation number drops a
 * result that has been overtaken. The overlay is held weakly here, because the host is its Qt
 * parent and may delete it first.
 */
#include "EditorQRCodeRecognition.h"

#include "Dispatch.h"
#include "QRCodeChoiceOverlayView.h"

#include <QEvent>
#include <algorithm>

namespace zs {

namespace {

// The overlay may be going away from inside its own button's click (the editor dismisses it
// when a code is chosen), so it leaves the screen now and is deleted by the event loop.
void removeOverlay(QWidget* overlay) {
    if (!overlay)
        return;
    overlay->hide();
    overlay->deleteLater();
}

} // namespace

// The pointer is already null if the host was destroyed first and took the overlay with it.
EditorQRCodeRecognition::~EditorQRCodeRecognition() {
    removeOverlay(m_overlayView.data());
}

void EditorQRCodeRecognition::request(const QImage& image, QWidget* canvas, QWidget* host,
                                      Callbacks callbacks) {
    // Both this call and the next raise the generation, so one request moves it by two: from 4,
    // the dismissal makes it 5 and the request runs as 6.
    dismiss();
    const int number = raiseGeneration();
    QPointer<QWidget> weakCanvas(canvas);
    QPointer<QWidget> weakHost(host);
    // The token is taken here, while the object surely lives. The worker only passes `this` along
    // without dereferencing it, which is why detectAndPresent is static.
    DispatchQueue::global(QoS::userInitiated)
        .async([this, token = m_guard.token(), image, weakCanvas, weakHost, number,
                callbacks = std::move(callbacks)] {
            detectAndPresent(this, token, image, weakCanvas, weakHost, number, callbacks);
        });
}

void EditorQRCodeRecognition::startDetection(const QImage& image, QPointer<QWidget> canvas,
                                             QPointer<QWidget> host, int requestGeneration,
                                             Callbacks callbacks) {
    detectAndPresent(this, m_guard.token(), image, std::move(canvas), std::move(host),
                     requestGeneration, std::move(callbacks));
}

void EditorQRCodeRecognition::detectAndPresent(EditorQRCodeRecognition* self,
                                               LifetimeGuard::Token token, const QImage& image,
                                               QPointer<QWidget> canvas, QPointer<QWidget> host,
                                               int requestGeneration, Callbacks callbacks) {
    auto detections = detectQRCodes(image);
    // The token is read only on the main thread, where the object is destroyed: `self` is
    // touched only while it still lives.
    DispatchQueue::main().async([self, token, detections = std::move(detections), canvas, host,
                                 requestGeneration, callbacks = std::move(callbacks)] {
        if (!token)
            return;
        self->presentChoices(detections, canvas.data(), host.data(), requestGeneration, callbacks);
    });
}

void EditorQRCodeRecognition::presentChoices(const std::vector<QRCodeDetection>& detections,
                                             QWidget* canvas, QWidget* host, int requestGeneration,
                                             const Callbacks& callbacks) {
    // The weak pointers were resolved just before this call, so a null means that the widget died
    // during detection. A stale result ends here without running a callback.
    if (!canvas || !host || requestGeneration != m_generation)
        return;
    if (detections.empty()) {
        if (callbacks.noCode)
            callbacks.noCode();
        return;
    }
    if (detections.size() == 1) {
        if (callbacks.choose)
            callbacks.choose(detections.front().payload);
        return;
    }
    std::vector<QRCodeChoice> choices;
    for (const auto& detection : detections) {
        const QRectF inCanvas = viewRect(detection.normalizedBoundingBox, canvas->rect());
        // The canvas and host need not be parent and child, so the corner goes through global
        // coordinates. The size carries over unchanged.
        const QPointF topLeft = host->mapFromGlobal(canvas->mapToGlobal(inCanvas.topLeft()));
        choices.push_back({detection.payload, QRectF(topLeft, inCanvas.size())});
    }
    // The overlay outlives this call and the `callbacks` reference, so its click handler keeps its
    // own copy.
    auto choose = callbacks.choose;
    auto* overlay = new QRCodeChoiceOverlayView(
        host->rect(), std::move(choices),
        [choose](const QRCodeChoice& choice) {
            if (choose)
                choose(choice.payload);
        },
        host);
    // The overlay follows the host's size through the host's resize events.
    struct Follower : QObject {
        QPointer<QRCodeChoiceOverlayView> overlay;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize && overlay)
                overlay->setGeometry(static_cast<QWidget*>(watched)->rect());
            return false;
        }
    };
    auto* follower = new Follower;
    // As a child of the overlay, the follower is deleted with it, and Qt then drops it from the
    // host's event filters.
    follower->setParent(overlay);
    follower->overlay = overlay;
    host->installEventFilter(follower);

    // An earlier overlay can still be up here, since raiseGeneration() alone does not remove it.
    removeOverlay(m_overlayView.data());
    m_overlayView = overlay;
    overlay->show();
    overlay->raise();
    if (callbacks.shown)
        callbacks.shown();
}

void EditorQRCodeRecognition::dismiss() {
    ++m_generation;
    removeOverlay(m_overlayView.data());
    // Deletion is only scheduled at this point, so the pointer is cleared by hand to make
    // overlayView() return null at once.
    m_overlayView.clear();
}

// For example, a box at (0.1, 0.2) sized 0.3 by 0.4 in bounds of 200 by 100 at the origin has maxY
// 0.6, giving left 20, top 40, width 60 and height 40. A box wholly outside the unit square
// collapses to zero width or height at the edge.
QRectF EditorQRCodeRecognition::viewRect(const QRectF& normalizedBox, const QRectF& bounds) {
    const QRectF box = normalizedBox.normalized();
    const double minX = std::clamp(box.left(), 0.0, 1.0);
    const double maxX = std::clamp(box.right(), 0.0, 1.0);
    const double minY = std::clamp(box.top(), 0.0, 1.0);
    const double maxY = std::clamp(box.bottom(), 0.0, 1.0);
    // QRectF's top() is the smaller y, here the box's bottom edge; widget rows run downward.
    return QRectF(
        bounds.left() + minX * bounds.width(), bounds.top() + (1.0 - maxY) * bounds.height(),
        std::max(0.0, maxX - minX) * bounds.width(), std::max(0.0, maxY - minY) * bounds.height());
}

} // namespace zs
