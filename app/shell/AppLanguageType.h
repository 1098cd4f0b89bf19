#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

/// The interface languages, or following the system. The raw values are the stored codes and
/// the names of the language folders.
enum class AppLanguageType { system, en, de, fr, it, es, ja, ptBR, zhHant, ar };

namespace AppLanguage {

/// Every case in order, system first.
const std::vector<AppLanguageType>& allCases();
/// "system", "en", "de", "fr", "it", "es", "ja", "pt-BR", "zh-Hant", "ar".
std::string_view rawValue(AppLanguageType language);
/// Exact, case-sensitive match against the raw values; anything else gives nullopt.
std::optional<AppLanguageType> fromRawValue(std::string_view text);
/// The language's own name; for system the localised "SYSTEM_LANGUAGE".
QString displayName(AppLanguageType language);
/// The display names of allCases(), in order: the items of the settings pop-up.
QStringList allDisplayNames();
/// The feedback page of the language (https, one query item product=zento-quorbix); none for
/// system, whose callers pass the language in effect instead.
std::optional<std::string> feedbackURL(AppLanguageType language);
/// The host of the maker's main web site (a build setting), also home of the product page.
std::string_view mainSiteHost();
/// Only Arabic is written right to left.
bool isRightToLeft(AppLanguageType language);

} // namespace AppLanguage
} // namespace zs
