/*
 * Checks the translation tables that ship with the app, and the reader, lookup and formatter
 * behind them. A table is parsed from its strings file into a hash, a bundle attaches one
 * language's hash at a time, and the formatter fills the placeholders of the text that is found.
 * The shipped tables are compared with English key by key, while lookup rules are tested on small
 * tables in a temporary folder. The last test feeds generated bytes to parser and formatter to
 * show that they cope with malformed input.
 */
#include "LocalizedBundle.h"
#include "StringsFile.h"
#include "TempHome.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// English is in the list as well, so it is compared with itself and must also pass the check for
// blank texts.
const char* const kLanguages[] = {"en", "de", "fr", "it", "es", "ja", "pt-BR", "zh-Hant", "ar"};

// Placeholders a formatter fills: "%@" and "%1$@".
int placeholderCount(const QString& text) {
    // Sequential and positional forms count alike, so "Version %1$@ (%2$@)" gives 2. Only the
    // number is compared, which lets a translation put %2$@ before %1$@. Specifiers such as %d are
    // not counted.
    static const QRegularExpression re(QStringLiteral("%(?:[0-9]+\\$)?@"));
    return int(text.count(re));
}

// The About footer's own placeholders.
int footerPlaceholderCount(const QString& text) {
    return int(text.count(QStringLiteral("{year}")) + text.count(QStringLiteral("{name}")));
}

} // namespace

TEST(LocalizedBundle, TheNineTablesHaveTheSameKeysAndPlaceholdersAsEnglish) {
    zs::LocalizedBundle bundle;
    QString error;
    const auto english = bundle.loadTable("en", &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_GT(english.size(), 0);
    // Subtracting the key sets in both directions finds keys a translation lacks as well as keys
    // that English doesn't have.
    const QSet<QString> englishKeys(english.keyBegin(), english.keyEnd());
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        const auto table = bundle.loadTable(language, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        const QSet<QString> keys(table.keyBegin(), table.keyEnd());
        // ADD_FAILURE records the key and lets the loop go on, so one run can name several gaps.
        for (const QString& missing : englishKeys - keys)
            ADD_FAILURE() << "missing key " << missing.toStdString();
        for (const QString& extra : keys - englishKeys)
            ADD_FAILURE() << "key not in English " << extra.toStdString();
        for (auto it = english.begin(); it != english.end(); ++it) {
            // A missing key was reported above; looking it up here would yield an empty string and
            // add misleading failures about placeholders and blank text.
            if (!table.contains(it.key()))
                continue;
            EXPECT_EQ(placeholderCount(table[it.key()]), placeholderCount(it.value()))
                << it.key().toStdString();
            EXPECT_EQ(footerPlaceholderCount(table[it.key()]), footerPlaceholderCount(it.value()))
                << it.key().toStdString();
            // Trimming first makes a text of spaces alone count as blank.
            EXPECT_FALSE(table[it.key()].trimmed().isEmpty()) << it.key().toStdString();
        }
    }
}

// Keys every later subsystem relies on are present, with their English texts where known.
TEST(LocalizedBundle, EnglishTableHoldsTheGivenTexts) {
    zs::LocalizedBundle bundle;
    ASSERT_TRUE(bundle.setLanguage("en"));
    struct Row {
        const char* key;
        const char* text;
    };
    const Row rows[] = {
        {"UPDATE_ERR_FILE_DAMAGED",
         "The downloaded update is incomplete or damaged. Please try again."},
        {"UPDATE_ERR_PERMISSION_DENIED", "The app doesn't have permission to install the "
                                         "update. Check your permissions and try again."},
        {"UPDATE_ERR_INSUFFICIENT_DISK_SPACE", "Free up space on your Mac, then try again."},
        {"QUIT_SCREENSHOT", "Quit %@"},
        {"About_Version", "Version %1$@ (%2$@)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(bundle.localizedString(row.key).toStdString(), row.text) << row.key;
}

TEST(LocalizedBundle, LookupFollowsTheAttachedTableAndFallsBack) {
    zs::testing::TempHome home;
    const auto root = home.path() / "res";
    zs::testing::writeFile(root / "en.lproj/Localizable.strings",
                           "\"HELLO\" = \"Hello\";\n\"ONLY_EN\" = \"English only\";\n");
    zs::testing::writeFile(root / "de.lproj/Localizable.strings", "\"HELLO\" = \"Hallo\";\n");
    // The closing quote is left out on purpose: the French table exists but can't be parsed, which
    // the loop below relies on.
    zs::testing::writeFile(root / "fr.lproj/Localizable.strings", "\"HELLO\" = \"Bonjour\n");
    zs::LocalizedBundle bundle(QString::fromStdString(root.string()));

    // Nothing attached: the development language answers.
    EXPECT_EQ(bundle.localizedString("HELLO"), "Hello");
    // A key that isn't found comes back as its own text, so a caller gets something to show.
    EXPECT_EQ(bundle.localizedString("NOPE"), "NOPE");

    ASSERT_TRUE(bundle.setLanguage("de"));
    EXPECT_EQ(bundle.languageCode(), "de");
    EXPECT_EQ(bundle.localizedString("HELLO"), "Hallo");
    // An attached table answers alone: a key it lacks gives the key, not the English text.
    EXPECT_EQ(bundle.localizedString("ONLY_EN"), "ONLY_EN");

    // "system" and "xx" have no folder here and "fr" has a broken table. A failed switch does not
    // keep the former language: German was attached before the first round, yet afterwards the
    // code is empty and HELLO is English again.
    for (const char* code : {"system", "xx", "fr"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(bundle.setLanguage(code));
        EXPECT_EQ(bundle.languageCode(), "");
        EXPECT_FALSE(bundle.lastError().isEmpty());
        EXPECT_EQ(bundle.localizedString("HELLO"), "Hello");
    }
}

TEST(StringsFile, ParsesTheTableForm) {
    struct Row {
        const char* name;
        const char* input;
        QHash<QString, QString> entries;
    };
    const Row rows[] = {
        {"plain", "\"A\" = \"a\";", {{"A", "a"}}},
        {"comments_and_blank_lines",
         "/* block\n comment */\n// line comment\n\n\"A\"=\"a\" ; // trailing\n\"B\" = \"b\";",
         {{"A", "a"}, {"B", "b"}}},
        {"escapes", R"("K" = "q\" b\\ n\n t\t u\U00e9";)", {{"K", "q\" b\\ n\n t\t u\u00e9"}}},
        {"utf8_and_bom", "\xEF\xBB\xBF\"K\" = \"\xE6\x97\xA5\xE6\x9C\xAC\";", {{"K", "日本"}}},
        {"bare_key", "KEY = \"v\";", {{"KEY", "v"}}},
        {"duplicate_last_wins", "\"A\" = \"1\";\n\"A\" = \"2\";", {{"A", "2"}}},
        {"empty", "", {}},
    };
    // Empty input is a valid table without entries, so callers must tell failure by ok() and not
    // by an empty hash. With a duplicate key the later value replaces the earlier one.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = zs::parseStringsTable(QByteArray(row.input));
        EXPECT_TRUE(parsed.ok()) << parsed.error.toStdString();
        EXPECT_EQ(parsed.entries, row.entries);
    }
}

TEST(StringsFile, MalformedTablesGiveAnErrorWithTheLineAndNoEntries) {
    struct Row {
        const char* name;
        const char* input;
        const char* line;
    };
    const Row rows[] = {
        {"missing_semicolon", "\"A\" = \"a\"\n\"B\" = \"b\";", "line 2"},
        {"missing_equals", "\"A\" \"a\";", "line 1"},
        {"unterminated_string", "\"A\" = \"a\";\n\"B\" = \"b;\n", "line 2"},
        {"unterminated_comment", "\"A\" = \"a\";\n/* open", "line 2"},
        {"bad_unicode_escape", "\"A\" = \"\\Uzz\";", "line 1"},
        {"key_only", "\"A\"", "line 1"},
        {"garbage", "= ;", "line 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = zs::parseStringsTable(QByteArray(row.input));
        EXPECT_FALSE(parsed.ok());
        EXPECT_TRUE(parsed.entries.isEmpty());
        EXPECT_TRUE(parsed.error.startsWith(row.line)) << parsed.error.toStdString();
    }
}

TEST(LocalizedFormat, FillsPlaceholdersWithoutEverFailing) {
    struct Row {
        const char* name;
        const char* format;
        QStringList arguments;
        const char* expected;
    };
    const Row rows[] = {
        {"sequential", "Quit %@", {"Zento"}, "Quit Zento"},
        {"two_sequential", "%@ and %@", {"a", "b"}, "a and b"},
        {"positional_reordered", "%2$@ before %1$@", {"a", "b"}, "b before a"},
        {"positional_repeated", "%1$@%1$@", {"x"}, "xx"},
        {"percent_escape", "100%% of %@", {"it"}, "100% of it"},
        {"too_few_arguments", "%@ %@ %3$@", {"a"}, "a  "},
        {"too_many_arguments", "only %@", {"a", "b"}, "only a"},
        {"printf_specifiers_stay", "%d %s %n %5.2f", {"a"}, "%d %s %n %5.2f"},
        {"positional_zero_stays", "%0$@", {"a"}, "%0$@"},
        {"huge_position_stays", "%99999999999999$@", {"a"}, "%99999999999999$@"},
        {"trailing_percent", "50%", {}, "50%"},
        {"argument_with_placeholder_not_reexpanded", "%@", {"%@"}, "%@"},
        {"no_placeholder", "plain", {"a"}, "plain"},
    };
    // Missing arguments become empty text: "%@ %@ %3$@" with one argument gives "a" and two
    // spaces. Positions count from 1, so %0$@ stays as written, as does a number too large for an
    // int. The format is scanned once, so a "%@" brought in by an argument is not filled again.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zs::formatLocalized(row.format, row.arguments).toStdString(), row.expected);
    }
}

// Random tables and formats built from the characters the readers treat specially: whatever
// they hold, reading and formatting end normally.
TEST(StringsFile, ArbitraryInputNeverBreaksTheReaderOrTheFormatter) {
    // The last three bytes are a two-byte UTF-8 character and 0xFF, which UTF-8 never uses. Bytes
    // are picked singly, so broken sequences arise as well.
    const char alphabet[] = "\"\\/*=;%@$1U0a \n\xC3\xA9\xFF";
    std::uint32_t seed = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps modulo 2^32, and with the fixed seed each run repeats the same
        // inputs, so a failure can be reproduced. The shift drops the low bits, which repeat after
        // very short periods in such a generator.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        QByteArray input;
        const int length = int(next() % 40);
        // The array's size includes the closing zero byte; subtracting 1 keeps it from being
        // picked.
        for (int i = 0; i < length; ++i)
            input += alphabet[next() % (sizeof(alphabet) - 1)];
        auto parsed = zs::parseStringsTable(input);
        // Either the parse succeeds or there are no entries; a half-read table must not get out.
        EXPECT_TRUE(parsed.ok() || parsed.entries.isEmpty());
        zs::formatLocalized(QString::fromUtf8(input), {"a", "b"});
    }
}
