#include "UserDefaults.h"

#include "AtomicFile.h"
#include "Folders.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace zs {
namespace fs = std::filesystem;

namespace {

std::int64_t truncated(double value) {
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::string decimalText(double value) {
    std::string text = formatPlistReal(value);
    if (text == "+infinity")
        return "inf";
    if (text == "-infinity")
        return "-inf";
    return text;
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Which text in a value cannot be written; the key and the value are both checked.
bool isWritable(std::string_view key, const PlistValue& value) {
    return isPlistSafeText(key) && serializePropertyList(value).has_value();
}

std::mutex g_diagnosticsMutex;
std::function<void(std::string_view)>& diagnosticsSink() {
    static auto* sink = new std::function<void(std::string_view)>();
    return *sink;
}

void diagnose(const std::string& line) {
    std::function<void(std::string_view)> sink;
    {
        std::lock_guard lock(g_diagnosticsMutex);
        sink = diagnosticsSink();
    }
    if (sink)
        sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

std::function<void(std::string_view)>& saveFailureHandler() {
    static auto* handler = new std::function<void(std::string_view)>();
    return *handler;
}

// Called without the store's lock held: the handler may read settings.
bool toldIfFailed(bool saved, const std::string& why) {
    if (saved)
        return true;
    std::function<void(std::string_view)> handler;
    {
        std::lock_guard lock(g_diagnosticsMutex);
        handler = saveFailureHandler();
    }
    if (handler)
        handler(why);
    return false;
}

} // namespace

void UserDefaults::setDiagnostics(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(g_diagnosticsMutex);
    diagnosticsSink() = std::move(sink);
}

bool UserDefaults::setAsideAtLoad() const {
    std::lock_guard lock(m_mutex);
    loadLocked();
    return m_setAside;
}

void UserDefaults::setSaveFailureHandler(std::function<void(std::string_view)> handler) {
    std::lock_guard lock(g_diagnosticsMutex);
    saveFailureHandler() = std::move(handler);
}

bool UserDefaults::writesBlocked() const {
    std::lock_guard lock(m_mutex);
    loadLocked();
    return m_writeBlocked;
}

UserDefaults& UserDefaults::standard() {
    // Never destroyed: other threads and static destructors may still read settings at exit.
    static UserDefaults* instance = new UserDefaults(StandardTag{});
    return *instance;
}

fs::path UserDefaults::standardFolder() {
    return Folders::config() / "zento-screenshot";
}

UserDefaults::UserDefaults(StandardTag) : m_isStandard(true), m_domain(kStandardDomain) {}

UserDefaults::UserDefaults(fs::path folder, std::string domain)
    : m_domain(std::move(domain)), m_folder(std::move(folder)) {}

fs::path UserDefaults::folderLocked() const {
    if (m_isStandard && m_folder.empty())
        m_folder = standardFolder();
    return m_folder;
}

fs::path UserDefaults::filePath() const {
    std::lock_guard lock(m_mutex);
    return folderLocked() / (m_domain + ".plist");
}

void UserDefaults::loadLocked() const {
    if (m_loaded)
        return;
    m_loaded = true;
    m_values.clear();
    const fs::path path = folderLocked() / (m_domain + ".plist");
    AtomicFile::removeStaleTemporaries(path);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        return;
    std::string bytes;
    std::string problem;
    if (!AtomicFile::read(path, bytes, &problem)) {
        if (!AtomicFile::tooLarge(problem)) {
            // Unread is not corrupt: the choices in it may be fine, so it stays where it is.
            m_writeBlocked = true;
            m_lastError = "the settings file " + path.string() + " cannot be read (" + problem +
                          "); left in place, defaults used and nothing saved";
            diagnose(m_lastError);
            return;
        }
        // No settings file of ours grows that large: it is treated as a corrupt one.
        problem = "cannot be used (" + problem + ")";
    } else {
        auto result = parsePropertyList(bytes);
        if (!result)
            problem = "cannot be parsed (" + result.error + ")";
        else if (!result.value->asDictionary())
            problem = "does not hold a dictionary";
        else
            m_values = std::move(*result.value->asDictionary());
    }
    if (problem.empty())
        return;
    fs::path aside = AtomicFile::setAside(path);
    m_setAside = !aside.empty();
    if (aside.empty()) {
        m_writeBlocked = true;
        m_lastError = "the settings file " + path.string() + " " + problem +
                      " and cannot be set aside; settings will not be saved";
    } else {
        m_lastError = "the settings file " + path.string() + " " + problem + "; set aside as " +
                      aside.string() + " and started empty";
    }
    diagnose(m_lastError);
}

bool UserDefaults::saveLocked() {
    const fs::path path = folderLocked() / (m_domain + ".plist");
    if (m_writeBlocked) {
        m_lastError = "not saved: the settings file " + path.string() +
                      " that could not be read or set "
                      "aside is still in the way";
        return false;
    }
    std::string error;
    auto xml = serializePropertyList(PlistValue(m_values), &error);
    if (!xml) {
        m_lastError = "cannot save the settings: " + error;
        return false;
    }
    if (!AtomicFile::write(path, *xml, &error)) {
        m_lastError = "cannot save the settings to " + path.string() + ": " + error;
        return false;
    }
    m_lastError.clear();
    return true;
}

const PlistValue* UserDefaults::lookupLocked(std::string_view key) const {
    loadLocked();
    if (auto it = m_values.find(key); it != m_values.end())
        return &it->second;
    if (auto it = m_registered.find(key); it != m_registered.end())
        return &it->second;
    return nullptr;
}

std::optional<PlistValue> UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    if (const PlistValue* v = lookupLocked(key))
        return *v;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    const PlistValue* v = lookupLocked(key);
    if (!v)
        return std::nullopt;
    if (const auto* s = v->asString())
        return *s;
    if (const auto* i = v->asInteger())
        return std::to_string(*i);
    if (const auto* r = v->asReal())
        return decimalText(*r);
    if (const auto* b = v->asBoolean())
        return *b ? "1" : "0";
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    const PlistValue* v = lookupLocked(key);
    const PlistArray* a = v ? v->asArray() : nullptr;
    if (!a)
        return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(a->size());
    for (const auto& item : *a) {
        const auto* s = item.asString();
        if (!s)
            return std::nullopt;
        texts.push_back(*s);
    }
    return texts;
}

std::optional<PlistArray> UserDefaults::array(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    const PlistValue* v = lookupLocked(key);
    if (const PlistArray* a = v ? v->asArray() : nullptr)
        return *a;
    return std::nullopt;
}

std::optional<PlistDictionary> UserDefaults::dictionary(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    const PlistValue* v = lookupLocked(key);
    if (const PlistDictionary* d = v ? v->asDictionary() : nullptr)
        return *d;
    return std::nullopt;
}

std::optional<PlistData> UserDefaults::data(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    const PlistValue* v = lookupLocked(key);
    if (const PlistData* d = v ? v->asData() : nullptr)
        return *d;
    return std::nullopt;
}

std::int64_t UserDefaults::integer(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    const PlistValue* v = lookupLocked(key);
    if (!v)
        return 0;
    if (const auto* i = v->asInteger())
        return *i;
    if (const auto* r = v->asReal())
        return truncated(*r);
    if (const auto* b = v->asBoolean())
        return *b ? 1 : 0;
    if (const auto* s = v->asString()) {
        if (auto i = parsePlistInteger(*s))
            return *i;
        if (auto d = parsePlistReal(*s))
            return truncated(*d);
    }
    return 0;
}

double UserDefaults::doubleValue(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    const PlistValue* v = lookupLocked(key);
    if (!v)
        return 0;
    if (auto d = v->numberAsDouble())
        return *d;
    if (const auto* b = v->asBoolean())
        return *b ? 1 : 0;
    if (const auto* s = v->asString())
        return parsePlistReal(*s).value_or(0);
    return 0;
}

bool UserDefaults::boolean(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    const PlistValue* v = lookupLocked(key);
    if (!v)
        return false;
    if (const auto* b = v->asBoolean())
        return *b;
    if (const auto* i = v->asInteger())
        return *i != 0;
    if (const auto* r = v->asReal())
        return *r != 0 && !std::isnan(*r);
    if (const auto* s = v->asString()) {
        std::string_view t = trimmedAsciiSpace(*s);
        if (equalsIgnoringAsciiCase(t, "yes") || equalsIgnoringAsciiCase(t, "true"))
            return true;
        if (auto i = parsePlistInteger(t))
            return *i != 0;
        if (auto d = parsePlistReal(t))
            return *d != 0 && !std::isnan(*d);
    }
    return false;
}

bool UserDefaults::set(std::string_view key, PlistValue value) {
    // Checked before it is kept: a value that cannot be written would make every later save
    // fail too.
    if (!isWritable(key, value)) {
        std::lock_guard lock(m_mutex);
        m_lastError = "refused the value for \"" + std::string(key) +
                      "\": it holds text that the settings file cannot carry";
        return false;
    }
    std::string why;
    bool saved = false;
    {
        std::lock_guard lock(m_mutex);
        loadLocked();
        m_values.insert_or_assign(std::string(key), std::move(value));
        saved = saveLocked();
        why = m_lastError;
    }
    return toldIfFailed(saved, why);
}

bool UserDefaults::remove(std::string_view key) {
    std::unique_lock lock(m_mutex);
    loadLocked();
    auto it = m_values.find(key);
    if (it == m_values.end())
        return true;
    m_values.erase(it);
    const bool saved = saveLocked();
    const std::string why = m_lastError;
    lock.unlock();
    return toldIfFailed(saved, why);
}

void UserDefaults::registerDefaults(const PlistDictionary& defaults) {
    std::lock_guard lock(m_mutex);
    for (const auto& [key, value] : defaults)
        m_registered.insert_or_assign(key, value);
}

PlistDictionary UserDefaults::persistentValues() const {
    std::lock_guard lock(m_mutex);
    loadLocked();
    return m_values;
}

PlistDictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(m_mutex);
    loadLocked();
    PlistDictionary all = m_registered;
    for (const auto& [key, value] : m_values)
        all.insert_or_assign(key, value);
    return all;
}

std::optional<PlistDictionary>
UserDefaults::persistentDomainForName(std::string_view domain) const {
    if (!isPlainFileName(domain))
        return std::nullopt;
    fs::path path;
    {
        std::lock_guard lock(m_mutex);
        if (domain == m_domain) {
            loadLocked();
            return m_values;
        }
        path = folderLocked() / (std::string(domain) + ".plist");
    }
    std::string bytes;
    if (!AtomicFile::read(path, bytes))
        return std::nullopt;
    auto result = parsePropertyList(bytes);
    if (!result || !result.value->asDictionary())
        return std::nullopt;
    return std::move(*result.value->asDictionary());
}

std::string UserDefaults::lastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void UserDefaults::reset() {
    std::lock_guard lock(m_mutex);
    m_loaded = false;
    m_writeBlocked = false;
    m_setAside = false;
    m_values.clear();
    m_registered.clear();
    m_lastError.clear();
    if (m_isStandard)
        m_folder.clear();
}

} // namespace zs
