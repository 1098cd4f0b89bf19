#pragma once

#include "LifetimeGuard.h"
#include "QRCodeDetection.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <vector>

namespace zs {

class QRCodeChoiceOverlayView;

/// The editor's QR code requests: detection off the main thread, then no code, one code chosen
/// at once, or an overlay of choices over the host. A generation number drops every result
/// that a newer request or a dismissal overtook. Main thread only, except startDetection.
class EditorQRCodeRecognition {
public:
    struct Callbacks {
        std::function<void()> noCode;
        std::function<void(const QString& payload)> choose;
        /// Choices are on screen.
        std::function<void()> shown;
    };

    EditorQRCodeRecognition() = default;
    ~EditorQRCodeRecognition();
    EditorQRCodeRecognition(const EditorQRCodeRecognition&) = delete;
    EditorQRCodeRecognition& operator=(const EditorQRCodeRecognition&) = delete;

    int generation() const { return m_generation; }
    /// Raises the generation for a new request and gives its number.
    int raiseGeneration() { return ++m_generation; }
    QRCodeChoiceOverlayView* overlayView() const { return m_overlayView.data(); }

    /// The editor's calling order in one call: dismiss, raise the generation, and start
    /// detection of the image on the global user-initiated queue.
    void request(const QImage& image, QWidget* canvas, QWidget* host, Callbacks callbacks);

    /// Runs detection on the calling queue, then presentChoices on the main queue. The
    /// pointers are made on the main thread, and this object lives at least until the call
    /// returns (request() takes care of that itself); it may be gone when the result arrives.
    void startDetection(const QImage& image, QPointer<QWidget> canvas, QPointer<QWidget> host,
                        int requestGeneration, Callbacks callbacks);

    /// The main-thread half: nothing when a view went away or the generation moved on.
    void presentChoices(const std::vector<QRCodeDetection>& detections, QWidget* canvas,
                        QWidget* host, int requestGeneration, const Callbacks& callbacks);

    /// Raises the generation and removes the overlay.
    void dismiss();

    /// A normalised bottom-left box in a top-left rectangle, clamped to it.
    static QRectF viewRect(const QRectF& normalizedBox, const QRectF& bounds);

private:
    static void detectAndPresent(EditorQRCodeRecognition* self, LifetimeGuard::Token token,
                                 const QImage& image, QPointer<QWidget> canvas,
                                 QPointer<QWidget> host, int requestGeneration,
                                 Callbacks callbacks);

    int m_generation = 0;
    QPointer<QRCodeChoiceOverlayView> m_overlayView;
    LifetimeGuard m_guard;
};

} // namespace zs
