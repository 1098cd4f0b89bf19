#include "AppKitUpdateManager.h"

#include "Bundle.h"
#include "Dispatch.h"
#include "PreferenceKeys.h"
#include "UserDefaults.h"

#include <cerrno>
#include <utility>

namespace zs {

AppKitUpdateManager& AppKitUpdateManager::shared() {
    // Kept to the end of the process: timers and helper callbacks may still refer to it.
    static auto* instance = new AppKitUpdateManager(UserDefaults::standard());
    return *instance;
}

AppKitUpdateManager::AppKitUpdateManager(UserDefaults& defaults) : m_defaults(defaults) {}

bool AppKitUpdateManager::isMandatoryUpdatePending() const {
    return m_defaults.boolean(PreferenceKeys::hasPendingMandatoryUpdate);
}

std::string AppKitUpdateManager::hostAppDisplayName() {
    if (auto name = Bundle::infoString("CFBundleDisplayName"); !name.empty())
        return name;
    if (auto name = Bundle::infoString("CFBundleName"); !name.empty())
        return name;
    return program_invocation_short_name;
}

void AppKitUpdateManager::installHelperToolInBackground(
    std::function<void(std::error_code)> completion) {
    if (!completion)
        return;
    DispatchQueue::main().async([completion = std::move(completion)] {
        completion(std::make_error_code(std::errc::operation_not_supported));
    });
}

void AppKitUpdateManager::checkForUpdatesManually(const std::optional<std::string>&,
                                                  UpdateStateModelBuilder) {}

void AppKitUpdateManager::checkForUpdatesAutomatically(const std::optional<std::string>&,
                                                       UpdateStateModelBuilder) {}

void AppKitUpdateManager::relaunchApp() {}

} // namespace zs
