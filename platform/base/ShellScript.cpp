#include "ShellScript.h"

#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace zs {

std::optional<pid_t> spawnShellScript(const std::string& script, const std::string& name,
                                      const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"/bin/sh", "-c", script, name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    bool prepared = true;
    for (int fd : {0, 1, 2}) {
        prepared =
            prepared && posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                         fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    }
    pid_t pid = 0;
    const int status =
        prepared ? posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ) : -1;
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0)
        return std::nullopt;
    return pid;
}

} // namespace zs
