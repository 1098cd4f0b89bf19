#include "DisplayFormatting.h"

#include <QDir>

namespace zs {

namespace {

std::string standardized(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

} // namespace

QString DisplayFormatting::abbreviatedPath(const std::filesystem::path& path) {
    return abbreviatedPath(path, QDir::homePath().toStdString());
}

QString DisplayFormatting::abbreviatedPath(const std::filesystem::path& path,
                                           const std::filesystem::path& home) {
    const std::string full = standardized(path);
    const std::string homePath = standardized(home);
    if (full == homePath) {
        return QStringLiteral("~");
    }
    if (!homePath.empty() && full.size() > homePath.size() &&
        full.compare(0, homePath.size(), homePath) == 0 && full[homePath.size()] == '/') {
        return QStringLiteral("~") + QString::fromStdString(full.substr(homePath.size()));
    }
    return QString::fromStdString(full);
}

} // namespace zs
