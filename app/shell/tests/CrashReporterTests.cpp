/*
 * Crashes a forked child on purpose and reads, from the parent, the report it leaves behind. Both
 * processes share the temporary home's Log folder: the child installs the reporter and raises a
 * signal, then the parent finds the file by its prefix. A separate test covers a folder path that
 * install rejects by returning false.
 */
#include "CrashReporter.h"
#include "TempHome.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace zs {
namespace {

// Collects the paths before returning, so a caller can delete the files without disturbing a live
// directory iteration.
std::vector<std::filesystem::path> reports(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(CrashReporter::kFilePrefix, 0) == 0)
            found.push_back(entry.path());
    }
    return found;
}

TEST(CrashReporterDeathTest, FatalSignalLeavesAReportAndStillEndsTheProcess) {
    // Forked without re-running the test, so the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    testing::TempHome home;
    const auto folder = home.path() / "Log";
    std::filesystem::create_directories(folder);

    struct Row {
        int signal;
        const char* name;
    };
    for (const auto& row : std::vector<Row>{{SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}}) {
        SCOPED_TRACE(row.name);
        // The rows share one folder, so the SIGSEGV report has to go or the SIGABRT row would
        // count two.
        for (const auto& old : reports(folder))
            std::filesystem::remove(old);
        EXPECT_EXIT(
            {
                CrashReporter::install(folder, "1.0.1_101");
                std::raise(row.signal);
            },
            ::testing::KilledBySignal(row.signal), "");
        const auto found = reports(folder);
        ASSERT_EQ(found.size(), 1u);
        const auto text = testing::readFile(found.front());
        EXPECT_NE(text.find("Fatal signal " + std::to_string(row.signal) + " (" + row.name + ")"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Version: 1.0.1_101\n"), std::string::npos);
        // The heading is 11 characters long, so a size above its position plus 12 needs at least
        // two more characters after it.
        EXPECT_NE(text.find("Backtrace:\n"), std::string::npos);
        // At least one frame line follows.
        EXPECT_GT(text.size(), text.find("Backtrace:\n") + 12);
    }
}

TEST(CrashReporter, RefusesAFolderPathItCannotHold) {
    EXPECT_FALSE(CrashReporter::install(std::filesystem::path(std::string(2000, 'a')), "1"));
}

} // namespace
} // namespace zs
