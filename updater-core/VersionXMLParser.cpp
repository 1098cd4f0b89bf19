/*
 * Turns an XML feed into one RemoteVersionInfo with expat. parse() owns a handler and an expat
 * parser; expat's callbacks reach the handler through the user-data pointer and fill its optional
 * fields as elements close. When the document has been read without error, finish() checks the
 * required fields and supplies defaults. The fields hold the state of a single document, so each
 * parse() starts with a fresh handler.
 */
#include "VersionXMLParser.h"

#include "UpdaterText.h"

#include <algorithm>
#include <climits>
#include <expat.h>
#include <memory>

namespace zs {

namespace t = updater_text;

namespace {

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

VersionXMLParser* handlerOf(void* userData) {
    return static_cast<VersionXMLParser*>(userData);
}

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char**) {
    handlerOf(userData)->didStartElement(name);
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
    handlerOf(userData)->didEndElement(name);
}

// Expat may deliver the text of one element in several calls, so the handler appends the pieces
// and reads them only at the end tag.
void XMLCALL onCharacters(void* userData, const XML_Char* text, int length) {
    if (length > 0)
        handlerOf(userData)->foundCharacters(
            std::string_view(text, static_cast<std::size_t>(length)));
}

UpdaterError missingFields() {
    return {std::string(VersionXMLParser::errorDomain), -2, "XML 缺少必要字段 (version / zipUrl)"};
}

} // namespace

void VersionXMLParser::didStartElement(std::string_view name) {
    // Once an item has been closed, m_parsedFirstItem keeps later ones from opening, so their
    // children cannot overwrite the first item's fields.
    if (name == "item" && !m_parsedFirstItem)
        m_insideItem = true;
    // Every start tag inside the item clears the buffer, also that of a nested element. For
    // "<name>a<b>c</b>d</name>" the "a" is dropped at <b> and the name becomes "cd".
    if (m_insideItem)
        m_elementValue.clear();
}

void VersionXMLParser::foundCharacters(std::string_view text) {
    // The XML parser hands CDATA sections over as character data, already checked to be UTF-8.
    if (m_insideItem)
        m_elementValue.append(text);
}

void VersionXMLParser::didEndElement(std::string_view name) {
    if (name == "item") {
        if (m_insideItem) {
            m_insideItem = false;
            m_parsedFirstItem = true;
        }
        return;
    }
    if (!m_insideItem)
        return;
    // A repeated element replaces the earlier value, even with no value: a second version that is
    // not an integer leaves m_build empty, and finish() then fails.
    const std::string value(t::trimmed(m_elementValue));
    auto textOrAbsent = [&]() -> std::optional<std::string> {
        if (value.empty())
            return std::nullopt;
        return value;
    };
    if (name == "name") {
        m_name = textOrAbsent();
    } else if (name == "version") {
        m_build = t::decimalInteger(value);
    } else if (name == "versionString") {
        m_versionString = textOrAbsent();
    } else if (name == "nextUpdate") {
        m_nextUpdate = t::decimalInteger(value);
    } else if (name == "zipUrl") {
        m_downloadURLString = value;
    } else if (name == "zipMD5") {
        m_md5 = value.empty() ? std::nullopt : std::optional<std::string>(t::lowercased(value));
    } else if (name == "updateType") {
        // A present but unreadable type becomes 0, which finish() maps to the normal mode, like
        // any number other than 1 and 2.
        m_updateType = t::decimalInteger(value).value_or(0);
    } else if (name == "pubDate") {
        m_pubDate = value;
    } else if (name == "targetBuild") {
        std::vector<std::string> targets;
        // Splits at the ASCII comma and at the full-width comma U+FF0C. "100-120, 130" gives
        // "100-120" and "130"; ranges stay as text. An empty element yields an empty list, which
        // differs from an absent one.
        for (std::string_view piece : t::split(value, {",", "\xEF\xBC\x8C"})) {
            piece = t::trimmed(piece);
            if (!piece.empty())
                targets.emplace_back(piece);
        }
        m_targetBuild = std::move(targets);
    }
}

void VersionXMLParser::parseErrorOccurred(UpdaterError error) {
    m_parseError = std::move(error);
}

UpdaterResult<RemoteVersionInfo> VersionXMLParser::finish() const {
    // m_build is tested here before it is dereferenced below. The URL check also accepts relative
    // references.
    if (!m_build || !m_downloadURLString || !t::isValidURL(*m_downloadURLString))
        return missingFields();
    UpdateMode mode = UpdateMode::normal;
    if (m_updateType == 1)
        mode = UpdateMode::mandatory;
    else if (m_updateType == 2)
        mode = UpdateMode::silent;
    // Without a versionString the build number stands in, so build 131 shows as "131"; a missing
    // or unreadable nextUpdate becomes 1.
    return RemoteVersionInfo(m_name, m_versionString.value_or(std::to_string(*m_build)), *m_build,
                             m_nextUpdate.value_or(1), m_targetBuild, *m_downloadURLString, m_md5,
                             std::string(), mode);
}

UpdaterResult<RemoteVersionInfo> VersionXMLParser::parse(std::string_view data) {
    // Declared before the parser, which holds its address, so the parser is destroyed first.
    VersionXMLParser handler;
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser)
        return UpdaterError{std::string(errorDomain), -1, "XML 格式解析失败"};
    XML_SetUserData(parser.get(), &handler);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    // Expat reads nothing by itself; without parameter-entity parsing and without an external
    // entity handler, external entities are skipped, never loaded.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    bool failed = false;
    // XML_Parse takes an int length, so larger input goes in pieces, with the final flag set on
    // the last one. The body runs at least once: empty input still makes a final call, and expat
    // reports the missing root element.
    do {
        const std::size_t chunk = std::min<std::size_t>(data.size(), INT_MAX / 2);
        const bool last = chunk == data.size();
        if (XML_Parse(parser.get(), data.data(), static_cast<int>(chunk), last) ==
            XML_STATUS_ERROR) {
            failed = true;
            const XML_Error code = XML_GetErrorCode(parser.get());
            if (code != XML_ERROR_NONE) {
                const char* description = XML_ErrorString(code);
                handler.parseErrorOccurred(
                    {std::string(xmlErrorDomain), static_cast<int>(code),
                     std::string(description ? description : "XML error") + " (line " +
                         std::to_string(XML_GetCurrentLineNumber(parser.get())) + ")"});
            }
            break;
        }
        data.remove_prefix(chunk);
    } while (!data.empty());

    // A syntax error after a complete first item still fails the parse; the fields gathered so far
    // are not returned.
    if (failed) {
        if (handler.m_parseError)
            return *handler.m_parseError;
        return UpdaterError{std::string(errorDomain), -1, "XML 格式解析失败"};
    }
    return handler.finish();
}

} // namespace zs
