/*
 * Finds where a package was downloaded from by asking several sources in a fixed order and
 * returning the first answer. read checks that the path exists, then tries the extended
 * attributes, the quarantine attribute with its database, and the metadata index. Each step
 * reports every kind of failure as an empty optional, so a broken source only passes control to
 * the next. The functions of PKGDownloadInfo are here too, because its constructor uses the
 * reader's query parsing.
 */
#include "PKGDownloadInfoReader.h"

#include <QUrlQuery>
#include <cerrno>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace zs {

namespace {

constexpr const char* kOriginAttribute = "user.xdg.origin.url";
constexpr const char* kReferrerAttribute = "user.xdg.referrer.url";
constexpr const char* kQuarantineAttribute = "user.zento.quarantine";

// The system clock may tick finer than Date, so the cast cuts the time down to whole milliseconds.
PKGDownloadInfo::Date now() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
}

// The attribute's bytes: its size first, then exactly that many; nothing for an attribute that
// is missing, empty or changed in between.
std::optional<std::string> attribute(const std::filesystem::path& path, const char* name) {
    // With a null buffer and size 0, getxattr only reports the length; -1 for an error and 0 for
    // an empty value both fail the test below.
    const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
    if (size < 1)
        return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    // A value that grew no longer fits and gives -1, and one that shrank gives a smaller count, so
    // either change fails the comparison.
    if (::getxattr(path.c_str(), name, value.data(), value.size()) != size)
        return std::nullopt;
    return value;
}

// Decoding puts a replacement character in place of invalid bytes, so such text does not come back
// the same when encoded again.
bool isUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() ==
           QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Gives one field more than there are separators: "a;;c" yields "a", "" and "c", and an empty text
// yields one empty field. Keeping empty fields keeps the later ones at their positions.
std::vector<std::string> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // Without a further separator, end is npos and the length is huge; substr cuts it to the
        // rest of the text.
        fields.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

std::optional<std::string> columnText(sqlite3_stmt* statement, int column) {
    // A null pointer stands for SQL NULL. The length is asked for after the text, so it counts the
    // UTF-8 form, and the bytes are copied because SQLite's pointer ends with the row.
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

} // namespace

// queryParameters is built from the member url, not from url_, which has been moved from by then.
// This relies on url being declared before queryParameters, since members are initialized in
// declaration order.
PKGDownloadInfo::PKGDownloadInfo(std::string url_, std::optional<std::string> originURL_,
                                 std::vector<std::string> whereFroms_, SourceMethod sourceMethod_,
                                 std::optional<std::string> quarantineUUID_,
                                 std::optional<std::string> agentName_, Date downloadDate_)
    : url(std::move(url_)), originURL(std::move(originURL_)), whereFroms(std::move(whereFroms_)),
      queryParameters(PKGDownloadInfoReader::queryParameters(url)), sourceMethod(sourceMethod_),
      quarantineUUID(std::move(quarantineUUID_)), agentName(std::move(agentName_)),
      downloadDate(downloadDate_) {}

std::vector<std::string> PKGDownloadInfo::queryValues(std::string_view name) const {
    const auto found = queryParameters.find(std::string(name));
    return found == queryParameters.end() ? std::vector<std::string>{} : found->second;
}

std::optional<std::string> PKGDownloadInfo::firstQueryValue(std::string_view name) const {
    const auto found = queryParameters.find(std::string(name));
    if (found == queryParameters.end() || found->second.empty())
        return std::nullopt;
    return found->second.front();
}

std::optional<QUrl> PKGDownloadInfo::downloadURL() const {
    // Strict parsing can refuse an address that queryParameters, which parses tolerantly, still
    // takes apart; a result may therefore have query values but no URL.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || url.empty())
        return std::nullopt;
    return parsed;
}

std::string_view describe(PKGDownloadInfoError error) {
    switch (error) {
    case PKGDownloadInfoError::packageNotFound:
        return "PKG file does not exist.";
    case PKGDownloadInfoError::sourceNotFound:
        return "No download source information was found.";
    case PKGDownloadInfoError::invalidPropertyList:
        return "Invalid PKGDownloadInfo property list.";
    case PKGDownloadInfoError::writeFailed:
        return "Failed to write PKGDownloadInfo.plist.";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::variant<PKGDownloadInfo, PKGDownloadInfoError>
PKGDownloadInfoReader::read(const std::filesystem::path& package) const {
    struct stat info {};
    // stat follows symbolic links, so a dangling link counts as not found.
    if (package.empty() || ::stat(package.c_str(), &info) != 0)
        return PKGDownloadInfoError::packageNotFound;
    if (auto found = readWhereFroms(package))
        return std::move(*found);
    if (auto found = readQuarantine(package))
        return std::move(*found);
    if (auto found = readSpotlight(package))
        return std::move(*found);
    return PKGDownloadInfoError::sourceNotFound;
}

std::optional<PKGDownloadInfo>
PKGDownloadInfoReader::readWhereFroms(const std::filesystem::path& package) const {
    const std::optional<std::string> origin = attribute(package, kOriginAttribute);
    // The origin is required: a referrer on its own gives no answer, and the next source is tried.
    if (!origin)
        return std::nullopt;
    std::vector<std::string> whereFroms{*origin};
    std::optional<std::string> referrer = attribute(package, kReferrerAttribute);
    if (referrer)
        whereFroms.push_back(*referrer);
    return PKGDownloadInfo(*origin, std::move(referrer), std::move(whereFroms),
                           PKGDownloadInfo::SourceMethod::extendedAttributes, std::nullopt,
                           std::nullopt, now());
}

std::optional<PKGDownloadInfo>
PKGDownloadInfoReader::readQuarantine(const std::filesystem::path& package) const {
    const std::optional<std::string> value = attribute(package, kQuarantineAttribute);
    if (!value || !isUtf8(*value))
        return std::nullopt;
    const std::vector<std::string> fields = splitKeepingEmpty(*value, ';');
    // In "0;5;Browser;ID1" the agent is field 2 and the identifier field 3. Fields after the
    // fourth are ignored, but without an identifier there is nothing to look up.
    if (fields.size() < 4 || fields[3].empty())
        return std::nullopt;
    const std::string& identifier = fields[3];
    // A database set by the caller wins over the default.
    const std::optional<std::filesystem::path> database =
        quarantineDatabaseURL ? quarantineDatabaseURL : defaultQuarantineDatabaseURL();
    if (!database)
        return std::nullopt;
    std::optional<QuarantineEvent> event = lookupQuarantineEvent(*database, identifier);
    if (!event || !event->dataURL || event->dataURL->empty())
        return std::nullopt;
    const std::string url = *event->dataURL;
    // The agent named in the database row is preferred; when that column is NULL, the one from the
    // attribute is used, even if it is empty.
    return PKGDownloadInfo(url, std::move(event->originURL), {url},
                           PKGDownloadInfo::SourceMethod::quarantineEventsV2, identifier,
                           event->agentName ? std::move(event->agentName) : fields[2], now());
}

std::optional<PKGDownloadInfo>
PKGDownloadInfoReader::readSpotlight(const std::filesystem::path&) const {
    return std::nullopt;
}

std::optional<std::filesystem::path> PKGDownloadInfoReader::defaultQuarantineDatabaseURL() {
    return std::nullopt;
}

std::optional<PKGDownloadInfoReader::QuarantineEvent>
PKGDownloadInfoReader::lookupQuarantineEvent(const std::filesystem::path& database,
                                             const std::string& identifier) {
    std::error_code error;
    // A regular file only: opening a named pipe would wait for a writer.
    if (!std::filesystem::is_regular_file(database, error))
        return std::nullopt;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it must still be
        // closed; closing a null one does nothing.
        sqlite3_close(connection);
        return std::nullopt;
    }
    struct Close {
        sqlite3* connection;
        ~Close() { sqlite3_close(connection); }
    } close{connection};
    sqlite3_stmt* statement = nullptr;
    // A database without this table or these columns fails here already and gives no event.
    if (sqlite3_prepare_v2(connection,
                           "SELECT LSQuarantineDataURLString, LSQuarantineOriginURLString, "
                           "LSQuarantineAgentName FROM LSQuarantineEvent "
                           "WHERE LSQuarantineEventIdentifier = ? LIMIT 1",
                           -1, &statement, nullptr) != SQLITE_OK)
        return std::nullopt;
    // Declared after close, so it is destroyed first: sqlite3_close refuses to close a connection
    // that still has an open statement.
    struct Finalize {
        sqlite3_stmt* statement;
        ~Finalize() { sqlite3_finalize(statement); }
    } finalize{statement};
    // Parameters count from 1, while the result columns below count from 0. SQLITE_TRANSIENT makes
    // SQLite keep its own copy of the text.
    if (sqlite3_bind_text(statement, 1, identifier.data(), static_cast<int>(identifier.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        return std::nullopt;
    if (sqlite3_step(statement) != SQLITE_ROW)
        return std::nullopt;
    // The texts are copied into the result before the two destructors release the statement and
    // the connection.
    return QuarantineEvent{columnText(statement, 0), columnText(statement, 1),
                           columnText(statement, 2)};
}

std::map<std::string, std::vector<std::string>>
PKGDownloadInfoReader::queryParameters(std::string_view url) {
    std::map<std::string, std::vector<std::string>> parameters;
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
    if (!parsed.isValid() || !parsed.hasQuery())
        return parameters;
    const QUrlQuery query(parsed);
    // Repeated names collect their values in order: "a=1&b&a=2" gives a the values "1" and "2",
    // and b one empty value.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        parameters[key.toStdString()].push_back(value.toStdString());
    return parameters;
}

} // namespace zs
