/*
 * Starts real shell scripts through spawnShellScript and checks what they received and how they
 * exited.
 */
#include "ShellScript.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace zs {
namespace {

// Gives -1 when the wait fails or a signal ended the child; a real exit status is 0 to 255, so the
// two cannot be confused.
int waitForExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(ShellScript, PassesTheNameAndArgumentsPositionallyAndUnchanged) {
    char pattern[] = "/tmp/zs-shell-script-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder(pattern);
    const std::string out = (folder / "out").string();
    const std::string tricky = "a path with blanks, \"quotes\", 'single' and $HOME; `id`";

    // The name arrives as $0 and is not counted, so $# is 2. The script text quotes its
    // parameters, which keeps the blanks, quotes and backquotes in the last one literal.
    const auto pid = spawnShellScript("printf '%s\\n' \"$0\" \"$1\" \"$2\" \"$#\" > \"$1\"",
                                      "restart-app", {out, tricky});
    ASSERT_TRUE(pid);
    // Waiting first ensures the output file is complete before it is read.
    EXPECT_EQ(waitForExit(*pid), 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "restart-app\n" + out + "\n" + tricky + "\n2\n");
    std::filesystem::remove_all(folder);
}

TEST(ShellScript, TheScriptsExitStatusIsItsOwn) {
    const auto pid = spawnShellScript("exit 3", "name", {});
    ASSERT_TRUE(pid);
    EXPECT_EQ(waitForExit(*pid), 3);
}

} // namespace
} // namespace zs
