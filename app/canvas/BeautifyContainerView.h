#pragma once

#include "BeautifyPreset.h"
#include "EditorDrawingRegion.h"
#include "Image.h"
#include "ImageRotation.h"

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <optional>

namespace zs {

class BeautifyFramedCanvas;

/// Frames the live edit canvas in beautify mode: it grows around the canvas by the room the
/// shadow needs and paints the preset's background and the capture's shadow; the canvas then
/// paints the capture and its marks on top. Painted by the editor's drawing host before the
/// canvas, in y-up region coordinates. Beautify is on exactly while a preset is set. Main
/// thread only.
class BeautifyContainerView : public EditorDrawingRegion {
    Q_OBJECT
public:
    /// Takes the canvas's widget as its only child at (0, 0), at the canvas's size. The canvas
    /// must outlive its widget; the container notices when the widget goes.
    explicit BeautifyContainerView(BeautifyFramedCanvas& canvas, QWidget* parent = nullptr);
    ~BeautifyContainerView() override;

    /// Switches beautify on (a preset), changes the preset, or switches it off (none): the
    /// canvas paints its own checkerboard only while beautify is off.
    void setPreset(const std::optional<BeautifyPreset>& preset);
    const std::optional<BeautifyPreset>& beautifyPreset() const { return m_beautifyPreset; }

    /// The desktop picture of the editor's screen, for the wallpaper preset.
    void setWallpaperImage(std::optional<QImage> image) { m_wallpaperImage = std::move(image); }
    const std::optional<QImage>& wallpaperImage() const { return m_wallpaperImage; }
    /// The shadow size in points (held to 6...60 when used, 24 when not finite); the caller
    /// lays out and redraws afterwards.
    void setShadowSize(double size) { m_shadowSize = size; }
    double shadowSize() const { return m_shadowSize; }

    /// Sizes the container (the canvas's display size, plus the shadow's insets while
    /// beautify is on) and places the canvas inside. Nothing when the canvas is gone.
    void layoutCanvas();
    /// Re-applies the canvas's zoom and turn to its widget, then lays out and redraws.
    void canvasGeometryDidChange();
    /// The canvas as shown: its bounds times the zoom, swapped for a quarter turn; zero when
    /// the canvas is gone.
    QSizeF canvasDisplaySize() const;

    /// Zero while beautify is off, else the whole view.
    QRectF drawingBounds() const override;
    /// The background over the whole view and the capture's shadow around the canvas.
    void drawRegion(QPainter& painter) override;

    /// Whether a silhouette is cached, and which picture it is (tests).
    bool hasCachedShadowSource() const { return !m_cachedShadowSource.isNull(); }
    qint64 cachedShadowSourceKey() const { return m_cachedShadowSource.cacheKey(); }

private:
    BeautifyFramedCanvas* liveCanvas() const;
    /// The rotated, rounded base image, cached until the image, turn or radius changes.
    const QImage* shadowSource();
    /// The canvas's rectangle in this view's region coordinates.
    QRectF canvasRect() const;

    BeautifyFramedCanvas* m_canvas;
    QPointer<EditorDrawingRegion> m_canvasRegion;
    std::optional<BeautifyPreset> m_beautifyPreset;
    std::optional<QImage> m_wallpaperImage;
    std::optional<Image> m_cachedShadowImage;
    ImageRotation m_cachedShadowRotation = ImageRotation::none;
    std::optional<double> m_cachedShadowCornerRadius;
    QImage m_cachedShadowSource;
    /// The opaque part of the silhouette as fractions of its size; empty when it has none.
    QRectF m_cachedOpaqueFraction;
    double m_shadowSize = 24;
};

} // namespace zs
