/*
 * Looks up interface texts by key and fills their placeholders. A language switch parses a strings
 * resource and swaps in the finished table under a mutex; a lookup takes a shared pointer to that
 * table under the same mutex and searches it unlocked. With no table attached, lookups use the
 * development table, loaded once on first need. The free lookup functions go through one
 * process-wide bundle.
 */
#include "LocalizedBundle.h"

#include "StringsFile.h"

#include <QFile>

namespace zs {

QString LocalizedBundle::defaultResourceRoot() {
    return QStringLiteral(":/zento");
}

LocalizedBundle& LocalizedBundle::main() {
    static LocalizedBundle bundle;
    return bundle;
}

LocalizedBundle::LocalizedBundle(QString resourceRoot) : m_root(std::move(resourceRoot)) {}

QHash<QString, QString> LocalizedBundle::loadTable(const QString& code, QString* error) const {
    const QString path = m_root + u'/' + code + QStringLiteral(".lproj/Localizable.strings");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("no table at %1").arg(path);
        return {};
    }
    StringsParseResult parsed = parseStringsTable(file.readAll());
    if (!parsed.ok()) {
        if (error)
            *error = path + QStringLiteral(": ") + parsed.error;
        return {};
    }
    // setLanguage() tells success from failure by this string, since an empty table alone would
    // not show which it was.
    if (error)
        error->clear();
    return parsed.entries;
}

bool LocalizedBundle::setLanguage(const QString& code) {
    QString error;
    // Reading and parsing happen before the lock, so lookups on other threads don't wait for them.
    Table table = loadTable(code, &error);
    std::lock_guard lock(m_mutex);
    if (!error.isEmpty()) {
        m_attached.reset();
        m_code.clear();
        m_error = error;
        return false;
    }
    // Replaced, not edited: a lookup still holding the old table keeps it alive and unchanged
    // until it finishes.
    m_attached = std::make_shared<const Table>(std::move(table));
    m_code = code;
    m_error.clear();
    return true;
}

QString LocalizedBundle::languageCode() const {
    std::lock_guard lock(m_mutex);
    return m_code;
}

QString LocalizedBundle::lastError() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

const LocalizedBundle::Table& LocalizedBundle::baseTable() const {
    // Runs once per bundle. The error is dropped, so if the load fails the table stays empty and
    // lookups return their keys.
    std::call_once(m_baseOnce, [this] {
        m_base = std::make_shared<const Table>(loadTable(QString::fromLatin1(developmentLanguage)));
    });
    return *m_base;
}

QString LocalizedBundle::localizedString(const QString& key) const {
    std::shared_ptr<const Table> attached;
    {
        std::lock_guard lock(m_mutex);
        attached = m_attached;
    }
    // An attached table answers alone, also for keys it lacks.
    const Table& table = attached ? *attached : baseTable();
    auto it = table.constFind(key);
    return it == table.constEnd() ? key : *it;
}

QString localized(const QString& key) {
    return LocalizedBundle::main().localizedString(key);
}

QString localizedFormat(const QString& key, const QStringList& arguments) {
    return formatLocalized(localized(key), arguments);
}

QString formatLocalized(const QString& format, const QStringList& arguments) {
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    auto argument = [&](qsizetype index) {
        return index >= 0 && index < arguments.size() ? arguments[index] : QString();
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar n = format[i + 1];
        if (n == u'%') {
            out += u'%';
            ++i;
        } else if (n == u'@') {
            out += argument(next++);
            ++i;
        } else if (n >= u'0' && n <= u'9') {
            qsizetype j = i + 1;
            qsizetype position = 0;
            // The cap keeps position from overflowing: in "%12345$@" reading ends at 1234, the 5
            // is not "$", and the text stays literal.
            while (j < format.size() && format[j] >= u'0' && format[j] <= u'9' && position < 1000) {
                position = position * 10 + (format[j].unicode() - u'0');
                ++j;
            }
            if (j + 1 < format.size() && format[j] == u'$' && format[j + 1] == u'@' &&
                position >= 1) {
                // Leaves next alone, so with arguments a and b, "%2$@ %@" gives "b a".
                out += argument(position - 1);
                i = j + 1;
            } else {
                // Emits the percent sign alone and leaves i, so the digits follow as ordinary
                // text.
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace zs
