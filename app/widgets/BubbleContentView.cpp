/*
 * Shows a line of text in a bubble window of its own and fades it by animating the window's
 * opacity. Whether the window is translucent is settled once, in the constructor, and later steps
 * follow that flag: fades animate or jump, and painting receives it too. One fade exists at a
 * time, because fadeIn, fadeOut and orderOut first go through stopFade, which also delivers the
 * pending completion of a fade-out it cuts short. Animated fade-outs post their completion to the
 * main queue; a fade-out with nothing to animate calls it before returning.
 */
#include "BubbleContentView.h"

#include "Compositing.h"
#include "OwnWindowRegistry.h"
#include "ToolTipWindow.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <cmath>
#include <utility>

namespace zs {

namespace {

// Read when a view is constructed; existing views keep the flag they stored then.
std::optional<bool> g_compositingOverride;

bool compositing() {
    return g_compositingOverride ? *g_compositingOverride : compositingManagerRunning();
}

} // namespace

bool BubbleContentView::translucentNow() {
    return compositing();
}

void BubbleContentView::setCompositingForTesting(std::optional<bool> compositing) {
    g_compositingOverride = compositing;
}

BubbleContentView::BubbleContentView(QString text, QFont font, QSize size)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                           Qt::NoDropShadowWindowHint),
      m_text(std::move(text)), m_font(std::move(font)), m_translucent(compositing()) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(size);
    if (m_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // The mask keeps the rounded bubble 13 pixels in from each edge: a 200 x 60 window shows a
        // 174 x 34 shape starting at (13, 13).
        const QRectF bubble = QRectF(rect()).adjusted(13, 13, -13, -13);
        QPainterPath path;
        path.addRoundedRect(bubble, 6, 6);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

std::uint32_t BubbleContentView::windowNumber() const {
    // Unlike winId(), internalWinId() does not force a native window into existence, so asking for
    // the number has no side effect.
    const WId id = internalWinId();
    return std::uint32_t(id);
}

void BubbleContentView::stopFade() {
    // An interrupted fade-out still reports its end.
    if (auto finished = std::exchange(m_fadeDone, {})) {
        DispatchQueue::main().async(std::move(finished));
    }
    // A fade that ran to its end also stays in m_fade until here. Stopping one early does not emit
    // finished, which is why the completion is posted above. Deletion is deferred in case a signal
    // of the animation is still on the stack.
    if (m_fade != nullptr) {
        m_fade->stop();
        m_fade->deleteLater();
        m_fade = nullptr;
    }
}

void BubbleContentView::fadeIn(double seconds) {
    stopFade();
    if (!m_translucent) {
        setWindowOpacity(1.0);
        show();
        return;
    }
    // The opacity is zeroed before show(), or the bubble would flash at full strength before the
    // first animation step.
    setWindowOpacity(0.0);
    show();
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(int(std::lround(seconds * 1000)));
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setWindowOpacity(value.toDouble()); });
    m_fade->start();
}

void BubbleContentView::fadeOut(double seconds, std::function<void()> done) {
    stopFade();
    // A window that is already hidden needs no fade either. Here done runs inside this call, so
    // callers must be ready for it before fadeOut returns.
    if (!m_translucent || !isVisible()) {
        hide();
        if (done) {
            done();
        }
        return;
    }
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(int(std::lround(seconds * 1000)));
    // Starting from the present opacity lets a fade-out that interrupts a fade-in at 0.4 continue
    // from 0.4 without a jump.
    m_fade->setStartValue(windowOpacity());
    m_fade->setEndValue(0.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setWindowOpacity(value.toDouble()); });
    // Stored only after stopFade has run, which would otherwise post it at once as an interrupted
    // completion.
    m_fadeDone = std::move(done);
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        hide();
        // The completion may drop the last reference to this view's owner: run it outside the
        // animation's signal.
        if (auto finished = std::exchange(m_fadeDone, {})) {
            DispatchQueue::main().async(std::move(finished));
        }
    });
    m_fade->start();
}

void BubbleContentView::orderOut() {
    stopFade();
    hide();
}

std::function<void()> BubbleContentView::takeFadeCompletion() {
    // Taken before orderOut, whose stopFade would post the completion to the main queue and leave
    // nothing to return.
    std::function<void()> completion = std::exchange(m_fadeDone, {});
    orderOut();
    return completion;
}

void BubbleContentView::hideAroundGrabs(
    std::function<std::vector<std::uint32_t>()> visibleWindowNumbers,
    std::function<QWidget*()> currentView) {
    // Only the bubble hidden for this grab is shown again, never one that appeared meanwhile.
    auto hidden = std::make_shared<QPointer<QWidget>>();
    // Both lambdas share the pointer in hidden. Being a QPointer, it turns null if the bubble is
    // deleted during the grab, so the second lambda then shows nothing.
    OwnWindowRegistry::shared().add({
        std::move(visibleWindowNumbers),
        [hidden, currentView] {
            *hidden = currentView();
            if (*hidden)
                (*hidden)->QWidget::hide();
        },
        [hidden] {
            if (*hidden)
                (*hidden)->QWidget::show();
            *hidden = nullptr;
        },
    });
}

QFont BubbleContentView::messageFont() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return font;
}

double BubbleContentView::lineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

QSizeF BubbleContentView::textSize(const QString& text, const QFont& font) {
    return QFontMetricsF(font).size(0, text);
}

void BubbleContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ToolTipWindow::paintBubbleWindow(painter, rect(), m_translucent);
    painter.setFont(m_font);
    painter.setPen(ToolTipWindow::textColor());
    // The text block is centred as a whole: 120 x 17 of text in a 200 x 60 window starts at (40,
    // 21.5). The rectangle has exactly the text's size, so the top-left alignment below keeps that
    // position.
    const QSizeF size = textSize(m_text, m_font);
    const QRectF textRect((width() - size.width()) / 2, (height() - size.height()) / 2,
                          size.width(), size.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, m_text);
}

} // namespace zs
