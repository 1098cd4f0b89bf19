/*
 * Moves images and colour codes between the application and the general pasteboard. A write clears
 * the old contents first and then adds each form separately, so one refused form doesn't undo
 * another. A read prefers image files to image data, and tries data in the order of the readable
 * types. Refusals go to a log sink that tests can replace.
 */
#include "Pasteboard.h"

#include "BoundedImageFile.h"
#include "LoggerManger.h"
#include "SystemPasteboard.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <cctype>
#include <string>

namespace zs {

namespace {

// Kept inside a function so that it is constructed on first use; while it is empty, log() goes to
// logPrint().
std::function<void(std::string_view)>& testLog() {
    static std::function<void(std::string_view)> log;
    return log;
}

void log(const std::string& line) {
    if (testLog()) {
        testLog()(line);
    } else {
        logPrint(line);
    }
}

const QString kPngType = QStringLiteral("image/png");
const QString kTiffType = QStringLiteral("image/tiff");

} // namespace

const QStringList& Pasteboard::readableImageTypes() {
    static const QStringList types = {kPngType,
                                      kTiffType,
                                      QStringLiteral("image/jpeg"),
                                      QStringLiteral("image/heic"),
                                      QStringLiteral("image/heif"),
                                      QStringLiteral("image/webp")};
    return types;
}

const QString& Pasteboard::skipClipboardHistoryType() {
    static const QString type =
        QStringLiteral("cn.quelat.zento.Screenshot.skip-clipboard-text-history");
    return type;
}

const QString& Pasteboard::passwordManagerHintType() {
    static const QString type = QStringLiteral("x-kde-passwordManagerHint");
    return type;
}

bool Pasteboard::writeEncodedImage(const EncodedClipboardImageOutput& output,
                                   std::string_view mode) {
    SystemPasteboard& pasteboard = SystemPasteboard::general();
    pasteboard.clearContents();
    const std::string prefix = "[Capture] mode=" + std::string(mode) + " stage=clipboard.write";
    const bool primaryAccepted = pasteboard.setData(
        output.primary.data, QString::fromStdString(output.primary.pasteboardType));
    if (!primaryAccepted) {
        log(prefix + " reason=pasteboard rejected " + output.primary.pasteboardType);
    }
    if (!output.tiffData) {
        return primaryAccepted;
    }
    // The lambda holds its own copy, which shares the deferred state with output, so the TIFF can
    // still be made after output is gone. An accepted provider counts as success even if making
    // the bytes fails later.
    if (pasteboard.setDataProvider(kTiffType, [tiff = *output.tiffData] { return tiff.bytes(); })) {
        return true;
    }
    log(prefix + " reason=pasteboard rejected TIFF");
    return primaryAccepted;
}

QList<QUrl> Pasteboard::imageFileURLs() {
    static const QMimeDatabase database;
    QList<QUrl> images;
    for (const QUrl& url : SystemPasteboard::general().fileURLs()) {
        // toLocalFile() is empty for a URL that isn't a local file, so the existence check below
        // drops those too.
        const QFileInfo info(url.toLocalFile());
        if (!info.exists()) {
            continue;
        }
        const QMimeType type = database.mimeTypeForFile(info);
        if (type.isValid() && type.name().startsWith(QLatin1String("image/"))) {
            images.append(url);
        }
    }
    return images;
}

std::optional<Image> Pasteboard::readImage() {
    const QList<QUrl> files = imageFileURLs();
    // A lone image file decides the result: when it can't be read, the pasteboard's image data
    // isn't tried.
    if (files.size() == 1) {
        return BoundedImageFile::read(files.front().toLocalFile());
    }
    if (files.size() > 1) {
        return std::nullopt;
    }
    SystemPasteboard& pasteboard = SystemPasteboard::general();
    for (const QString& type : readableImageTypes()) {
        if (const auto data = pasteboard.data(type)) {
            if (auto image = Image::pixelSizedImage(*data)) {
                return image;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> Pasteboard::normalizedHexColor(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('#'))) {
        return std::nullopt;
    }
    const QString digits = trimmed.mid(1);
    if (digits.size() != 6) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        // isxdigit() is defined for unsigned char values and EOF, while toLatin1() can yield a
        // negative char above 127. Characters outside ASCII are therefore swapped for 'g', which
        // is no hex digit and gets the text rejected.
        if (!std::isxdigit(c.unicode() < 128 ? c.toLatin1() : 'g')) {
            return std::nullopt;
        }
    }
    return QStringLiteral("#") + digits.toUpper();
}

void Pasteboard::copyColorString(const QString& text) {
    SystemPasteboard& pasteboard = SystemPasteboard::general();
    pasteboard.clearContents();
    // "#abc" has three digits, not six, so it doesn't count as a colour code and goes out as plain
    // text without the two markers.
    if (const auto color = normalizedHexColor(text)) {
        pasteboard.setString(*color, QLatin1String(SystemPasteboard::plainTextType));
        pasteboard.setString(QStringLiteral("1"), skipClipboardHistoryType());
        pasteboard.setString(QStringLiteral("secret"), passwordManagerHintType());
        return;
    }
    pasteboard.setString(text, QLatin1String(SystemPasteboard::plainTextType));
}

void Pasteboard::setLogForTesting(std::function<void(std::string_view)> log) {
    testLog() = std::move(log);
}

} // namespace zs
