#pragma once

#include <QHash>
#include <QString>

namespace zs {

/// The result of reading a localisation table: its entries, or a readable error.
struct StringsParseResult {
    QHash<QString, QString> entries;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

/// Reads a table in the "KEY" = "text"; form (UTF-8, an optional byte-order mark, /* */ and //
/// comments, the escapes \" \\ \n \t \r \0 and \Uxxxx). A later duplicate key wins. Malformed
/// input gives an error naming the line, never a crash; nothing is kept from a malformed table.
StringsParseResult parseStringsTable(const QByteArray& bytes);

} // namespace zs
