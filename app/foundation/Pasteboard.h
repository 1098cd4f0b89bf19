#pragma once

#include "Image.h"
#include "ImageOutputEncoder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <string_view>

namespace zs {

/// The application's reads and writes of the general pasteboard (SystemPasteboard::general()).
/// Main thread only; nothing here keeps state between calls.
class Pasteboard {
public:
    /// The types an image may be pasted from, in order of preference: PNG, TIFF, JPEG, HEIC,
    /// HEIF, WebP.
    static const QStringList& readableImageTypes();
    /// The private type written with "1" beside a copied colour code.
    static const QString& skipClipboardHistoryType();
    /// The desktop convention clipboard-history tools honour, written as "secret" beside it.
    static const QString& passwordManagerHintType();

    /// Clears the pasteboard and writes the PNG form, then offers the TIFF form when present
    /// (made when a client asks for it). Logs each refused form; true when at least one form
    /// was accepted.
    static bool writeEncodedImage(const EncodedClipboardImageOutput& output, std::string_view mode);
    /// One image file on the pasteboard: its picture as BoundedImageFile reads it (none when
    /// refused); two or more files: none; no file: the first readable image type whose data
    /// decodes.
    static std::optional<Image> readImage();
    /// The local files on the pasteboard whose content type is an image, in pasteboard order.
    static QList<QUrl> imageFileURLs();
    /// "#" and six upper-case hexadecimal digits for a text like " #a1b2c3\n"; none otherwise.
    static std::optional<QString> normalizedHexColor(const QString& text);
    /// Copies a colour code, normalised and marked to be kept out of clipboard histories; any
    /// other text is copied unchanged and unmarked.
    static void copyColorString(const QString& text);

    /// Where the refusal lines go (logPrint by default); an empty function restores it.
    static void setLogForTesting(std::function<void(std::string_view)> log);
};

} // namespace zs
