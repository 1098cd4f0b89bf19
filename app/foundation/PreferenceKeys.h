#pragma once

#include <string_view>

/// Every key of the application's settings domain. These spellings are what users' settings
/// files hold: never change one (some are misspelt on purpose, kept for old files).
namespace zs::PreferenceKeys {

// Editor settings (read through Preferences).
inline constexpr std::string_view lastMarkerLineWidth = "lastMarkerLineWidth";
inline constexpr std::string_view windowShadowEnabled = "windowShadowEnabled";
inline constexpr std::string_view windowShadowSize = "windowShadowSize";
inline constexpr std::string_view recentEmojis = "recentEmojis";
inline constexpr std::string_view lastBeautifyShadowSize = "lastBeautifyShadowSize";
/// Legacy: only read as the source of the lastBeautifyShadowSize migration.
inline constexpr std::string_view lastBeautifyPadding = "lastBeautifyPadding";
inline constexpr std::string_view lastBeautifyEnabled = "lastBeautifyEnabled";
/// Legacy: removed whenever lastBeautifyEnabled is written.
inline constexpr std::string_view beautifyAutoEnabled = "beautifyAutoEnabled";
inline constexpr std::string_view beautifyToolbarPresetIDs = "beautifyToolbarPresetIDs";
inline constexpr std::string_view lastBeautifyPresetID = "lastBeautifyPresetID";
inline constexpr std::string_view editorShortcutConfiguration = "editor.shortcutConfiguration.v1";

// Saving.
inline constexpr std::string_view screenshotSaveDirectory = "screenshotSaveDirectory";
inline constexpr std::string_view imageFilenameTemplate = "imageFilenameTemplate";
/// Each followed by the counter's kind ("image", "recording").
inline constexpr std::string_view filenameCounterPrefix = "filenameCounter.";
inline constexpr std::string_view filenameDailyCounterPrefix = "filenameDailyCounter.";
inline constexpr std::string_view filenameDailyCounterDayPrefix = "filenameDailyCounterDay.";

// Shell settings (through UserDefaultWrapper).
inline constexpr std::string_view pkgInsur = "pkg_insur_key";
inline constexpr std::string_view openLoginState = "OpenLoingState";
inline constexpr std::string_view autoUpdateState = "AutomUpdateState";
inline constexpr std::string_view isFirstStartup = "isFirstStartup";
inline constexpr std::string_view crashOnExceptions = "NSApplicationCrashOnExceptions";
inline constexpr std::string_view appSelectedLanguage = "AppSelectedLanguage";
inline constexpr std::string_view appleLanguages = "AppleLanguages";

// The four global shortcuts, each a ShortcutConfig as JSON data.
inline constexpr std::string_view captureAreaShortcutKey = "captureArea_shortcutKey";
inline constexpr std::string_view captureWindowShortcutKey = "captureWindow_shortcutKey";
inline constexpr std::string_view captureEntireScreenShortcutKey =
    "captureEntireScreen_shortcutKey";
inline constexpr std::string_view scrollingCaptureShortcutKey = "scrollingCapture_shortcutKey";

// Updater client.
inline constexpr std::string_view updateIntervalNum = "update_interval_num";
inline constexpr std::string_view autoUpdateIntervalNum = "autoUpdate_interval_num";
inline constexpr std::string_view hasPendingMandatoryUpdate = "has_pending_mandatory_update";

} // namespace zs::PreferenceKeys
