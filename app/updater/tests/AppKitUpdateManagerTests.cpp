#include "AppKitUpdateManager.h"
#include "Bundle.h"
#include "PropertyList.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace zs {
namespace {

TEST(AppKitUpdateManager, MandatoryFlagComesFromTheStoredSetting) {
    testing::TempHome home;
    UserDefaults defaults(home.path() / "prefs");
    AppKitUpdateManager manager(defaults);

    struct Row {
        const char* name;
        std::optional<PlistValue> stored;
        bool pending;
    };
    const std::vector<Row> rows = {
        {"absent", std::nullopt, false},
        {"true", PlistValue(true), true},
        {"false", PlistValue(false), false},
        {"number one", PlistValue(std::int64_t{1}), true},
        {"text yes", PlistValue(std::string("YES")), true},
        {"not a flag", PlistValue(std::string("maybe")), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored)
            defaults.set("has_pending_mandatory_update", *row.stored);
        else
            defaults.remove("has_pending_mandatory_update");
        EXPECT_EQ(manager.isMandatoryUpdatePending(), row.pending);
    }
}

TEST(AppKitUpdateManager, HostNameFallsBackToTheProcessName) {
    testing::TempHome home;
    // A bundle folder without an information list.
    Bundle::setMainBundlePath(home.path() / "None.app");
    EXPECT_EQ(AppKitUpdateManager::hostAppDisplayName(), program_invocation_short_name);

    testing::writeFile(home.path() / "Named.app/Contents/Info.plist",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                       "<key>CFBundleName</key><string>Plain</string></dict></plist>");
    Bundle::setMainBundlePath(home.path() / "Named.app");
    EXPECT_EQ(AppKitUpdateManager::hostAppDisplayName(), "Plain");
    Bundle::setMainBundlePath({});
}

} // namespace
} // namespace zs
