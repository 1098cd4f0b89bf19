/*
 * Stores resolved rectangles in call order and counts begun interactions, while selection changes,
 * hover changes and confirm requests are ignored, so a test can drive a view and then read the two
 * members.
 */
#pragma once

// A selection view delegate for the tests: it keeps what the view reports.

#include "SelectionView.h"

#include <QRectF>
#include <vector>

namespace zs::testing {

struct RecordingSelectionDelegate : SelectionViewDelegate {
    std::vector<QRectF> resolved;
    int interactions = 0;
    void selectionViewDidChangeSelection(SelectionView&, const QRectF&) override {}
    // Only the rectangle is kept; the flag and the optional number are dropped.
    void resolveSelection(SelectionView&, bool, std::optional<std::uint32_t>,
                          const QRectF& rect) override {
        resolved.push_back(rect);
    }
    void selectionViewDidChangeHoverWindow(SelectionView&,
                                           const std::optional<DetectedWindow>&) override {}
    void selectionViewDidRequestConfirm(SelectionView&) override {}
    void selectionViewDidBeginInteraction(SelectionView&) override { ++interactions; }
};

} // namespace zs::testing
