/*
 * Turns images into PNG, TIFF, JPEG, BMP or WebP bytes and hands the result, or an error, to a
 * completion on the main queue. PNG and TIFF pass through a table of destinations that can be
 * overridden by type identifier, while the other three call their codec directly. The plain encode
 * functions do their work on the calling thread; the Async variants first move it to one shared
 * serial queue. A clipboard encode delivers its PNG at once together with a TIFF that is produced
 * on first request. The override table and the state of each deferred image are guarded by their
 * own mutexes.
 */
#include "ImageOutputEncoder.h"

#include "ImageCodecs.h"
#include "LocalizedBundle.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace zs {

namespace {

// Builds the error for JPEG, BMP and WebP, where a missing bitmap and a refusing codec look alike
// to the caller: same code -1 and same localized text, with only the domain telling the formats
// apart.
ImageOutputError platformFailure(const char* domain) {
    return ImageOutputError(domain, -1, localized(QStringLiteral("screenshotCompressionFailed")));
}

constexpr const char* kJpegDomain = "NSImage.JPG";
constexpr const char* kBmpDomain = "NSImage.BMP";
constexpr const char* kWebpDomain = "NSImage.Webp";

// A function-local static is built on first use, and thread-safely, so the lock works even if it
// is needed during static initialization.
std::mutex& destinationMutex() {
    static std::mutex mutex;
    return mutex;
}

// Access only with destinationMutex held. The transparent std::less<> lets find() take a
// string_view without building a std::string.
std::map<std::string, ImageOutputEncoder::Destination, std::less<>>& destinationOverrides() {
    static std::map<std::string, ImageOutputEncoder::Destination, std::less<>> overrides;
    return overrides;
}

// Follows the Destination contract: true with the bytes in out, or false with out untouched, which
// encodeWithImageIO turns into encodingFailed.
bool pngDestination(const QImage& image, const ImageOutputEncoder::DestinationProperties& p,
                    QByteArray& out) {
    auto bytes = codecs::encodePng(image, p.dpiWidth, p.dpiHeight);
    if (!bytes) {
        return false;
    }
    out = std::move(*bytes);
    return true;
}

bool tiffDestination(const QImage& image, const ImageOutputEncoder::DestinationProperties& p,
                     QByteArray& out) {
    auto bytes = codecs::encodeTiff(image, p.dpiWidth, p.dpiHeight);
    if (!bytes) {
        return false;
    }
    out = std::move(*bytes);
    return true;
}

// An override wins over the built-in encoder. The function is returned by value, so the lock is
// released before any encoding starts and a later change to the table cannot affect an encode
// already under way. An unknown type gives an empty function, which callers must test before
// calling.
ImageOutputEncoder::Destination destinationFor(std::string_view typeIdentifier) {
    {
        std::lock_guard lock(destinationMutex());
        const auto& overrides = destinationOverrides();
        if (const auto found = overrides.find(typeIdentifier); found != overrides.end()) {
            return found->second;
        }
    }
    if (typeIdentifier == ImageOutputEncoder::pngTypeIdentifier) {
        return pngDestination;
    }
    if (typeIdentifier == ImageOutputEncoder::tiffTypeIdentifier) {
        return tiffDestination;
    }
    return {};
}

// Queues the completion on the main queue, even when the caller is already there; an empty
// completion drops the result. Callers that pass a bare error or output must name T, because
// template deduction does not look through the conversion to EncodingResult.
template <typename T>
void post(std::function<void(EncodingResult<T>)> completion, EncodingResult<T> result) {
    if (!completion) {
        return;
    }
    // The lambda is mutable so that the result can be moved on into the completion, which makes it
    // good for one call only.
    DispatchQueue::main().async(
        [completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
}

// The boundary between the throwing and the result-returning style: an ImageOutputEncodingError
// becomes the error side of the result. The size reported is in pixels, whereas pointSize only
// affects the resolution written to the file.
EncodingResult<EncodedImageOutput> pngOutput(const QImage& cgImage, QSizeF pointSize) {
    try {
        QByteArray data = ImageOutputEncoder::encodeWithImageIO(
            cgImage, ImageOutputEncoder::pngTypeIdentifier, pointSize);
        return EncodedImageOutput{std::move(data), "png", "image/png", "image/png",
                                  QSizeF(cgImage.width(), cgImage.height())};
    } catch (ImageOutputEncodingError error) {
        return error;
    }
}

} // namespace

// Held through a shared_ptr, so that the lazy work and its outcome belong to the state rather than
// to one handle. Once made is true, bytes is final, and none then means that production failed.
struct DeferredImageData::State {
    std::mutex mutex;
    Producer producer;
    std::optional<QByteArray> bytes;
    bool made = false;
};

DeferredImageData::DeferredImageData(Producer producer) : m_state(std::make_shared<State>()) {
    m_state->producer = std::move(producer);
}

DeferredImageData::DeferredImageData(QByteArray bytes) : m_state(std::make_shared<State>()) {
    m_state->bytes = std::move(bytes);
    m_state->made = true;
}

// The producer runs under the lock, so concurrent callers wait for the one run and then get the
// same bytes. It must therefore not call bytes() or isMade() on the same object, as the mutex is
// not recursive.
std::optional<QByteArray> DeferredImageData::bytes() const {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->made) {
        // Set before the producer runs, so one that returns none is not tried again.
        m_state->made = true;
        if (m_state->producer) {
            m_state->bytes = m_state->producer();
        }
        m_state->producer = nullptr; // what it holds is not needed any more
    }
    return m_state->bytes;
}

bool DeferredImageData::isMade() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->made;
}

QString description(ImageOutputEncodingError error) {
    switch (error) {
    case ImageOutputEncodingError::missingImage:
        return QStringLiteral("Could not read image data");
    case ImageOutputEncodingError::encoderUnavailable:
        return QStringLiteral("Image encoder unavailable");
    case ImageOutputEncodingError::encodingFailed:
        return QStringLiteral("Image encoding failed");
    }
    return {};
}

// The code is the enumerator's numeric value, so renumbering the enum changes the codes that
// callers see.
ImageOutputError::ImageOutputError(ImageOutputEncodingError error)
    : m_encodingError(error), m_domain("ImageOutputEncodingError"), m_code(int(error)),
      m_description(description(error)) {}

ImageOutputError::ImageOutputError(std::string domain, int code, QString localizedDescription)
    : m_domain(std::move(domain)), m_code(code), m_description(std::move(localizedDescription)) {}

// Every call returns the same serial queue, so the Async encodes run one at a time in the order
// they were submitted.
DispatchQueue ImageOutputEncoder::queue() {
    static const DispatchQueue encoderQueue = DispatchQueue::serial(queueLabel, QoS::userInitiated);
    return encoderQueue;
}

std::optional<std::pair<QImage, QSizeF>>
ImageOutputEncoder::cgImageAndPointSize(const Image& image) {
    auto cgImage = image.bestCGImage();
    if (!cgImage) {
        return std::nullopt;
    }
    return std::pair{std::move(*cgImage), image.size()};
}

// Throws encoderUnavailable when no destination exists for the type and encodingFailed when the
// destination returns false, so callers that must not throw have to catch
// ImageOutputEncodingError.
QByteArray ImageOutputEncoder::encodeWithImageIO(const QImage& cgImage,
                                                 std::string_view typeIdentifier,
                                                 QSizeF pointSize) {
    const Destination destination = destinationFor(typeIdentifier);
    if (!destination) {
        throw ImageOutputEncodingError::encoderUnavailable;
    }
    DestinationProperties properties;
    properties.pngAllFilters = typeIdentifier == pngTypeIdentifier;
    // A point is 1/72 inch, so pixels * 72 / points gives dots per inch: 2880 pixels across 1440
    // points is 144. An empty or negative size skips this, which also avoids dividing by zero.
    if (pointSize.width() > 0 && pointSize.height() > 0) {
        properties.dpiWidth = double(cgImage.width()) * 72.0 / pointSize.width();
        properties.dpiHeight = double(cgImage.height()) * 72.0 / pointSize.height();
    }
    QByteArray out;
    if (!destination(cgImage, properties, out)) {
        throw ImageOutputEncodingError::encodingFailed;
    }
    return out;
}

void ImageOutputEncoder::encodePNG(const QImage& cgImage, QSizeF pointSize,
                                   ImageOutputCompletion completion) {
    post(std::move(completion), pngOutput(cgImage, pointSize));
}

// The PNG is encoded before this returns; if it fails, the completion gets that error and no TIFF
// is set up.
void ImageOutputEncoder::encodeClipboardImage(const QImage& cgImage, QSizeF pointSize,
                                              ClipboardImageCompletion completion) {
    auto primary = pngOutput(cgImage, pointSize);
    if (!primary) {
        post<EncodedClipboardImageOutput>(std::move(completion), primary.error());
        return;
    }
    // Most clients take the PNG, so the TIFF (25 MB at 4K) is made only for one that asks. It
    // is decoded from the PNG rather than kept as pixels: the capture's pixels may sit in a
    // shared-memory segment that the next snapshot wants back, and the PNG is a tenth of them.
    DeferredImageData tiff([png = primary.value().data, pointSize]() -> std::optional<QByteArray> {
        const QImage pixels = QImage::fromData(png, "PNG");
        if (pixels.isNull()) {
            return std::nullopt;
        }
        try {
            return encodeWithImageIO(pixels, tiffTypeIdentifier, pointSize);
        } catch (ImageOutputEncodingError) {
            // Failure is reported as none, the only form of it that a producer's return type can
            // carry.
            return std::nullopt;
        }
    });
    // The primary output may be moved away only now, after the lambda above has taken its own
    // reference to the PNG data.
    post<EncodedClipboardImageOutput>(
        std::move(completion), EncodedClipboardImageOutput{std::move(primary.value()), tiff});
}

void ImageOutputEncoder::encodeJPEG(const Image& image, double quality,
                                    ImageOutputCompletion completion) {
    const auto cgImage = image.bestCGImage();
    std::optional<QByteArray> bytes;
    if (cgImage) {
        // Maps 0...1 to the codec's 0...100, clamping values outside. Rounding matters: 0.29 * 100
        // is slightly below 29 in floating point, and truncation would give 28.
        bytes = codecs::encodeJpeg(*cgImage, int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    }
    if (!bytes) {
        post<EncodedImageOutput>(std::move(completion), platformFailure(kJpegDomain));
        return;
    }
    post<EncodedImageOutput>(std::move(completion),
                             EncodedImageOutput{std::move(*bytes), "jpg", "image/jpeg",
                                                "image/jpeg",
                                                QSizeF(cgImage->width(), cgImage->height())});
}

void ImageOutputEncoder::encodeBMP(const Image& image, ImageOutputCompletion completion) {
    const auto cgImage = image.bestCGImage();
    std::optional<QByteArray> bytes;
    if (cgImage) {
        bytes = codecs::encodeBmp(*cgImage);
    }
    if (!bytes) {
        post<EncodedImageOutput>(std::move(completion), platformFailure(kBmpDomain));
        return;
    }
    post<EncodedImageOutput>(std::move(completion),
                             EncodedImageOutput{std::move(*bytes), "bmp", "image/bmp", "image/bmp",
                                                QSizeF(cgImage->width(), cgImage->height())});
}

// Unlike in encodeJPEG, quality is already on the 0...100 scale and is passed on without clamping.
void ImageOutputEncoder::encodeWebP(const Image& image, float quality,
                                    ImageOutputCompletion completion) {
    const auto cgImage = image.bestCGImage();
    const QSizeF pixelSize = cgImage ? QSizeF(cgImage->width(), cgImage->height()) : image.size();
    std::optional<QByteArray> bytes;
    if (cgImage) {
        bytes = codecs::encodeWebp(*cgImage, quality);
    }
    if (!bytes) {
        post<EncodedImageOutput>(std::move(completion), platformFailure(kWebpDomain));
        return;
    }
    post<EncodedImageOutput>(
        std::move(completion),
        EncodedImageOutput{std::move(*bytes), "webp", "image/webp", "image/webp", pixelSize});
}

// Encodes at full quality. The image is captured by value because the caller's reference may be
// gone by the time the queue gets to the job.
void ImageOutputEncoder::encodeJPEGAsync(const Image& image, ImageOutputCompletion completion) {
    queue().async([image, completion = std::move(completion)]() mutable {
        encodeJPEG(image, 1.0, std::move(completion));
    });
}

void ImageOutputEncoder::encodeBMPAsync(const Image& image, ImageOutputCompletion completion) {
    queue().async([image, completion = std::move(completion)]() mutable {
        encodeBMP(image, std::move(completion));
    });
}

void ImageOutputEncoder::encodeWebPAsync(const Image& image, ImageOutputCompletion completion) {
    queue().async([image, completion = std::move(completion)]() mutable {
        encodeWebP(image, 100.0f, std::move(completion));
    });
}

// Replaces the encoder for a type across the whole process until it is called again with an empty
// destination, which removes the override and brings back the built-in one, if there is one.
void ImageOutputEncoder::setDestinationForTesting(std::string typeIdentifier,
                                                  Destination destination) {
    std::lock_guard lock(destinationMutex());
    auto& overrides = destinationOverrides();
    if (destination) {
        overrides[std::move(typeIdentifier)] = std::move(destination);
    } else {
        overrides.erase(typeIdentifier);
    }
}

} // namespace zs
