/*
 * Checks the conversion between operations and their raw strings in both directions over one
 * table, then that texts which only resemble a raw value yield no operation.
 */
#include "OperationType.h"

#include <gtest/gtest.h>
#include <vector>

namespace zs {
namespace {

// The raw values are localisation keys and stored values: pinned, misspelling included.
TEST(OperationType, RawValuesArePinnedAndRoundTrip) {
    const std::vector<std::pair<OperationType, std::string_view>> rows = {
        {OperationType::openScreenshot, "OPEN_SCREENSHOT"},
        {OperationType::captureArea, "CAPTURE_AREA"},
        {OperationType::captureWindow, "CAPTURE_WINDOW"},
        {OperationType::captureScreen, "CAPTURE_SCREEN"},
        {OperationType::scrollingCapture, "SCROLLING_CATPTURE"},
        {OperationType::settings, "SETTINGS"},
        {OperationType::quit, "QUIT_SCREENSHOT"},
    };
    for (const auto& [operation, raw] : rows) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(Operation::rawValue(operation), raw);
        EXPECT_EQ(Operation::fromRawValue(raw), operation);
    }
}

TEST(OperationType, OnlyTheExactTextsMakeAnOperation) {
    // Near misses: the corrected spelling, lower case, a trailing space, nothing at all, a
    // shortened form and an enumerator's name. Matching therefore has to be exact, without
    // trimming or case folding.
    for (std::string_view text :
         {"SCROLLING_CAPTURE", "capture_area", "CAPTURE_AREA ", "", "QUIT", "openScreenshot"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Operation::fromRawValue(text), std::nullopt);
    }
}

} // namespace
} // namespace zs
