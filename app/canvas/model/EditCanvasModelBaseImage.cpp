/*
 * Picks the picture that lies under the marks, and keeps marks and loupes in line with it when the
 * image is rotated or the capture rectangle changes. resolveBaseImage prefers images already held,
 * then a crop of the earlier snapshot, then a live capture. A changed rectangle goes through
 * rebase, which turns screen distance into canvas distance for translateAll;
 * refreshMagnifierSources separately gives loupes a new crop.
 */
#include "DoubleDescription.h"
#include "EditCanvasModel.h"
#include "LoggerManger.h"

#include <algorithm>
#include <string>

namespace zs {

namespace {

// Builds new marks instead of altering the old ones in place, so a mark referenced from several
// lists is not shifted twice.
AnnotationList offsetAll(const AnnotationList& marks, double dx, double dy) {
    AnnotationList moved;
    moved.reserve(marks.size());
    for (const AnnotationRef& mark : marks) {
        moved.push_back(makeAnnotationRef(mark->offsetBy(dx, dy)));
    }
    return moved;
}

void offsetSnapshots(std::vector<EditorSnapshot>& snapshots, double dx, double dy) {
    for (EditorSnapshot& snapshot : snapshots) {
        snapshot.annotations = offsetAll(snapshot.annotations, dx, dy);
    }
}

} // namespace

std::optional<Image> EditCanvasModel::resolveBaseImage() const {
    // The order is the priority: the first image that is set wins. Pointers avoid copying the
    // images while looking.
    for (const std::optional<Image>* candidate :
         {&previewImage, &overrideBaseImage, &windowBaseImage}) {
        if (*candidate) {
            return **candidate;
        }
    }
    // A failed crop does not end the search; control falls through to the live capture below.
    if (preSnapshot && captureRect && captureScreen && imageServices) {
        if (auto crop =
                imageServices->cropDisplayImage(*preSnapshot, *captureRect, captureScreen.data())) {
            return crop;
        }
    }
    if (!captureRect || !captureScreen) {
        return std::nullopt;
    }
    const QRectF rect = *captureRect;
    // Written as a negated comparison so that a NaN size is rejected along with zero and negative
    // ones.
    if (!(rect.width() > 0) || !(rect.height() > 0)) {
        const std::string line = "[Capture] invalid capture dimensions: (" +
                                 doubleDescription(rect.width()) + ", " +
                                 doubleDescription(rect.height()) + ")";
        if (logLine) {
            logLine(line);
        } else {
            logPrint(line);
        }
        return std::nullopt;
    }
    if (!imageServices) {
        return std::nullopt;
    }
    return imageServices->captureLive(rect, captureScreen.data());
}

void EditCanvasModel::applyImageRotation(bool clockwise) {
    // Committing comes before the undo snapshot, so text still being typed is already a mark when
    // the snapshot is taken.
    commitActiveTextEditing();
    resetInteractionState();
    confirmDoubleClickBaseline.reset();
    pushUndoSnapshot();
    const int raw = static_cast<int>(imageRotation);
    // Clockwise adds 3, which modulo 4 is one step back without going negative: 0 becomes 3, and a
    // counterclockwise turn brings 3 back to 0.
    imageRotation = static_cast<ImageRotation>((raw + 1 + 2 * (clockwise ? 1 : 0)) % 4);
    if (onImageRotationChanged) {
        onImageRotationChanged();
    }
    m_host.setNeedsDisplay();
    refreshHoverAndCursor();
}

void EditCanvasModel::rebase(const QRectF& fromCaptureRect, const QRectF& to) {
    const QRectF& old = fromCaptureRect;
    if (!(old.width() > 0) || !(old.height() > 0)) {
        return;
    }
    // The marks move opposite to the rectangle's origin, scaled from the old rectangle to the
    // canvas. With left going from 100 to 80, an old width of 400 and bounds 800 wide, dx is 20 *
    // 800 / 400 = 40.
    const double dx = (old.left() - to.left()) * bounds().width() / old.width();
    const double dy = (old.top() - to.top()) * bounds().height() / old.height();
    translateAll(dx, dy);
}

void EditCanvasModel::translateAll(double dx, double dy) {
    if (dx == 0 && dy == 0) {
        return;
    }
    // The committed text becomes a mark, which moves with the others.
    commitActiveTextEditing();
    m_annotations = offsetAll(m_annotations, dx, dy);
    // The history moves too, otherwise undo or redo would bring marks back at their places under
    // the old rectangle.
    offsetSnapshots(undoStack, dx, dy);
    offsetSnapshots(redoStack, dx, dy);
    if (pendingSnapshot) {
        pendingSnapshot->annotations = offsetAll(pendingSnapshot->annotations, dx, dy);
    }
    if (confirmDoubleClickBaseline) {
        RestorableState& baseline = *confirmDoubleClickBaseline;
        baseline.annotations = offsetAll(baseline.annotations, dx, dy);
        offsetSnapshots(baseline.undoStack, dx, dy);
        offsetSnapshots(baseline.redoStack, dx, dy);
    }
    m_host.setNeedsDisplay();
    refreshHoverAndCursor();
}

void EditCanvasModel::refreshMagnifierSources(bool shiftX, bool shiftY) {
    const auto isLoupe = [](const AnnotationRef& mark) {
        return mark->as<MagnifierAnnotation>() != nullptr;
    };
    if (std::none_of(m_annotations.begin(), m_annotations.end(), isLoupe) || !preSnapshot ||
        !captureRect || !captureScreen || !imageServices) {
        return;
    }
    const std::optional<Image> crop =
        imageServices->cropDisplayImage(*preSnapshot, *captureRect, captureScreen.data());
    if (!crop) {
        return;
    }
    // Every loupe: a later one would go on showing what lay under the old rectangle.
    for (AnnotationRef& ref : m_annotations) {
        if (!isLoupe(ref)) {
            continue;
        }
        MagnifierAnnotation mark = *ref->as<MagnifierAnnotation>();
        const QPointF source = mark.sourceCenter.value_or(mark.center);
        // Growth is measured per loupe, against the image that loupe still holds, so it must be
        // read before sourceImage is replaced.
        const double dw = crop->size().width() - mark.sourceImage.size().width();
        const double dh = crop->size().height() - mark.sourceImage.size().height();
        mark.sourceImage = *crop;
        // When a shift flag is set, the source point moves by the growth on that axis: 400 wide
        // becoming 460 takes x from 150 to 210. Without the flag it keeps its coordinate.
        mark.sourceCenter =
            QPointF(shiftX ? source.x() + dw : source.x(), shiftY ? source.y() + dh : source.y());
        ref = makeAnnotationRef(std::move(mark));
    }
}

} // namespace zs
