#include "PKGDownloadInfoReader.h"
#include "PKGDownloadInfoStorage.h"
#include "TempHome.h"

#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>
#include <sys/xattr.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using Source = PKGDownloadInfo::SourceMethod;
using Map = std::map<std::string, std::vector<std::string>>;

// A quarantine-events database with the rows given (a NULL column as no value).
void makeDatabase(const fs::path& file,
                  const std::vector<std::vector<std::optional<std::string>>>& rows) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE LSQuarantineEvent (LSQuarantineEventIdentifier TEXT, "
                           "LSQuarantineAgentName TEXT, LSQuarantineDataURLString TEXT, "
                           "LSQuarantineOriginURLString TEXT)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (const auto& row : rows) {
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO LSQuarantineEvent VALUES (?, ?, ?, ?)", -1,
                                     &insert, nullptr),
                  SQLITE_OK);
        for (int i = 0; i < 4; ++i) {
            if (row[static_cast<std::size_t>(i)])
                sqlite3_bind_text(insert, i + 1, row[static_cast<std::size_t>(i)]->c_str(), -1,
                                  SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, i + 1);
        }
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    }
    sqlite3_close(db);
}

class PKGDownloadSources : public ::testing::Test {
protected:
    void SetUp() override {
        testing::writeFile(m_package, "xar!");
        if (::setxattr(m_package.c_str(), "user.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "the file system keeps no user attributes";
        makeDatabase(m_database,
                     {{"EV-1", "Firefox", "https://dl.example.com/a.pkg?insur=q", "https://p/"},
                      {"EV'\"2", "Web", "https://dl.example.com/quoted.pkg", std::nullopt},
                      {"NO-AGENT", std::nullopt, "https://dl.example.com/n.pkg", std::nullopt},
                      {"NO-DATA", "Web", std::nullopt, "https://p/"},
                      {"EMPTY-DATA", "Web", "", "https://p/"}});
    }

    testing::TempHome m_home;
    fs::path m_package = m_home.path() / "Zento.pkg";
    fs::path m_database = m_home.path() / "QuarantineEventsV2";
};

struct Expected {
    std::string url;
    std::optional<std::string> originURL;
    std::vector<std::string> whereFroms;
    Source source;
    std::optional<std::string> uuid;
    std::optional<std::string> agent;
};

TEST_F(PKGDownloadSources, EachSourceInTurn) {
    const std::string origin = "https://dl.example.com/Zento.pkg?insur=web";
    const struct {
        const char* name;
        std::map<std::string, std::string> attributes;
        bool withDatabase;
        std::optional<Expected> expected; // none: sourceNotFound
    } rows[] = {
        {"origin only",
         {{"user.xdg.origin.url", origin}},
         true,
         Expected{origin, std::nullopt, {origin}, Source::extendedAttributes, {}, {}}},
        {"origin and referrer",
         {{"user.xdg.origin.url", origin}, {"user.xdg.referrer.url", "https://page/"}},
         true,
         Expected{origin,
                  "https://page/",
                  {origin, "https://page/"},
                  Source::extendedAttributes,
                  {},
                  {}}},
        {"an empty origin falls through to the quarantine",
         {{"user.xdg.origin.url", ""}, {"user.zento.quarantine", "0083;5f;Safari;EV-1"}},
         true,
         Expected{"https://dl.example.com/a.pkg?insur=q",
                  "https://p/",
                  {"https://dl.example.com/a.pkg?insur=q"},
                  Source::quarantineEventsV2,
                  "EV-1",
                  "Firefox"}},
        {"an identifier with quotes is bound, not spliced",
         {{"user.zento.quarantine", "0083;5f;Safari;EV'\"2"}},
         true,
         Expected{"https://dl.example.com/quoted.pkg",
                  std::nullopt,
                  {"https://dl.example.com/quoted.pkg"},
                  Source::quarantineEventsV2,
                  "EV'\"2",
                  "Web"}},
        {"no agent in the database: the attribute's",
         {{"user.zento.quarantine", "0;5f;Chr;NO-AGENT"}},
         true,
         Expected{"https://dl.example.com/n.pkg",
                  std::nullopt,
                  {"https://dl.example.com/n.pkg"},
                  Source::quarantineEventsV2,
                  "NO-AGENT",
                  "Chr"}},
        {"no agent anywhere: empty text",
         {{"user.zento.quarantine", "0;5f;;NO-AGENT"}},
         true,
         Expected{"https://dl.example.com/n.pkg",
                  std::nullopt,
                  {"https://dl.example.com/n.pkg"},
                  Source::quarantineEventsV2,
                  "NO-AGENT",
                  ""}},
        {"three fields", {{"user.zento.quarantine", "0;5f;Safari"}}, true, std::nullopt},
        {"an empty fourth field", {{"user.zento.quarantine", "0;5f;Safari;"}}, true, std::nullopt},
        {"no data address", {{"user.zento.quarantine", "0;5f;Safari;NO-DATA"}}, true, std::nullopt},
        {"an empty data address",
         {{"user.zento.quarantine", "0;5f;Safari;EMPTY-DATA"}},
         true,
         std::nullopt},
        {"an unknown event", {{"user.zento.quarantine", "0;5f;Safari;EV-9"}}, true, std::nullopt},
        {"invalid UTF-8", {{"user.zento.quarantine", "0;5f;\xff\xfe;EV-1"}}, true, std::nullopt},
        {"no database: Linux has no default one",
         {{"user.zento.quarantine", "0;5f;S;EV-1"}},
         false,
         std::nullopt},
        {"nothing at all", {}, true, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(m_package);
        testing::writeFile(m_package, "xar!");
        for (const auto& [name, value] : row.attributes)
            ASSERT_EQ(::setxattr(m_package.c_str(), name.c_str(), value.data(), value.size(), 0),
                      0);
        const PKGDownloadInfoReader reader{row.withDatabase ? std::optional(m_database)
                                                            : std::nullopt};
        const auto before = std::chrono::system_clock::now();
        const auto result = reader.read(m_package);
        if (!row.expected) {
            ASSERT_TRUE(std::holds_alternative<PKGDownloadInfoError>(result));
            EXPECT_EQ(std::get<PKGDownloadInfoError>(result), PKGDownloadInfoError::sourceNotFound);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<PKGDownloadInfo>(result));
        const auto& info = std::get<PKGDownloadInfo>(result);
        EXPECT_EQ(info.url, row.expected->url);
        EXPECT_EQ(info.originURL, row.expected->originURL);
        EXPECT_EQ(info.whereFroms, row.expected->whereFroms);
        EXPECT_EQ(info.sourceMethod, row.expected->source);
        EXPECT_EQ(info.quarantineUUID, row.expected->uuid);
        EXPECT_EQ(info.agentName, row.expected->agent);
        EXPECT_EQ(info.queryParameters, PKGDownloadInfoReader::queryParameters(info.url));
        EXPECT_GE(info.downloadDate, std::chrono::floor<std::chrono::milliseconds>(before));
    }
}

TEST(PKGDownloadInfoReader, MissingPackagesAndBrokenDatabases) {
    testing::TempHome home;
    EXPECT_EQ(std::get<PKGDownloadInfoError>(PKGDownloadInfoReader{}.read(home.path() / "no.pkg")),
              PKGDownloadInfoError::packageNotFound);
    // A folder counts as something at the path.
    EXPECT_EQ(std::get<PKGDownloadInfoError>(PKGDownloadInfoReader{}.read(home.path())),
              PKGDownloadInfoError::sourceNotFound);
    testing::writeFile(home.path() / "not-a-database", "plain text");
    EXPECT_FALSE(PKGDownloadInfoReader::lookupQuarantineEvent(home.path() / "not-a-database", "x"));
    EXPECT_FALSE(PKGDownloadInfoReader::lookupQuarantineEvent(home.path() / "absent", "x"));
    EXPECT_FALSE(PKGDownloadInfoReader::lookupQuarantineEvent(home.path(), "x"));
    EXPECT_FALSE(PKGDownloadInfoReader::defaultQuarantineDatabaseURL());
}

TEST(PKGDownloadInfo, QueryParametersAndTheirReads) {
    const struct {
        const char* url;
        Map expected;
    } rows[] = {
        {"https://dl.example.com/a.pkg?insur=abc&insur=def", {{"insur", {"abc", "def"}}}},
        {"https://dl.example.com/a.pkg", {}},
        {"https://dl.example.com/a.pkg?insur=%E4%B8%AD&x=&flag",
         {{"insur", {"中"}}, {"x", {""}}, {"flag", {""}}}},
        {"https://dl.example.com/a.pkg?Insur=1&insur=2", {{"Insur", {"1"}}, {"insur", {"2"}}}},
        {"not a url at all", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const PKGDownloadInfo info(row.url, std::nullopt, {row.url}, Source::extendedAttributes,
                                   std::nullopt, std::nullopt, {});
        EXPECT_EQ(info.queryParameters, row.expected);
        EXPECT_EQ(info.url, row.url) << "the result is still complete";
    }
    PKGDownloadInfo info("https://x/?a=1&a=2", std::nullopt, {}, Source::spotlight, std::nullopt,
                         std::nullopt, {});
    EXPECT_EQ(info.queryValues("a"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(info.queryValues("b"), std::vector<std::string>{});
    EXPECT_EQ(info.firstQueryValue("a"), "1");
    info.queryParameters["empty"] = {};
    EXPECT_EQ(info.firstQueryValue("empty"), std::nullopt);
    EXPECT_EQ(info.firstQueryValue("b"), std::nullopt);
    EXPECT_TRUE(info.downloadURL());
    info.url = "http://[::1";
    EXPECT_FALSE(info.downloadURL());
}

TEST(PKGDownloadInfoStorage, SavesAndLoadsAndRefusesWhatIsIncomplete) {
    testing::TempHome home;
    const fs::path file = home.path() / "store/deep/PKGDownloadInfo.plist";
    PKGDownloadInfo info("https://dl.example.com/a.pkg?insur=q", "https://p/",
                         {"https://dl.example.com/a.pkg?insur=q"}, Source::quarantineEventsV2,
                         "EV-1", "Firefox",
                         PKGDownloadInfo::Date(std::chrono::milliseconds(1767139200123)));
    info.queryParameters["kept"] = {"as stored"};
    ASSERT_FALSE(PKGDownloadInfoStorage::save(info, file));
    const auto loaded = PKGDownloadInfoStorage::load(file);
    ASSERT_TRUE(std::holds_alternative<PKGDownloadInfo>(loaded));
    EXPECT_EQ(std::get<PKGDownloadInfo>(loaded), info) << "queryParameters as stored";
    EXPECT_EQ(PKGDownloadInfoStorage::fileURL("Zento"),
              fs::path("/var/lib/Zento/PKGDownloadInfo.plist"));

    const auto without = [&](std::initializer_list<const char*> keys) {
        PlistValue value = PKGDownloadInfoStorage::encode(info);
        for (const char* key : keys)
            value.asDictionary()->erase(key);
        return PKGDownloadInfoStorage::decode(value);
    };
    const auto bare = without({"originURL", "quarantineUUID", "agentName"});
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->originURL);
    EXPECT_FALSE(bare->quarantineUUID);
    EXPECT_FALSE(bare->agentName);
    for (const char* key : {"url", "whereFroms", "queryParameters", "sourceMethod", "downloadDate"})
        EXPECT_FALSE(without({key})) << key;
    PlistValue unknown = PKGDownloadInfoStorage::encode(info);
    (*unknown.asDictionary())["sourceMethod"] = "Telepathy";
    EXPECT_FALSE(PKGDownloadInfoStorage::decode(unknown));

    testing::writeFile(file, "<plist><string>not a dictionary</string></plist>");
    EXPECT_TRUE(
        std::holds_alternative<PKGDownloadInfoStorageError>(PKGDownloadInfoStorage::load(file)));
    EXPECT_TRUE(std::holds_alternative<PKGDownloadInfoStorageError>(
        PKGDownloadInfoStorage::load(home.path() / "absent.plist")));
}

TEST(PKGDownloadInfoStorage, AFailedReadWritesNothing) {
    testing::TempHome home;
    const std::string folder = "zento-test-" + std::to_string(::getpid());
    const auto result = PKGDownloadInfoStorage::readAndSave(home.path() / "missing.pkg", folder);
    ASSERT_TRUE(std::holds_alternative<PKGDownloadInfoError>(result));
    EXPECT_EQ(std::get<PKGDownloadInfoError>(result), PKGDownloadInfoError::packageNotFound);
    EXPECT_FALSE(fs::exists(PKGDownloadInfoStorage::fileURL(folder).parent_path()));
}

} // namespace
} // namespace zs
