/*
 * Derives language tags from the locale environment variables; preferredLanguages() sends each
 * candidate through languageTagFromLocale() and drops those that come back empty.
 */
#include "Locale.h"

#include <cstdlib>

namespace zs {

std::string languageTagFromLocale(const std::string& locale) {
    // Without a "." or "@" the search gives npos, and substr() then keeps the whole name.
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return {};
    for (char& c : name) {
        if (c == '_')
            c = '-';
    }
    return name;
}

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> result;
    auto add = [&](const std::string& locale) {
        std::string tag = languageTagFromLocale(locale);
        if (!tag.empty())
            result.push_back(tag);
    };
    // LANGUAGE counts only when a real locale is selected, as gettext does.
    const char* lcAll = std::getenv("LC_ALL");
    const char* lcMessages = std::getenv("LC_MESSAGES");
    const char* lang = std::getenv("LANG");
    std::string selected;
    for (const char* v : {lcAll, lcMessages, lang}) {
        if (v && *v) {
            selected = v;
            break;
        }
    }
    if (const char* list = std::getenv("LANGUAGE");
        list && *list && !languageTagFromLocale(selected).empty()) {
        std::string all = list;
        size_t start = 0;
        // For "de:fr" start goes 0, 3, 6 and the loop ends past size 5. Empty entries, as in
        // "de::fr", are dropped by add().
        while (start <= all.size()) {
            size_t end = all.find(':', start);
            if (end == std::string::npos)
                end = all.size();
            add(all.substr(start, end - start));
            start = end + 1;
        }
    }
    // Comes last, so it may repeat a tag already taken from the list.
    add(selected);
    return result;
}

} // namespace zs
