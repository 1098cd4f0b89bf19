#pragma once

#include "GradientView.h"

#include <QImage>
#include <functional>

class QScrollArea;

namespace zs {

/// The content of a pinned screenshot window: the picture in a zoomable scroll view over the
/// viewer's gradient, kept centred while it is smaller than the view. Main thread.
class ImageBrowserViewController : public GradientView {
    Q_OBJECT

public:
    static constexpr double minScale = 0.1;
    static constexpr double maxScale = 4.0;
    static constexpr double scaleStep = 1.1;
    /// The scroll view's insets in the root view below the window's title strip.
    static constexpr int insetTop = 4, insetLeading = 13, insetTrailing = 13, insetBottom = 18;

    /// `topInset` is the height the window's own title strip covers at the top.
    explicit ImageBrowserViewController(QImage image, int topInset = 0, QWidget* parent = nullptr);

    /// Called with the zoom in whole percent after every change.
    std::function<void(int)> onZoomChanged;
    /// Called after every change of the zoomed picture's size.
    std::function<void()> onPictureResized;

    /// Clamps to [the current minimum, maxScale], keeps the middle of the visible part of the
    /// picture in the middle, and reports the zoom.
    void applyMagnification(double wanted);
    void zoomIn() { applyMagnification(m_magnification * scaleStep); }
    void zoomOut() { applyMagnification(m_magnification / scaleStep); }
    void resetZoom() { applyMagnification(1.0); }
    /// Shows all of a picture larger than the view: the scale that fits it, and a minimum that
    /// lets the user zoom out as far as that when it is below minScale.
    void fitImageToView();

    double magnification() const { return m_magnification; }
    double minMagnification() const { return m_minMagnification; }
    /// The picture's size in points.
    QSizeF imageSize() const;
    /// The size of the visible area of the scroll view.
    QSize clipSize() const;
    QScrollArea* scrollView() const { return m_scrollView; }
    /// The picture's size at the current magnification.
    QSize pictureSize() const;
    /// Where the picture's top-left corner sits in this view while it is in view whole: the
    /// scroll view's corner, moved to centre a picture smaller than the scroll view.
    QPoint pictureOffset() const;
    /// Places the scroll view inside the insets at once (a hidden widget hears of its resize
    /// only when it is shown).
    void layoutScrollView();

    /// round(magnification × 100), halves away from zero.
    static int zoomPercent(double magnification);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reportZoom();

    QImage m_image;
    int m_topInset = 0;
    QScrollArea* m_scrollView = nullptr;
    QWidget* m_imageView = nullptr;
    double m_magnification = 1.0;
    double m_minMagnification = minScale;
    int m_wheelRemainder = 0;
};

} // namespace zs
