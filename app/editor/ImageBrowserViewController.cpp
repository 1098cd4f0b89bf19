/*
 * Shows a picture in a scroll area over a gradient and keeps the zoom. Every zoom, whether from a
 * button, Ctrl with the wheel or the initial fit, passes through applyMagnification, which clamps
 * the scale, resizes the picture widget, restores the scroll position and then runs the callbacks.
 * The widget's size is thus the zoomed size, and the scroll area supplies the centring and
 * scrolling. The fit sets the lower zoom limit that later steps are held to.
 */
#include "ImageBrowserViewController.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace zs {

namespace {

/// The picture drawn into its whole rectangle, the scroll view's document.
class PinnedImageView : public QWidget {
public:
    PinnedImageView(const QImage& image, QWidget* parent) : QWidget(parent), m_image(image) {
        // Only a picture without an alpha channel lets Qt skip the background; through a
        // transparent one the gradient must show, so it has to be painted first.
        setAttribute(Qt::WA_OpaquePaintEvent, !image.hasAlphaChannel());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // At its own size (whole points can be half a pixel off it at a scale of 2) the
        // picture is drawn pixel for pixel, not resampled.
        const QSizeF natural = m_image.deviceIndependentSize();
        // A picture 101 pixels wide at a ratio of 2 is 50.5 points, and its widget is 51 wide: the
        // difference of 0.5 still counts as its own size.
        if (std::abs(width() - natural.width()) < 1 && std::abs(height() - natural.height()) < 1) {
            painter.drawImage(QPointF(0, 0), m_image);
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), m_image);
    }

private:
    // Refers to the controller's member, so that image has to outlive every paint of this view.
    const QImage& m_image;
};

} // namespace

ImageBrowserViewController::ImageBrowserViewController(QImage image, int topInset, QWidget* parent)
    : GradientView(parent), m_image(std::move(image)), m_topInset(std::max(0, topInset)) {
    setColors({AssetColors::named(QStringLiteral("Color132246")),
               AssetColors::named(QStringLiteral("Color091227"))});
    setStartPoint({0.5, 1});
    setEndPoint({0.5, 0});

    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The picture widget's size carries the zoom, so the scroll area must not stretch it to the
    // viewport.
    m_scrollView->setWidgetResizable(false);
    // Centred while smaller than the view, scrolled from the corner when larger.
    m_scrollView->setAlignment(Qt::AlignCenter);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setAttribute(Qt::WA_TranslucentBackground);
    m_scrollView->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport { background: transparent; }"
        "QScrollBar { background: transparent; width: 7px; height: 7px; margin: 0; }"
        "QScrollBar::handle { background: rgba(152, 166, 199, 110); border-radius: 3px;"
        " min-width: 24px; min-height: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_scrollView->viewport()->installEventFilter(this);

    // Takes the member, not the constructor's parameter: that one has been moved from, and the
    // view keeps a reference.
    m_imageView = new PinnedImageView(m_image, m_scrollView);
    m_imageView->resize(imageSize().toSize());
    m_scrollView->setWidget(m_imageView);
    layoutScrollView();
}

QSizeF ImageBrowserViewController::imageSize() const {
    return m_image.isNull() ? QSizeF() : m_image.deviceIndependentSize();
}

QSize ImageBrowserViewController::clipSize() const {
    return m_scrollView->viewport()->size();
}

int ImageBrowserViewController::zoomPercent(double magnification) {
    return static_cast<int>(std::lround(magnification * 100));
}

void ImageBrowserViewController::applyMagnification(double wanted) {
    // The minimum starts at minScale and fitImageToView can only lower it, so it stays below
    // maxScale, as std::clamp requires.
    const double value = std::clamp(wanted, m_minMagnification, maxScale);
    QScrollBar* h = m_scrollView->horizontalScrollBar();
    QScrollBar* v = m_scrollView->verticalScrollBar();
    const QSize clip = clipSize();
    const QSizeF document = m_imageView->size();
    // The middle of the visible part, in picture points; the middle of the picture while the
    // whole picture is in view.
    const double oldScale = m_magnification > 0 ? m_magnification : 1.0;
    // With a picture 800 wide at scale 1, a clip of 400 and a scroll value of 100, the middle is
    // 300. Zoomed to 1.1 it lies at 330, and the new scroll value is 330 - 200 = 130.
    const double cx =
        document.width() <= clip.width() ? document.width() / 2 : h->value() + clip.width() / 2.0;
    const double cy = document.height() <= clip.height() ? document.height() / 2
                                                         : v->value() + clip.height() / 2.0;
    const QPointF centre(cx / oldScale, cy / oldScale);

    m_magnification = value;
    const QSizeF size = imageSize() * value;
    // Resized before the scroll bars are set, since they clamp a value to their current range. The
    // clip size is read again below because a scroll bar may have appeared or gone.
    m_imageView->resize(std::max(1, int(std::lround(size.width()))),
                        std::max(1, int(std::lround(size.height()))));
    h->setValue(int(std::lround(centre.x() * value - clipSize().width() / 2.0)));
    v->setValue(int(std::lround(centre.y() * value - clipSize().height() / 2.0)));
    m_imageView->update();
    reportZoom();
    if (onPictureResized)
        onPictureResized();
}

QSize ImageBrowserViewController::pictureSize() const {
    return m_imageView->size();
}

QPoint ImageBrowserViewController::pictureOffset() const {
    const QRect scroll = m_scrollView->geometry();
    const QSize picture = pictureSize();
    // As the scroll view centres it.
    return scroll.topLeft() + QPoint(std::max(0, (scroll.width() - picture.width()) / 2),
                                     std::max(0, (scroll.height() - picture.height()) / 2));
}

void ImageBrowserViewController::fitImageToView() {
    layoutScrollView();
    const QSizeF image = imageSize();
    // The whole scroll view is measured, not its viewport, which scroll bars may be narrowing at
    // the moment.
    const QSize clip = m_scrollView->size();
    if (image.width() <= 0 || image.height() <= 0 || clip.width() <= 0 || clip.height() <= 0)
        return;
    // A picture of 1600 x 900 in a view of 800 x 600 gives min(1, 0.5, 0.67) = 0.5; a smaller
    // picture stays at 1.
    const double scale =
        std::min({1.0, clip.width() / image.width(), clip.height() / image.height()});
    // Lowered before the scale is applied: a fit of 0.05 would otherwise be clamped up to 0.1 and
    // not show the whole picture.
    m_minMagnification = std::min(scale, minScale);
    applyMagnification(scale);
}

void ImageBrowserViewController::reportZoom() {
    if (onZoomChanged)
        onZoomChanged(zoomPercent(m_magnification));
}

void ImageBrowserViewController::layoutScrollView() {
    m_scrollView->setGeometry(insetLeading, m_topInset + insetTop,
                              std::max(0, width() - insetLeading - insetTrailing),
                              std::max(0, height() - m_topInset - insetTop - insetBottom));
}

void ImageBrowserViewController::resizeEvent(QResizeEvent* event) {
    GradientView::resizeEvent(event);
    layoutScrollView();
}

bool ImageBrowserViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scrollView->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Ctrl with the wheel is the pinch: one zoom step per notch.
            m_wheelRemainder += wheel->angleDelta().y();
            // Small deltas add up to a notch of 120: three of 50 zoom once and leave 30 for the
            // next event.
            while (m_wheelRemainder >= 120) {
                m_wheelRemainder -= 120;
                zoomIn();
            }
            while (m_wheelRemainder <= -120) {
                m_wheelRemainder += 120;
                zoomOut();
            }
            // Consumed even when no full notch was reached, so that the scroll area does not
            // scroll as well.
            return true;
        }
    }
    return GradientView::eventFilter(watched, event);
}

} // namespace zs
