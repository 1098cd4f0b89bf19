#include "BoundedImageFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {

namespace {

bool withinLimit(QSize size) {
    constexpr std::int64_t limit = std::int64_t(BoundedImageFile::allocationLimitMB) << 20;
    return std::int64_t(size.width()) * size.height() * 4 <= limit;
}

/// The file's picture within the limit; null otherwise.
QImage decode(QFile& file, const QByteArray& format) {
    QImageReader reader(&file, format);
    reader.setAutoTransform(true);
    // Qt's own allocation limit is process-wide; this one is checked against the header.
    const QSize declared = reader.size();
    if (declared.isValid() && !withinLimit(declared))
        return {};
    QImage pixels = reader.read();
    if (pixels.isNull() || pixels.width() < 1 || pixels.height() < 1 || !withinLimit(pixels.size()))
        return {};
    return pixels;
}

} // namespace

std::optional<Image> BoundedImageFile::read(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    // Opened without blocking and checked on the open descriptor, so that nothing swapped in
    // after a check of the name can make a read wait.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QImage pixels = decode(file, QByteArray());
    if (pixels.isNull() && file.seek(0)) {
        // The few formats that cannot be told by their content are named by the suffix.
        pixels = decode(file, QFileInfo(path).suffix().toLower().toLatin1());
    }
    if (pixels.isNull())
        return std::nullopt;
    pixels.setDevicePixelRatio(1.0);
    BitmapImageRep bitmap(std::move(pixels));
    return Image::pixelSizedImage(bitmap);
}

} // namespace zs
