/*
 * Turns the bytes of a localisation table into a hash of keys and texts with a hand-written,
 * single-pass reader. parseStringsTable decodes the bytes and hands the text to a Reader, whose
 * run() loops over key, equals sign, value and semicolon, skipping blanks and comments before each
 * part. The steps share one position, one line counter and one error text; a step that fails
 * records the error, and run() then stops and gives up all entries.
 */
#include "StringsFile.h"

namespace zs {

namespace {

// Good for one run(): position, line and error are not reset. It holds the text by reference, so
// the text must outlive it.
class Reader {
public:
    explicit Reader(const QString& text) : m_text(text) {}

    StringsParseResult run() {
        StringsParseResult result;
        for (;;) {
            // An unterminated comment also ends at the end of the text, so the error is tested
            // before atEnd(); in the other order the result would still carry the error, but only
            // through the check after the loop.
            skipBlanksAndComments();
            if (!m_error.isEmpty())
                break;
            if (atEnd())
                break;
            QString key, value;
            if (!readToken(key))
                break;
            skipBlanksAndComments();
            if (!expect('='))
                break;
            skipBlanksAndComments();
            if (!readToken(value))
                break;
            skipBlanksAndComments();
            if (!expect(';'))
                break;
            result.entries.insert(key, value);
        }
        if (!m_error.isEmpty()) {
            result.entries.clear();
            result.error = m_error;
        }
        return result;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this gives a null character, so looking one ahead is allowed on the last
    // character.
    QChar peek(qsizetype ahead = 0) const {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : QChar();
    }
    // Needs a character at the position, so callers test for the end first. Reading moves forward
    // only through here, which keeps m_line in step with the newlines passed.
    void advance() {
        if (m_text[m_pos] == u'\n')
            ++m_line;
        ++m_pos;
    }
    // The first error wins. After an unterminated comment, expect('=') fails too at the end of the
    // text, but the message stays "unterminated comment".
    void fail(const QString& what) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("line %1: %2").arg(m_line).arg(what);
    }

    void skipBlanksAndComments() {
        while (!atEnd()) {
            if (peek().isSpace()) {
                advance();
            } else if (peek() == u'/' && peek(1) == u'*') {
                advance();
                advance();
                while (!atEnd() && !(peek() == u'*' && peek(1) == u'/'))
                    advance();
                if (atEnd()) {
                    fail(QStringLiteral("unterminated comment"));
                    return;
                }
                advance();
                advance();
            } else if (peek() == u'/' && peek(1) == u'/') {
                // Stops in front of the newline, which the blank branch then passes and counts.
                while (!atEnd() && peek() != u'\n')
                    advance();
            } else {
                return;
            }
        }
    }

    bool expect(char16_t c) {
        if (atEnd() || peek() != c) {
            fail(QStringLiteral("expected '%1'").arg(QChar(c)));
            return false;
        }
        advance();
        return true;
    }

    static bool isBareChar(QChar c) {
        return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'-' || c == u'$' ||
               c == u':' || c == u'/';
    }

    // A quoted string, or a bare word as the old-style form allows.
    bool readToken(QString& out) {
        // Appends to out, which must come in empty: the bare-word branch takes an empty out as "no
        // word here". A quoted "" is a valid token, a bare word needs at least one character.
        if (atEnd()) {
            fail(QStringLiteral("unexpected end of table"));
            return false;
        }
        if (peek() != u'"') {
            while (!atEnd() && isBareChar(peek())) {
                out += peek();
                advance();
            }
            if (out.isEmpty()) {
                fail(QStringLiteral("expected a quoted string"));
                return false;
            }
            return true;
        }
        const int startLine = m_line;
        advance();
        while (!atEnd() && peek() != u'"') {
            if (peek() != u'\\') {
                out += peek();
                advance();
                continue;
            }
            advance();
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string below.
            if (atEnd())
                break;
            const QChar c = peek();
            advance();
            switch (c.unicode()) {
            case u'n':
                out += u'\n';
                break;
            case u't':
                out += u'\t';
                break;
            case u'r':
                out += u'\r';
                break;
            case u'0':
                out += QChar(0);
                break;
            case u'U':
            case u'u': {
                QString hex;
                // Takes at most four digits, so "\U00e9s" gives é followed by s, while "\U41"
                // before a closing quote is an error. Each escape adds one UTF-16 unit; a
                // character beyond 16 bits takes two escapes in a row.
                while (hex.size() < 4 && !atEnd() && isHexDigit(peek())) {
                    hex += peek();
                    advance();
                }
                bool ok = false;
                const uint code = hex.toUInt(&ok, 16);
                if (hex.size() != 4 || !ok) {
                    fail(QStringLiteral("bad \\U escape"));
                    return false;
                }
                out += QChar(char16_t(code));
                break;
            }
            default:
                out += c;
                break; // \" \\ \' and any other escaped character
            }
        }
        if (atEnd()) {
            m_line = startLine;
            fail(QStringLiteral("unterminated string"));
            return false;
        }
        advance();
        return true;
    }

    static bool isHexDigit(QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }

    const QString& m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
    QString m_error;
};

} // namespace

StringsParseResult parseStringsTable(const QByteArray& bytes) {
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    // Invalid UTF-8 is no error here: fromUtf8 puts replacement characters in its place. The text
    // is a named local because the reader only refers to it.
    const QString text = QString::fromUtf8(body);
    return Reader(text).run();
}

} // namespace zs
