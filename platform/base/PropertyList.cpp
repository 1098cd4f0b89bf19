/*
 * Converts between XML property lists and PlistValue trees. For reading, expat calls back into
 * Parser, which keeps one Frame per open element, gathers scalar text in a single buffer, and on
 * each closing tag hands the finished value to the frame below or makes it the result. For
 * writing, Writer walks the tree recursively and appends to one output string. Both stop at the
 * first error and report its message. The scalar converters at the top serve the parser, the
 * writer and the public functions at the end.
 */
#include "PropertyList.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <expat.h>

namespace zs {

// Makes an array value with one string per text in the given order; no texts give an empty array.
PlistValue::PlistValue(const std::vector<std::string>& texts) : m_value(PlistArray{}) {
    auto& array = std::get<PlistArray>(m_value);
    array.reserve(texts.size());
    for (const auto& text : texts)
        array.emplace_back(text);
}

// Gives null both for a missing key and for a value that is not a dictionary. The result points
// into the dictionary's own entry, so it must not be used after that entry is gone.
const PlistValue* PlistValue::find(std::string_view key) const {
    const auto* dict = asDictionary();
    if (!dict)
        return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

// Integers are widened, which can round beyond 2^53: 9007199254740993 becomes 9007199254740992. A
// value that is neither integer nor real gives nothing.
std::optional<double> PlistValue::numberAsDouble() const {
    if (const auto* i = asInteger())
        return static_cast<double>(*i);
    if (const auto* r = asReal())
        return *r;
    return std::nullopt;
}

namespace {

// The most elements that may be open at once, the plist element included. Writer::write() recurses
// once per level, so this also bounds its recursion for a tree that came from the parser.
constexpr std::size_t kMaxDepth = 512;

// ---- text checks -------------------------------------------------------------------------

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i, or -1 when
// the sequence is malformed (overlong, surrogate, out of range or cut short).
long decodeUtf8(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra;
    long cp;
    // The smallest code point that needs this sequence length. Anything below it is an overlong
    // form: C0 80 decodes to 0, which is under 0x80.
    long minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return -1;
    }
    // The last continuation byte sits at i + extra, so this keeps the loop below from reading past
    // the end.
    if (i + static_cast<std::size_t>(extra) >= text.size())
        return -1;
    for (int k = 1; k <= extra; ++k) {
        unsigned char c = byte(i + static_cast<std::size_t>(k));
        if ((c & 0xC0) != 0x80)
            return -1;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    // Only a complete, valid sequence moves i; after a failure it still points at the lead byte.
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Of the control characters below 0x20, XML 1.0 admits only tab, line feed and carriage return.
// Surrogates and values above 0x10FFFF need no test here because decodeUtf8() has already refused
// them.
bool isXmlChar(long cp) {
    if (cp < 0x20)
        return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

// ---- scalars -----------------------------------------------------------------------------

std::optional<std::int64_t> parseIntegerText(std::string_view text) {
    text = trimmedAsciiSpace(text);
    // from_chars() does not accept a leading plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12a" stops at the "a" and is refused, as is a number that
    // does not fit 64 bits.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseRealText(std::string_view text) {
    text = trimmedAsciiSpace(text);
    // The sign is taken off by hand because from_chars() refuses "+", and is put back at the end.
    // For "nan" it has no effect.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (equalsIgnoringAsciiCase(text, "nan"))
        return std::nan("");
    if (equalsIgnoringAsciiCase(text, "inf") || equalsIgnoringAsciiCase(text, "infinity"))
        return negative ? -HUGE_VAL : HUGE_VAL;
    // A second sign is refused here; from_chars() would otherwise accept the inner minus of "--5".
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    double value = 0;
    // from_chars ignores the C locale, so a decimal comma locale cannot change the result.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Tested before the range error, so that "1e999x" is refused instead of becoming infinity.
    if (end != text.data() + text.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small to hold: the sign of the exponent tells which.
        auto e = text.find_first_of("eE");
        value = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-' ? 0.0
                                                                                         : HUGE_VAL;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Produces text that parseRealText() reads back to the same value. Without a precision argument,
// to_chars() writes the shortest digits that round-trip, so 0.1 gives "0.1", and it ignores the C
// locale. The words for infinity and not-a-number are among those the reader recognizes.
std::string formatRealText(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), ec == std::errc() ? end : buffer.data());
}

// A digit's position is its six-bit value: encodeBase64() indexes this table and decodeBase64()
// searches it, so the order must not change.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs up to three bytes into 24 bits and emits four digits, with "=" for those that no input
// byte reaches. The single byte 0x4D gives n = 0x4D0000, hence the digits 19 and 16, and the text
// "TQ==".
std::string encodeBase64(const PlistData& data) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t n = static_cast<std::uint32_t>(data[i]) << 16;
        if (i + 1 < data.size())
            n |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (i + 2 < data.size())
            n |= data[i + 2];
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < data.size() ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

// Collects six bits per digit and writes three bytes after every fourth digit. White space is
// skipped anywhere, so wrapped and indented data reads the same as one long line.
std::optional<PlistData> decodeBase64(std::string_view text) {
    PlistData out;
    std::uint32_t bits = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const char* p = std::strchr(kBase64, c);
        // strchr() also finds the terminating zero of the table, hence the separate test for a
        // zero character. Once an "=" has been seen, no further digit may follow.
        if (c == '\0' || !p || padding > 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(p - kBase64);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // One leftover digit holds only six bits, too few for a byte. Padding may be left out
    // entirely, but if present it must complete the group: two leftover digits take exactly two
    // "=".
    if (count == 1 || (padding != 0 && padding != (4 - count) % 4))
        return std::nullopt;
    // Two digits hold 12 bits, of which the top eight form the byte: "TQ" gives 19 * 64 + 16 =
    // 1232, and 1232 >> 4 is 77, or 0x4D. Three digits hold 18 bits and give two bytes, leaving
    // the low two bits unused.
    if (count == 2) {
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    }
    return out;
}

// "yyyy-MM-ddTHH:mm:ss[.fff]Z", always UTC.
std::optional<PlistDate> parseDate(std::string_view text) {
    text = trimmedAsciiSpace(text);
    // Reads exactly n decimal digits at a fixed position, or gives nothing. The length test comes
    // first, so a text that is too short never leads to a read past its end.
    auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        if (at + n > text.size())
            return std::nullopt;
        int v = 0;
        for (std::size_t k = at; k < at + n; ++k) {
            if (text[k] < '0' || text[k] > '9')
                return std::nullopt;
            v = v * 10 + (text[k] - '0');
        }
        return v;
    };
    auto at = [&](std::size_t k, char c) { return k < text.size() && text[k] == c; };
    auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !at(4, '-') || !at(7, '-') ||
        !at(10, 'T') || !at(13, ':') || !at(16, ':'))
        return std::nullopt;
    // Position 19 is just after the seconds, where either a fraction or the closing "Z" must
    // stand.
    std::size_t k = 19;
    int millis = 0;
    if (at(k, '.')) {
        ++k;
        // The first three digits count as hundreds, tens and ones of milliseconds: ".25" gives 200
        // + 50 = 250. After that scale is 0, so further digits are accepted but add nothing.
        int scale = 100;
        std::size_t first = k;
        while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
            millis += (text[k] - '0') * scale;
            scale /= 10;
            ++k;
        }
        if (k == first)
            return std::nullopt;
    }
    if (!at(k, 'Z') || k + 1 != text.size())
        return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                       std::chrono::day(static_cast<unsigned>(*day))};
    // ok() refuses days that do not exist, such as 30 February. Second 60 is let through for leap
    // seconds and rolls over in the sum below: 23:59:60 becomes midnight of the next day.
    if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    return sys_days(ymd) + hours(*hour) + minutes(*minute) + seconds(*second) +
           milliseconds(millis);
}

std::string formatDate(PlistDate date) {
    using namespace std::chrono;
    // floor() rounds towards the past, so the rest is never negative, even before 1970: one
    // millisecond before the epoch gives 1969-12-31 and 23:59:59.999. A plain cast would round
    // towards zero and leave a negative time of day.
    auto day = floor<days>(date);
    year_month_day ymd{day};
    auto rest = date - day;
    auto h = duration_cast<hours>(rest);
    rest -= h;
    auto m = duration_cast<minutes>(rest);
    rest -= m;
    auto s = duration_cast<seconds>(rest);
    rest -= s;
    char buffer[64];
    int y = static_cast<int>(ymd.year());
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", y,
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(h.count()), static_cast<int>(m.count()),
                  static_cast<int>(s.count()));
    std::string out = buffer;
    // The fraction appears only when it is not zero, so whole seconds keep the short form.
    if (rest.count() != 0) {
        std::snprintf(buffer, sizeof buffer, ".%03d", static_cast<int>(rest.count()));
        out += buffer;
    }
    return out + "Z";
}

// ---- parser ------------------------------------------------------------------------------

enum class Element {
    plist,
    dict,
    array,
    key,
    string,
    integer,
    real,
    trueValue,
    falseValue,
    data,
    date
};

// Names match exactly, including case; a name without a row makes Parser::onStart() fail the
// document.
std::optional<Element> elementNamed(std::string_view name) {
    static const std::pair<std::string_view, Element> table[] = {
        {"plist", Element::plist}, {"dict", Element::dict},      {"array", Element::array},
        {"key", Element::key},     {"string", Element::string},  {"integer", Element::integer},
        {"real", Element::real},   {"true", Element::trueValue}, {"false", Element::falseValue},
        {"data", Element::data},   {"date", Element::date},
    };
    for (const auto& [n, e] : table) {
        if (n == name)
            return e;
    }
    return std::nullopt;
}

// One open element on the parser's stack. For a scalar the container stays unused, since its text
// gathers in the parser's shared buffer.
struct Frame {
    Element element;
    PlistValue container;           // for dict and array
    // Set when the key element closes and cleared by add() once its value has arrived, so it holds
    // a value only between the two.
    std::optional<std::string> key; // a dict's pending key
};

// Reads one document per object: the stack, the result and the expat handle are not reset after
// run(). The object owns the handle and registers its own address with expat, which is why it
// cannot be copied.
class Parser {
public:
    Parser() : m_parser(XML_ParserCreate(nullptr)) {}
    ~Parser() {
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    PlistParseResult run(std::string_view xml) {
        PlistParseResult result;
        if (!m_parser) {
            result.error = "cannot create an XML parser";
            return result;
        }
        // Nothing outside the document is ever read, and no entity may be declared.
        XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &Parser::onStart, &Parser::onEnd);
        XML_SetCharacterDataHandler(m_parser, &Parser::onText);
        XML_SetEntityDeclHandler(m_parser, &Parser::onEntityDecl);
        XML_SetSkippedEntityHandler(m_parser, &Parser::onSkippedEntity);

        // Feed in pieces: XML_Parse takes an int length.
        constexpr std::size_t kChunk = 1 << 20;
        std::size_t offset = 0;
        bool ok = true;
        // The body runs at least once, so empty input still reaches expat and is reported as an
        // error.
        do {
            std::size_t n = std::min(kChunk, xml.size() - offset);
            // The final flag lets expat detect a document that breaks off with elements still
            // open.
            bool last = offset + n == xml.size();
            if (XML_Parse(m_parser, xml.data() + offset, static_cast<int>(n), last) !=
                XML_STATUS_OK) {
                ok = false;
                break;
            }
            offset += n;
        } while (offset < xml.size());

        if (!ok) {
            // After fail() expat's own code says only that parsing was aborted, so the stored
            // message takes precedence.
            std::string what =
                m_error.empty() ? XML_ErrorString(XML_GetErrorCode(m_parser)) : m_error;
            result.error =
                "line " + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ": " + what;
            return result;
        }
        // Reached by a well-formed document such as an empty plist element.
        if (!m_result) {
            result.error = "the property list holds no value";
            return result;
        }
        result.value = std::move(m_result);
        return result;
    }

private:
    static Parser& self(void* data) { return *static_cast<Parser*>(data); }

    // Keeps the first message, as later ones would only be consequences of it. Expat may still
    // deliver some callbacks after being stopped, for instance the end of an empty element whose
    // start was just refused. onStart(), onText() and onEnd() therefore return early once a
    // message is set.
    void fail(std::string message) {
        if (m_error.empty())
            m_error = std::move(message);
        XML_StopParser(m_parser, XML_FALSE);
    }

    // True inside any element that takes text, which includes key and the two Booleans. No element
    // may open there, so scalars never nest and one text buffer is enough.
    bool inScalar() const {
        if (m_stack.empty())
            return false;
        Element e = m_stack.back().element;
        return e != Element::plist && e != Element::dict && e != Element::array;
    }

    static void onStart(void* data, const XML_Char* name, const XML_Char**) {
        Parser& p = self(data);
        if (!p.m_error.empty())
            return;
        auto element = elementNamed(name);
        if (!element)
            return p.fail(std::string("unknown element <") + name + ">");
        if (p.inScalar())
            return p.fail(std::string("element <") + name + "> inside a value");
        if (p.m_stack.size() >= kMaxDepth)
            return p.fail("the property list is nested too deeply");
        // A plist element is allowed only as the outermost one. It is not required: a bare value
        // at the top is accepted as well.
        if (*element == Element::plist && !p.m_stack.empty())
            return p.fail("<plist> inside a value");
        if (p.m_result)
            return p.fail("more than one top-level value");
        // Inside a dictionary, keys and values must alternate; whether a key is pending tells
        // which of the two is due.
        if (!p.m_stack.empty() && p.m_stack.back().element == Element::dict) {
            bool hasKey = p.m_stack.back().key.has_value();
            if (*element == Element::key && hasKey)
                return p.fail("two keys in a row");
            if (*element != Element::key && !hasKey)
                return p.fail("a value without a key");
        } else if (*element == Element::key) {
            return p.fail("<key> outside a dictionary");
        }
        Frame frame{*element, PlistValue(), std::nullopt};
        // A dict frame keeps the default PlistValue, which add() then reaches through
        // asDictionary(), so that default has to be a dictionary.
        if (*element == Element::array)
            frame.container = PlistArray{};
        p.m_stack.push_back(std::move(frame));
        p.m_text.clear();
    }

    static void onText(void* data, const XML_Char* text, int length) {
        Parser& p = self(data);
        if (!p.m_error.empty())
            return;
        std::string_view piece(text, static_cast<std::size_t>(length));
        // Expat may split one run of text over several calls, so the pieces are appended and
        // converted only when the element closes. Between elements, white space is just layout and
        // is ignored.
        if (p.inScalar()) {
            p.m_text.append(piece);
        } else if (!trimmedAsciiSpace(piece).empty()) {
            p.fail("text outside a value");
        }
    }

    static void onEnd(void* data, const XML_Char*) {
        Parser& p = self(data);
        if (!p.m_error.empty())
            return;
        // The stack cannot be empty here: expat reports an end only for a matching start, and
        // onStart() either pushed a frame or set the error tested above.
        Frame frame = std::move(p.m_stack.back());
        p.m_stack.pop_back();
        if (frame.element == Element::plist)
            return;
        if (frame.element == Element::key) {
            // onStart() accepts a key only directly inside a dict, so the frame now on top is that
            // dictionary.
            p.m_stack.back().key = std::move(p.m_text);
            p.m_text.clear();
            return;
        }
        if (frame.element == Element::dict && frame.key)
            return p.fail("a key without a value");
        std::optional<PlistValue> value;
        switch (frame.element) {
        case Element::dict:
        case Element::array:
            value = std::move(frame.container);
            break;
        case Element::string:
            // String text is kept as it is, with its surrounding white space; the numbers and
            // dates below are trimmed by their parsers.
            value = PlistValue(std::move(p.m_text));
            break;
        case Element::integer:
            if (auto i = parseIntegerText(p.m_text))
                value = PlistValue(*i);
            else
                return p.fail("not an integer: \"" + p.m_text + "\"");
            break;
        case Element::real:
            if (auto r = parseRealText(p.m_text))
                value = PlistValue(*r);
            else
                return p.fail("not a number: \"" + p.m_text + "\"");
            break;
        case Element::trueValue:
        case Element::falseValue:
            if (!trimmedAsciiSpace(p.m_text).empty())
                return p.fail("text inside a Boolean");
            value = PlistValue(frame.element == Element::trueValue);
            break;
        case Element::data:
            if (auto d = decodeBase64(p.m_text))
                value = PlistValue(std::move(*d));
            else
                return p.fail("malformed base64 data");
            break;
        case Element::date:
            if (auto d = parseDate(p.m_text))
                value = PlistValue(*d);
            else
                return p.fail("not a date: \"" + p.m_text + "\"");
            break;
        // Both have already returned above; the cases only complete the switch.
        case Element::plist:
        case Element::key:
            break;
        }
        // Needed even after the string case, since a moved-from string may hold anything.
        p.m_text.clear();
        p.add(std::move(*value));
    }

    // Attaches a finished value to the element that encloses it. With no frame left, the document
    // had no plist element and the value is the result itself.
    void add(PlistValue value) {
        if (m_stack.empty()) {
            m_result = std::move(value);
            return;
        }
        Frame& parent = m_stack.back();
        switch (parent.element) {
        case Element::plist:
            m_result = std::move(value);
            break;
        case Element::array:
            parent.container.asArray()->push_back(std::move(value));
            break;
        case Element::dict:
            // A repeated key keeps its last value.
            (*parent.container.asDictionary())[std::move(*parent.key)] = std::move(value);
            // A moved-from optional still counts as holding a value; without the reset the next
            // key would fail as "two keys in a row".
            parent.key.reset();
            break;
        default:
            break;
        }
    }

    // Stops at the declaration, before any such entity can be expanded. The five entities
    // predefined by XML, such as the one for "&", need no declaration and still work.
    static void onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int,
                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
        self(data).fail("entity declarations are not allowed");
    }

    // When a document names an external DTD, which is not read here, expat skips an unknown entity
    // instead of reporting an error. Failing here keeps that piece of text from vanishing
    // unnoticed.
    static void onSkippedEntity(void* data, const XML_Char* name, int) {
        self(data).fail(std::string("undeclared entity &") + name + ";");
    }

    XML_Parser m_parser;
    std::vector<Frame> m_stack;
    std::string m_text;
    std::string m_error;
    std::optional<PlistValue> m_result;
};

// ---- writer ------------------------------------------------------------------------------

class Writer {
public:
    // Appends one value with its indentation and line end, recursing for arrays and dictionaries.
    // On false the output is left incomplete and must be discarded.
    bool write(const PlistValue& value, int depth) {
        indent(depth);
        switch (value.type()) {
        case PlistType::string:
            return element("string", *value.asString());
        case PlistType::integer:
            m_out += "<integer>" + std::to_string(*value.asInteger()) + "</integer>\n";
            return true;
        case PlistType::real:
            m_out += "<real>" + formatRealText(*value.asReal()) + "</real>\n";
            return true;
        case PlistType::boolean:
            m_out += *value.asBoolean() ? "<true/>\n" : "<false/>\n";
            return true;
        case PlistType::data:
            m_out += "<data>" + encodeBase64(*value.asData()) + "</data>\n";
            return true;
        case PlistType::date: {
            auto year =
                std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(*value.asDate()))
                    .year();
            // parseDate() expects exactly four year digits, so a year that needs a sign or a fifth
            // digit could not be read back.
            if (year < std::chrono::year(0) || year > std::chrono::year(9999)) {
                m_error = "a date outside the years 0 to 9999";
                return false;
            }
            m_out += "<date>" + formatDate(*value.asDate()) + "</date>\n";
            return true;
        }
        case PlistType::array: {
            const auto& array = *value.asArray();
            if (array.empty()) {
                m_out += "<array/>\n";
                return true;
            }
            m_out += "<array>\n";
            for (const auto& item : array) {
                if (!write(item, depth + 1))
                    return false;
            }
            indent(depth);
            m_out += "</array>\n";
            return true;
        }
        case PlistType::dictionary: {
            const auto& dict = *value.asDictionary();
            if (dict.empty()) {
                m_out += "<dict/>\n";
                return true;
            }
            m_out += "<dict>\n";
            for (const auto& [key, item] : dict) {
                indent(depth + 1);
                // Key and value go on separate lines at the same depth, in the dictionary's own
                // iteration order.
                if (!element("key", key) || !write(item, depth + 1))
                    return false;
            }
            indent(depth);
            m_out += "</dict>\n";
            return true;
        }
        }
        return false;
    }

    std::string m_out;
    std::string m_error;

private:
    void indent(int depth) { m_out.append(static_cast<std::size_t>(depth), '\t'); }

    bool element(const char* name, std::string_view text) {
        // Checked before anything is appended. Escaping cannot help here, because XML 1.0 forbids
        // characters such as 0x01 even as numeric references.
        if (!isPlistSafeText(text)) {
            m_error = std::string("a ") + name + " holds text that XML cannot carry";
            return false;
        }
        m_out += '<';
        m_out += name;
        m_out += '>';
        for (char c : text) {
            switch (c) {
            case '&':
                m_out += "&amp;";
                break;
            case '<':
                m_out += "&lt;";
                break;
            case '>':
                m_out += "&gt;";
                break;
            case '\r':
                // A raw carriage return would come back as a line feed.
                m_out += "&#13;";
                break;
            default:
                m_out += c;
            }
        }
        m_out += "</";
        m_out += name;
        m_out += ">\n";
        return true;
    }
};

} // namespace

std::optional<std::int64_t> parsePlistInteger(std::string_view text) {
    return parseIntegerText(text);
}

std::optional<double> parsePlistReal(std::string_view text) {
    return parseRealText(text);
}

std::string formatPlistReal(double value) {
    return formatRealText(value);
}

// decodeUtf8() moves i past each valid sequence, so the loop always progresses or returns. Empty
// text is accepted.
bool isPlistSafeText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        long cp = decodeUtf8(text, i);
        if (cp < 0 || !isXmlChar(cp))
            return false;
    }
    return true;
}

// Uses a new Parser for each call, so nothing carries over from one document to the next.
PlistParseResult parsePropertyList(std::string_view xml) {
    Parser parser;
    return parser.run(xml);
}

// Gives nothing on failure, and only then writes to error, which may be null.
std::optional<std::string> serializePropertyList(const PlistValue& value, std::string* error) {
    Writer writer;
    writer.m_out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    if (!writer.write(value, 0)) {
        if (error)
            *error = writer.m_error;
        return std::nullopt;
    }
    writer.m_out += "</plist>\n";
    // writer.m_out is a member, not a local variable, so without std::move the whole text would be
    // copied.
    return std::move(writer.m_out);
}

// Returns a view into the same characters, so the caller's text must outlive it. Text made only of
// white space gives an empty view.
std::string_view trimmedAsciiSpace(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Folds only A to Z, independent of the locale; bytes outside ASCII must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace zs
