/*
 * Composes the picture an editing session hands out, in one synchronous pass. composeOutputImage
 * picks a base picture, paints the annotations over it at the base's own pixel resolution, rotates
 * the result, then applies the beautify frame and the window mask and shadow where their
 * conditions hold. Picking the base also settles the clip mask, wallpaper and corner radius, which
 * travel to the later stages in a BaseChoice. Window effects, screen access, settings and logging
 * come in through Services. croppedImage is a separate entry point that relies on pixelCropRect to
 * turn y-up point rectangles into top-left pixel rectangles.
 */
#include "OutputImageComposer.h"

#include "BeautifyRenderer.h"
#include "DoubleDescription.h"
#include "EditCanvasDrawing.h"
#include "EditCanvasModel.h"
#include "ImageRotation.h"
#include "LoggerManger.h"
#include "Preferences.h"
#include "UserDefaults.h"
#include "WindowEffects.h"

#include <QPainter>
#include <cmath>

namespace zs {

namespace {

std::string sizeText(const QRectF& rect) {
    return "(" + doubleDescription(rect.width()) + ", " + doubleDescription(rect.height()) + ")";
}

// std::round ignores the current floating-point rounding mode: 2.5 gives 3 and -2.5 gives -3, not
// the nearest even number.
double roundedHalfAwayFromZero(double value) {
    return std::round(value);
}

/// The base picture and how it is framed.
struct BaseChoice {
    // Still empty once the sources have been tried means the composition fails.
    std::optional<Image> base;
    /// The window picture whose outline the marks are clipped to.
    std::optional<Image> clipMask;
    // Set only while beautify is active, and read only by the beautify renderer.
    std::optional<QImage> wallpaper;
    /// None keeps the picture's own shape.
    std::optional<double> cornerRadius = OutputImageComposer::beautifyCornerRadius;
};

} // namespace

// composeOutputImage calls these without testing them, so a hand-built set must fill each one it
// can reach; calling an empty std::function throws.
OutputWindowEffects OutputWindowEffects::standard() {
    OutputWindowEffects effects;
    effects.maskedWindowImage = &WindowEffects::maskedWindowImage;
    effects.clipToWindowMask = &WindowEffects::clipToWindowMask;
    effects.shadowedWindowImage = &WindowEffects::shadowedWindowImage;
    return effects;
}

// The first source that is set wins: the canvas preview, the override picture, the ready window
// picture, then a cut from the frozen snapshot or a live capture. When the chosen source yields
// nothing, the next one is not tried.
std::optional<Image> OutputImageComposer::composeOutputImage(const Inputs& in,
                                                             const Services& services) {
    const auto log = [&](const std::string& line) {
        if (services.log) {
            services.log(line);
        } else {
            logPrint(line);
        }
    };
    const auto fail = [&](const std::string& reason) -> std::optional<Image> {
        log("[Capture] mode=" + in.captureLogMode + " stage=output.compose reason=" + reason +
            "; window=" + (in.isWindowCapture ? "true" : "false") +
            ", size=" + sizeText(in.captureRect));
        return std::nullopt;
    };
    const EditCanvasModel* canvas = in.canvas;
    if (canvas == nullptr) {
        log("[Capture] mode=" + in.captureLogMode +
            " stage=output.compose reason=editor canvas is unavailable");
        return std::nullopt;
    }
    const OutputWindowEffects& effects = services.effects;
    // Read again at the end, where a preview base skips the window mask and shadow.
    const bool hadPreview = canvas->previewImage.has_value();
    const bool beautify = in.isBeautifyActive;

    BaseChoice choice;
    if (hadPreview) {
        choice.base = canvas->previewImage;
        if (beautify) {
            choice.wallpaper = in.wallpaperImage;
        }
    } else if (in.overrideBaseImage) {
        if (!in.isWindowCapture) {
            choice.base = in.overrideBaseImage;
            if (beautify) {
                choice.wallpaper = in.wallpaperImage;
            }
        } else {
            // In a window capture a ready window picture takes precedence over the override's
            // pixels; otherwise the override gets the 16-point window mask.
            choice.base = in.windowBaseImage ? *in.windowBaseImage
                                             : effects.maskedWindowImage(*in.overrideBaseImage,
                                                                         windowMaskCornerRadius);
            // Confines the marks to the window's outline, so a stroke across a rounded corner does
            // not paint into the transparent area.
            choice.clipMask = choice.base;
        }
    } else if (in.isWindowCapture && in.windowBaseImage) {
        choice.base = in.windowBaseImage;
        choice.clipMask = choice.base;
    } else {
        std::optional<Image> selection;
        // A frozen snapshot rules out the live capture even when its cut fails, so the output does
        // not mix in a later state of the screen.
        if (in.preSnapshot) {
            if (services.images) {
                selection =
                    services.images->cropDisplayImage(*in.preSnapshot, in.captureRect, in.screen);
            }
        } else if (!(in.captureRect.width() > 0) || !(in.captureRect.height() > 0)) {
            // The negated comparisons above also catch NaN. The selection stays empty, so the
            // general failure line follows this one.
            log("[Capture] invalid capture dimensions: " + sizeText(in.captureRect));
        } else if (services.images) {
            selection = services.images->captureLive(in.captureRect, in.screen);
        }
        if (selection && in.isWindowCapture) {
            choice.base = in.windowBaseImage
                              ? *selection
                              : effects.maskedWindowImage(*selection, windowMaskCornerRadius);
            choice.clipMask = choice.base;
        } else {
            choice.base = selection;
        }
    }
    // Applies whichever source was picked, a preview included: without a radius the frame follows
    // the window's own shape.
    if (in.isWindowCapture && beautify) {
        choice.wallpaper = in.wallpaperImage;
        choice.cornerRadius.reset();
    }
    if (!choice.base) {
        return fail("no usable screenshot or preview image");
    }

    Image result = *choice.base;
    // Without marks the base goes on untouched instead of being redrawn into a new bitmap.
    if (!canvas->annotations().empty()) {
        const std::optional<QImage> pixels = choice.base->bestCGImage();
        std::optional<BitmapImageRep> bitmap = bitmapImageRep(*choice.base);
        if (pixels && bitmap) {
            QImage drawn = bitmap->pixels();
            const QSizeF points = choice.base->size();
            {
                // The inner scope ends the painter before the bitmap is wrapped in an Image below.
                QPainter painter(&drawn);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.setRenderHint(QPainter::Antialiasing);
                // Source copies the base with its alpha as it is; SourceOver is restored so the
                // marks blend over it.
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(QRectF(QPointF(0, 0), QSizeF(drawn.size())), *pixels);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                // From here one unit is a point: 800 pixels over 400 points scale by 2.
                painter.scale(drawn.width() / points.width(), drawn.height() / points.height());
                if (choice.clipMask) {
                    // Must come before the flip, while the painter is still in top-left points
                    // that match this rectangle.
                    effects.clipToWindowMask(painter, *choice.clipMask,
                                             QRectF(QPointF(0, 0), points));
                }
                // Marks live in y-up canvas points.
                painter.translate(0, points.height());
                // Together with the translation this maps y to height - y: at 300 points high, y 0
                // lands on the bottom edge and y 300 on the top.
                painter.scale(1, -1);
                const QRectF bounds = canvas->bounds();
                if (bounds.width() > 0 && bounds.height() > 0) {
                    // The canvas may be shown at another size than the base: bounds 400 wide over
                    // a base of 800 points stretch the marks by 2. The test above avoids dividing
                    // by zero.
                    painter.scale(points.width() / bounds.width(),
                                  points.height() / bounds.height());
                }
                // Intersecting keeps the window clip set earlier; the default operation would
                // replace it.
                painter.setClipRect(bounds, Qt::IntersectClip);
                EditCanvasDrawing::drawAnnotations(painter, canvas->annotations(), std::nullopt,
                                                   bounds);
            }
            result = Image(points, {ImageRep(BitmapImageRep(drawn, points))});
        }
    }

    // Turned after the marks are drawn so they turn with the picture, and before framing so the
    // frame surrounds the turned shape.
    const std::optional<Image> turned = rotateImage(result, canvas->imageRotation);
    if (!turned) {
        return fail("image compositing returned no result");
    }
    result = *turned;

    // Depends on the preset being set, not on isBeautifyActive, which steers the wallpaper, radius
    // and window shaping.
    if (in.currentBeautifyPreset) {
        result = BeautifyRenderer::renderBeautifiedImage(
            result, *in.currentBeautifyPreset, std::nullopt, choice.wallpaper, true,
            in.currentBeautifyShadowSize, choice.cornerRadius);
    }
    if (in.isWindowCapture && !hadPreview && !beautify) {
        if (!in.windowBaseImage) {
            result = effects.maskedWindowImage(result, windowMaskCornerRadius);
        }
        UserDefaults& store = services.store ? *services.store : UserDefaults::standard();
        if (Preferences::windowShadowEnabled(store)) {
            // The shadow comes last, so it is made from the finished picture, marks and rotation
            // included.
            result = effects.shadowedWindowImage(result, Preferences::windowShadowSize(store));
        }
    }
    return result;
}

std::optional<Image> OutputImageComposer::croppedImage(const Image& image, const QRectF& rect) {
    const QRectF whole(QPointF(0, 0), image.size());
    const QRectF r = rect.normalized().intersected(whole);
    if (r.isNull() || !(r.width() > 0) || !(r.height() > 0)) {
        return std::nullopt;
    }
    // Returns the same image without going through its pixels, so nothing is rounded or copied.
    if (r == whole) {
        return image;
    }
    const std::optional<QImage> pixels = image.bestCGImage();
    if (!pixels || pixels->isNull()) {
        return std::nullopt;
    }
    // pixelCropRect yields whole numbers, so toAlignedRect does not widen the cut.
    const QRect cut = pixelCropRect(r, whole, pixels->width(), pixels->height()).toAlignedRect();
    const QImage part = pixels->copy(cut);
    if (part.isNull()) {
        return std::nullopt;
    }
    return Image(r.size(), {ImageRep(BitmapImageRep(part, r.size()))});
}

// Flips the y axis: bottom() is the larger y, which in y-up points is the upper edge. With 100 ×
// 100 points on 200 × 200 pixels, the rectangle at (10, 20) sized 30 × 40 gives x 20, y (100 - 60)
// × 2 = 80, width 60 and height 80. The bounds must not be empty, as both scales divide by them.
QRectF OutputImageComposer::pixelCropRect(const QRectF& rect, const QRectF& bounds,
                                          double pixelWidth, double pixelHeight) {
    const double sx = pixelWidth / bounds.width();
    const double sy = pixelHeight / bounds.height();
    // Leaves room for one pixel at the far edge: left 99.9 of 100 points on 200 pixels rounds to
    // 200 and is held at 199.
    const double x = std::min(roundedHalfAwayFromZero(rect.left() * sx), pixelWidth - 1);
    const double y =
        std::min(roundedHalfAwayFromZero((bounds.bottom() - rect.bottom()) * sy), pixelHeight - 1);
    const double width =
        std::min(std::max(roundedHalfAwayFromZero(rect.width() * sx), 1.0), pixelWidth - x);
    const double height =
        std::min(std::max(roundedHalfAwayFromZero(rect.height() * sy), 1.0), pixelHeight - y);
    return QRectF(x, y, width, height);
}

std::optional<BitmapImageRep> OutputImageComposer::bitmapImageRep(const Image& image) {
    const std::optional<QImage> pixels = image.bestCGImage();
    if (!pixels || pixels->isNull()) {
        return std::nullopt;
    }
    QImage blank(pixels->size(), QImage::Format_ARGB32_Premultiplied);
    if (blank.isNull()) {
        return std::nullopt;
    }
    // A new QImage has uninitialised pixels, which would show through wherever nothing is painted.
    blank.fill(Qt::transparent);
    return BitmapImageRep(blank, image.size());
}

} // namespace zs
