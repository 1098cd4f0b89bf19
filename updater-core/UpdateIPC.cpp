/*
 * Translates update states and failure reasons to and from text and carries them in a JSON status
 * message. Fixed tables hold the pairs, and the same table serves both directions, so what encode
 * writes for a listed case is what decode recognises. Decoding reads all fields through the shared
 * reader first and only then interprets the two enum texts. Messages for the user come from a
 * separate table and are not used when parsing.
 */
#include "UpdateIPC.h"

#include "EnumTable.h"
#include "JsonFields.h"

#include <cmath>

namespace zs::UpdateIPC {

namespace {

// The row count is part of the type, so a new state needs both a row here and a larger number.
constexpr EnumTable<State, 7> kStates{{
    {State::downloading, "downloading"},
    {State::verifying, "verifying"},
    {State::readyToInstall, "readyToInstall"},
    {State::installing, "installing"},
    {State::installed, "installed"},
    {State::failed, "failed"},
    {State::cancelled, "cancelled"},
}};

constexpr EnumTable<FailureReason, 8> kReasons{{
    {FailureReason::networkInterrupted, "networkInterrupted"},
    {FailureReason::serverUnavailable, "serverUnavailable"},
    {FailureReason::insufficientDiskSpace, "insufficientDiskSpace"},
    {FailureReason::fileDamagedOrIncomplete, "fileDamagedOrIncomplete"},
    {FailureReason::permissionDenied, "permissionDenied"},
    {FailureReason::installationFailed, "installationFailed"},
    {FailureReason::helperNotInstalled, "helperNotInstalled"},
    {FailureReason::unknown, "unknown"},
}};

// Serves both as the row for unknown and as the fallback in localizedMessage, so the two cannot
// drift apart.
constexpr std::string_view kUnknownFailureMessage =
    "The update couldn't be completed. Please try again later.";

// Display text only. Rewording it leaves the JSON format alone, because that uses kReasons.
constexpr EnumTable<FailureReason, 8> kMessages{{
    {FailureReason::networkInterrupted,
     "The download was interrupted. Check your internet connection and try again."},
    {FailureReason::serverUnavailable, "The update server is unavailable. Please try again later."},
    {FailureReason::insufficientDiskSpace, "Free up space on your Mac, then try again."},
    {FailureReason::fileDamagedOrIncomplete,
     "The downloaded update is incomplete or damaged. Please try again."},
    {FailureReason::permissionDenied,
     "The app doesn't have permission to install the update. Check your permissions "
     "and try again."},
    {FailureReason::installationFailed, "The update could not be installed. Please try again."},
    {FailureReason::helperNotInstalled,
     "The update helper could not be installed, so the update cannot start. The log holds "
     "the reason."},
    {FailureReason::unknown, kUnknownFailureMessage},
}};

} // namespace

std::string_view text(State state) {
    return toText(kStates, state, "failed");
}

std::optional<State> stateFromText(std::string_view value) {
    return fromText(kStates, value);
}

std::string_view text(FailureReason reason) {
    return toText(kReasons, reason, "unknown");
}

std::optional<FailureReason> failureReasonFromText(std::string_view value) {
    return fromText(kReasons, value);
}

std::string_view localizedMessage(FailureReason reason) {
    return toText(kMessages, reason, kUnknownFailureMessage);
}

// Yields just two of the reasons. The six listed codes mean serverUnavailable, and any other
// number, 0 included, means networkInterrupted: -1001 gives the first, -1005 the second.
FailureReason failureReasonOfUrlError(int code) {
    switch (code) {
    case -1011:
    case -1006:
    case -1004:
    case -1003:
    case -1001:
    case -1200:
        return FailureReason::serverUnavailable;
    default:
        return FailureReason::networkInterrupted;
    }
}

UpdaterResult<std::string> StatusMessage::encode() const {
    // JSON has no NaN or infinity; the library would write null, which decode rejects as a missing
    // key. The -1 for an unknown size is finite and passes.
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
    // Filled in step by step, but returned only if the reader is still without an error at the
    // end.
    StatusMessage message;
    const std::string stateText = reader.string("state");
    message.progress = reader.number("progress");
    message.errorMessage = reader.optionalString("errorMessage");
    const std::optional<std::string> reasonText = reader.optionalString("failureReason");
    // The text is interpreted only if every field was read properly; otherwise stateText may be an
    // empty placeholder.
    if (reader.ok()) {
        if (const auto state = stateFromText(stateText))
            message.state = *state;
        else
            reader.fail(1, "\"state\" is not a known state");
    }
    // An absent reason is allowed. One that is present but not listed rejects the whole message
    // and is not turned into FailureReason::unknown.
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
