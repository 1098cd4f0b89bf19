#pragma once

#include "RemoteVersionInfo.h"
#include "UpdaterError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

/// Reads the update feed: the children of the document's first `item` element, wherever it
/// stands. External entities are never resolved.
class VersionXMLParser {
public:
    inline static constexpr std::string_view errorDomain = "VersionXMLParser";
    inline static constexpr std::string_view xmlErrorDomain = "XMLParserErrorDomain";

    /// One entry, or: the XML parser's own error (domain xmlErrorDomain, code = the parser's
    /// error number) for a malformed document; ("VersionXMLParser", -2) when the first item has
    /// no integer `version` or no valid `zipUrl`, or there is no item; ("VersionXMLParser", -1)
    /// when parsing failed without an error of its own. Stateless; any thread.
    static UpdaterResult<RemoteVersionInfo> parse(std::string_view data);

    // The event handlers, called by the XML parser during parse().
    void didStartElement(std::string_view name);
    void foundCharacters(std::string_view text);
    void didEndElement(std::string_view name);
    void parseErrorOccurred(UpdaterError error);

private:
    VersionXMLParser() = default;
    UpdaterResult<RemoteVersionInfo> finish() const;

    bool m_insideItem = false;
    bool m_parsedFirstItem = false;
    std::string m_elementValue;
    std::optional<std::string> m_name;
    std::optional<std::string> m_versionString;
    std::optional<std::int64_t> m_build;
    std::optional<std::string> m_downloadURLString;
    std::optional<std::string> m_md5;
    std::optional<std::int64_t> m_updateType;
    std::optional<std::int64_t> m_nextUpdate;
    std::optional<std::string> m_pubDate;
    std::optional<std::vector<std::string>> m_targetBuild;
    std::optional<UpdaterError> m_parseError;
};

} // namespace zs
