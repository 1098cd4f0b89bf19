#pragma once

#include "Dispatch.h"
#include "Image.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zs {

/// Encoded image bytes with what a file or the pasteboard needs to know about them.
struct EncodedImageOutput {
    QByteArray data;
    std::string fileExtension;
    std::string contentType;
    std::string pasteboardType;
    QSizeF pixelSize;
};

/// Bytes made on the first request and kept for later ones; copies share them, and any
/// thread may ask.
class DeferredImageData {
public:
    using Producer = std::function<std::optional<QByteArray>()>;

    explicit DeferredImageData(Producer producer);
    /// Bytes that are there already.
    explicit DeferredImageData(QByteArray bytes);

    /// The bytes, made now when nobody asked before; none when making them failed.
    std::optional<QByteArray> bytes() const;
    /// Whether the bytes have been asked for, and so made or failed.
    bool isMade() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

/// The pasteboard pair: the PNG form, and the same pixels as TIFF, made from the PNG only when
/// a client asks for it. A failed TIFF gives no bytes; the PNG form stands alone then.
struct EncodedClipboardImageOutput {
    EncodedImageOutput primary;
    std::optional<DeferredImageData> tiffData;
};

enum class ImageOutputEncodingError { missingImage, encoderUnavailable, encodingFailed };

/// The fixed English text of an encoding error; not localised.
QString description(ImageOutputEncodingError error);

/// A failure as the completion receives it: one of the encoding errors above, or an error of
/// the JPEG, BMP or WebP encoders with a domain, a code and a localised description.
class ImageOutputError {
public:
    ImageOutputError(ImageOutputEncodingError error); // NOLINT(google-explicit-constructor)
    ImageOutputError(std::string domain, int code, QString localizedDescription);

    /// The encoding error, when the failure is one.
    std::optional<ImageOutputEncodingError> encodingError() const { return m_encodingError; }
    /// "ImageOutputEncodingError" for the encoding errors.
    const std::string& domain() const { return m_domain; }
    /// The case's position for the encoding errors, -1 for the others.
    int code() const { return m_code; }
    const QString& localizedDescription() const { return m_description; }

    bool operator==(const ImageOutputError& other) const {
        return m_domain == other.m_domain && m_code == other.m_code;
    }

private:
    std::optional<ImageOutputEncodingError> m_encodingError;
    std::string m_domain;
    int m_code = 0;
    QString m_description;
};

/// Either a value or the error that took its place.
template <typename T>
class EncodingResult {
public:
    EncodingResult(T value) : m_state(std::move(value)) {}                               // NOLINT
    EncodingResult(ImageOutputError error) : m_state(std::move(error)) {}                // NOLINT
    EncodingResult(ImageOutputEncodingError error) : m_state(ImageOutputError(error)) {} // NOLINT

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(m_state); }
    T& value() { return std::get<0>(m_state); }
    const ImageOutputError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, ImageOutputError> m_state;
};

using ImageOutputCompletion = std::function<void(EncodingResult<EncodedImageOutput>)>;
using ClipboardImageCompletion = std::function<void(EncodingResult<EncodedClipboardImageOutput>)>;

/// The image encoders and their serial queue. The encode* operations run on the calling thread,
/// which is the encoder queue, and post their result to the main queue; the *Async forms
/// submit them to the queue and return at once. Results therefore reach the main thread in
/// submission order, whatever the format.
class ImageOutputEncoder {
public:
    static constexpr const char* queueLabel = "zento.Screenshot.image-output-encoder";
    static constexpr std::string_view pngTypeIdentifier = "public.png";
    static constexpr std::string_view tiffTypeIdentifier = "public.tiff";

    /// The serial, user-initiated encoder queue; created on first use.
    static DispatchQueue queue();

    /// The image's best pixels (its largest bitmap, else its rendering) and its size in
    /// points; nothing when the image has neither.
    static std::optional<std::pair<QImage, QSizeF>> cgImageAndPointSize(const Image& image);

    /// Encodes for the given type identifier (PNG with every filter type allowed, or TIFF),
    /// marking the resolution from the point size when both point dimensions are positive.
    /// Throws ImageOutputEncodingError::encoderUnavailable for an unknown type and
    /// ImageOutputEncodingError::encodingFailed when the encoder gives up.
    static QByteArray encodeWithImageIO(const QImage& cgImage, std::string_view typeIdentifier,
                                        QSizeF pointSize);

    static void encodePNG(const QImage& cgImage, QSizeF pointSize,
                          ImageOutputCompletion completion);
    /// The PNG, and the TIFF to be made from it on request (with the same resolution).
    static void encodeClipboardImage(const QImage& cgImage, QSizeF pointSize,
                                     ClipboardImageCompletion completion);
    /// quality 0...1; 1 is the best.
    static void encodeJPEG(const Image& image, double quality, ImageOutputCompletion completion);
    static void encodeBMP(const Image& image, ImageOutputCompletion completion);
    /// quality 0...100, libwebp's photo preset.
    static void encodeWebP(const Image& image, float quality, ImageOutputCompletion completion);

    static void encodeJPEGAsync(const Image& image, ImageOutputCompletion completion);
    static void encodeBMPAsync(const Image& image, ImageOutputCompletion completion);
    static void encodeWebPAsync(const Image& image, ImageOutputCompletion completion);

    /// What an image destination receives besides the pixels.
    struct DestinationProperties {
        bool pngAllFilters = false;
        std::optional<double> dpiWidth;
        std::optional<double> dpiHeight;
    };
    /// Encodes into out; false when finalising fails.
    using Destination =
        std::function<bool(const QImage&, const DestinationProperties&, QByteArray& out)>;
    /// Replaces the destination of a type identifier (an empty function restores the built-in
    /// one); lets tests make an encoder fail.
    static void setDestinationForTesting(std::string typeIdentifier, Destination destination);
};

} // namespace zs
