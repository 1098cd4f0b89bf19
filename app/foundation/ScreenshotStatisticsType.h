#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zs {

/// The application's usage events. A case's raw value is 1000 plus its position; the value's
/// decimal text is the event key the statistics client counts. The numbers are persisted by
/// the server: never reorder or insert cases.
enum class ScreenshotStatisticsType : std::int32_t {
    screenshotViaMainWindow = 1000,
    screenshotViaMenuBar,
    screenshotViaShortcutKey,
    areaScreenshot,
    windowScreenshot,
    fullScreenScreenshot,
    scrollingScreenshot,
    finishandCopyScreenshot,
    saveScreenshot,
    pinScreenshotToTop,
    cancelScreenshot,
    rectangularAnnotation,
    ellipticalAnnotation,
    lineAnnotation,
    arrowAnnotation,
    freehandDrawing,
    mosaicBlur,
    textAnnotation,
    stepNumbering,
    undo,
    initiateTextRecognition,
    textRecognitionSuccessful,
    noTextDetected,
    textRecognitionFailed,
    copyRecognizedText,
    saveRecognizedText,
    openSettings,
    modifyShortcutKeys,
    openFeedback,
    exportLogs,
    screenRecordingPermissionUnavailable,
    screenshotCaptureFailed,
    imageCopyFailed,
    imageSaveFailed,
    selectedAreaCannotBeScrolled,
};

inline constexpr std::int32_t kFirstScreenshotStatisticsRawValue = 1000;
inline constexpr std::int32_t kLastScreenshotStatisticsRawValue = 1034;

/// The raw value of the event.
constexpr std::int32_t rawValue(ScreenshotStatisticsType type) {
    return static_cast<std::int32_t>(type);
}

/// The event with that raw value; none outside 1000...1034.
std::optional<ScreenshotStatisticsType> screenshotStatisticsType(std::int64_t raw);

/// The key sent to the statistics client: the raw value as decimal text ("1007").
std::string statisticsEventKey(ScreenshotStatisticsType type);

/// The case name ("finishandCopyScreenshot").
const char* caseName(ScreenshotStatisticsType type);

} // namespace zs
