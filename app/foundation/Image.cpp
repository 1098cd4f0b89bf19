/*
 * Decodes image data and picks or renders the pixels that stand for an image. Raw data is tried as
 * a bitmap first and as SVG second, and either way ends as one bitmap representation sized in
 * pixels. For an existing image, bestCGImage() is the central choice: the largest bitmap, else the
 * first usable drawing rendered at the image's size. pixelSize() and bitmapImageRep() build on it.
 */
#include "Image.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace zs {

namespace {

// Multi-monitor captures exceed Qt's default 128 MB decoding limit; this still refuses the
// absurd sizes a hostile pasteboard could claim.
constexpr int kDecodeLimitMegabytes = 1024;

std::int64_t pixelCount(const BitmapImageRep& rep) {
    // Widened before multiplying: 50000 x 50000 is 2.5 billion, more than a 32-bit int holds.
    return std::int64_t(rep.pixelsWide()) * std::int64_t(rep.pixelsHigh());
}

std::optional<QImage> decodeBitmap(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    static std::once_flag limitSet;
    // The limit is a process-wide setting of QImageReader; call_once lets threads decode at the
    // same time without setting it twice.
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(kDecodeLimitMegabytes); });
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so width and height are those of the upright
    // picture.
    reader.setAutoTransform(true);
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        return std::nullopt;
    }
    return decoded;
}

std::optional<Image> decodeVector(const QByteArray& data) {
    // Shared, because the draw function below outlives this call and std::function needs a
    // copyable capture; copies of the representation use the same renderer.
    auto renderer = std::make_shared<QSvgRenderer>(data);
    if (!renderer->isValid()) {
        return std::nullopt;
    }
    const QSizeF size = renderer->defaultSize();
    DrawingImageRep drawing{size, [renderer](QPainter& painter, const QRectF& rect) {
                                renderer->render(&painter, rect);
                            }};
    return Image(size, {ImageRep(std::move(drawing))});
}

} // namespace

BitmapImageRep::BitmapImageRep(QImage pixels)
    : m_pixels(std::move(pixels)), m_size(m_pixels.width(), m_pixels.height()) {}

BitmapImageRep::BitmapImageRep(QImage pixels, QSizeF sizeInPoints)
    : m_pixels(std::move(pixels)), m_size(sizeInPoints) {}

std::optional<QImage> BitmapImageRep::cgImage() const {
    if (m_pixels.isNull()) {
        return std::nullopt;
    }
    return m_pixels;
}

ImageRep::ImageRep(BitmapImageRep bitmap) : m_bitmap(std::move(bitmap)) {}

ImageRep::ImageRep(DrawingImageRep drawing) : m_drawing(std::move(drawing)) {}

QSizeF ImageRep::size() const {
    // Each constructor fills exactly one of the two members, so without a bitmap the drawing is
    // there to dereference.
    return m_bitmap ? m_bitmap->size() : m_drawing->size;
}

Image::Image(QSizeF sizeInPoints) : m_size(sizeInPoints) {}

Image::Image(QSizeF sizeInPoints, QList<ImageRep> representations)
    : m_size(sizeInPoints), m_representations(std::move(representations)) {}

Image Image::fromQImage(const QImage& pixels) {
    if (pixels.isNull()) {
        return Image();
    }
    const QSizeF points = pixels.deviceIndependentSize();
    return Image(points, {ImageRep(BitmapImageRep(pixels, points))});
}

void Image::addRepresentation(ImageRep representation) {
    m_representations.append(std::move(representation));
}

std::optional<BitmapImageRep> Image::largestBitmapRepresentation() const {
    const BitmapImageRep* best = nullptr;
    for (const ImageRep& rep : m_representations) {
        const BitmapImageRep* bitmap = rep.bitmap();
        if (bitmap == nullptr || bitmap->pixelsWide() < 1 || bitmap->pixelsHigh() < 1) {
            continue;
        }
        if (best == nullptr || pixelCount(*bitmap) > pixelCount(*best)) {
            best = bitmap;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return *best;
}

std::optional<QImage> Image::renderedImage() const {
    const DrawingImageRep* drawing = nullptr;
    for (const ImageRep& rep : m_representations) {
        // Calling an empty std::function would throw, so a representation without a draw function
        // is passed over.
        if (rep.drawing() != nullptr && rep.drawing()->draw) {
            drawing = rep.drawing();
            break;
        }
    }
    // Rounded up so that a fraction of a point still gets a pixel: a width of 10.2 gives 11
    // pixels, while the drawing keeps its 10.2 wide rectangle.
    const int width = int(std::ceil(m_size.width()));
    const int height = int(std::ceil(m_size.height()));
    if (drawing == nullptr || width < 1 || height < 1) {
        return std::nullopt;
    }
    QImage rendered(width, height, QImage::Format_ARGB32_Premultiplied);
    if (rendered.isNull()) {
        return std::nullopt;
    }
    // A new QImage has uninitialised pixels; whatever the drawing leaves uncovered must be
    // transparent.
    rendered.fill(Qt::transparent);
    QPainter painter(&rendered);
    drawing->draw(painter, QRectF(QPointF(0, 0), m_size));
    // Painting must have ended before the image is handed out.
    painter.end();
    return rendered;
}

std::optional<QImage> Image::bestCGImage() const {
    if (const auto largest = largestBitmapRepresentation()) {
        if (auto image = largest->cgImage()) {
            return image;
        }
    }
    return renderedImage();
}

// For an image with only a drawing this renders it on every call, as the result is not kept.
QSizeF Image::pixelSize() const {
    if (const auto best = bestCGImage()) {
        return QSizeF(best->width(), best->height());
    }
    return m_size;
}

std::optional<BitmapImageRep> Image::bitmapImageRep() const {
    auto best = bestCGImage();
    if (!best) {
        return std::nullopt;
    }
    return BitmapImageRep(std::move(*best), m_size);
}

std::optional<Image> Image::pixelSizedImage(BitmapImageRep& bitmap) {
    if (bitmap.pixelsWide() < 1 || bitmap.pixelsHigh() < 1) {
        return std::nullopt;
    }
    const QSizeF size(bitmap.pixelsWide(), bitmap.pixelsHigh());
    // Must precede the copy into the new image, so that the caller's representation and the
    // image's agree on the size.
    bitmap.setSize(size);
    return Image(size, {ImageRep(bitmap)});
}

std::optional<Image> Image::pixelSizedImage(const QByteArray& data) {
    if (auto decoded = decodeBitmap(data)) {
        // With a ratio of 2 the QImage would report half its pixel dimensions as its
        // device-independent size.
        decoded->setDevicePixelRatio(1.0);
        BitmapImageRep bitmap(std::move(*decoded));
        return pixelSizedImage(bitmap);
    }
    const auto image = decodeVector(data);
    if (!image) {
        return std::nullopt;
    }
    // The SVG is rendered here at its default size, so the result holds pixels and no longer
    // scales as a drawing. A default size without area gives none.
    auto best = image->bestCGImage();
    if (!best) {
        return std::nullopt;
    }
    BitmapImageRep bitmap(std::move(*best));
    return pixelSizedImage(bitmap);
}

} // namespace zs
