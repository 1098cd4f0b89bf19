#pragma once

#include <string>
#include <vector>

namespace zs {

/// The user's preferred languages from the environment, best first: the colon-separated
/// LANGUAGE list, then LC_ALL, LC_MESSAGES and LANG (the first that is set and not "C" or
/// "POSIX"). Entries come as BCP 47 tags: "de_DE.UTF-8@euro" gives "de-DE", "zh_TW" gives
/// "zh-TW", "pt_BR" gives "pt-BR"; empty when nothing is set.
std::vector<std::string> preferredLanguages();

/// Converts one POSIX locale name ("sr_RS.UTF-8@latin") to a BCP 47 tag ("sr-RS"); empty for
/// "C", "POSIX" and empty input.
std::string languageTagFromLocale(const std::string& locale);

} // namespace zs
