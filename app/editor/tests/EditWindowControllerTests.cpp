#include "EditWindowController.h"
#include "SelectionView.h"

#include <QImage>
#include <gtest/gtest.h>

namespace zs {
namespace {

QImage pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

TEST(EditWindowController, TheConfirmCutsTheFrozenPictureToTheCurrentSelectionOnce) {
    const QImage frozen = pattern(QSize(300, 200));
    SelectionView host(QRect(0, 0, 300, 200));
    host.displayMapping.nativeOrigin = QPoint(1000, 0); // a second display, right of the first
    host.setBackgroundSnapshot(frozen);

    int completions = 0;
    std::optional<Image> result;
    CaptureEditor::Setup setup;
    setup.hostSelectionView = &host;
    setup.captureRect = QRectF(1010, 20, 50, 40);
    setup.onComplete = [&](std::optional<Image> image) {
        ++completions;
        result = std::move(image);
    };
    auto editor = EditWindowController::make(std::move(setup));
    editor->installEditingViews(true);
    // The user moved the selection while editing: the new rectangle counts.
    editor->updateSelectionGeometry({}, {}, QRectF(1100, 50, 120, 30));
    editor->handleConfirmKey();
    editor->confirmEdit();
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(result);
    const auto picture = result->bestCGImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->convertToFormat(QImage::Format_RGB32), frozen.copy(100, 50, 120, 30));
}

TEST(EditWindowController, WithoutAHostItHandsBackTheFrozenCropAndATornDownEditorNothing) {
    QImage crop(8, 6, QImage::Format_RGB32);
    crop.fill(Qt::blue);
    int completions = 0;
    std::optional<Image> result;
    CaptureEditor::Setup setup;
    setup.preSnapshot = Image::fromQImage(crop);
    setup.captureRect = QRectF(0, 0, 8, 6);
    setup.onComplete = [&](std::optional<Image> image) {
        ++completions;
        result = std::move(image);
    };
    auto editor = EditWindowController::make(setup);
    editor->confirmEdit();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), QSizeF(8, 6));

    auto closed = EditWindowController::make(setup);
    closed->tearDown();
    closed->confirmEdit();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(closed->canvas(), nullptr);
}

} // namespace
} // namespace zs
