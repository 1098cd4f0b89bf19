/*
 * Keeps the user's language choice in the defaults and turns it into the concrete language that
 * the lookups and the layout direction follow. Choices come in through the setter and locale
 * changes through an application event filter; both paths resolve the language, apply it, and only
 * then notify subscribers, so that a subscriber re-reading its texts already gets the new ones.
 * The defaults are read afresh on each query instead of being cached here. Locale changes are
 * followed only after startObservingLocaleChanges has run with an application present.
 */
#include "LanguageManager.h"

#include "Locale.h"
#include "LocalizedBundle.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cctype>

namespace zs {

LanguageManager& LanguageManager::shared() {
    // Allocated and never deleted, so it is still valid for code that runs during static
    // destruction at exit.
    static LanguageManager* manager = new LanguageManager(
        UserDefaults::standard(), LocalizedBundle::main(), [] { return preferredLanguages(); });
    return *manager;
}

LanguageManager::LanguageManager(UserDefaults& defaults, LocalizedBundle& bundle,
                                 SystemLanguages systemLanguages)
    : m_defaults(defaults), m_bundle(bundle), m_systemLanguages(std::move(systemLanguages)) {}

LanguageManager::~LanguageManager() {
    // The application object may already be gone at this point, in which case there is no filter
    // left to remove.
    if (m_localeObserver && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

AppLanguageType LanguageManager::selectedLanguage() const {
    std::optional<PlistValue> stored = m_defaults.object(userDefaultsKey);
    // The pointer looks into stored, which must therefore stay alive until the text has been
    // parsed. A value that is not a string gives null and counts as no choice.
    const std::string* text = stored ? stored->asString() : nullptr;
    if (!text)
        return AppLanguageType::system;
    return AppLanguage::fromRawValue(*text).value_or(AppLanguageType::system);
}

AppLanguageType LanguageManager::currentLanguage() const {
    AppLanguageType selected = selectedLanguage();
    return selected == AppLanguageType::system ? systemLanguage() : selected;
}

AppLanguageType LanguageManager::systemLanguage() const {
    // Calling an empty std::function would throw, so a manager built without a source gets an
    // empty list and ends at en.
    const std::vector<std::string> candidates =
        m_systemLanguages ? m_systemLanguages() : std::vector<std::string>{};
    // The user's order decides: with "ko-KR" then "fr-FR" the first maps to nothing and the result
    // is fr.
    for (const std::string& code : candidates) {
        if (auto language = languageType(code))
            return *language;
    }
    return AppLanguageType::en;
}

std::optional<AppLanguageType> LanguageManager::languageType(std::string_view systemCode) {
    std::string code(systemCode);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto startsWith = [&](std::string_view prefix) { return code.starts_with(prefix); };
    if (startsWith("zh-hant") || startsWith("zh-tw") || startsWith("zh-hk") || startsWith("zh-mo"))
        return AppLanguageType::zhHant;
    // Only the start of the code counts, so a region is ignored: "pt-PT" becomes "pt-pt", matches
    // "pt" and gives ptBR.
    const std::pair<std::string_view, AppLanguageType> prefixes[] = {
        {"pt", AppLanguageType::ptBR}, {"ja", AppLanguageType::ja}, {"de", AppLanguageType::de},
        {"fr", AppLanguageType::fr},   {"it", AppLanguageType::it}, {"es", AppLanguageType::es},
        {"ar", AppLanguageType::ar},   {"en", AppLanguageType::en},
    };
    for (const auto& [prefix, language] : prefixes) {
        if (startsWith(prefix))
            return language;
    }
    return std::nullopt;
}

void LanguageManager::setSelectedLanguage(AppLanguageType language) {
    // Must be read before the store below, or it would already reflect the new choice and no
    // change would ever be announced.
    const AppLanguageType old = currentLanguage();
    m_defaults.set(userDefaultsKey, std::string(AppLanguage::rawValue(language)));
    if (language == AppLanguageType::system) {
        m_defaults.remove(kAppleLanguagesKey);
    } else {
        m_defaults.set(kAppleLanguagesKey,
                       std::vector<std::string>{std::string(AppLanguage::rawValue(language))});
    }
    const AppLanguageType effective =
        language == AppLanguageType::system ? systemLanguage() : language;
    applyLanguage(effective);
    // Compares languages in effect, not choices: going from system, resolved to fr, to an explicit
    // fr stores the choice but sends nothing.
    if (effective != old)
        languageChangedSubject.send(effective);
}

void LanguageManager::applyLanguage(AppLanguageType language) {
    AppLanguageType direction = language;
    if (language == AppLanguageType::system) {
        // No "system" folder exists: this detaches the table, as intended.
        m_bundle.setLanguage(QStringLiteral("system"));
        direction = systemLanguage();
    } else {
        m_bundle.setLanguage(QString::fromUtf8(AppLanguage::rawValue(language)));
    }
    const Qt::LayoutDirection layout =
        AppLanguage::isRightToLeft(direction) ? Qt::RightToLeft : Qt::LeftToRight;
    // Without a GUI application there is no direction to set, but the lookups above have been
    // switched by then.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::setLayoutDirection(layout);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* window : QApplication::topLevelWidgets())
            window->setLayoutDirection(layout);
    }
}

void LanguageManager::startObservingLocaleChanges() {
    // Returning without an application leaves the flag false, so a later call can still install
    // the filter.
    if (m_localeObserver || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_localeObserver = true;
}

bool LanguageManager::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application sees every object's events; the application's own
    // LocaleChange is the one notification per change.
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance()) {
        // Queued so that the work runs after the current event has been delivered; Qt drops the
        // call if this object is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { localeDidChange(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void LanguageManager::localeDidChange() {
    if (selectedLanguage() != AppLanguageType::system)
        return;
    const AppLanguageType effective = systemLanguage();
    applyLanguage(effective);
    languageChangedSubject.send(effective);
}

} // namespace zs
