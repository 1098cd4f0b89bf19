#pragma once

// Set-up shared by the widget tests that draw in the shared appearance.

#include "Appearance.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace zs::testing {

/// The shared appearance reads its override from the standard store: this keeps that in a
/// temporary home and leaves every test in the light appearance.
struct LightAppearanceTest : ::testing::Test {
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

/// The widget with its children, drawn onto black.
inline QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

} // namespace zs::testing
