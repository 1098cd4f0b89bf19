/*
 * Builds the window's content on demand: a scaled screenshot beside one cell in which the text
 * panel, progress view and error view overlap. The accessors go through view, so asking for any
 * part builds the whole tree. The controller only observes the widgets through QPointers; their
 * parent widget deletes them.
 */
#include "RecognizedTextViewController.h"

#include "AssetColors.h"
#include "ExtractTextErrorView.h"
#include "ExtractTextView.h"
#include "GradientView.h"
#include "RecognizedTextPanel.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>

namespace zs {

namespace {

// The screenshot, scaled up or down to fit and centred.
class ScreenshotView : public QWidget {
public:
    explicit ScreenshotView(QImage image) : m_image(std::move(image)) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        policy.setHorizontalStretch(1);
        setSizePolicy(policy);
        setMinimumWidth(0);
    }
    QSize sizeHint() const override { return QSize(500, 300); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_image.isNull() || width() <= 0 || height() <= 0)
            return;
        QSizeF size = m_image.deviceIndependentSize();
        // Scales to the largest size that fits: an 800 x 600 picture in a 400 x 400 widget becomes
        // 400 x 300 and is drawn 50 px from the top.
        size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                            size);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

} // namespace

RecognizedTextViewController::RecognizedTextViewController(QImage image)
    : m_image(std::move(image)) {}

RecognizedTextViewController::~RecognizedTextViewController() = default;

QWidget* RecognizedTextViewController::view() {
    // The pointer clears itself when the root is destroyed, so a later call builds a new tree
    // instead of returning a dangling pointer.
    if (m_root)
        return m_root;
    m_root = new GradientView;
    m_root->setColors({AssetColors::named("Color132246"), AssetColors::named("Color091227")});
    m_root->setStartPoint(QPointF(0.5, 1));
    m_root->setEndPoint(QPointF(0.5, 0));

    m_imageView = new ScreenshotView(m_image);
    m_panel = new RecognizedTextPanel;
    m_progress = new ExtractTextView;
    // Copied by value, so onCancel and onRetry must be set before the first call of view or of an
    // accessor; a later change does not reach these views. onCopy and onSave are looked up when
    // the event happens and may be set later.
    m_progress->onCancel = onCancel;
    m_progress->hide();
    m_error = new ExtractTextErrorView;
    m_error->onCancel = onCancel;
    m_error->onRetry = onRetry;
    m_error->hide();

    // The three views share one place at the right; the picture gives way first.
    auto* right = new QWidget;
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(1);
    right->setSizePolicy(policy);
    right->setMinimumWidth(300);
    auto* stack = new QGridLayout(right);
    stack->setContentsMargins(0, 0, 0, 0);
    // The three views were made without a parent; the layout makes them children of right, so they
    // are deleted along with the root.
    stack->addWidget(m_panel, 0, 0);
    stack->addWidget(m_progress, 0, 0);
    stack->addWidget(m_error, 0, 0);

    auto* row = new QHBoxLayout(m_root);
    // The inset is on the picture's side, the leading one: a layout mirrors its items for a
    // right-to-left language but not its margins.
    const bool rightToLeft = QGuiApplication::isRightToLeft();
    row->setContentsMargins(rightToLeft ? 0 : 18, topInset, rightToLeft ? 18 : 0, 0);
    row->setSpacing(0);
    row->addWidget(m_imageView, 1);
    row->addWidget(right, 1);

    // The root can outlive this controller, so both handlers test the token before they touch
    // this.
    const LifetimeGuard::Token alive = m_guard.token();
    m_panel->onCopy = [this, alive](const QString& text) {
        if (alive && onCopy)
            onCopy(text);
    };
    m_panel->onSave = [this, alive](const QString& path) {
        if (alive && onSave)
            onSave(path);
    };
    return m_root;
}

RecognizedTextPanel* RecognizedTextViewController::recognizedPanel() {
    view();
    return m_panel;
}

ExtractTextView* RecognizedTextViewController::extractTextView() {
    view();
    return m_progress;
}

ExtractTextErrorView* RecognizedTextViewController::extractTextErrorView() {
    view();
    return m_error;
}

QWidget* RecognizedTextViewController::imageView() {
    view();
    return m_imageView;
}

} // namespace zs
