/*
 * Draws a flat button by hand and derives its size from title, image and paddings. Enter and leave
 * events set one hovering flag, and painting uses it to pick the normal or the hover colours,
 * gradients and image. intrinsicContentSize and contentLayout describe the same arrangement, one
 * as the room it takes and the other as where each part lands, so a change to an image position
 * concerns both. Setters that can affect size or placement go through relayout; the purely visual
 * ones only repaint.
 */
#include "HoverButton.h"

#include "Appearance.h"
#include "GradientGeometry.h"
#include "HoverPainting.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace zs {

HoverButton::HoverButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    // The hovering flag comes from enterEvent and leaveEvent, which arrive without this attribute;
    // with it on, Qt would add repaints of its own.
    setAttribute(Qt::WA_Hover, false);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void HoverButton::relayout() {
    // Makes a parent layout ask for sizeHint again; update() alone would repaint at the old size.
    updateGeometry();
    update();
}

// Defines a setter that stores the value and then calls `after`, either update or relayout. There
// is no comparison with the old value, so setting an equal one still triggers the call. With a
// const reference parameter, std::move has nothing to move from and the value is copied.
#define ZS_BUTTON_SETTER(function, member, type, after)                                            \
    void HoverButton::function(type value) {                                                       \
        member = std::move(value);                                                                 \
        after();                                                                                   \
    }

// A repaint is enough, because intrinsicContentSize does not depend on the hovering flag.
ZS_BUTTON_SETTER(setHovering, m_isHovering, bool, update)
ZS_BUTTON_SETTER(setHoverImage, m_hoverImage, const QIcon&, relayout)
ZS_BUTTON_SETTER(setImageTitleSpacing, m_imageTitleSpacing, qreal, relayout)
ZS_BUTTON_SETTER(setCustomImageSize, m_customImageSize, QSizeF, relayout)
ZS_BUTTON_SETTER(setContentImagePosition, m_contentImagePosition, ImagePosition, relayout)
ZS_BUTTON_SETTER(setCustomImageX, m_customImageX, std::optional<qreal>, relayout)
ZS_BUTTON_SETTER(setCustomImageOrigin, m_customImageOrigin, std::optional<QPointF>, relayout)
ZS_BUTTON_SETTER(setNormalTitleColor, m_normalTitleColor, NamedColor, update)
ZS_BUTTON_SETTER(setHoverTitleColor, m_hoverTitleColor, NamedColor, update)
ZS_BUTTON_SETTER(setHorizontalPadding, m_horizontalPadding, qreal, relayout)
ZS_BUTTON_SETTER(setVerticalPadding, m_verticalPadding, qreal, relayout)
ZS_BUTTON_SETTER(setMinimumHeight, m_minimumHeight, qreal, relayout)
ZS_BUTTON_SETTER(setNormalColor, m_normalColor, NamedColor, update)
ZS_BUTTON_SETTER(setHoverColor, m_hoverColor, NamedColor, update)
ZS_BUTTON_SETTER(setNormalGradientColors, m_normalGradientColors, std::optional<QList<NamedColor>>,
                 update)
ZS_BUTTON_SETTER(setHoverGradientColors, m_hoverGradientColors, std::optional<QList<NamedColor>>,
                 update)
ZS_BUTTON_SETTER(setGradientAngle, m_gradientAngle, double, update)
ZS_BUTTON_SETTER(setMirrorsGradientInRTL, m_mirrorsGradientInRTL, bool, update)
ZS_BUTTON_SETTER(setBorderWidth, m_borderWidth, qreal, update)
ZS_BUTTON_SETTER(setBorderColor, m_borderColor, NamedColor, update)
ZS_BUTTON_SETTER(setHoverBorderColor, m_hoverBorderColor, NamedColor, update)
ZS_BUTTON_SETTER(setNormalBorderGradientColors, m_normalBorderGradientColors,
                 std::optional<QList<NamedColor>>, update)
ZS_BUTTON_SETTER(setHoverBorderGradientColors, m_hoverBorderGradientColors,
                 std::optional<QList<NamedColor>>, update)
ZS_BUTTON_SETTER(setBorderGradientAngle, m_borderGradientAngle, std::optional<double>, update)
ZS_BUTTON_SETTER(setCornerRadius, m_cornerRadius, qreal, update)

#undef ZS_BUTTON_SETTER

void HoverButton::setTitle(const QString& title) {
    setText(title);
    relayout();
}

void HoverButton::setImage(const QIcon& image) {
    setIcon(image);
    relayout();
}

void HoverButton::setTitleFont(const QFont& font) {
    setFont(font);
    relayout();
}

void HoverButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Both can change from outside, through a parent or the application, without passing a setter
    // here. The font alters the title's size; the direction alters the image's side and the
    // mirrored x.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        relayout();
}

double HoverButton::effectiveGradientAngle() const {
    // In a right-to-left layout with mirroring on, 30 degrees is painted as 150.
    return m_mirrorsGradientInRTL && isRightToLeft()
               ? GradientGeometry::mirroredAngle(m_gradientAngle)
               : m_gradientAngle;
}

double HoverButton::effectiveBorderGradientAngle() const {
    // The fallback is the unmirrored plate angle, so the mirroring below is applied once and not
    // twice.
    const double angle = m_borderGradientAngle.value_or(m_gradientAngle);
    return m_mirrorsGradientInRTL && isRightToLeft() ? GradientGeometry::mirroredAngle(angle)
                                                     : angle;
}

QSizeF HoverButton::titleSize() const {
    const QString title = text();
    // An empty title has no height either, so the font's line height does not enlarge a button
    // that has only an image.
    if (title.isEmpty())
        return {0, 0};
    const QFontMetricsF metrics(font());
    return {metrics.horizontalAdvance(title), metrics.height()};
}

qreal HoverButton::spacing() const {
    // The gap separates image from title, so without a title it vanishes and the image stays
    // centred.
    return text().isEmpty() ? 0 : m_imageTitleSpacing;
}

// With the defaults (image above at 20 x 20, spacing 8, paddings 16 and 6), a 50 x 15 title needs
// max(20, 50) + 32 = 82 by 20 + 8 + 15 + 12 = 55.
QSizeF HoverButton::intrinsicContentSize() const {
    const QSizeF title = titleSize();
    const qreal tw = title.width(), th = title.height();
    const qreal hp = m_horizontalPadding;
    // Either image reserves the room, so a button that has only a hover image does not change size
    // when the pointer enters.
    if (icon().isNull() && m_hoverImage.isNull())
        return {tw + 2 * hp, std::max(th + 2 * m_verticalPadding, m_minimumHeight)};

    const qreal iw = m_customImageSize.width(), ih = m_customImageSize.height();
    const qreal sp = spacing();
    qreal cw = 0, ch = 0;
    switch (m_contentImagePosition) {
    case ImagePosition::left:
    case ImagePosition::right:
    case ImagePosition::leading:
    case ImagePosition::trailing:
        cw = iw + sp + tw;
        ch = std::max(ih, th);
        break;
    case ImagePosition::below:
    case ImagePosition::above:
        cw = std::max(iw, tw);
        ch = ih + sp + th;
        break;
    // The remaining positions are sized as if image and title lay on top of each other, although
    // contentLayout places neither of them while there is an image.
    default:
        cw = std::max(iw, tw);
        ch = std::max(ih, th);
        break;
    }
    qreal width = cw + 2 * hp;
    // A custom x takes the place of the left padding, and m_customImageX wins when both are set.
    if (m_customImageX || m_customImageOrigin) {
        const qreal x0 = m_customImageX ? *m_customImageX : m_customImageOrigin->x();
        const bool stacked = m_contentImagePosition == ImagePosition::below ||
                             m_contentImagePosition == ImagePosition::above;
        // The title stays centred on the moved image, so either of them may reach further right.
        // With image width 20, title width 50, x 40 and padding 16, the image needs 76, the title
        // -15 + 40 + 50 + 16 = 91 and the plain layout 82, so the width is 91.
        if (!text().isEmpty() && stacked)
            width = std::max({iw + x0 + hp, (iw - tw) / 2 + x0 + tw + hp, cw + 2 * hp});
        else
            width = cw + x0 + hp;
    }
    return {width, std::max(ch + 2 * m_verticalPadding, m_minimumHeight)};
}

QSize HoverButton::sizeHint() const {
    const QSizeF size = intrinsicContentSize();
    // The small slack absorbs floating-point error: a sum of 82.0000000001 stays 82 and is not
    // rounded up to 83.
    return {int(std::ceil(size.width() - 1e-9)), int(std::ceil(size.height() - 1e-9))};
}

// "First" means nearer the left edge. left and right ignore the layout direction, with right
// falling to the default, while leading and trailing swap sides in right-to-left layouts.
bool HoverButton::isImageFirst() const {
    switch (m_contentImagePosition) {
    case ImagePosition::left:
        return true;
    case ImagePosition::leading:
        return !isRightToLeft();
    case ImagePosition::trailing:
        return isRightToLeft();
    default:
        return false;
    }
}

HoverButton::ContentLayout HoverButton::contentLayout() const {
    const QSizeF title = titleSize();
    const qreal tw = title.width(), th = title.height();
    const qreal W = width(), H = height();
    // This depends on the hovering flag: with only a hover image, the title sits alone in the
    // centre until the pointer enters, then shifts to make room.
    const bool hasImage =
        !((m_isHovering && !m_hoverImage.isNull()) ? m_hoverImage : icon()).isNull();
    if (!hasImage) {
        if (text().isEmpty())
            return {};
        return {QRectF(), QRectF((W - tw) / 2, (H - th) / 2, tw, th)};
    }
    const qreal iw = m_customImageSize.width(), ih = m_customImageSize.height();
    const qreal sp = spacing();
    const qreal mx = W / 2, my = H / 2;
    // Left edge of the centred row: a width of 200 with image 20, gap 8 and title 50 gives (200 -
    // 78) / 2 = 61, so an image that comes first starts at 61 and the title at 89.
    const qreal s = (W - (iw + sp + tw)) / 2;
    QPointF imageAt, titleAt;
    switch (m_contentImagePosition) {
    case ImagePosition::left:
    case ImagePosition::right:
    case ImagePosition::leading:
    case ImagePosition::trailing:
        if (isImageFirst()) {
            imageAt = {s, my - ih / 2};
            titleAt = {s + iw + sp, my - th / 2};
        } else {
            titleAt = {s, my - th / 2};
            imageAt = {s + tw + sp, my - ih / 2};
        }
        break;
    case ImagePosition::below:
    case ImagePosition::above: {
        // Qt's y grows downwards, so "above" puts the image first from the top.
        const qreal m = (H - (ih + sp + th)) / 2;
        // The stack is centred vertically: a height of 55 with image 20, gap 8 and title 15 leaves
        // m = 6, so the image starts at 6 and the title at 34.
        if (m_contentImagePosition == ImagePosition::above) {
            imageAt = {mx - iw / 2, m};
            titleAt = {mx - tw / 2, m + ih + sp};
        } else {
            titleAt = {mx - tw / 2, m};
            imageAt = {mx - iw / 2, m + th + sp};
        }
        break;
    }
    default:
        return {};
    }
    if (m_customImageX) {
        // In right-to-left layouts x counts from the right edge to the image's right side: width
        // 100, x 10 and image width 20 put the image at 70.
        const qreal x = isRightToLeft() ? W - *m_customImageX - iw : *m_customImageX;
        // The title moves by the same distance as the image, which keeps their gap. It must be
        // shifted before imageAt is overwritten, since the distance is measured from the old
        // place.
        titleAt.rx() += x - imageAt.x();
        imageAt.setX(x);
    } else if (m_customImageOrigin) {
        const qreal x =
            isRightToLeft() ? W - m_customImageOrigin->x() - iw : m_customImageOrigin->x();
        const QPointF target(x, m_customImageOrigin->y());
        titleAt += target - imageAt;
        imageAt = target;
    }
    return {QRectF(imageAt, m_customImageSize),
            text().isEmpty() ? QRectF() : QRectF(titleAt, QSizeF(tw, th))};
}

void HoverButton::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::shared().isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    const qreal inset = m_borderWidth / 2;
    QPainterPath path;
    // The path is pulled in by half the border width, so a stroke centred on it stays within the
    // button; without a border it follows the bounds.
    path.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), m_cornerRadius,
                        m_cornerRadius);

    HoverPainting::fill(painter, path,
                        HoverPainting::resolved(
                            m_isHovering ? m_hoverGradientColors : m_normalGradientColors, dark),
                        (m_isHovering ? m_hoverColor : m_normalColor).resolved(dark),
                        effectiveGradientAngle());
    // Drawn after the fill so that the border lies on top of the plate; image and title follow
    // above both.
    if (m_borderWidth > 0)
        HoverPainting::stroke(painter, path, bounds, m_borderWidth,
                              HoverPainting::resolved(m_isHovering ? m_hoverBorderGradientColors
                                                                   : m_normalBorderGradientColors,
                                                      dark),
                              (m_isHovering ? m_hoverBorderColor : m_borderColor).resolved(dark),
                              effectiveBorderGradientAngle());

    const ContentLayout layout = contentLayout();
    if (!layout.image.isEmpty()) {
        const QIcon& image = m_isHovering && !m_hoverImage.isNull() ? m_hoverImage : icon();
        const QSize pixels(int(std::ceil(layout.image.width())),
                           int(std::ceil(layout.image.height())));
        // The pixmap is requested at whole-number size and the screen's pixel ratio to stay sharp,
        // then drawn into the exact rectangle. The empty source rectangle means the whole pixmap.
        painter.drawPixmap(layout.image, image.pixmap(pixels, devicePixelRatioF()), QRectF());
    }
    if (!layout.title.isEmpty()) {
        painter.setFont(font());
        painter.setPen((m_isHovering ? m_hoverTitleColor : m_normalTitleColor).resolved(dark));
        // TextSingleLine treats line breaks as spaces, in keeping with titleSize, which measures
        // the title as one line.
        painter.drawText(layout.title, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
}

void HoverButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void HoverButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    // The flag is cleared here or by a caller of setHovering, so the hover look lasts until one of
    // them happens.
    setHovering(false);
}

} // namespace zs
