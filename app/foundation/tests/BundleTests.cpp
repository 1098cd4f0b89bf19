/*
 * Checks how zs::Bundle reads names and versions from an Info.plist and works out the paths around
 * it. The main bundle path is state shared by the whole process, so each test that sets it also
 * clears it at the end. Fixture tests build their bundle in a temporary folder, while the last
 * test reads the one in the build tree, which must have been built first.
 */
#include "Bundle.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace {

// The entries go in unescaped, so they must already be well-formed key and value elements.
std::string infoList(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
           "</dict></plist>\n";
}

struct BundleFixture : ::testing::Test {
    // Must stay above bundle, whose initializer calls home.path(); members are initialized in
    // declaration order.
    zs::testing::TempHome home;
    std::filesystem::path bundle = home.path() / "Test.app";
    void writeInfo(const std::string& text) {
        zs::testing::writeFile(bundle / "Contents" / "Info.plist", text);
        zs::Bundle::setMainBundlePath(bundle);
    }
    void TearDown() override { zs::Bundle::setMainBundlePath({}); }
};

} // namespace

TEST_F(BundleFixture, ReadsNamesAndVersionsWithTheirFallbacks) {
    struct Row {
        const char* name;
        std::string info;
        const char* displayName;
        const char* shortVersion;
        const char* buildVersion;
    };
    // A value of the wrong type counts as absent: the integer 5 as display name gives way to
    // "Plain", and a build version of true reads as empty.
    const Row rows[] = {
        {"all_keys",
         infoList("<key>CFBundleDisplayName</key><string>Shown</string>"
                  "<key>CFBundleName</key><string>Plain</string>"
                  "<key>CFBundleShortVersionString</key><string>2.3.4</string>"
                  "<key>CFBundleVersion</key><string>234</string>"),
         "Shown", "2.3.4", "234"},
        {"name_without_display_name", infoList("<key>CFBundleName</key><string>Plain</string>"),
         "Plain", "", ""},
        {"display_name_not_text_falls_back",
         infoList("<key>CFBundleDisplayName</key><integer>5</integer>"
                  "<key>CFBundleName</key><string>Plain</string>"
                  "<key>CFBundleVersion</key><true/>"),
         "Plain", "", ""},
        {"no_keys", infoList(""), "", "", ""},
        {"corrupt_file", "<plist><dict><key>CFBundleName", "", "", ""},
        {"not_a_dictionary", "<plist><string>x</string></plist>", "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeInfo(row.info);
        EXPECT_EQ(zs::Bundle::displayName(), row.displayName);
        EXPECT_EQ(zs::Bundle::shortVersion(), row.shortVersion);
        EXPECT_EQ(zs::Bundle::buildVersion(), row.buildVersion);
    }
}

// Nothing is written here, so the folder does not exist; resourcesPath() is still expected, as it
// is composed from the bundle path.
TEST_F(BundleFixture, MissingBundleGivesEmptyTextsAndResourcesLieInContents) {
    zs::Bundle::setMainBundlePath(bundle);
    EXPECT_EQ(zs::Bundle::displayName(), "");
    EXPECT_EQ(zs::Bundle::resourcesPath(), bundle / "Contents" / "Resources");
}

// Both Contents and MacOS must enclose the executable: /x/MacOS/Z lacks Contents and gives an
// empty path.
TEST(Bundle, FindsTheBundleAroundAnExecutable) {
    EXPECT_EQ(zs::Bundle::bundleOfExecutable("/opt/Z.app/Contents/MacOS/Z"), "/opt/Z.app");
    EXPECT_EQ(zs::Bundle::bundleOfExecutable("/usr/bin/zs_foundation_tests"), "");
    EXPECT_EQ(zs::Bundle::bundleOfExecutable("/x/MacOS/Z"), "");
}

// The build writes the bundle's information list from the project's name and versions.
TEST(Bundle, BuildTreeBundleCarriesTheProjectsNameAndVersions) {
    zs::Bundle::setMainBundlePath(std::filesystem::path(ZS_BINARY_DIR) / "Zento Screenshot.app");
    EXPECT_EQ(zs::Bundle::displayName(), "Zento Screenshot");
    EXPECT_EQ(zs::Bundle::infoString("CFBundleName"), "Zento Screenshot");
    EXPECT_EQ(zs::Bundle::infoString("CFBundleIdentifier"), "com.zento.screenshot");
    EXPECT_EQ(zs::Bundle::infoString("CFBundleExecutable"), "Zento Screenshot");
    EXPECT_FALSE(zs::Bundle::shortVersion().empty());
    EXPECT_FALSE(zs::Bundle::buildVersion().empty());
    // Cleared by hand, as no fixture does it here; the EXPECT checks above let a failing test
    // still reach this line.
    zs::Bundle::setMainBundlePath({});
}
