#pragma once

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <optional>

// The encoders behind ImageOutputEncoder. Each takes any QImage format and returns none when
// the library refuses; none of them throws.
namespace zs::codecs {

struct PngOptions {
    /// ISA-L's deflate level: 0 (fastest) or 1.
    int compressionLevel;
    /// Bands of rows encoded at once; 0 chooses by the image size and the number of cores.
    int bands = 0;
    /// For tests: this band fails as if out of memory.
    int failedBandForTesting = -1;
    /// For tests: every band's deflate output gets at most this many bytes (0: no limit).
    std::size_t bandOutputLimitForTesting = 0;
};

/// The settings ImageOutputEncoder uses; see the .cpp for why.
PngOptions defaultPngOptions();

/// 8-bit RGB or RGBA PNG, without interlacing, and, when given, a pHYs chunk from the dots per
/// inch. Each row gets the one of the five filter types whose bytes have the least sum of
/// absolute values (as signed bytes); the rows are filtered and deflated in bands on the
/// global user-initiated queue and joined into one zlib stream. None when any band fails.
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
