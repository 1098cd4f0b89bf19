#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// The encoders behind ImageOutputEncoder. Each takes any QImage format and returns none when
// the library refuses; none of them throws.
namespace zs::codecs {

struct PngOptions {
    int compressionLevel;
    int strategy;
};

/// The settings ImageOutputEncoder uses; see the .cpp for why.
PngOptions defaultPngOptions();

/// PNG with every filter type allowed (libpng picks one per row) and, when given, a pHYs
/// chunk from the dots per inch.
std::optional<QByteArray> encodePng(const QImage& image, std::optional<double> dpiWidth,
                                    std::optional<double> dpiHeight,
                                    const PngOptions& options = defaultPngOptions());
/// Uncompressed baseline TIFF (RGB, or RGBA with unassociated alpha) with its resolution.
std::optional<QByteArray> encodeTiff(const QImage& image, std::optional<double> dpiWidth,
                                     std::optional<double> dpiHeight);
/// Baseline JPEG; quality 0...100. Transparency is dropped.
std::optional<QByteArray> encodeJpeg(const QImage& image, int quality);
/// 24-bit BMP for opaque images, 32-bit with an alpha mask otherwise; bottom-up rows.
std::optional<QByteArray> encodeBmp(const QImage& image);
/// Lossy WebP with libwebp's photo preset at the quality (0...100); keeps alpha.
std::optional<QByteArray> encodeWebp(const QImage& image, float quality);

} // namespace zs::codecs
