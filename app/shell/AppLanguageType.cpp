/*
 * Keeps the interface languages in one constant table and answers questions about them from it.
 * Lookups by language index the table directly, while the lookup by stored code searches it. The
 * system entry stands for no particular language, so it has neither a native name nor a feedback
 * page, and the functions handle it apart.
 */
#include "AppLanguageType.h"

#include "LocalizedBundle.h"

#include <array>

// The four feedback sites are build settings; these are the defaults.
#ifndef ZS_SITE_HOST_MAIN
#define ZS_SITE_HOST_MAIN "www.zento.com"
#endif
#ifndef ZS_SITE_HOST_JAPANESE
#define ZS_SITE_HOST_JAPANESE "www.zento.jp"
#endif
#ifndef ZS_SITE_HOST_TRADITIONAL_CHINESE
#define ZS_SITE_HOST_TRADITIONAL_CHINESE "www.zento.tw"
#endif
#ifndef ZS_SITE_HOST_ARABIC
#define ZS_SITE_HOST_ARABIC "ar.zento.com"
#endif

namespace zs::AppLanguage {

namespace {

// The three pointers are null for the system entry, so they need a check or an earlier branch
// before use.
struct Entry {
    AppLanguageType language;
    std::string_view rawValue;
    const char* nativeName; // UTF-8
    const char* host;
    const char* feedbackPath;
};

// The rows must stand in the order of the enum, because entry() uses the enum value as index: ja
// has the value 6 and is the seventh row. A new language needs its row at the same position and a
// larger array size.
constexpr std::array<Entry, 10> kEntries = {{
    {AppLanguageType::system, "system", nullptr, nullptr, nullptr},
    {AppLanguageType::en, "en", "English", ZS_SITE_HOST_MAIN, "/en/onlinefeedback-form.php"},
    {AppLanguageType::de, "de", "Deutsch", ZS_SITE_HOST_MAIN, "/de/onlinefeedback-form.php"},
    {AppLanguageType::fr, "fr", "Français", ZS_SITE_HOST_MAIN, "/fr/onlinefeedback-form.php"},
    {AppLanguageType::it, "it", "Italiano", ZS_SITE_HOST_MAIN, "/it/onlinefeedback-form.php"},
    {AppLanguageType::es, "es", "Español", ZS_SITE_HOST_MAIN, "/es/onlinefeedback-form.php"},
    {AppLanguageType::ja, "ja", "日本語", ZS_SITE_HOST_JAPANESE, "/faq/onlinefeedback-form.php"},
    {AppLanguageType::ptBR, "pt-BR", "Português (Brasil)", ZS_SITE_HOST_MAIN,
     "/pt/onlinefeedback-form.php"},
    {AppLanguageType::zhHant, "zh-Hant", "繁體中文", ZS_SITE_HOST_TRADITIONAL_CHINESE,
     "/onlinefeedback-form.html"},
    {AppLanguageType::ar, "ar", "العربية", ZS_SITE_HOST_ARABIC, "/onlinefeedback-form.php"},
}};

const Entry& entry(AppLanguageType language) {
    return kEntries[static_cast<std::size_t>(language)];
}

} // namespace

const std::vector<AppLanguageType>& allCases() {
    // Built from the table on first use and then shared, so the returned reference stays valid.
    static const std::vector<AppLanguageType> cases = [] {
        std::vector<AppLanguageType> list;
        for (const Entry& e : kEntries)
            list.push_back(e.language);
        return list;
    }();
    return cases;
}

std::string_view rawValue(AppLanguageType language) {
    return entry(language).rawValue;
}

std::optional<AppLanguageType> fromRawValue(std::string_view text) {
    for (const Entry& e : kEntries) {
        // An exact comparison: "pt-BR" is found, "pt-br" and an empty text are not.
        if (e.rawValue == text)
            return e.language;
    }
    return std::nullopt;
}

QString displayName(AppLanguageType language) {
    // Has to come before the table is read, as this entry has no native name. Its label follows
    // the interface language, unlike the others.
    if (language == AppLanguageType::system)
        return localized(QStringLiteral("SYSTEM_LANGUAGE"));
    return QString::fromUtf8(entry(language).nativeName);
}

QStringList allDisplayNames() {
    QStringList names;
    for (AppLanguageType language : allCases())
        names << displayName(language);
    return names;
}

std::optional<std::string> feedbackURL(AppLanguageType language) {
    const Entry& e = entry(language);
    // Testing the host is enough: the one row without a host is also the one without a path.
    if (!e.host)
        return std::nullopt;
    return std::string("https://") + e.host + e.feedbackPath + "?product=zento-quorbix";
}

std::string_view mainSiteHost() {
    return ZS_SITE_HOST_MAIN;
}

bool isRightToLeft(AppLanguageType language) {
    return language == AppLanguageType::ar;
}

} // namespace zs::AppLanguage
