/*
 * Follows a language choice from the stored preference to the visible window: the table of
 * languages, how the system's list resolves, what a choice writes and who hears of it. The
 * fixture's tests share one manager over temporary preferences, a bundle of their own and a system
 * list that a test may replace at any moment, while announcements collect in a vector. A choice
 * enters through setSelectedLanguage, and the tests then read the preferences, the bundle and that
 * vector. Two tests build managers of their own: one over a bundle with a single language folder,
 * one over the process-wide main bundle, which it must leave in English.
 */
#include "EventLoop.h"
#include "LanguageManager.h"
#include "LocalizedBundle.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using zs::AppLanguageType;
using zs::LanguageManager;

namespace {

// The order of the members matters: defaults needs the path of home, and destruction runs
// backwards, so the subscription goes before the manager and the vector it fills, and the manager
// before the preferences, bundle and list it was given.
struct LanguageFixture : ::testing::Test {
    zs::testing::TempHome home;
    zs::UserDefaults defaults{home.path() / "prefs"};
    zs::LocalizedBundle bundle;
    std::vector<std::string> system{"en-US"};
    std::unique_ptr<LanguageManager> manager;
    std::vector<AppLanguageType> events;
    zs::Subscription subscription;

    void SetUp() override { makeManager(); }
    // The layout direction belongs to the application and not to the fixture, so Arabic chosen in
    // one test would otherwise still flip the widgets of the next.
    void TearDown() override { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
    void makeManager() {
        // The lambda hands out the present content of system at each call, so a test changes what
        // the system reports by assigning the list, without making a new manager.
        manager = std::make_unique<LanguageManager>(defaults, bundle, [this] { return system; });
        subscription = manager->languageChangedSubject.subscribe(
            [this](const AppLanguageType& l) { events.push_back(l); });
    }
    // A missing key and a value that is not a string both give nullopt, so a comparison with an
    // expected text fails in either case.
    std::optional<std::string> stored(std::string_view key) {
        auto v = defaults.object(key);
        return v && v->asString() ? std::optional(*v->asString()) : std::nullopt;
    }
    std::optional<std::vector<std::string>> storedList() {
        return defaults.stringArray(LanguageManager::kAppleLanguagesKey);
    }
};

} // namespace

// The raw values are what the preferences hold. Renaming one would turn choices already stored
// under the old value into the system choice.
TEST(AppLanguageType, RawValuesNamesAndFeedbackPagesArePinned) {
    struct Row {
        AppLanguageType language;
        const char* raw;
        const char* name;
        const char* feedbackPath;
    };
    // The feedback paths cannot be derived from the raw values: ja lies under /faq/, pt-BR under
    // /pt/, while zh-Hant and ar have no language folder and zh-Hant ends in .html.
    const Row rows[] = {
        {AppLanguageType::en, "en", "English", "/en/onlinefeedback-form.php"},
        {AppLanguageType::de, "de", "Deutsch", "/de/onlinefeedback-form.php"},
        {AppLanguageType::fr, "fr", "Français", "/fr/onlinefeedback-form.php"},
        {AppLanguageType::it, "it", "Italiano", "/it/onlinefeedback-form.php"},
        {AppLanguageType::es, "es", "Español", "/es/onlinefeedback-form.php"},
        {AppLanguageType::ja, "ja", "日本語", "/faq/onlinefeedback-form.php"},
        {AppLanguageType::ptBR, "pt-BR", "Português (Brasil)", "/pt/onlinefeedback-form.php"},
        {AppLanguageType::zhHant, "zh-Hant", "繁體中文", "/onlinefeedback-form.html"},
        {AppLanguageType::ar, "ar", "العربية", "/onlinefeedback-form.php"},
    };
    // The nine rows plus the system choice. This is an ASSERT because the loop indexes up to
    // allCases()[9].
    ASSERT_EQ(zs::AppLanguage::allCases().size(), 10u);
    EXPECT_EQ(zs::AppLanguage::allCases().front(), AppLanguageType::system);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        // The system choice takes index 0, so row 0 (en) is case 1 and row 8 (ar) is case 9. The
        // order of the rows is therefore checked too.
        EXPECT_EQ(zs::AppLanguage::allCases()[i + 1], row.language);
        EXPECT_EQ(zs::AppLanguage::rawValue(row.language), row.raw);
        EXPECT_EQ(zs::AppLanguage::fromRawValue(row.raw), row.language);
        EXPECT_EQ(zs::AppLanguage::displayName(row.language).toStdString(), row.name);
        auto url = zs::AppLanguage::feedbackURL(row.language);
        ASSERT_TRUE(url);
        EXPECT_TRUE(url->starts_with("https://"));
        EXPECT_NE(url->find(std::string(row.feedbackPath) + "?product=zento-quorbix"),
                  std::string::npos);
        EXPECT_EQ(zs::AppLanguage::isRightToLeft(row.language),
                  row.language == AppLanguageType::ar);
    }
    // The loop looks for the path and query only; here one address is compared whole, host
    // included.
    EXPECT_EQ(*zs::AppLanguage::feedbackURL(AppLanguageType::en),
              "https://" + std::string(zs::AppLanguage::mainSiteHost()) +
                  "/en/onlinefeedback-form.php?product=zento-quorbix");
    EXPECT_EQ(zs::AppLanguage::rawValue(AppLanguageType::system), "system");
    EXPECT_FALSE(zs::AppLanguage::feedbackURL(AppLanguageType::system));
    // Raw values match exactly, case included: "pt-br" is not pt-BR, although the system's list is
    // read without regard to case.
    for (const char* bad : {"EN", "pt-br", "zh-hant", "", "english"})
        EXPECT_FALSE(zs::AppLanguage::fromRawValue(bad)) << bad;
    EXPECT_EQ(zs::AppLanguage::allDisplayNames().size(), 10);
}

TEST_F(LanguageFixture, SystemLanguageIsTheFirstSupportedEntry) {
    struct Row {
        const char* name;
        std::vector<std::string> list;
        AppLanguageType expected;
    };
    // The list is walked in order and the first entry that maps to a language wins. In the first
    // row zh-Hans-CN maps to none, so ja-JP is taken before en-US is reached. A region does not
    // have to match, as pt-PT and es-419 show, and a list without a supported entry ends in en.
    const Row rows[] = {
        {"simplified_chinese_skipped", {"zh-Hans-CN", "ja-JP", "en-US"}, AppLanguageType::ja},
        {"portugal_is_brazilian", {"pt-PT"}, AppLanguageType::ptBR},
        {"hong_kong", {"zh-HK"}, AppLanguageType::zhHant},
        {"taiwan_lower_case", {"zh-tw"}, AppLanguageType::zhHant},
        {"traditional_script_upper_case", {"ZH-HANT"}, AppLanguageType::zhHant},
        {"plain_zh_skipped", {"zh", "de-AT"}, AppLanguageType::de},
        {"korean_only", {"ko-KR"}, AppLanguageType::en},
        {"empty", {}, AppLanguageType::en},
        {"prefix_counts", {"es-419"}, AppLanguageType::es},
        {"arabic", {"ar-EG"}, AppLanguageType::ar},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        system = row.list;
        EXPECT_EQ(manager->systemLanguage(), row.expected);
    }
}

TEST_F(LanguageFixture, FreshInstallFollowsTheSystemAndWritesNothingAtLaunch) {
    system = {"fr-CA", "en"};
    // selectedLanguage() is the choice itself, which is system while nothing is stored;
    // currentLanguage() is what that choice resolves to, here fr from fr-CA.
    EXPECT_EQ(manager->selectedLanguage(), AppLanguageType::system);
    EXPECT_EQ(manager->currentLanguage(), AppLanguageType::fr);
    // applyLanguage() only puts a language into effect. Unlike setSelectedLanguage() it neither
    // stores nor announces; a stored fr would count as the user's own choice and end the following
    // of the system.
    manager->applyLanguage(manager->currentLanguage());
    manager->startObservingLocaleChanges();
    EXPECT_EQ(bundle.languageCode(), "fr");
    EXPECT_EQ(bundle.localizedString("SETTINGS"), "Réglages");
    EXPECT_TRUE(defaults.persistentValues().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(LanguageFixture, StoredChoicesThatAreNotRawValuesCountAsSystem) {
    system = {"it"};
    for (zs::PlistValue value : {zs::PlistValue("EN"), zs::PlistValue(5), zs::PlistValue("")}) {
        // Written straight to the preferences, past the manager's setter, so both getters have to
        // answer from what is stored now.
        defaults.set(manager->userDefaultsKey, value);
        EXPECT_EQ(manager->selectedLanguage(), AppLanguageType::system);
        EXPECT_EQ(manager->currentLanguage(), AppLanguageType::it);
    }
}

TEST_F(LanguageFixture, ChoosingALanguageStoresAppliesAndAnnouncesOnlyRealChanges) {
    manager->setSelectedLanguage(AppLanguageType::de);
    EXPECT_EQ(stored("AppSelectedLanguage"), "de");
    EXPECT_EQ(storedList(), std::vector<std::string>{"de"});
    EXPECT_EQ(bundle.languageCode(), "de");
    EXPECT_EQ(bundle.localizedString("SETTINGS"), "Einstellungen");
    EXPECT_EQ(events, std::vector<AppLanguageType>{AppLanguageType::de});

    // Back to the system, which resolves to fr: stored as "system", list removed.
    system = {"fr-FR"};
    manager->setSelectedLanguage(AppLanguageType::system);
    EXPECT_EQ(stored("AppSelectedLanguage"), "system");
    // A list left behind would still name de although the choice is now the system's.
    EXPECT_FALSE(defaults.object(LanguageManager::kAppleLanguagesKey));
    EXPECT_EQ(bundle.languageCode(), "fr");
    EXPECT_EQ(events.back(), AppLanguageType::fr);

    // Choosing what is already in effect changes the stored values but announces nothing.
    events.clear();
    manager->setSelectedLanguage(AppLanguageType::fr);
    EXPECT_EQ(stored("AppSelectedLanguage"), "fr");
    EXPECT_TRUE(events.empty());
    system = {"de"};
    // Prepares the opposite case: the step from fr to de is announced and cleared away, then the
    // choice moves from de to a system that also resolves to de.
    manager->setSelectedLanguage(AppLanguageType::de);
    events.clear();
    manager->setSelectedLanguage(AppLanguageType::system);
    EXPECT_TRUE(events.empty()) << "system resolving to the chosen de changes nothing";
}

TEST_F(LanguageFixture, LocaleChangeReappliesOnlyWhileFollowingTheSystem) {
    manager->startObservingLocaleChanges();
    // Started twice on purpose: one locale change must still give the single ja compared below.
    manager->startObservingLocaleChanges();
    auto sendLocaleChange = [] {
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    };

    manager->setSelectedLanguage(AppLanguageType::it);
    events.clear();
    system = {"ja"};
    sendLocaleChange();
    // The condition is never true, so the loop runs for the whole 30 ms and a late announcement
    // has time to show up.
    zs::testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(bundle.languageCode(), "it");

    manager->setSelectedLanguage(AppLanguageType::system);
    events.clear();
    // Choosing system above already moved the bundle from it to ja, and that announcement was
    // cleared. The ja awaited here comes from the event alone: a locale change announces even the
    // same language, where setSelectedLanguage() stays silent.
    sendLocaleChange();
    EXPECT_TRUE(zs::testing::runEventsUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<AppLanguageType>{AppLanguageType::ja}) << "sent also unchanged";
    EXPECT_EQ(bundle.languageCode(), "ja");

    // A change sent to a widget is not the application's: no second announcement.
    events.clear();
    QWidget widget;
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&widget, &change);
    zs::testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_TRUE(events.empty());
}

TEST_F(LanguageFixture, MissingLanguageFolderFallsBackAndStillAnnounces) {
    const auto root = home.path() / "res";
    zs::testing::writeFile(root / "en.lproj/Localizable.strings", "\"SETTINGS\" = \"Settings\";");
    zs::LocalizedBundle sparse(QString::fromStdString(root.string()));
    LanguageManager other(defaults, sparse, [] { return std::vector<std::string>{"en"}; });
    std::vector<AppLanguageType> seen;
    auto sub = other.languageChangedSubject.subscribe([&](const auto& l) { seen.push_back(l); });
    // Only en.lproj exists under root, so SETTINGS is read from there. The announcement still
    // carries ja, because it tells the language in effect and not which texts were found.
    other.setSelectedLanguage(AppLanguageType::ja);
    EXPECT_EQ(sparse.languageCode(), "");
    EXPECT_EQ(sparse.localizedString("SETTINGS"), "Settings");
    EXPECT_EQ(seen, std::vector<AppLanguageType>{AppLanguageType::ja});
}

// Switching at run time re-titles the open windows that listen and flips them for Arabic.
TEST_F(LanguageFixture, OpenWindowsRetitleAndFlipWithTheLanguage) {
    // zs::localized() and zs::localizedFormat() are given no bundle, so the manager has to work on
    // the shared main one for retitle to see its changes.
    auto& main = zs::LocalizedBundle::main();
    LanguageManager appManager(defaults, main, [] { return std::vector<std::string>{"en"}; });
    appManager.applyLanguage(appManager.currentLanguage());

    QWidget window;
    auto* label = new QLabel(&window);
    auto retitle = [&] {
        window.setWindowTitle(zs::localizedFormat("SETTING_TITLE", {"Zento Screenshot"}));
        label->setText(zs::localized("CAPTURE_AREA"));
    };
    retitle();
    window.show();
    QWidget other; // open but not listening: only its direction follows
    other.show();
    // Declared after the window, the label and retitle, which the callback reaches by reference,
    // so it is destroyed before them.
    zs::Subscription sub =
        appManager.languageChangedSubject.subscribe([&](const auto&) { retitle(); });
    EXPECT_EQ(window.windowTitle(), "Zento Screenshot Settings");

    appManager.setSelectedLanguage(AppLanguageType::de);
    EXPECT_EQ(window.windowTitle(), "Zento Screenshot – Einstellungen");
    EXPECT_EQ(label->text(), "Bereich aufnehmen");
    EXPECT_EQ(window.layoutDirection(), Qt::LeftToRight);

    appManager.setSelectedLanguage(AppLanguageType::ar);
    EXPECT_EQ(window.windowTitle(), "إعدادات Zento Screenshot");
    EXPECT_EQ(label->text(), "التقاط منطقة");
    EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(label->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(other.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    QWidget later;
    EXPECT_EQ(later.layoutDirection(), Qt::RightToLeft) << "new windows follow the application";

    // Leaving Arabic must turn the windows back, so the direction has to be set for left-to-right
    // languages as well.
    appManager.setSelectedLanguage(AppLanguageType::ja);
    EXPECT_EQ(label->text(), "範囲を撮影");
    EXPECT_EQ(window.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(other.layoutDirection(), Qt::LeftToRight);

    appManager.setSelectedLanguage(AppLanguageType::system);
    EXPECT_EQ(label->text(), "Capture Area");
    // The main bundle outlives this test, so it is put back to English here; TearDown restores the
    // direction.
    main.setLanguage("en");
}
