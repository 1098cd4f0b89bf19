/*
 * Pins the numbers, names and text keys of the statistics events and the way the shared channel
 * delivers them. The first two tests check the conversion between numbers and cases and its
 * limits. The last one sends events through the shared channel and records what a subscriber sees
 * while its subscription lives.
 */
#include "ScreenshotStatistics.h"

#include <gtest/gtest.h>
#include <vector>

namespace zs {
namespace {

// The numbers are the server's event keys; this table pins every one of them.
TEST(ScreenshotStatisticsType, RawValuesAndNamesArePinned) {
    struct Row {
        ScreenshotStatisticsType type;
        int raw;
        const char* name;
    };
    using T = ScreenshotStatisticsType;
    const std::vector<Row> rows = {
        {T::screenshotViaMainWindow, 1000, "screenshotViaMainWindow"},
        {T::screenshotViaMenuBar, 1001, "screenshotViaMenuBar"},
        {T::screenshotViaShortcutKey, 1002, "screenshotViaShortcutKey"},
        {T::areaScreenshot, 1003, "areaScreenshot"},
        {T::windowScreenshot, 1004, "windowScreenshot"},
        {T::fullScreenScreenshot, 1005, "fullScreenScreenshot"},
        {T::scrollingScreenshot, 1006, "scrollingScreenshot"},
        {T::finishandCopyScreenshot, 1007, "finishandCopyScreenshot"},
        {T::saveScreenshot, 1008, "saveScreenshot"},
        {T::pinScreenshotToTop, 1009, "pinScreenshotToTop"},
        {T::cancelScreenshot, 1010, "cancelScreenshot"},
        {T::rectangularAnnotation, 1011, "rectangularAnnotation"},
        {T::ellipticalAnnotation, 1012, "ellipticalAnnotation"},
        {T::lineAnnotation, 1013, "lineAnnotation"},
        {T::arrowAnnotation, 1014, "arrowAnnotation"},
        {T::freehandDrawing, 1015, "freehandDrawing"},
        {T::mosaicBlur, 1016, "mosaicBlur"},
        {T::textAnnotation, 1017, "textAnnotation"},
        {T::stepNumbering, 1018, "stepNumbering"},
        {T::undo, 1019, "undo"},
        {T::initiateTextRecognition, 1020, "initiateTextRecognition"},
        {T::textRecognitionSuccessful, 1021, "textRecognitionSuccessful"},
        {T::noTextDetected, 1022, "noTextDetected"},
        {T::textRecognitionFailed, 1023, "textRecognitionFailed"},
        {T::copyRecognizedText, 1024, "copyRecognizedText"},
        {T::saveRecognizedText, 1025, "saveRecognizedText"},
        {T::openSettings, 1026, "openSettings"},
        {T::modifyShortcutKeys, 1027, "modifyShortcutKeys"},
        {T::openFeedback, 1028, "openFeedback"},
        {T::exportLogs, 1029, "exportLogs"},
        {T::screenRecordingPermissionUnavailable, 1030, "screenRecordingPermissionUnavailable"},
        {T::screenshotCaptureFailed, 1031, "screenshotCaptureFailed"},
        {T::imageCopyFailed, 1032, "imageCopyFailed"},
        {T::imageSaveFailed, 1033, "imageSaveFailed"},
        {T::selectedAreaCannotBeScrolled, 1034, "selectedAreaCannotBeScrolled"},
    };
    // Guards the table itself: 1000 to 1034 makes 35 rows, so a row lost in an edit stops the test
    // instead of leaving a case unchecked.
    ASSERT_EQ(rows.size(), 35u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rawValue(row.type), row.raw);
        EXPECT_STREQ(caseName(row.type), row.name);
        // The key is the plain decimal number as text, such as "1019" for undo.
        EXPECT_EQ(statisticsEventKey(row.type), std::to_string(row.raw));
        // Converting the number back must give the case it came from.
        EXPECT_EQ(screenshotStatisticsType(row.raw), row.type);
    }
}

// Tries both ends of the range and the numbers just outside them; -1000 shows that the sign is not
// ignored. Unknown numbers give nullopt.
TEST(ScreenshotStatisticsType, OnlyTheThirtyFiveNumbersMakeAnEvent) {
    EXPECT_EQ(screenshotStatisticsType(999), std::nullopt);
    EXPECT_EQ(screenshotStatisticsType(1035), std::nullopt);
    EXPECT_EQ(screenshotStatisticsType(-1000), std::nullopt);
    EXPECT_EQ(screenshotStatisticsType(1034),
              ScreenshotStatisticsType::selectedAreaCannotBeScrolled);
    EXPECT_EQ(screenshotStatisticsType(1000), ScreenshotStatisticsType::screenshotViaMainWindow);
}

TEST(ScreenshotStatistics, SharedChannelDeliversInOrderWithoutReplay) {
    // Other code in the process can reach the same channel, so the test judges only what its own
    // subscription receives.
    auto& channel = ScreenshotStatistics::shared();
    EXPECT_EQ(&channel, &ScreenshotStatistics::shared());

    // Nobody listens: the event is gone for a later subscriber.
    channel.sendValue.send(ScreenshotStatisticsType::undo);

    // Declared outside the block because the callback writes to it by reference, so it must
    // outlive the subscription.
    std::vector<ScreenshotStatisticsType> seen;
    {
        // Delivery lasts as long as this object, and the end of the block destroys it before
        // cancelScreenshot is sent. The result must be held in a variable, as a discarded one
        // would be destroyed at once.
        auto subscription = channel.sendValue.subscribe(
            [&](const ScreenshotStatisticsType& event) { seen.push_back(event); });
        channel.sendValue.send(ScreenshotStatisticsType::screenshotViaShortcutKey);
        channel.sendValue.send(ScreenshotStatisticsType::areaScreenshot);
        channel.sendValue.send(ScreenshotStatisticsType::finishandCopyScreenshot);
    }
    channel.sendValue.send(ScreenshotStatisticsType::cancelScreenshot);

    // Comparing whole vectors checks order and count together; undo and cancelScreenshot, sent
    // before and after the subscription, must be missing.
    EXPECT_EQ(seen, (std::vector<ScreenshotStatisticsType>{
                        ScreenshotStatisticsType::screenshotViaShortcutKey,
                        ScreenshotStatisticsType::areaScreenshot,
                        ScreenshotStatisticsType::finishandCopyScreenshot}));
}

} // namespace
} // namespace zs
