#include "AnnotationsEqual.h"

namespace zs {

bool annotationsEqual(const Annotation& a, const Annotation& b) {
    if (a.mark().index() != b.mark().index()) {
        return false;
    }
    if (const auto* mosaic = a.as<MosaicAnnotation>()) {
        // The picture is rendered from the other fields and the base image; callers skip a
        // re-render that would only repeat it.
        const auto& other = *b.as<MosaicAnnotation>();
        return mosaic->rect == other.rect && mosaic->blockSize == other.blockSize &&
               mosaic->style == other.style && mosaic->blurRadius == other.blurRadius;
    }
    return a == b;
}

} // namespace zs
