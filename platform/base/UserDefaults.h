#pragma once

#include "PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

/// The typed settings store of one domain: a dictionary of property-list values kept in the
/// XML property-list file "<folder>/<domain>.plist", plus registered defaults that live in
/// memory only. Reads look at the stored values first, then the registered defaults.
///
/// Every change is written to the file at once (temporary file, fsync, rename). When the file
/// cannot be written the change stays in memory, the call returns false and lastError() says
/// why. A file that was read but cannot be parsed is set aside as "<name>.corrupt-<time>" and
/// the store starts empty. One that cannot be read at all (no permission, a named pipe, a
/// folder, a link to nothing) is left as it is: the store starts empty and writes nothing over
/// it until reset(). Either is told to the diagnostics sink in one line. All members may be
/// called from any thread.
class UserDefaults {
public:
    /// The application's own domain.
    static constexpr std::string_view kStandardDomain = "com.zento.screenshot";

    /// The standard store: domain kStandardDomain in standardFolder(), which is resolved when
    /// the store first loads (and again after reset()). Creating it reads nothing.
    static UserDefaults& standard();
    /// Folders::config()/zento-screenshot, from the environment at the time of the call.
    static std::filesystem::path standardFolder();

    /// A store of the domain in the given folder. Reads nothing until first used.
    explicit UserDefaults(std::filesystem::path folder,
                          std::string domain = std::string(kStandardDomain));
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    /// The file this store reads and writes.
    std::filesystem::path filePath() const;

    /// The object under the key; nullopt when absent.
    std::optional<PlistValue> object(std::string_view key) const;
    /// Text as stored; a number gives its decimal text (a Boolean counts as the number 1 or 0);
    /// any other kind gives nullopt.
    std::optional<std::string> string(std::string_view key) const;
    /// The texts of an array whose every element is text (an empty array gives an empty list);
    /// nullopt otherwise.
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    std::optional<PlistArray> array(std::string_view key) const;
    std::optional<PlistDictionary> dictionary(std::string_view key) const;
    /// The bytes when the object is data; nullopt otherwise.
    std::optional<PlistData> data(std::string_view key) const;
    /// A number, a Boolean (1 or 0), or a text that parses as a number is converted; anything
    /// else, and absence, gives 0. A real is truncated toward zero and held to the 64-bit range.
    std::int64_t integer(std::string_view key) const;
    /// As integer(), without truncation; a text such as "2.5" or "-inf" is converted.
    double doubleValue(std::string_view key) const;
    /// A Boolean as stored; a number is true when not zero; a text is true when it reads "yes"
    /// or "true" (any case) or a non-zero number; anything else, and absence, gives false.
    bool boolean(std::string_view key) const;

    /// Stores the value under the key. Returns false when the file could not be written (the
    /// value is kept in memory) or when the value holds text that XML cannot carry (the value
    /// is then refused and nothing changes).
    bool set(std::string_view key, PlistValue value);
    bool setInteger(std::string_view key, std::int64_t value) { return set(key, value); }
    bool setDouble(std::string_view key, double value) { return set(key, value); }
    bool setBoolean(std::string_view key, bool value) { return set(key, value); }
    /// Removes the key; returns false when the file could not be written.
    bool remove(std::string_view key);

    /// Adds volatile defaults, consulted when a key holds no stored value; an entry replaces an
    /// earlier registration of the same key. Never written to the file.
    void registerDefaults(const PlistDictionary& defaults);

    /// The stored values (without registered defaults).
    PlistDictionary persistentValues() const;
    /// Stored values over registered defaults.
    PlistDictionary dictionaryRepresentation() const;

    /// The dictionary kept in another domain's file in the same folder; nullopt when there is
    /// none, it cannot be read, it is not a dictionary, or the name is not a plain file name.
    /// The other file is never changed or set aside.
    std::optional<PlistDictionary> persistentDomainForName(std::string_view domain) const;

    /// True when saving is held back because the file at filePath() is in the way: it could
    /// not be read, or could not be set aside. Values read then are defaults, not the user's.
    bool writesBlocked() const;

    /// True when the file was set aside at load (corrupt or too large): the store then started
    /// empty, although this is not the first start.
    bool setAsideAtLoad() const;

    /// Called, with lastError(), whenever a change of any store could not be written (the
    /// change is then kept in memory only); on the thread that made the change. The handler
    /// may use the stores.
    static void setSaveFailureHandler(std::function<void(std::string_view)> handler);

    /// Where every store tells, in one line, about a file it set aside or left unread; stderr
    /// until one is set. The sink must not use a UserDefaults store.
    static void setDiagnostics(std::function<void(std::string_view)> sink);

    /// Why the last failed write failed, or why the file was set aside at load; empty when
    /// nothing went wrong.
    std::string lastError() const;

    /// Forgets everything in memory (stored values, registered defaults, errors); the next
    /// access reads the file again, for the standard store from standardFolder() at that time.
    /// For tests that switch homes.
    void reset();

private:
    struct StandardTag {};
    explicit UserDefaults(StandardTag);

    void loadLocked() const;
    const PlistValue* lookupLocked(std::string_view key) const;
    bool saveLocked();
    std::filesystem::path folderLocked() const;

    bool m_isStandard = false;
    std::string m_domain;
    mutable std::mutex m_mutex;
    mutable std::filesystem::path m_folder;
    mutable bool m_loaded = false;
    // When the unreadable file could not be set aside, writing over it would destroy it.
    mutable bool m_writeBlocked = false;
    mutable bool m_setAside = false;
    mutable PlistDictionary m_values;
    PlistDictionary m_registered;
    mutable std::string m_lastError;
};

} // namespace zs
