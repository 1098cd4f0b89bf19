/*
 * Encodes generated pictures as PNG in varying numbers of bands and checks that the joined file is
 * whole. Pixels are read back with libpng and with Qt, and the filter type of each row is compared
 * with a reference that libpng writes in one pass. Further tests run several encodings at once and
 * force a band to fail, which must fail the whole encoding. The pictures come from one generator
 * with a fixed seed, so the runs are repeatable.
 */
#include "ImageCodecs.h"

#include "ImageCompare.h"
#include "ImageOutputEncoder.h"
#include "PngRowFilters.h"

#include <QRandomGenerator>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <png.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zs {
namespace {

// Flat runs, gradients, noise and alpha ramps, so that every filter type wins on some rows.
QImage mixed(int width, int height, bool alpha) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The fixed seed gives the same noise in each run, which keeps the filter comparison stable.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int r = 0, g = 0, b = 0;
            // The pattern changes after three rows and repeats after twelve: rows 0 to 2 are flat
            // and rows 9 to 11 are noise. A picture with fewer than ten rows therefore has no
            // noise.
            switch ((y / 3) % 4) {
            case 0: // flat
                r = 200, g = 40, b = 90;
                break;
            case 1: // horizontal gradient
                r = x * 3, g = x * 5 + y, b = 255 - x;
                break;
            case 2: // vertical gradient
                r = y * 7, g = y * 2, b = x / 4;
                break;
            default: // noise
                r = int(random.bounded(256)), g = int(random.bounded(256)),
                b = int(random.bounded(256));
            }
            const int a = alpha ? (x * 37 + y * 11) & 255 : 255;
            // The masks wrap values that leave the byte range: at x = 300, 255 - x is -45, which
            // becomes 211.
            row[x] = qRgba(r & 255, g & 255, b & 255, a);
        }
    }
    return image;
}

// Decodes with libpng's own reader into QImage's BGRA layout; a null image when it refuses.
QImage decodeWithLibpng(const QByteArray& data, bool alpha) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified reader checks the version and expects the rest of the struct to be zero,
    // so both must be set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.constData(), std::size_t(data.size()))) {
        return {};
    }
    // Asks for blue, green, red, alpha in memory, the byte order of a 32-bit QRgb on a
    // little-endian machine.
    image.format = PNG_FORMAT_BGRA;
    QImage out(int(image.width), int(image.height),
               alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The rows go straight into the QImage's memory, with its own line length as the stride.
    const bool ok =
        png_image_finish_read(&image, nullptr, out.bits(), png_int_32(out.bytesPerLine()), nullptr);
    png_image_free(&image);
    return ok ? out : QImage();
}

// The reference: libpng writing the same pixels with every filter allowed.
QByteArray libpngAllFilters(const QImage& image) {
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. The empty array then tells the caller that
    // writing failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<QByteArray*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char*>(data), qsizetype(length));
        },
        nullptr);
    const bool alpha = image.hasAlphaChannel();
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // With all five filters allowed, libpng weighs them for each row and keeps the one with the
    // smallest sum of absolute differences.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    // The level changes the size of the compressed data, not which filter a row gets.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_set_bgr(png);
    if (!alpha) {
        // Opaque rows still have four bytes per pixel in memory. This makes libpng skip the
        // fourth, so the file holds three.
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    for (int y = 0; y < image.height(); ++y) {
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Changes only the number of bands and leaves the other options at their defaults; 0 leaves the
// split to the encoder.
codecs::PngOptions withBands(int bands) {
    codecs::PngOptions options = codecs::defaultPngOptions();
    options.bands = bands;
    return options;
}

TEST(ImageCodecsPng, EveryBandSplitDecodesToTheSamePixels) {
    struct Case {
        std::string name;
        int width;
        int height;
        bool alpha;
        int bands; // 0: the encoder's own choice
    };
    // A filter may refer to the row above, which at the start of a band belongs to the band
    // before. The cases therefore include a band per row, more bands than rows (16 for 5) and
    // pictures of a single row or pixel.
    const std::vector<Case> cases = {
        {"one_row", 40, 1, false, 4},
        {"one_row_alpha", 40, 1, true, 0},
        {"one_pixel", 1, 1, true, 3},
        {"fewer_rows_than_bands", 33, 5, false, 16},
        {"a_band_per_row", 17, 9, true, 9},
        {"odd_width_opaque", 333, 61, false, 7},
        {"odd_width_alpha", 251, 64, true, 5},
        {"narrow_tall", 3, 500, false, 11},
        {"automatic_split", 1031, 700, false, 0},
        {"automatic_split_alpha", 777, 400, true, 0},
        {"single_band", 129, 40, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage pixels = mixed(c.width, c.height, c.alpha);
        const auto png = codecs::encodePng(pixels, 144.0, 144.0, withBands(c.bands));
        ASSERT_TRUE(png.has_value());
        const QImage byLibpng = decodeWithLibpng(*png, c.alpha);
        ASSERT_FALSE(byLibpng.isNull()) << "libpng refused the file";
        EXPECT_EQ(testing::maxChannelDifference(byLibpng, pixels), 0);
        const QImage byQt = QImage::fromData(*png, "PNG");
        ASSERT_FALSE(byQt.isNull());
        // An opaque picture must not gain an alpha channel on the way.
        EXPECT_EQ(byQt.hasAlphaChannel(), c.alpha);
        EXPECT_EQ(testing::maxChannelDifference(byQt, pixels), 0);
        // 144 dots per inch divided by 0.0254 metres per inch is 5669.3, stored as a whole number.
        EXPECT_EQ(byQt.dotsPerMeterX(), 5669);
    }
}

TEST(ImageCodecsPng, EncodingsOnSeveralThreadsAtOnceEachComeOutWhole) {
    // The encodings share the deflaters kept between them and the worker threads.
    std::vector<QImage> pictures;
    // Each picture has its own size and every second one has alpha, so data mixed up between
    // encodings would show in the pixels.
    for (int i = 0; i < 6; ++i)
        pictures.push_back(mixed(600 + 37 * i, 300 + 11 * i, i % 2 == 1));
    // Sized before the threads start: each thread writes only its own slot, so no lock is needed
    // and no element moves.
    std::vector<std::optional<QByteArray>> encoded(pictures.size());
    std::vector<std::thread> encoders;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // The index is copied because the loop variable changes while the thread runs. What is
        // captured by reference must stay alive until the joins below.
        encoders.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round)
                encoded[i] = codecs::encodePng(pictures[i], 144.0, 144.0, withBands(0));
        });
    }
    for (auto& encoder : encoders)
        encoder.join();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(encoded[i].has_value());
        const QImage byLibpng = decodeWithLibpng(*encoded[i], pictures[i].hasAlphaChannel());
        ASSERT_FALSE(byLibpng.isNull());
        EXPECT_EQ(testing::maxChannelDifference(byLibpng, pictures[i]), 0);
    }
}

TEST(ImageCodecsPng, RowFiltersAreTheOnesLibpngChooses) {
    std::set<int> seen;
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha" : "opaque");
        const QImage pixels = mixed(203, 96, alpha);
        // Six bands against a reference written in one go: the types agree only if the first row
        // of a band is also filtered against the true row above it.
        const auto ours = codecs::encodePng(pixels, std::nullopt, std::nullopt, withBands(6));
        ASSERT_TRUE(ours.has_value());
        const QByteArray reference = libpngAllFilters(pixels);
        ASSERT_FALSE(reference.isEmpty());
        // Filters look back by whole pixels, so the row reader needs the bytes per pixel: 4 with
        // alpha, 3 without.
        const int bpp = alpha ? 4 : 3;
        const std::vector<int> types = testing::rowFilterTypes(*ours, 203, 96, bpp);
        EXPECT_EQ(types, testing::rowFilterTypes(reference, 203, 96, bpp));
        seen.insert(types.begin(), types.end());
    }
    // PNG defines the types 0 to 4. The set is gathered over both passes, so a type may appear in
    // just one of them.
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4}))
        << "the fixture should make every filter win somewhere";
}

TEST(ImageCodecsPng, AFailedOrCutBandFailsTheWholeEncode) {
    const QImage pixels = mixed(300, 120, true);
    codecs::PngOptions failed = withBands(4);
    failed.failedBandForTesting = 2;
    EXPECT_FALSE(codecs::encodePng(pixels, 72.0, 72.0, failed).has_value());
    // Band 0 is tried as well, so that index zero counts as a real band and not as "none".
    failed.failedBandForTesting = 0;
    EXPECT_FALSE(codecs::encodePng(pixels, 72.0, 72.0, failed).has_value());

    codecs::PngOptions cut = withBands(4);
    cut.bandOutputLimitForTesting = 64; // the noise rows cannot fit
    EXPECT_FALSE(codecs::encodePng(pixels, 72.0, 72.0, cut).has_value());

    // Through the encoder, a failing band is the encoding error, not a short file.
    ImageOutputEncoder::setDestinationForTesting(
        std::string(ImageOutputEncoder::pngTypeIdentifier),
        [cut](const QImage& image, const ImageOutputEncoder::DestinationProperties& p,
              QByteArray& out) {
            // Uses the same output limit as the direct call above. On failure out is left
            // untouched, and only the false result reports it.
            auto bytes = codecs::encodePng(image, p.dpiWidth, p.dpiHeight, cut);
            if (bytes) {
                out = std::move(*bytes);
            }
            return bytes.has_value();
        });
    try {
        ImageOutputEncoder::encodeWithImageIO(pixels, ImageOutputEncoder::pngTypeIdentifier,
                                              QSizeF(300, 120));
        // Reached only if nothing was thrown.
        ADD_FAILURE() << "expected encodingFailed";
    } catch (ImageOutputEncodingError error) {
        EXPECT_EQ(error, ImageOutputEncodingError::encodingFailed);
    }
    // The replacement is set through a static method and would stay in force after this test, so
    // an empty function takes it out again.
    ImageOutputEncoder::setDestinationForTesting(std::string(ImageOutputEncoder::pngTypeIdentifier),
                                                 {});
}

} // namespace
} // namespace zs
