/*
 * Builds two buttons from a small table and passes their clicks on through onRotate, which is read
 * at each click and so may be set or replaced after construction. With no callback set, a click
 * does nothing.
 */
#include "RotationSubToolbar.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "AssetColors.h"
#include "AssetImages.h"
#include "LocalizedBundle.h"
#include "OptionBarPainting.h"
#include "ToolButton.h"

namespace zs {

using namespace OptionBarPainting;

RotationSubToolbar::RotationSubToolbar(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    struct Spec {
        double x;
        const char* image;
        const char* tip;
        void (RotationSubToolbar::*action)();
        ToolButton** button;
    };
    // Each row also holds the address of the member that receives its button, so the loop fills
    // m_left and m_right.
    const Spec specs[] = {
        {10, "rotate.left", "tipRotateLeft", &RotationSubToolbar::rotateLeft, &m_left},
        {54, "rotate.right", "tipRotateRight", &RotationSubToolbar::rotateRight, &m_right},
    };
    for (const Spec& spec : specs) {
        // The flip uses height(), so setGeometry() has to come first. At 92 × 36 the buttons span
        // x 10 to 38 and 54 to 82, with 4 above and below.
        auto* button = new ToolButton(flipped(QRectF(spec.x, 4, 28, 28), height()).toRect(),
                                      NamedColor::fixed(barColor("labelColor")),
                                      AssetColors::named(QStringLiteral("Color2B6EE5")), this);
        if (AssetImages::contains(QString::fromLatin1(spec.image)))
            button->setImageName(QString::fromLatin1(spec.image));
        const QString tip = localized(QString::fromLatin1(spec.tip));
        button->setHoverTip(tip);
        button->setAccessibleName(tip);
        connect(button, &QAbstractButton::clicked, this, spec.action);
        *spec.button = button;
    }
}

void RotationSubToolbar::rotateLeft() {
    if (onRotate)
        onRotate(false);
}

void RotationSubToolbar::rotateRight() {
    if (onRotate)
        onRotate(true);
}

void RotationSubToolbar::paintEvent(QPaintEvent*) {
    paintBarBackground(*this);
}

} // namespace zs
