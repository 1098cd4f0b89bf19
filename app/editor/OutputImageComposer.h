#pragma once

#include "BeautifyPreset.h"
#include "CanvasImageServices.h"
#include "Image.h"

#include <QImage>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QPainter;
class QScreen;

namespace zs {

class EditCanvasModel;
class UserDefaults;

/// The window shaping of a window capture's output: the window-shaped mask, the clip to a
/// window picture's outline and the drop shadow. Each one leaves the picture (or the painter)
/// as it was when it cannot do its work.
struct OutputWindowEffects {
    std::function<Image(const Image&, double cornerRadius)> maskedWindowImage;
    std::function<bool(QPainter&, const Image&, const QRectF&)> clipToWindowMask;
    std::function<Image(const Image&, double shadowSize)> shadowedWindowImage;

    /// The capture module's window effects.
    static OutputWindowEffects standard();
};

/// The one output picture of an editing session, used by confirm, save, pin and the hand-offs:
/// the base picture by a fixed order of sources, the marks drawn at its own pixel size, the
/// rotation, then the beautify frame or a window capture's shape and shadow. Main thread only.
class OutputImageComposer {
public:
    /// Corner radius of the beautify frame; a window capture is framed without one.
    static constexpr double beautifyCornerRadius = 12;
    /// Corner radius of a window-shaped picture.
    static constexpr double windowMaskCornerRadius = 16;

    /// What the composition reads of the editor, all at the start of the call.
    struct Inputs {
        /// The canvas; none when the editor has none.
        const EditCanvasModel* canvas = nullptr;
        /// The override picture in use: the cropped one when there is one.
        std::optional<Image> overrideBaseImage;
        std::optional<Image> windowBaseImage;
        /// The frozen picture of the whole display.
        std::optional<Image> preSnapshot;
        /// The selection in root-window pixels.
        QRectF captureRect;
        const QScreen* screen = nullptr;
        bool isWindowCapture = false;
        bool isBeautifyActive = false;
        std::optional<BeautifyPreset> currentBeautifyPreset;
        double currentBeautifyShadowSize = 24;
        /// The beautify container's wallpaper.
        std::optional<QImage> wallpaperImage;
        std::string captureLogMode;
    };

    /// Services: the display cut and the bounded live capture, the window effects, the store
    /// of the window-shadow settings and the log. Without image services no cut or live
    /// capture is tried.
    struct Services {
        std::shared_ptr<const CanvasImageServices> images;
        OutputWindowEffects effects = OutputWindowEffects::standard();
        UserDefaults* store = nullptr;
        std::function<void(std::string_view)> log;
    };

    /// The finished picture; none, with one log line, when there is no canvas, no base picture
    /// or the rotation fails. A failure to draw the marks gives the base picture without them.
    static std::optional<Image> composeOutputImage(const Inputs& inputs, const Services& services);

    /// The part of an image inside a rectangle of its point space (bottom-left origin): the
    /// image itself for a rectangle covering all of it; none for one outside it.
    static std::optional<Image> croppedImage(const Image& image, const QRectF& rect);

    /// The pixel rectangle (top-left origin) of a point rectangle of an image whose point bounds
    /// are `bounds`: rounded half away from zero, at least one pixel, kept on the grid.
    static QRectF pixelCropRect(const QRectF& rect, const QRectF& bounds, double pixelWidth,
                                double pixelHeight);

    /// A blank premultiplied bitmap of the image's pixel size whose point size is the image's;
    /// none for an image without pixels.
    static std::optional<BitmapImageRep> bitmapImageRep(const Image& image);
};

} // namespace zs
