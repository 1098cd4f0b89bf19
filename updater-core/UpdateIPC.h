#pragma once

#include "UpdaterError.h"

#include <optional>
#include <string>
#include <string_view>

namespace zs::UpdateIPC {

/// The phase that a status message reports.
enum class State {
    downloading,
    verifying,
    readyToInstall,
    installing,
    installed,
    failed,
    cancelled
};

/// Why an update or a check failed.
enum class FailureReason {
    networkInterrupted,
    serverUnavailable,
    insufficientDiskSpace,
    fileDamagedOrIncomplete,
    permissionDenied,
    installationFailed,
    /// The application could not install the helper, so no update could start (never sent
    /// by the helper).
    helperNotInstalled,
    unknown
};

/// Construction from the case's text is exact; any other text gives no value.
std::optional<State> stateFromText(std::string_view text);
std::string_view text(State state);
std::optional<FailureReason> failureReasonFromText(std::string_view text);
std::string_view text(FailureReason reason);
/// The fixed English message shown to the user.
std::string_view localizedMessage(FailureReason reason);
/// Why a download failed with this code of the URL error domain: the server could not be
/// reached or answered badly, or else the transfer broke off.
FailureReason failureReasonOfUrlError(int code);

/// One status report from the helper, built from its four values as given.
struct StatusMessage {
    State state = State::downloading;
    /// Download fraction 0...1; -1 when the package size is not known.
    double progress = 0;
    std::optional<std::string> errorMessage;
    std::optional<FailureReason> failureReason;

    bool operator==(const StatusMessage&) const = default;

    /// Compact JSON; absent optionals are left out. Fails only for a progress that is not
    /// finite or text that is not UTF-8.
    UpdaterResult<std::string> encode() const;
    /// Fails as a whole on a missing key, a wrong JSON type or an unknown case text; a JSON null
    /// leaves an optional absent; unknown keys are ignored.
    static UpdaterResult<StatusMessage> decode(std::string_view json);
};

} // namespace zs::UpdateIPC
