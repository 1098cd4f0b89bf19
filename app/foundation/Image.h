#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <functional>
#include <optional>

class QPainter;
class QRectF;

namespace zs {

/// A bitmap representation: pixels held in a QImage together with the size in points they
/// cover. A 2x screenshot of 100 x 50 points holds 200 x 100 pixels.
class BitmapImageRep {
public:
    BitmapImageRep() = default;
    /// The size in points defaults to one point per pixel.
    explicit BitmapImageRep(QImage pixels);
    BitmapImageRep(QImage pixels, QSizeF sizeInPoints);

    int pixelsWide() const { return m_pixels.width(); }
    int pixelsHigh() const { return m_pixels.height(); }
    QSizeF size() const { return m_size; }
    void setSize(QSizeF sizeInPoints) { m_size = sizeInPoints; }
    /// The pixels as an image of its own; none when the representation holds no pixels.
    std::optional<QImage> cgImage() const;
    const QImage& pixels() const { return m_pixels; }

private:
    QImage m_pixels;
    QSizeF m_size;
};

/// A representation drawn on demand (vector data, a drawing block): it has no pixels of its
/// own until it is rendered into a rectangle.
struct DrawingImageRep {
    using Draw = std::function<void(QPainter&, const QRectF&)>;
    QSizeF size;
    Draw draw;
};

/// One entry of an image's representation list.
class ImageRep {
public:
    ImageRep(BitmapImageRep bitmap);   // NOLINT(google-explicit-constructor)
    ImageRep(DrawingImageRep drawing); // NOLINT(google-explicit-constructor)

    bool isBitmap() const { return m_bitmap.has_value(); }
    const BitmapImageRep* bitmap() const { return m_bitmap ? &*m_bitmap : nullptr; }
    const DrawingImageRep* drawing() const { return m_drawing ? &*m_drawing : nullptr; }
    QSizeF size() const;

private:
    std::optional<BitmapImageRep> m_bitmap;
    std::optional<DrawingImageRep> m_drawing;
};

/// The application's image value: a size in points and an ordered list of representations.
/// Copies share their pixel data, so passing an image around costs no pixel copy. Holds no
/// widgets and may be used on any thread.
class Image {
public:
    Image() = default;
    explicit Image(QSizeF sizeInPoints);
    Image(QSizeF sizeInPoints, QList<ImageRep> representations);

    /// An image of one bitmap representation whose size in points follows the QImage's device
    /// pixel ratio (a 2x capture of 200 x 100 pixels is 100 x 50 points). A null QImage gives
    /// an image without representations.
    static Image fromQImage(const QImage& pixels);

    QSizeF size() const { return m_size; }
    void setSize(QSizeF sizeInPoints) { m_size = sizeInPoints; }
    const QList<ImageRep>& representations() const { return m_representations; }
    void addRepresentation(ImageRep representation);
    /// True for an image without representations.
    bool isNull() const { return m_representations.isEmpty(); }

    /// The bitmap representation with the most pixels; among equal counts the earliest wins.
    /// Representations with no pixel in either direction are never chosen.
    std::optional<BitmapImageRep> largestBitmapRepresentation() const;
    /// The pixels of the largest bitmap representation; without one, the image rendered into
    /// its own rectangle at one pixel per point; none when neither is available.
    std::optional<QImage> bestCGImage() const;
    /// The best image's pixel dimensions, or the size in points without one.
    QSizeF pixelSize() const;
    /// A new bitmap representation of the best image, sized in this image's points.
    std::optional<BitmapImageRep> bitmapImageRep() const;

    /// Sets the representation's size to its pixel dimensions (the caller's representation
    /// changes) and returns an image of that size holding it; none for an empty bitmap.
    static std::optional<Image> pixelSizedImage(BitmapImageRep& bitmap);
    /// Decodes PNG, JPEG, TIFF, BMP, WebP and the other formats Qt reads, or SVG, into an image
    /// of one point per pixel; none for data that is no readable image.
    static std::optional<Image> pixelSizedImage(const QByteArray& data);

private:
    std::optional<QImage> renderedImage() const;

    QSizeF m_size;
    QList<ImageRep> m_representations;
};

} // namespace zs
