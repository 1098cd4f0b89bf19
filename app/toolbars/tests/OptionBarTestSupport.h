/*
 * Gives the option-bar tests a clean state and lets them work on widgets that are never shown.
 * Input is built as Qt events and sent synchronously, so its effects can be checked on the next
 * line, and painting is captured in an image whose pixels are compared.
 */
#pragma once

// What the option-bar tests share: a temporary home with a fixed appearance, drawing a widget,
// and synthetic mouse and key input delivered straight to a widget.

#include "Appearance.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace zs::testing {

// A fixture that overrides SetUp has to call this one.
struct AppearanceTest : ::testing::Test {
    TempHome home;
    void SetUp() override {
        UserDefaults::standard().reset();
        Appearance::shared().setOverrideMode(Appearance::Mode::light);
    }
    void TearDown() override {
        Appearance::shared().setOverrideMode(Appearance::Mode::automatic);
        UserDefaults::standard().reset();
    }
};

inline QImage rendered(QWidget& widget, QColor background = Qt::black) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and DrawChildren alone leaves out the window
    // background, so this colour shows wherever the widget paints nothing.
    image.fill(background);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF local,
                      Qt::MouseButton button = Qt::LeftButton) {
    // Qt reports the buttons held after the event, so a release lists none.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void click(QWidget* widget, QPointF local) {
    sendMouse(widget, QEvent::MouseButtonPress, local);
    sendMouse(widget, QEvent::MouseButtonRelease, local);
}

inline bool sendKey(QObject* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &event);
    // Tells whether the key was consumed.
    return event.isAccepted();
}

inline bool near(QRgb pixel, QColor expected, int tolerance = 6) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

} // namespace zs::testing
