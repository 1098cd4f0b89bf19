#pragma once

#include "Image.h"
#include "ImageRotation.h"

#include <optional>

namespace zs {

class EditorDrawingRegion;

/// What the beautify container reads and writes of the edit canvas it frames; the canvas
/// implements it. Main thread only.
class BeautifyFramedCanvas {
public:
    virtual ~BeautifyFramedCanvas() = default;

    /// The canvas's own widget, which the container holds as its only child. Its bounds
    /// transform carries the zoom and the turn.
    virtual EditorDrawingRegion* canvasRegion() = 0;
    /// The canvas's zoom.
    virtual double presentationScale() const = 0;
    virtual ImageRotation imageRotation() const = 0;
    /// The image whose silhouette casts the shadow: the preview image, else the external base
    /// image, else the window image, else the override image; none without one.
    virtual std::optional<Image> shadowBaseImage() const = 0;
    /// The radius of the canvas's rounded corners in beautify mode; none for square corners.
    virtual std::optional<double> beautifyCornerRadius() const = 0;
    /// True makes the canvas paint a checkerboard behind its image.
    virtual bool drawsTransparencyBackdrop() const = 0;
    virtual void setDrawsTransparencyBackdrop(bool draws) = 0;
};

} // namespace zs
