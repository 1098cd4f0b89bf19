#include "UpdateIPC.h"

#include "JsonFields.h"

#include <cmath>

namespace zs::UpdateIPC {

namespace {

constexpr State kStates[] = {State::downloading, State::verifying, State::readyToInstall,
                             State::installing,  State::installed, State::failed,
                             State::cancelled};
constexpr FailureReason kReasons[] = {FailureReason::networkInterrupted,
                                      FailureReason::serverUnavailable,
                                      FailureReason::insufficientDiskSpace,
                                      FailureReason::fileDamagedOrIncomplete,
                                      FailureReason::permissionDenied,
                                      FailureReason::installationFailed,
                                      FailureReason::unknown};

} // namespace

std::string_view text(State state) {
    switch (state) {
    case State::downloading:
        return "downloading";
    case State::verifying:
        return "verifying";
    case State::readyToInstall:
        return "readyToInstall";
    case State::installing:
        return "installing";
    case State::installed:
        return "installed";
    case State::failed:
        return "failed";
    case State::cancelled:
        return "cancelled";
    }
    return "failed";
}

std::optional<State> stateFromText(std::string_view value) {
    for (State state : kStates)
        if (text(state) == value)
            return state;
    return std::nullopt;
}

std::string_view text(FailureReason reason) {
    switch (reason) {
    case FailureReason::networkInterrupted:
        return "networkInterrupted";
    case FailureReason::serverUnavailable:
        return "serverUnavailable";
    case FailureReason::insufficientDiskSpace:
        return "insufficientDiskSpace";
    case FailureReason::fileDamagedOrIncomplete:
        return "fileDamagedOrIncomplete";
    case FailureReason::permissionDenied:
        return "permissionDenied";
    case FailureReason::installationFailed:
        return "installationFailed";
    case FailureReason::unknown:
        return "unknown";
    }
    return "unknown";
}

std::optional<FailureReason> failureReasonFromText(std::string_view value) {
    for (FailureReason reason : kReasons)
        if (text(reason) == value)
            return reason;
    return std::nullopt;
}

std::string_view localizedMessage(FailureReason reason) {
    switch (reason) {
    case FailureReason::networkInterrupted:
        return "The download was interrupted. Check your internet connection and try again.";
    case FailureReason::serverUnavailable:
        return "The update server is unavailable. Please try again later.";
    case FailureReason::insufficientDiskSpace:
        return "Free up space on your Mac, then try again.";
    case FailureReason::fileDamagedOrIncomplete:
        return "The downloaded update is incomplete or damaged. Please try again.";
    case FailureReason::permissionDenied:
        return "The app doesn't have permission to install the update. Check your permissions "
               "and try again.";
    case FailureReason::installationFailed:
        return "The update could not be installed. Please try again.";
    case FailureReason::unknown:
        return "The update couldn't be completed. Please try again later.";
    }
    return "The update couldn't be completed. Please try again later.";
}

UpdaterResult<std::string> StatusMessage::encode() const {
    if (!std::isfinite(progress))
        return UpdaterError{"EncodingError", 2, "progress is not a finite number"};
    nlohmann::json object = {{"state", text(state)}, {"progress", progress}};
    if (errorMessage)
        object["errorMessage"] = *errorMessage;
    if (failureReason)
        object["failureReason"] = text(*failureReason);
    return json_fields::dump(object);
}

UpdaterResult<StatusMessage> StatusMessage::decode(std::string_view json) {
    json_fields::Reader reader(json);
    StatusMessage message;
    const std::string stateText = reader.string("state");
    message.progress = reader.number("progress");
    message.errorMessage = reader.optionalString("errorMessage");
    const std::optional<std::string> reasonText = reader.optionalString("failureReason");
    if (reader.ok()) {
        if (const auto state = stateFromText(stateText))
            message.state = *state;
        else
            reader.fail(1, "\"state\" is not a known state");
    }
    if (reader.ok() && reasonText) {
        message.failureReason = failureReasonFromText(*reasonText);
        if (!message.failureReason)
            reader.fail(1, "\"failureReason\" is not a known reason");
    }
    if (!reader.ok())
        return reader.error();
    return message;
}

} // namespace zs::UpdateIPC
