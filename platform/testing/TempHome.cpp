/*
 * Redirects the home and XDG variables of the whole process to a fresh folder and puts them back
 * on destruction, with two small file helpers beside it. The old values are saved before the first
 * change.
 */
#include "TempHome.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zs::testing {
namespace fs = std::filesystem;

namespace {
// Must name every variable the constructor sets, because the destructor restores only what was
// saved from this list.
const char* const kVariables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                  "XDG_STATE_HOME", "XDG_CACHE_HOME",  "XDG_RUNTIME_DIR"};
}

TempHome::TempHome() {
    std::string tmpl = (fs::temp_directory_path() / "zs-home-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string holds the real folder name
    // afterwards.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary home");
    m_path = tmpl;
    for (const char* name : kVariables) {
        const char* value = std::getenv(name);
        // An empty optional records that the variable was unset, as distinct from set to an empty
        // text, so the destructor knows to remove it.
        m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    setenv("HOME", m_path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_path / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_path / ".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_path / ".local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_path / ".cache").c_str(), 1);
    fs::create_directories(m_path / "runtime");
    // The XDG rules want the runtime folder to be accessible to its owner only, whatever the umask
    // gave.
    fs::permissions(m_path / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (m_path / "runtime").c_str(), 1);
}

TempHome::~TempHome() {
    for (const auto& [name, value] : m_saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // Errors go into ec rather than being thrown, since this is a destructor.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Rights are added before the iterator advances into the folder. Links are skipped,
        // because the change would reach their target, perhaps outside the temporary home.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that can't be opened yields no characters, so the result is empty.
    s << in.rdbuf();
    return s.str();
}

} // namespace zs::testing
