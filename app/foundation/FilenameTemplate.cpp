/*
 * Expands a file-name template and cleans the result so it can serve as a file name. expand()
 * walks the template once and passes the text between each pair of braces to resolveToken(), which
 * splits off an argument and takes the value from the date, the counters, random digits or the
 * image size. The two counter caches live in expand() and are passed by reference, so repeated
 * tokens share one number. Expansion does not sanitise: removingExtension() and
 * sanitizedFileName() are separate steps for the caller. Dates pass through formatDate(),
 * including the day key that selects the daily counter.
 */
#include "FilenameTemplate.h"

#include "Preferences.h"

#include <QList>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <cmath>
#include <ctime>
#include <limits>

namespace zs {

namespace {

// Whether a scalar is replaced when sanitising: white space and line breaks, control and
// format characters, and the characters that file systems or shells treat specially.
bool isReplacedScalar(char32_t c) {
    switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'?':
    case U'%':
    case U'*':
    case U'|':
    case U'"':
    case U'<':
    case U'>':
    case U'#':
    case U'&':
    case U'{':
    case U'}':
    case U'[':
    case U']':
        return true;
    default:
        break;
    }
    if (c == 0x85 || (c >= 0x09 && c <= 0x0D))
        return true;
    // The categories reach beyond ASCII: a no-break space (U+00A0) is Separator_Space and a
    // zero-width joiner (U+200D) is Other_Format, so both are replaced.
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

// A decimal integer with an optional sign and digits only; out of range counts as none.
std::optional<std::int64_t> parseInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text and a lone sign have no digits and are no number.
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Only ASCII digits pass; a blank or a digit of another script makes the whole text
        // invalid.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. With value
        // 922337203685477580 a next digit 7 still fits (the maximum ends in ...807), while 8 is
        // refused. The magnitude is built as a positive number, so the negation at the end cannot
        // overflow.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Splits at the first ":" the way the token syntax wants: empty pieces are dropped and do not
// count as the split, so ":a" names "a" and "a:" has no argument.
void splitToken(const QString& token, QString& name, std::optional<QString>& argument) {
    QStringList pieces;
    qsizetype start = 0;
    qsizetype i = 0;
    // Stops at the first colon that ends a non-empty piece; the rest stays whole as the argument,
    // further colons included. "counter:4" gives "counter" and "4", while "a:b:c" gives "a" and
    // "b:c".
    for (; i < token.size(); ++i) {
        if (token[i] != u':')
            continue;
        if (i > start)
            pieces << token.mid(start, i - start);
        start = i + 1;
        if (pieces.size() == 1)
            break;
    }
    if (start < token.size())
        pieces << token.mid(start);
    // Only the name is trimmed. In "counter: 4" the argument keeps its blank, so parseInteger()
    // refuses it and the token acts as if it had none.
    name = pieces.isEmpty() ? QString() : pieces[0].trimmed();
    if (pieces.size() > 1)
        argument = pieces[1];
}

std::tm localTime(std::chrono::system_clock::time_point date, int& milliseconds) {
    using namespace std::chrono;
    // floor rounds towards the past, which keeps the milliseconds within 0 to 999 before 1970 too:
    // -0.25 s becomes second -1 plus 750 ms.
    const auto secs = floor<seconds>(date);
    milliseconds = int(duration_cast<std::chrono::milliseconds>(date - secs).count());
    const std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    // The _r form fills the caller's struct instead of the static one that localtime shares across
    // the process.
    localtime_r(&t, &tm);
    return tm;
}

QString pixelText(const std::optional<FilenameTemplate::Size>& size, bool width) {
    if (!size)
        return {};
    const double value = std::round(width ? size->width : size->height);
    // Sizes that no image has (not finite, beyond 64 bits) give no text either.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return {};
    return QString::number(static_cast<std::int64_t>(value));
}

} // namespace

FilenameTemplate::CounterSource FilenameTemplate::preferencesCounters() {
    return [](const std::string& kind, const std::optional<std::string>& day, bool store) {
        return Preferences::nextFilenameCounter(kind, day, store);
    };
}

// Cuts the pattern into runs of one repeated character and replaces a run only when its letter and
// length match a field exactly; other runs, such as "-" or "yyy", are copied. At 09:05:07.042,
// "HHmmss_SSS" gives "090507_042".
QString FilenameTemplate::formatDate(std::chrono::system_clock::time_point date,
                                     const QString& pattern) {
    int ms = 0;
    const std::tm tm = localTime(date, ms);
    auto padded = [](int v, int width) { return QString::number(v).rightJustified(width, u'0'); };
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        const QString field = pattern.mid(i, run);
        if (field == u"yyyy")
            out += padded(tm.tm_year + 1900, 4);
        else if (field == u"yy")
            out += padded((tm.tm_year + 1900) % 100, 2);
        else if (field == u"MM")
            out += padded(tm.tm_mon + 1, 2);
        else if (field == u"dd")
            out += padded(tm.tm_mday, 2);
        else if (field == u"HH")
            out += padded(tm.tm_hour, 2);
        else if (field == u"mm")
            out += padded(tm.tm_min, 2);
        else if (field == u"ss")
            out += padded(tm.tm_sec, 2);
        else if (field == u"SSS")
            out += padded(ms, 3);
        else
            out += field;
        i += run;
    }
    return out;
}

QString FilenameTemplate::dayKey(std::chrono::system_clock::time_point date) {
    return formatDate(date, QStringLiteral("yyyyMMdd"));
}

QString FilenameTemplate::zeroPadded(std::int64_t value, int width) {
    const QString text = QString::number(value);
    if (width < 1 || text.size() >= width)
        return text;
    return QString(width - text.size(), u'0') + text;
}

// A token ends at the first "}" after its "{", so "{a{b}" holds the token "a{b". A "{" that is
// never closed and a stray "}" are copied as they stand. Inserted values are not scanned again for
// tokens.
QString FilenameTemplate::expand(bool isRecording, const QString& pattern, const Context& context,
                                 bool store, const CounterSource& counters) {
    const QString day = dayKey(context.date);
    // Both stay empty until their token first appears, so a template without counters never asks
    // the source. "{counter}-{counter:3}" with counter 7 gives "7-007": the number is shared, the
    // padding is not.
    std::optional<std::int64_t> counterCache;
    std::optional<std::int64_t> dailyCache;
    QString result;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'{') {
            result += pattern[i];
            continue;
        }
        const qsizetype close = pattern.indexOf(u'}', i + 1);
        if (close < 0) {
            result += pattern[i];
            continue;
        }
        result += resolveToken(pattern.mid(i + 1, close - i - 1), isRecording, context, day, store,
                               counterCache, dailyCache, counters);
        // The loop's ++i then steps past the closing brace.
        i = close;
    }
    return result;
}

QString FilenameTemplate::resolveToken(const QString& token, bool isRecording,
                                       const Context& context, const QString& dayKey, bool store,
                                       std::optional<std::int64_t>& counterCache,
                                       std::optional<std::int64_t>& dailyCache,
                                       const CounterSource& counters) {
    QString name;
    std::optional<QString> argumentText;
    splitToken(token, name, argumentText);
    std::optional<int> argument;
    if (argumentText) {
        if (auto parsed = parseInteger(*argumentText))
            argument = int(std::clamp<std::int64_t>(*parsed, 1, 8));
    }
    // This string selects the counter and differs from what {type} prints: screenshots count under
    // "image" but show "screenshot".
    const std::string kind = isRecording ? "recording" : "image";

    if (name == u"date")
        return formatDate(context.date, QStringLiteral("yyyy-MM-dd"));
    if (name == u"time")
        return formatDate(context.date, QStringLiteral("HHmmss_SSS"));
    // The comparison is case-sensitive, which keeps MM (month) apart from mm (minute). The name
    // doubles as the pattern for formatDate().
    for (const char* pattern : {"yyyy", "yy", "MM", "dd", "HH", "mm", "ss"}) {
        if (name == QLatin1String(pattern))
            return formatDate(context.date, name);
    }
    if (name == u"counter") {
        // An empty source is allowed and counts as 1.
        if (!counterCache)
            counterCache = counters ? counters(kind, std::nullopt, store) : 1;
        return zeroPadded(*counterCache, argument.value_or(0));
    }
    if (name == u"daily") {
        if (!dailyCache)
            dailyCache = counters ? counters(kind, dayKey.toStdString(), store) : 1;
        return zeroPadded(*dailyCache, argument.value_or(0));
    }
    // The digits are hexadecimal and drawn anew for each {rand}. One UUID gives 32 of them and n
    // is at most 8, so one pass is enough.
    if (name == u"rand") {
        const int n = argument.value_or(4);
        QString digits;
        while (digits.size() < n)
            digits += QUuid::createUuid().toString(QUuid::Id128).toLower();
        return digits.left(n);
    }
    if (name == u"width")
        return pixelText(context.imageSize, true);
    if (name == u"height")
        return pixelText(context.imageSize, false);
    if (name == u"type")
        return isRecording ? QStringLiteral("recording") : QStringLiteral("screenshot");
    // An unknown token loses its braces and its argument: "{foo:2}" becomes "foo".
    return name;
}

QString FilenameTemplate::removingExtension(const QString& name, const QString& extension) {
    const QString lower = extension.toLower();
    QStringList candidates;
    // The longest suffix has to come first: with ".png" ahead of it, "a.compressed.png" would
    // become "a.compressed" instead of "a".
    if (lower == u"compressed.png")
        candidates = {".compressed.png", ".png", ".jpg", ".jpeg"};
    else
        candidates = {u'.' + lower};
    // At most one suffix is removed, so "a.png.png" keeps its first ".png".
    for (const QString& candidate : candidates) {
        if (name.endsWith(candidate, Qt::CaseInsensitive))
            return name.left(name.size() - candidate.size());
    }
    return name;
}

QString FilenameTemplate::sanitizedFileName(const QString& name, const QString& fallback) {
    QString replaced;
    bool inRun = false;
    // Works on whole code points, so a character stored as a surrogate pair is classified and
    // copied as one. "Shot 1: a/b" becomes "Shot-1-a-b", the colon and the blank after it sharing
    // one dash.
    for (char32_t c : name.toUcs4()) {
        if (isReplacedScalar(c)) {
            if (!inRun)
                replaced += u'-';
            inRun = true;
            continue;
        }
        inRun = false;
        replaced += QString::fromUcs4(&c, 1);
    }
    auto trimmable = [](QChar c) { return c == u'.' || c == u'-' || c == u'_' || c == u' '; };
    qsizetype begin = 0;
    qsizetype end = replaced.size();
    while (begin < end && trimmable(replaced[begin]))
        ++begin;
    while (end > begin && trimmable(replaced[end - 1]))
        --end;
    const QString trimmed = replaced.mid(begin, end - begin);
    // The fallback is returned as given, without sanitising or cutting.
    if (trimmed.isEmpty())
        return fallback;

    // Cut after 120 user-perceived characters, never inside one.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    // toNextBoundary() returns the end of the next grapheme, or -1 when the text is used up. A
    // name of exactly 120 graphemes is cut at its own end and so stays whole.
    for (qsizetype pos = graphemes.toNextBoundary(); pos >= 0; pos = graphemes.toNextBoundary()) {
        if (++count == 120)
            return trimmed.left(pos);
    }
    return trimmed;
}

} // namespace zs
