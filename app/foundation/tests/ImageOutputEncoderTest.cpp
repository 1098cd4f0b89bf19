/*
 * Checks the image encoder from pixels to finished files: PNG, the clipboard pair of PNG and TIFF,
 * JPEG, BMP and WebP. Encodings run on the encoder's queue and hand their result to a completion
 * on the main thread; capture stores that result, and await runs the event loop until it is there.
 * The output is decoded again and compared with the source, and the PNG resolution is read with
 * libpng. Failures are produced with images that hold no pixels or by replacing a destination.
 * Such a replacement is shared by all encodings, so the test that sets it also has to clear it.
 */
#include "ImageOutputEncoder.h"

#include "EventLoop.h"
#include "FileOutput.h"
#include "ImageCompare.h"
#include "LocalizedBundle.h"
#include "PngRowFilters.h"
#include "TempHome.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QThread>
#include <gtest/gtest.h>
#include <png.h>
#include <set>
#include <string>
#include <vector>

namespace zs {
namespace {

// A small image with flat areas, a gradient and alpha variation, so that filters and
// channel orders show up in a round trip.
QImage sample(int width, int height, bool alpha) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Alpha runs from 0 at the left to 255 at the right: with a width of 200, x = 100
            // gives 100 * 255 / 199 = 128. The max keeps a picture one pixel wide from dividing by
            // zero.
            const int a = alpha ? (x * 255 / std::max(1, width - 1)) : 255;
            // Red follows x, green follows y and blue jumps in the middle, so swapped channels or
            // axes change the picture.
            image.setPixel(x, y, qRgba((x * 7) & 255, (y * 13) & 255, x < width / 2 ? 40 : 200, a));
        }
    }
    return image;
}

// Averages over all four channels, which suits lossy formats where single pixels may be far off.
// Rows and columns are taken from the first image, so both must have the same size.
double meanChannelDifference(const QImage& a, const QImage& b) {
    // One common format makes the bytes line up and compares colours that are not premultiplied.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i) {
            sum += std::abs(int(p[i]) - int(q[i]));
        }
    }
    return sum / (double(x.width()) * x.height() * 4);
}

// Without a format name the reader detects the format from the data. A null image comes back when
// reading fails.
QImage decode(const QByteArray& data, const char* format = nullptr) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return reader.read();
}

struct PngPhys {
    bool present = false;
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    // No libpng unit has the value -1, so a unit that was never read cannot pass for metres.
    int unit = -1;
};

// The read position for libpng's callback. The data is only pointed to and must outlive the
// reading.
struct PngSource {
    const QByteArray* data;
    qsizetype offset;
};

void readFromBuffer(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->offset + qsizetype(length) > source->data->size()) {
        // png_error does not return: it jumps to the setjmp in readPhys, so the copy below never
        // runs past the end of the data.
        png_error(png, "short read");
    }
    std::memcpy(out, source->data->constData() + source->offset, length);
    source->offset += qsizetype(length);
}

// Reads the pHYs chunk with libpng itself, not with the code under test.
PngPhys readPhys(const QByteArray& data) {
    PngPhys phys;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngSource source{&data, 0};
    // Errors from the calls below land here, including a short read. The result then still says
    // that no chunk is present, and the test is marked as failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "libpng could not read the file";
        return phys;
    }
    png_set_read_fn(png, &source, readFromBuffer);
    // Reads the chunks before the image data. pHYs has to stand there, so no pixels need decoding.
    png_read_info(png, info);
    phys.present = png_get_pHYs(png, info, &phys.x, &phys.y, &phys.unit) != 0;
    png_destroy_read_struct(&png, &info, nullptr);
    return phys;
}

// Receives what a completion delivers. The result stays empty until then, which tells a pending
// encoding from one that has failed.
template <typename T>
struct Captured {
    std::optional<EncodingResult<T>> result;
    bool onMainThread = false;
};

// The completion writes through a reference, so the Captured object has to live until the result
// has arrived.
template <typename T>
std::function<void(EncodingResult<T>)> capture(Captured<T>& into) {
    return [&into](EncodingResult<T> result) {
        // Recorded before the result, because a filled result is what ends the wait in await.
        into.onMainThread = QThread::currentThread() == qApp->thread();
        into.result.emplace(std::move(result));
    };
}

// The completions need the main thread's event loop, so this runs events instead of blocking. The
// returned reference points into captured and is valid as long as that is.
template <typename T>
const EncodingResult<T>& await(Captured<T>& captured) {
    EXPECT_TRUE(testing::runEventsUntil([&] { return captured.result.has_value(); }));
    EXPECT_TRUE(captured.onMainThread);
    return *captured.result;
}

TEST(ImageOutputEncoder, ErrorTextsAndDomains) {
    EXPECT_EQ(description(ImageOutputEncodingError::missingImage), "Could not read image data");
    EXPECT_EQ(description(ImageOutputEncodingError::encoderUnavailable),
              "Image encoder unavailable");
    EXPECT_EQ(description(ImageOutputEncodingError::encodingFailed), "Image encoding failed");
    // An output error made from an encoding error takes over its text, and two of them are equal
    // when the encoding errors are.
    const ImageOutputError error(ImageOutputEncodingError::encodingFailed);
    EXPECT_EQ(error.localizedDescription(), "Image encoding failed");
    EXPECT_EQ(error, ImageOutputError(ImageOutputEncodingError::encodingFailed));
    EXPECT_FALSE(error == ImageOutputError(ImageOutputEncodingError::missingImage));
}

TEST(ImageOutputEncoder, PngCarriesPixelsAndResolutionFromThePointSize) {
    struct Case {
        std::string name;
        QSizeF points;
        bool alpha;
        bool expectPhys;
        png_uint_32 pixelsPerMeter;
    };
    // Resolution is pixels per point times 72: 200 pixels over 100 points give 144 dpi, or 5669
    // per metre, and 200 over 200 give 72 dpi, or 2835. Without a usable point size the file is
    // still written, just with no resolution in it.
    const std::vector<Case> cases = {
        {"2x_is_144dpi", {100, 50}, false, true, 5669},
        {"1x_is_72dpi_with_alpha", {200, 100}, true, true, 2835},
        {"zero_width_points_no_resolution", {0, 50}, false, false, 0},
        {"no_points_no_resolution", {}, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage pixels = sample(200, 100, c.alpha);
        Captured<EncodedImageOutput> got;
        // The block refers to locals of this loop turn, which holds because await below does not
        // go on until the completion has run.
        ImageOutputEncoder::queue().async(
            [&] { ImageOutputEncoder::encodePNG(pixels, c.points, capture(got)); });
        const auto& result = await(got);
        ASSERT_TRUE(result.ok());
        const EncodedImageOutput& out = result.value();
        EXPECT_EQ(out.pixelSize, QSizeF(200, 100));
        EXPECT_EQ(out.fileExtension, "png");
        EXPECT_EQ(out.contentType, "image/png");
        EXPECT_EQ(out.pasteboardType, "image/png");
        const PngPhys phys = readPhys(out.data);
        EXPECT_EQ(phys.present, c.expectPhys);
        if (c.expectPhys) {
            EXPECT_EQ(phys.x, c.pixelsPerMeter);
            EXPECT_EQ(phys.y, c.pixelsPerMeter);
            // Without this unit the two numbers would give only the pixel shape, not a resolution.
            EXPECT_EQ(phys.unit, PNG_RESOLUTION_METER);
        }
        EXPECT_EQ(testing::maxChannelDifference(decode(out.data), pixels), 0);
    }
}

TEST(ImageOutputEncoder, PngOfPremultipliedPixelsKeepsTheirColours) {
    // PNG stores colours that are not multiplied by alpha. The half transparent red below is about
    // 128 in memory and must be 255 in the file, or it would look too dark.
    QImage premultiplied(64, 64, QImage::Format_ARGB32_Premultiplied);
    premultiplied.fill(Qt::transparent);
    QPainter painter(&premultiplied);
    painter.fillRect(QRect(8, 8, 40, 40), QColor(255, 0, 0, 128));
    // Painting has to be finished before the image is encoded.
    painter.end();
    const QByteArray data = ImageOutputEncoder::encodeWithImageIO(
        premultiplied, ImageOutputEncoder::pngTypeIdentifier, QSizeF(64, 64));
    // Dividing by alpha and multiplying again can round, so a difference of one is accepted.
    EXPECT_LE(testing::maxChannelDifference(decode(data), premultiplied), 1);
}

TEST(ImageOutputEncoder, DestinationFailures) {
    const QImage pixels = sample(4, 4, false);
    try {
        // No destination exists for this type, which is a different error from a destination that
        // fails.
        ImageOutputEncoder::encodeWithImageIO(pixels, "public.heic", QSizeF(4, 4));
        ADD_FAILURE() << "expected encoderUnavailable";
    } catch (ImageOutputEncodingError error) {
        EXPECT_EQ(error, ImageOutputEncodingError::encoderUnavailable);
        EXPECT_EQ(description(error), "Image encoder unavailable");
    }

    ImageOutputEncoder::setDestinationForTesting(
        std::string(ImageOutputEncoder::pngTypeIdentifier),
        [](const QImage&, const ImageOutputEncoder::DestinationProperties&, QByteArray&) {
            // Makes the PNG destination report failure without writing anything.
            return false;
        });
    Captured<EncodedImageOutput> png;
    Captured<EncodedClipboardImageOutput> pair;
    ImageOutputEncoder::queue().async([&] {
        ImageOutputEncoder::encodePNG(pixels, QSizeF(4, 4), capture(png));
        // The clipboard pair contains a PNG too, so it fails with the same error.
        ImageOutputEncoder::encodeClipboardImage(pixels, QSizeF(4, 4), capture(pair));
    });
    const auto& pngResult = await(png);
    const auto& pairResult = await(pair);
    // Cleared only after both results are in, since the queued encodings still need the
    // replacement. It comes before the assertions, because a failing ASSERT leaves the test at
    // once and would leave the replacement in place.
    ImageOutputEncoder::setDestinationForTesting(std::string(ImageOutputEncoder::pngTypeIdentifier),
                                                 {});
    ASSERT_FALSE(pngResult.ok());
    EXPECT_EQ(pngResult.error().encodingError(), ImageOutputEncodingError::encodingFailed);
    ASSERT_FALSE(pairResult.ok());
    EXPECT_EQ(pairResult.error().encodingError(), ImageOutputEncodingError::encodingFailed);
}

TEST(ImageOutputEncoder, ClipboardPairMakesItsTiffOnRequest) {
    const QImage pixels = sample(120, 60, true);
    Captured<EncodedClipboardImageOutput> full;
    ImageOutputEncoder::queue().async(
        [&] { ImageOutputEncoder::encodeClipboardImage(pixels, QSizeF(60, 30), capture(full)); });
    const auto& fullResult = await(full);
    ASSERT_TRUE(fullResult.ok());
    ASSERT_TRUE(fullResult.value().tiffData.has_value());
    const DeferredImageData& deferred = *fullResult.value().tiffData;
    // The pair carries a promise of a TIFF. The bytes are made by the first call of bytes(), which
    // the next lines check in this order.
    EXPECT_FALSE(deferred.isMade()) << "no TIFF before anyone asks";
    const auto tiffBytes = deferred.bytes();
    ASSERT_TRUE(tiffBytes.has_value());
    EXPECT_TRUE(deferred.isMade());
    EXPECT_EQ(deferred.bytes(), tiffBytes) << "made once, then kept";
    const QImage tiff = decode(*tiffBytes, "tiff");
    // Qt's reader premultiplies the unassociated alpha, which can round by one.
    EXPECT_LE(testing::maxChannelDifference(tiff, pixels), 1);
    // 120 pixels over 60 points are 144 dpi, so the TIFF carries the same resolution as the PNG.
    EXPECT_EQ(tiff.dotsPerMeterX(), 5669);
    EXPECT_EQ(testing::maxChannelDifference(decode(fullResult.value().primary.data), pixels), 0);

    // Starts as true, so the false expected at the end also proves that the replacement was
    // called.
    bool tiffAskedForPngFilters = true;
    // Refers to the local flag above, so it has to be cleared before this test returns.
    ImageOutputEncoder::setDestinationForTesting(
        std::string(ImageOutputEncoder::tiffTypeIdentifier),
        [&](const QImage&, const ImageOutputEncoder::DestinationProperties& p, QByteArray&) {
            tiffAskedForPngFilters = p.pngAllFilters;
            EXPECT_EQ(p.dpiWidth, 144.0);
            return false;
        });
    Captured<EncodedClipboardImageOutput> pngOnly;
    ImageOutputEncoder::queue().async([&] {
        ImageOutputEncoder::encodeClipboardImage(pixels, QSizeF(60, 30), capture(pngOnly));
    });
    const auto& pngOnlyResult = await(pngOnly);
    // The pair succeeds although its TIFF cannot be made: the failure shows only when the bytes
    // are asked for.
    ASSERT_TRUE(pngOnlyResult.ok());
    ASSERT_TRUE(pngOnlyResult.value().tiffData.has_value());
    // This call runs the replaced destination, so it must come before the replacement is cleared.
    EXPECT_FALSE(pngOnlyResult.value().tiffData->bytes().has_value());
    ImageOutputEncoder::setDestinationForTesting(
        std::string(ImageOutputEncoder::tiffTypeIdentifier), {});
    EXPECT_FALSE(tiffAskedForPngFilters);
    EXPECT_FALSE(pngOnlyResult.value().primary.data.isEmpty());
}

TEST(ImageOutputEncoder, MissingImageGivesNothingToEncode) {
    // An image with a size but no representation has no pixels to encode.
    EXPECT_FALSE(ImageOutputEncoder::cgImageAndPointSize(Image(QSizeF(10, 10))).has_value());
    Image image(QSizeF(100, 50));
    // 200 by 100 pixels shown at 100 by 50 points: the two sizes must come back separately, as the
    // resolution is worked out from both.
    image.addRepresentation(BitmapImageRep(sample(200, 100, false), QSizeF(100, 50)));
    const auto found = ImageOutputEncoder::cgImageAndPointSize(image);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->first.size(), QSize(200, 100));
    EXPECT_EQ(found->second, QSizeF(100, 50));
}

TEST(ImageOutputEncoder, FileFormatsRoundTrip) {
    struct Case {
        std::string name;
        std::function<void(const Image&, ImageOutputCompletion)> encode;
        const char* extension;
        const char* pasteboardType;
        bool alpha;
        double meanTolerance; // average channel difference allowed; lossy formats blur
    };
    // BMP has to match exactly, with alpha too. JPEG and WebP may differ by 3 and 6 levels out of
    // 255 on average.
    const std::vector<Case> cases = {
        {"jpeg", ImageOutputEncoder::encodeJPEGAsync, "jpg", "image/jpeg", false, 3},
        {"bmp_opaque", ImageOutputEncoder::encodeBMPAsync, "bmp", "image/bmp", false, 0},
        {"bmp_alpha", ImageOutputEncoder::encodeBMPAsync, "bmp", "image/bmp", true, 0},
        {"webp_opaque", ImageOutputEncoder::encodeWebPAsync, "webp", "image/webp", false, 6},
        {"webp_alpha", ImageOutputEncoder::encodeWebPAsync, "webp", "image/webp", true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage pixels = sample(96, 48, c.alpha);
        Captured<EncodedImageOutput> got;
        // Called straight from the test's thread, without the queue block that the PNG tests use.
        c.encode(Image::fromQImage(pixels), capture(got));
        const auto& result = await(got);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value().fileExtension, c.extension);
        EXPECT_EQ(result.value().pasteboardType, c.pasteboardType);
        EXPECT_EQ(result.value().pixelSize, QSizeF(96, 48));
        const QImage decoded = decode(result.value().data);
        // An assertion, because the comparisons below walk both pictures by the size of one.
        ASSERT_EQ(decoded.size(), pixels.size());
        // A tolerance of zero selects the stricter check, where no single channel may differ.
        if (c.meanTolerance == 0) {
            EXPECT_EQ(testing::maxChannelDifference(decoded, pixels), 0);
        } else {
            EXPECT_LE(meanChannelDifference(decoded, pixels), c.meanTolerance);
        }
    }
}

TEST(ImageOutputEncoder, FormatFailuresUseTheirPlatformDomains) {
    struct Case {
        std::string domain;
        std::function<void(const Image&, ImageOutputCompletion)> encode;
    };
    const std::vector<Case> cases = {
        {"NSImage.JPG", ImageOutputEncoder::encodeJPEGAsync},
        {"NSImage.BMP", ImageOutputEncoder::encodeBMPAsync},
        {"NSImage.Webp", ImageOutputEncoder::encodeWebPAsync},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        Captured<EncodedImageOutput> got;
        // The image has a size but no pixels, which makes each of the three formats fail.
        c.encode(Image(QSizeF(20, 20)), capture(got));
        const auto& result = await(got);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().domain(), c.domain);
        EXPECT_EQ(result.error().code(), -1);
        // These failures carry a domain and the code -1 instead of one of the encoder's own
        // errors, so callers cannot rely on encodingError() being set.
        EXPECT_FALSE(result.error().encodingError().has_value());
        EXPECT_EQ(result.error().localizedDescription(),
                  localized(QStringLiteral("screenshotCompressionFailed")));
        // The comparison above would also hold if both sides were just the key, so this makes sure
        // that a real text was found.
        EXPECT_NE(result.error().localizedDescription(), "screenshotCompressionFailed")
            << "the text is found in the string table";
    }
}

TEST(ImageOutputEncoder, TinyWebPAndResultsInSubmissionOrder) {
    Captured<EncodedImageOutput> tiny;
    // The smallest possible picture, one pixel, must still encode.
    ImageOutputEncoder::encodeWebPAsync(Image::fromQImage(sample(1, 1, false)), capture(tiny));
    const auto& tinyResult = await(tiny);
    ASSERT_TRUE(tinyResult.ok());
    EXPECT_EQ(tinyResult.value().pixelSize, QSizeF(1, 1));

    // A slow JPEG first, then a quick PNG: the JPEG's result still comes first.
    std::vector<std::string> order;
    const QImage large = sample(1600, 1200, false);
    // The completions arrive one after another on the main thread, so the list needs no lock.
    ImageOutputEncoder::encodeJPEGAsync(Image::fromQImage(large),
                                        [&](auto) { order.push_back("jpeg"); });
    // Two by two pixels take far less work than the JPEG before it. If encodings ran side by side,
    // "png" could come first.
    ImageOutputEncoder::queue().async([&] {
        ImageOutputEncoder::encodePNG(sample(2, 2, false), QSizeF(2, 2),
                                      [&](auto) { order.push_back("png"); });
    });
    ImageOutputEncoder::encodeBMPAsync(Image::fromQImage(large),
                                       [&](auto) { order.push_back("bmp"); });
    // Waits for all three, because the completions refer to the list and must have run before it
    // goes away.
    EXPECT_TRUE(testing::runEventsUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"jpeg", "png", "bmp"}));
    EXPECT_EQ(ImageOutputEncoder::queue().label(), "zento.Screenshot.image-output-encoder");
    EXPECT_EQ(ImageOutputEncoder::queue().qos(), QoS::userInitiated);
}

TEST(ImageOutputEncoder, PngChoosesAFilterPerRow) {
    // Flat rows favour "none" or "up", horizontal ramps "sub", noise-free 2-D gradients
    // "average" or Paeth: a single fixed filter would give one type for every row.
    QImage image(256, 192, QImage::Format_RGB32);
    // Three zones of 64 rows each: flat, a ramp along x, and a mix of x and y masked to one byte.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QRgb pixel = qRgb(200, 200, 200);
            if (y >= 64 && y < 128) {
                pixel = qRgb(x, x, 255 - x);
            } else if (y >= 128) {
                pixel = qRgb((x * y) & 255, (x + 2 * y) & 255, (x ^ y) & 255);
            }
            image.setPixel(x, y, pixel);
        }
    }
    const QByteArray png = ImageOutputEncoder::encodeWithImageIO(
        image, ImageOutputEncoder::pngTypeIdentifier, QSizeF(256, 192));
    // The picture is opaque, so a pixel takes three bytes in the file.
    const std::vector<int> types = testing::rowFilterTypes(png, 256, 192, 3);
    // Asks for at least three types and not for exact ones, so the test does not depend on which
    // filter wins a given row.
    EXPECT_GE(std::set<int>(types.begin(), types.end()).size(), 3u);
}

TEST(ImageOutputEncoder, SavedTwiceGivesTwoFilesWithTheResolution) {
    testing::TempHome home;
    const QImage pixels = sample(200, 100, false);
    Captured<EncodedImageOutput> got;
    ImageOutputEncoder::queue().async(
        [&] { ImageOutputEncoder::encodePNG(pixels, QSizeF(100, 50), capture(got)); });
    const auto& result = await(got);
    ASSERT_TRUE(result.ok());
    const auto target = home.path() / "Shot.png";
    // The name is free at first, so the file gets exactly the path asked for. The second write
    // finds it taken and puts "_1" before the extension.
    EXPECT_EQ(FileOutput::writeWithoutOverwriting(result.value().data, target), target);
    EXPECT_EQ(FileOutput::writeWithoutOverwriting(result.value().data, target),
              home.path() / "Shot_1.png");
    for (const char* name : {"Shot.png", "Shot_1.png"}) {
        SCOPED_TRACE(name);
        // Read back from disk, so the check covers the bytes that were saved and not just those in
        // memory.
        const std::string bytes = testing::readFile(home.path() / name);
        const PngPhys phys = readPhys(QByteArray::fromStdString(bytes));
        EXPECT_TRUE(phys.present);
        EXPECT_EQ(phys.x, 5669u); // 144 dots per inch
        EXPECT_EQ(phys.y, 5669u);
        EXPECT_EQ(phys.unit, PNG_RESOLUTION_METER);
    }
}

} // namespace
} // namespace zs
