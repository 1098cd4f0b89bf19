#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace zs {

/// The application's localised texts: the table of the interface language attached by
/// setLanguage() (resources "<code>.lproj/Localizable.strings"), else the development
/// language's table ("en"). A key missing from the table in use gives the key itself.
/// Lookups are thread-safe; the table is switched on the main thread.
class LocalizedBundle {
public:
    /// The tables compiled into the application (":/zento").
    static QString defaultResourceRoot();
    /// The bundle every lookup of the application goes through.
    static LocalizedBundle& main();

    explicit LocalizedBundle(QString resourceRoot = defaultResourceRoot());

    /// Attaches the table of the language folder named by the code. When the folder or its
    /// table is missing or unreadable, detaches instead (lookups fall back to the development
    /// language) and returns false.
    bool setLanguage(const QString& code);
    /// The code of the attached table; empty when none is attached.
    QString languageCode() const;
    /// Why the last setLanguage() attached nothing; empty after a success.
    QString lastError() const;

    /// The text of the key in the attached table, else in the development language's table;
    /// the key itself when the table in use lacks it.
    QString localizedString(const QString& key) const;

    /// Reads one language's table from this bundle's resources; empty with error set when it
    /// is missing or malformed.
    QHash<QString, QString> loadTable(const QString& code, QString* error = nullptr) const;
    const QString& resourceRoot() const { return m_root; }

    static constexpr const char* developmentLanguage = "en";

private:
    using Table = QHash<QString, QString>;
    const Table& baseTable() const;

    QString m_root;
    mutable std::mutex m_mutex;
    std::shared_ptr<const Table> m_attached;
    QString m_code;
    QString m_error;
    mutable std::once_flag m_baseOnce;
    mutable std::shared_ptr<const Table> m_base;
};

/// The text of a key in the interface language (LocalizedBundle::main()).
QString localized(const QString& key);
/// The text of a key used as a format with text arguments (formatLocalized).
QString localizedFormat(const QString& key, const QStringList& arguments);

/// Fills "%@" (the next argument in order) and "%1$@" (argument 1, counted from 1)
/// placeholders and turns "%%" into "%". Anything else after a "%" stays as it is, and a
/// placeholder without an argument becomes empty text: a translation with a wrong
/// placeholder shows wrong text but never fails.
QString formatLocalized(const QString& format, const QStringList& arguments);

} // namespace zs
