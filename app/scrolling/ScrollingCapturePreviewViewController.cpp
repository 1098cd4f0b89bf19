/*
 * Builds the preview's widget tree on first request and keeps the growing image fitted to the
 * viewport's width with its end in sight. A new image or a viewport resize leads to one queued
 * layout pass, which sizes the image view and scrolls to the bottom. The image and the join state
 * are kept in the controller, so they can be set before the widgets exist. Button clicks go
 * through the action methods to callbacks that the owner sets and may leave empty. The widget
 * pointers are raw and are cleared together when the root view is destroyed.
 */
#include "ScrollingCapturePreviewViewController.h"

#include "AssetColors.h"
#include "AssetImages.h"
#include "Dispatch.h"
#include "GradientView.h"
#include "LocalizedBundle.h"
#include "ToolTipWindow.h"
#include "ToolbarItemID.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace zs {

namespace {

QString instructionText(bool joinLost) {
    return localized(joinLost ? QStringLiteral("Scroll_Back_To_Join")
                              : QStringLiteral("Scroll_Down_Content"));
}

constexpr int kButtonSide = 34;
constexpr int kIconSide = 20;

QColor asset(const char* name) {
    return AssetColors::named(QString::fromLatin1(name)).light;
}

// The bar's buttons: the rounded plate, a tinted icon, and the shared tool tip on hover.
class ToolButton : public QAbstractButton {
public:
    ToolButton(const QString& iconName, QColor tint, QString tip, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_iconName(iconName), m_tint(tint), m_hoverTip(std::move(tip)) {
        setFixedSize(kButtonSide, kButtonSide);
        // A click must not take the keyboard focus from the widget that has it.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }

    const QString& hoverTip() const { return m_hoverTip; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(plate, asset("Color2A3C6CF5"));
        // Rendered for the device pixel ratio and drawn into a 20 by 20 logical square, so it
        // stays sharp on a dense screen.
        const QImage icon = AssetImages::render(m_iconName, QSizeF(kIconSide, kIconSide),
                                                devicePixelRatioF(), m_tint);
        if (!icon.isNull()) {
            // Centred: (34 - 20) / 2 leaves 7 on each side.
            const QPointF at((width() - kIconSide) / 2.0, (height() - kIconSide) / 2.0);
            painter.drawImage(QRectF(at, QSizeF(kIconSide, kIconSide)), icon);
        }
        if (isDown()) {
            // Painted last, so the translucent black darkens the icon as well as the plate.
            QColor press(0, 0, 0, 40);
            painter.fillPath(plate, press);
        }
    }
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        if (!m_hoverTip.isEmpty() && window())
            ToolTipWindow::show(m_hoverTip, QRectF(mapToGlobal(QPoint(0, 0)), QSizeF(size())),
                                ToolTipWindow::showDelay);
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        ToolTipWindow::hide();
    }
    void mousePressEvent(QMouseEvent* event) override {
        ToolTipWindow::hide();
        QAbstractButton::mousePressEvent(event);
    }
    void hideEvent(QHideEvent* event) override {
        // The tip is not part of the button, so hiding the button has to take it down explicitly.
        ToolTipWindow::hide();
        QAbstractButton::hideEvent(event);
    }

private:
    QString m_iconName;
    QColor m_tint;
    QString m_hoverTip;
};

// Draws the image scaled to its width at paint time; the image itself is never copied.
class ScrollPreviewImageView : public QWidget {
public:
    explicit ScrollPreviewImageView(QWidget* parent = nullptr) : QWidget(parent) {}
    void setImage(const Image& image) {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QSizeF size = m_image.size();
        // The size checks also guard the division by the image's width below.
        if (m_image.isNull() || width() <= 0 || size.width() <= 0 || size.height() <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The height follows the image's proportions: a 1000 by 3000 image in a view 380 wide is
        // drawn 1140 high. layoutPreviewImage gives the widget the same height, rounded.
        const QRectF target(0, 0, width(), width() * size.height() / size.width());
        // A bitmap is preferred; without one, the first representation that has a draw function
        // paints itself into the same rectangle. With neither, the view stays blank.
        if (const auto bitmap = m_image.largestBitmapRepresentation()) {
            painter.drawImage(target, bitmap->pixels());
            return;
        }
        for (const auto& rep : m_image.representations()) {
            if (const auto* drawing = rep.drawing(); drawing && drawing->draw) {
                drawing->draw(painter, target);
                return;
            }
        }
    }

private:
    Image m_image;
};

// Scrolls only vertically: the horizontal position is always 0.
class VerticalPreviewScrollArea : public QScrollArea {
public:
    explicit VerticalPreviewScrollArea(QWidget* parent = nullptr) : QScrollArea(parent) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFrameShape(QFrame::NoFrame);
        // The scroll area must leave the image view's size alone, since layoutPreviewImage sets
        // it; a resizable widget would be fitted to the viewport here as well.
        setWidgetResizable(false);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    }

protected:
    // The horizontal delta is dropped, so the content keeps its place sideways even if the hidden
    // horizontal bar moves.
    void scrollContentsBy(int, int dy) override { QScrollArea::scrollContentsBy(0, dy); }
};

// The card around the preview: its two top corners are rounded.
class PreviewCard : public QWidget {
public:
    explicit PreviewCard(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        QPainterPath path;
        const QRectF r(rect());
        path.addRoundedRect(r, 14, 14);
        // The plain rectangle from y = 14 down fills in the two lower rounded corners, so the
        // union is cut at the top corners alone.
        path.addRect(r.adjusted(0, 14, 0, 0));
        // Winding fill: under the even-odd rule the rounded rectangle and the square-cornered
        // one overlapping it would cancel out, leaving only the top strip shown.
        path.setFillRule(Qt::WindingFill);
        // A mask is a fixed region that does not follow the widget's size, so it is rebuilt on
        // each resize. It clips the child widgets too, which is what rounds the scroll area
        // inside.
        setMask(QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill));
    }
};

QWidget* separatorLine(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, asset("Color2A3A60"));
    line->setPalette(palette);
    return line;
}

} // namespace

ScrollPreviewTips ScrollPreviewTips::current() {
    // The strip's own rules, so a tip names the key the editor matches (the pin and close
    // shortcuts follow the user's configuration; save and confirm are fixed).
    return {ToolbarItem::onScreenDisplayTip(ToolbarItemID::pin),
            ToolbarItem::onScreenDisplayTip(ToolbarItemID::save),
            ToolbarItem::onScreenCancelScrollingTip(ToolbarItemID::close),
            ToolbarItem::onScreenDisplayTip(ToolbarItemID::confirm)};
}

ScrollingCapturePreviewViewController::ScrollingCapturePreviewViewController(const Image& image)
    : m_image(image) {}

ScrollingCapturePreviewViewController::~ScrollingCapturePreviewViewController() {
    // The view belongs to the window, which may already have deleted it.
    if (m_view && !m_view->parent())
        delete m_view;
}

QWidget* ScrollingCapturePreviewViewController::view() {
    // Once the view has been destroyed m_view is null again, and the next call builds a fresh one
    // from the stored image and join state.
    if (!m_view)
        loadView();
    return m_view;
}

QString ScrollingCapturePreviewViewController::hoverTip(const QAbstractButton* button) {
    // The cast gives null for a null pointer or for a button of another class, and the result is
    // then an empty string.
    const auto* tool = dynamic_cast<const ToolButton*>(button);
    return tool ? tool->hoverTip() : QString();
}

void ScrollingCapturePreviewViewController::loadView() {
    m_view = new GradientView;
    m_view->setColors({AssetColors::named(QStringLiteral("Color132246")),
                       AssetColors::named(QStringLiteral("Color091227"))});
    m_view->setStartPoint(QPointF(0.5, 1));
    m_view->setEndPoint(QPointF(0.5, 0));
    // Without this the accessors would return dangling pointers once the window has deleted the
    // view. With this controller as the context object, the connection ends with the controller if
    // that goes first.
    connect(m_view, &QObject::destroyed, this, [this] {
        m_view = nullptr;
        m_pinButton = m_saveButton = m_cancelButton = m_confirmButton = nullptr;
        m_previewScrollView = nullptr;
        m_imageView = nullptr;
        m_instructionLabel = nullptr;
    });

    auto* column = new QVBoxLayout(m_view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(separatorLine(m_view));
    column->addSpacing(14);
    // Reads the stored state, so a setJoinLost made before the view existed still shows.
    m_instructionLabel = new QLabel(instructionText(m_joinLost), m_view);
    QFont labelFont = m_instructionLabel->font();
    labelFont.setPointSizeF(14);
    labelFont.setWeight(QFont::Medium);
    m_instructionLabel->setFont(labelFont);
    m_instructionLabel->setFixedHeight(32);
    m_instructionLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(asset("ColorFFFFFF").name(QColor::HexArgb)));
    auto* labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(20, 0, 20, 0);
    labelRow->addWidget(m_instructionLabel);
    column->addLayout(labelRow);
    column->addWidget(separatorLine(m_view));
    column->addSpacing(18);

    auto* card = new PreviewCard(m_view);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    m_previewScrollView = new VerticalPreviewScrollArea(card);
    auto* imageView = new ScrollPreviewImageView;
    imageView->setImage(m_image);
    m_imageView = imageView;
    // The scroll area takes ownership of the image view, which was made without a parent.
    m_previewScrollView->setWidget(imageView);
    cardLayout->addWidget(m_previewScrollView);
    auto* cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(22, 0, 22, 0);
    cardRow->addWidget(card);
    // The card alone has a stretch factor, so it takes the height left by the fixed rows. Those
    // rows add up to 127, a sum that preferredContentSize in the window controller counts on.
    column->addLayout(cardRow, 1);

    column->addWidget(separatorLine(m_view));
    column->addSpacing(12);

    // The tips are read once, while the view is built; a shortcut changed later does not reach
    // buttons that already exist.
    const auto tips = ScrollPreviewTips::current();
    // The buttons start without a parent; installing the bar's layout on barHolder below makes
    // them its children.
    m_pinButton = new ToolButton(QStringLiteral("pin_icon"), asset("ColorFFFFFF"), tips.pin);
    m_saveButton = new ToolButton(QStringLiteral("save_icon"), asset("ColorFFFFFF"), tips.save);
    m_cancelButton =
        new ToolButton(QStringLiteral("close_icon"),
                       AssetColors::named(QStringLiteral("systemRed")).light, tips.cancel);
    m_confirmButton =
        new ToolButton(QStringLiteral("confirm_icon"),
                       AssetColors::named(QStringLiteral("systemGreen")).light, tips.confirm);
    connect(m_pinButton, &QAbstractButton::clicked, this, [this] { pinAction(); });
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { saveAction(); });
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] { cancelAction(); });
    connect(m_confirmButton, &QAbstractButton::clicked, this, [this] { confirmAction(); });
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(22, 0, 22, 0);
    bar->setSpacing(7);
    bar->addStretch(1);
    for (auto* button : {m_pinButton, m_saveButton, m_cancelButton, m_confirmButton})
        bar->addWidget(button, 0, Qt::AlignVCenter);
    auto* barHolder = new QWidget(m_view);
    barHolder->setFixedHeight(kButtonSide);
    barHolder->setLayout(bar);
    column->addWidget(barHolder);
    column->addSpacing(14);

    // Every layout of the view (a resize of the window or the viewport) lays the image out.
    struct LayoutWatcher : QObject {
        // The watcher belongs to the view, which can outlive the controller, so the pointer has to
        // turn null by itself.
        QPointer<ScrollingCapturePreviewViewController> owner;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize && owner)
                owner->scheduleImageLayout();
            // False lets the viewport go on to handle the resize itself.
            return false;
        }
    };
    auto* watcher = new LayoutWatcher;
    watcher->setParent(m_view);
    watcher->owner = this;
    // The viewport is watched, not the root view, because its width sets the image's scale and
    // also changes when the vertical scroll bar appears.
    m_previewScrollView->viewport()->installEventFilter(watcher);
}

void ScrollingCapturePreviewViewController::setJoinLost(bool lost) {
    m_joinLost = lost;
    if (m_instructionLabel)
        m_instructionLabel->setText(instructionText(lost));
}

void ScrollingCapturePreviewViewController::setImage(const Image& image) {
    m_image = image;
    // This repaints at the old widget size; a new height takes effect with the next layout pass,
    // which the caller has to schedule. Before the view is built the cast gives null, and loadView
    // picks the image up later.
    if (auto* view = dynamic_cast<ScrollPreviewImageView*>(m_imageView))
        view->setImage(image);
}

void ScrollingCapturePreviewViewController::scheduleImageLayout() {
    if (m_isImageLayoutScheduled)
        return;
    // Further requests before the queued block runs fold into that one pass, which reads the
    // latest image and viewport size.
    m_isImageLayoutScheduled = true;
    // The block may run after the controller is gone, so it holds a guarded pointer.
    QPointer<ScrollingCapturePreviewViewController> self(this);
    DispatchQueue::main().async([self] {
        if (!self)
            return;
        // Cleared before the layout, because the pass can itself resize the viewport by bringing
        // in the scroll bar; that resize must be able to queue another pass.
        self->m_isImageLayoutScheduled = false;
        self->layoutPreviewImage();
    });
}

void ScrollingCapturePreviewViewController::layoutPreviewImage() {
    // Counted before the checks, so passes that change nothing are included.
    ++m_imageLayoutPasses;
    const QSizeF size = m_image.size();
    if (!m_previewScrollView || !m_imageView || m_image.isNull() || size.width() <= 0 ||
        size.height() <= 0)
        return;
    const QSize viewport = m_previewScrollView->viewport()->size();
    if (viewport.width() <= 0)
        return;
    // A 1000 by 2500 image in a viewport 380 wide gives a height of 950. The minimum of 1 keeps a
    // very wide, flat image from rounding to zero.
    const int documentHeight =
        std::max(1, static_cast<int>(std::lround(viewport.width() * size.height() / size.width())));
    // The scroll area moves the image view to scroll it, so only its size is compared.
    const QSize document(viewport.width(), documentHeight);
    // Returning here also keeps the position the user scrolled to, as the code below jumps to the
    // bottom.
    if (m_imageView->size() == document && viewport == m_lastViewportSize)
        return;
    m_lastViewportSize = viewport;
    // The resize comes before the scroll bar is read, since the bar's range follows the widget's
    // height: 950 in a viewport 473 high gives a maximum of 477.
    m_imageView->resize(document);
    auto* bar = m_previewScrollView->verticalScrollBar();
    bar->setValue(bar->maximum());
    m_previewScrollView->horizontalScrollBar()->setValue(0);
}

void ScrollingCapturePreviewViewController::pinAction() {
    if (onPin)
        onPin();
}

void ScrollingCapturePreviewViewController::saveAction() {
    if (onSave)
        onSave();
}

void ScrollingCapturePreviewViewController::cancelAction() {
    if (onCancel)
        onCancel();
}

void ScrollingCapturePreviewViewController::confirmAction() {
    // The confirm callback may release the window controller, so the close is taken first.
    auto closeWindow = onCloseWindow;
    if (onConfirm)
        onConfirm();
    // No member may be touched from here on, because this object may be gone; the local copy is
    // still valid.
    if (closeWindow)
        closeWindow();
}

} // namespace zs
