/*
 * Converts usage events to and from their numbers and to two kinds of text, the decimal event key
 * and the case name. The conversions rest on the raw values being contiguous, so that a range
 * check is enough and raw value minus 1000 is an index into the name table.
 */
#include "ScreenshotStatisticsType.h"

namespace zs {

namespace {

// Position i names raw value 1000 + i, so the order must follow the enum. A new case goes at the
// end, with its name here, a larger array size and a larger last raw value.
constexpr std::array<const char*, 35> kCaseNames = {
    "screenshotViaMainWindow",
    "screenshotViaMenuBar",
    "screenshotViaShortcutKey",
    "areaScreenshot",
    "windowScreenshot",
    "fullScreenScreenshot",
    "scrollingScreenshot",
    "finishandCopyScreenshot",
    "saveScreenshot",
    "pinScreenshotToTop",
    "cancelScreenshot",
    "rectangularAnnotation",
    "ellipticalAnnotation",
    "lineAnnotation",
    "arrowAnnotation",
    "freehandDrawing",
    "mosaicBlur",
    "textAnnotation",
    "stepNumbering",
    "undo",
    "initiateTextRecognition",
    "textRecognitionSuccessful",
    "noTextDetected",
    "textRecognitionFailed",
    "copyRecognizedText",
    "saveRecognizedText",
    "openSettings",
    "modifyShortcutKeys",
    "openFeedback",
    "exportLogs",
    "screenRecordingPermissionUnavailable",
    "screenshotCaptureFailed",
    "imageCopyFailed",
    "imageSaveFailed",
    "selectedAreaCannotBeScrolled",
};

// Here 1034 - 1000 + 1 = 35. The asserts check the size and the last case, not whether each text
// matches its case.
static_assert(kCaseNames.size() ==
              kLastScreenshotStatisticsRawValue - kFirstScreenshotStatisticsRawValue + 1);
static_assert(rawValue(ScreenshotStatisticsType::selectedAreaCannotBeScrolled) ==
              kLastScreenshotStatisticsRawValue);

} // namespace

std::optional<ScreenshotStatisticsType> screenshotStatisticsType(std::int64_t raw) {
    // The test is made on the 64-bit value, before narrowing. Cast first, 4294968296 would wrap to
    // 1000 and pass as a real event.
    if (raw < kFirstScreenshotStatisticsRawValue || raw > kLastScreenshotStatisticsRawValue)
        return std::nullopt;
    return static_cast<ScreenshotStatisticsType>(raw);
}

std::string statisticsEventKey(ScreenshotStatisticsType type) {
    return std::to_string(rawValue(type));
}

const char* caseName(ScreenshotStatisticsType type) {
    // The index is signed, so a value cast from 999 gives -1 and is caught. 1007 gives index 7,
    // "finishandCopyScreenshot".
    const auto index = rawValue(type) - kFirstScreenshotStatisticsRawValue;
    if (index < 0 || index >= static_cast<std::int32_t>(kCaseNames.size()))
        return "";
    return kCaseNames[static_cast<std::size_t>(index)];
}

} // namespace zs
