#include "PKGDownloadInfoReader.h"

#include <QUrl>
#include <QUrlQuery>
#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace zs {

namespace {

// Download addresses are short; anything longer is not one.
constexpr std::size_t kMaxAttributeSize = 64 * 1024;

std::optional<std::string> attribute(const std::filesystem::path& path, const char* name) {
    std::string value(4096, '\0');
    for (;;) {
        const ssize_t n = getxattr(path.c_str(), name, value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            while (!value.empty() && (value.back() == '\0' || value.back() == '\n'))
                value.pop_back();
            if (value.empty())
                return std::nullopt;
            return value;
        }
        if (errno != ERANGE || value.size() >= kMaxAttributeSize)
            return std::nullopt;
        value.resize(value.size() * 4);
    }
}

} // namespace

std::string_view describe(PKGDownloadInfoError error) {
    switch (error) {
    case PKGDownloadInfoError::packageNotFound:
        return "The installer package was not found.";
    case PKGDownloadInfoError::sourceNotFound:
        return "The installer package's download source was not found.";
    }
    return {};
}

std::variant<PKGDownloadInfo, PKGDownloadInfoError>
PKGDownloadInfoReader::read(const std::filesystem::path& package) const {
    struct stat info {};
    if (package.empty() || ::stat(package.c_str(), &info) != 0)
        return PKGDownloadInfoError::packageNotFound;

    PKGDownloadInfo result;
    if (auto origin = attribute(package, "user.xdg.origin.url"))
        result.whereFroms.push_back(*origin);
    if (auto referrer = attribute(package, "user.xdg.referrer.url"))
        result.whereFroms.push_back(*referrer);
    if (result.whereFroms.empty())
        return PKGDownloadInfoError::sourceNotFound;

    result.url = result.whereFroms.front();
    if (result.whereFroms.size() > 1)
        result.originURL = result.whereFroms[1];
    result.queryParameters = queryParameters(*result.url);
    result.sourceMethod = "whereFroms";
    return result;
}

std::map<std::string, std::vector<std::string>>
PKGDownloadInfoReader::queryParameters(std::string_view url) {
    std::map<std::string, std::vector<std::string>> parameters;
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
    if (!parsed.isValid() || !parsed.hasQuery())
        return parameters;
    const QUrlQuery query(parsed);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        parameters[key.toStdString()].push_back(value.toStdString());
    return parameters;
}

} // namespace zs
