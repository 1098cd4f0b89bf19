/*
 * Trims, lower-cases and splits UTF-8 text, reads integers and checks URLs. The functions keep no
 * state and report unusable input through their return value. trimmed() works inwards from both
 * ends with decodeAt(), while isValidURL() cuts a text into its parts and hands them to allOf()
 * with the extra characters each part may hold. The views from trimmed() and split() point into
 * the caller's text, which must outlive them.
 */
#include "UpdaterText.h"

#include <limits>

namespace zs::updater_text {

namespace {

// Takes a decoded code point, not a byte: 0xA0 is a space here, but as a lone byte it is only a
// UTF-8 continuation. The run 0x2000 to 0x200A is tested in the default branch.
bool isSpaceCodePoint(char32_t c) {
    if (c >= 0x09 && c <= 0x0D)
        return true;
    switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the code point starting at `pos`; returns its length, 0 when the bytes are not a
// well-formed UTF-8 sequence.
std::size_t decodeAt(std::string_view s, std::size_t pos, char32_t& out) {
    // The first byte is read unchecked, so pos must be below s.size(). The cast matters where char
    // is signed: a byte such as 0xE3 would be negative and pass the ASCII test.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (pos + len > s.size())
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point for each length, indexed by len, which refuses overlong forms. The bytes
    // C0 A0 decode to 0x20 with length 2, below 0x80, so they do not count as a space. Surrogates
    // and values above 0x10FFFF are refused as well.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    out = cp;
    return len;
}

// Finds where the last code point of s[0, end) starts; returns npos when it is not UTF-8.
std::size_t lastCodePointStart(std::string_view s, std::size_t end) {
    // Steps back over continuation bytes, at most four bytes in all, the longest UTF-8 sequence.
    // The result is only a candidate start; the caller still has to decode it.
    std::size_t start = end;
    for (int i = 0; i < 4 && start > 0; ++i) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80)
            return start;
    }
    return std::string_view::npos;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

// Every byte is one of `extra`, unreserved, a sub-delimiter or part of a "%" HEX HEX escape.
bool allOf(std::string_view s, std::string_view extra) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it
            // before s[i + 2] is read.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool isValidHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        // Refusing "[]" here guarantees that inner is not empty, which the front() call below
        // relies on.
        if (host.size() < 3 || host.back() != ']')
            return false;
        // IPv6 or IPvFuture literal: hex digits, dots and colons (IPvFuture also sub-delims).
        const std::string_view inner = host.substr(1, host.size() - 2);
        if (inner.front() == 'v' || inner.front() == 'V')
            return allOf(inner.substr(1), ":");
        for (char c : inner)
            if (!isHex(c) && c != ':' && c != '.')
                return false;
        // A bracketed literal needs a colon, so "[::1]" passes and "[1.2]" does not.
        return inner.find(':') != std::string_view::npos;
    }
    // An empty host passes, which lets a URL with nothing between "//" and the path through.
    return allOf(host, "");
}

bool isValidAuthority(std::string_view authority) {
    std::string_view hostPort = authority;
    // Splits at the last "@". An earlier one stays in the user part, where allOf() refuses it
    // because only ":" is allowed extra.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (!allOf(authority.substr(0, at), ":"))
            return false;
        hostPort = authority.substr(at + 1);
    }
    std::string_view host = hostPort;
    const auto bracket = hostPort.rfind(']');
    const auto colon = hostPort.rfind(':');
    // A colon inside brackets belongs to the address, not to a port. In "[::1]:80" the last colon
    // is at 5, after the bracket at 4, so "80" is the port; in "[::1]" it is at 2 and no port is
    // split off. An empty port is accepted.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        for (char c : hostPort.substr(colon + 1))
            if (!isDigit(c))
                return false;
        host = hostPort.substr(0, colon);
    }
    return isValidHost(host);
}

} // namespace

std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp = 0;
        const std::size_t len = decodeAt(text, begin, cp);
        if (len == 0 || !isSpaceCodePoint(cp))
            break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = lastCodePointStart(text, end);
        // A start before begin means the tail is made of stray continuation bytes behind an
        // already stripped space; stopping keeps them and keeps end from passing begin.
        if (start == std::string_view::npos || start < begin)
            break;
        char32_t cp = 0;
        // The sequence must end exactly at end. E3 80 80 decodes to 0x3000 with length 3 and is
        // stripped; with a stray continuation byte behind it the lengths differ and nothing is.
        if (decodeAt(text, start, cp) != end - start || !isSpaceCodePoint(cp))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string normalizedDigest(std::string_view text) {
    return lowercased(trimmed(text));
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value than the positive one.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        const int digit = c - '0';
        // Tests for overflow before multiplying. Division truncates towards zero, so the bound is
        // exact: after 922337203685477580 the digit 8 still fits, reaching kMin, while 9 gives a
        // bound of -922337203685477579 and is refused.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // kMin has no positive counterpart, so 9223372036854775808 is refused without a minus sign
        // and accepted with one.
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text,
                                    const std::vector<std::string_view>& separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t matched = 0;
        for (std::string_view sep : separators) {
            // The first listed separator that matches wins. An empty one would match everywhere
            // and end the search before the later ones were tried.
            if (!sep.empty() && text.substr(pos, sep.size()) == sep) {
                matched = sep.size();
                break;
            }
        }
        if (matched > 0) {
            pieces.push_back(text.substr(start, pos - start));
            pos += matched;
            start = pos;
        } else {
            ++pos;
        }
    }
    // The rest is added even when empty, so the result has at least one piece: "a," gives "a" and
    // "", and an empty text gives one empty piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

bool isValidURL(std::string_view text) {
    if (text.empty())
        return false;
    std::string_view rest = text;
    // The fragment is cut off first because it may itself contain "?", and the query next because
    // it may contain ":" and "/", which would mislead the scheme and path searches below.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        if (!allOf(rest.substr(hash + 1), ":@/?"))
            return false;
        rest = rest.substr(0, hash);
    }
    if (const auto query = rest.find('?'); query != std::string_view::npos) {
        if (!allOf(rest.substr(query + 1), ":@/?"))
            return false;
        rest = rest.substr(0, query);
    }
    // A colon before the first slash ends a scheme; a relative reference cannot have one there.
    const auto colon = rest.find(':');
    // With no slash, find() returns npos and the colon still counts: "a:b" has the scheme "a". In
    // "a/b:c" the colon comes after the slash and belongs to the path.
    if (colon != std::string_view::npos && colon < rest.find('/')) {
        const std::string_view scheme = rest.substr(0, colon);
        if (scheme.empty() || !isAlpha(scheme.front()))
            return false;
        for (char c : scheme)
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
                return false;
        rest = rest.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (!isValidAuthority(rest.substr(0, slash)))
            return false;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return allOf(rest, ":@/");
}

} // namespace zs::updater_text
