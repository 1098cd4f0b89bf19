/*
 * Exercises the shared colour panel in two ways, by how dark its grabbed pixels are and by the
 * colours it reports. The fixture opens the panel on a fresh host for each test and collects
 * colorChanged in order, so the tests can check both the last colour and the exact number of
 * reports.
 */
#include "ColorPanel.h"

#include <QApplication>
#include <QColorDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <vector>

namespace zs {
namespace {

// The mean runs from 0 for black to 255 for white; an empty image gives 0 instead of a division by
// zero.
double meanLightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += QColor(image.pixel(x, y)).lightness();
    return sum / std::max(1, image.width() * image.height());
}

// The shared panel opened on a host as the swatch opens it, with every report collected.
struct ColorPanelLook : ::testing::Test {
    QWidget host;
    ColorPanel* panel = nullptr;
    std::vector<QColor> reported;
    QMetaObject::Connection connection;

    void SetUp() override {
        host.resize(900, 700);
        host.show();
        panel = ColorPanel::shared();
        panel->attach(&host);
        // The colour set before showing is the one Cancel has to return to. The connection is made
        // afterwards, so this call is not among the reports.
        panel->setColor(QColor(0xFF, 0x95, 0x00));
        panel->show();
        connection = QObject::connect(panel, &ColorPanel::colorChanged,
                                      [this](const QColor& c) { reported.push_back(c); });
        QApplication::processEvents();
    }
    void TearDown() override {
        // The panel is shared and outlives the fixture, and the lambda holds this; a connection
        // left behind would write into a destroyed object.
        QObject::disconnect(connection);
        panel->hide();
    }
};

TEST_F(ColorPanelLook, ItIsDarkLikeTheEditorWithDarkFields) {
    ASSERT_NE(panel->okButton(), nullptr);
    ASSERT_NE(panel->cancelButton(), nullptr);
    EXPECT_TRUE(panel->okButton()->isVisible());
    EXPECT_TRUE(panel->cancelButton()->isVisible());
    const QImage shot = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The result of the save is ignored, so a failed write does not fail the test.
    shot.save(QStringLiteral(ZS_BINARY_DIR "/color-panel.png"));
    EXPECT_LT(QColor(shot.pixel(12, shot.height() - 4)).lightness(), 70) << "the panel's ground";
    const auto fields = panel->dialog()->findChildren<QLineEdit*>();
    ASSERT_FALSE(fields.isEmpty());
    for (QLineEdit* field : fields) {
        // The dialog may own line edits that are not on display; those are skipped.
        if (!field->isVisible())
            continue;
        const QImage picture = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_LT(meanLightness(picture), 110) << field->text().toStdString();
    }
    const QImage ok = panel->okButton()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(meanLightness(ok), 120);
}

TEST_F(ColorPanelLook, CancelGoesBackToTheColourItOpenedWithAndOkKeepsTheChoice) {
    panel->dialog()->setCurrentColor(QColor(Qt::blue));
    ASSERT_EQ(reported.size(), 1u);
    panel->cancelButton()->click();
    // Cancel is itself a report: blue comes first, then the opening colour, so a listener that
    // followed the preview is brought back.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported.back(), QColor(0xFF, 0x95, 0x00));
    EXPECT_EQ(panel->color(), QColor(0xFF, 0x95, 0x00));
    EXPECT_FALSE(panel->isVisible());

    panel->setColor(QColor(0xFF, 0x95, 0x00));
    panel->show();
    panel->dialog()->setCurrentColor(QColor(Qt::green));
    panel->okButton()->click();
    EXPECT_EQ(reported.back(), QColor(Qt::green));
    // Blue, the restored orange and green make three, so neither setting the colour again, showing
    // the panel nor pressing OK added a report.
    EXPECT_EQ(reported.size(), 3u);
    EXPECT_FALSE(panel->isVisible());
}

} // namespace
} // namespace zs
