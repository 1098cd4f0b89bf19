#pragma once

#include "AppLanguageType.h"
#include "Subject.h"

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

class LocalizedBundle;
class UserDefaults;

/// The interface language: stores the user's choice, resolves "follow the system" to a
/// concrete language, switches every localised lookup (LocalizedBundle) to it, sets the layout
/// direction of the application and its open windows, and announces changes of the language
/// in effect on languageChangedSubject. Main thread only.
class LanguageManager : public QObject {
    Q_OBJECT

public:
    using SystemLanguages = std::function<std::vector<std::string>()>;

    /// The application's manager over the standard user defaults, the main localised bundle
    /// and the environment's preferred languages; created on first use.
    static LanguageManager& shared();

    LanguageManager(UserDefaults& defaults, LocalizedBundle& bundle,
                    SystemLanguages systemLanguages);
    ~LanguageManager() override;

    /// Receives the new language in effect, synchronously, on the main thread. No replay.
    Subject<AppLanguageType> languageChangedSubject;
    const std::string userDefaultsKey = "AppSelectedLanguage";

    /// The stored choice; absent or not one of the raw values gives system.
    AppLanguageType selectedLanguage() const;
    /// Stores the choice (and the per-application language list), applies it, and announces
    /// it when the language in effect changed.
    void setSelectedLanguage(AppLanguageType language);
    /// The stored choice with system resolved; never system.
    AppLanguageType currentLanguage() const;
    /// The first of the system's preferred languages that maps to an interface language, else
    /// en; never system.
    AppLanguageType systemLanguage() const;
    /// A system language code to an interface language by prefix (case-insensitive), or none.
    static std::optional<AppLanguageType> languageType(std::string_view systemCode);

    /// Switches the lookups to the language and sets the layout direction of the application
    /// and of every window it has now. system removes the switch and takes the direction of
    /// the system language.
    void applyLanguage(AppLanguageType language);
    /// Follows locale changes from now on (QEvent::LocaleChange sent to the application);
    /// repeated calls change nothing.
    void startObservingLocaleChanges();
    /// With a stored concrete language nothing happens; otherwise re-applies the system
    /// language and announces it, even when it did not change.
    void localeDidChange();

    /// The key of the per-application language list that the setter writes.
    static constexpr std::string_view kAppleLanguagesKey = "AppleLanguages";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UserDefaults& m_defaults;
    LocalizedBundle& m_bundle;
    SystemLanguages m_systemLanguages;
    bool m_localeObserver = false;
};

} // namespace zs
