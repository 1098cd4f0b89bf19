/*
 * Describes the calls between application and helper as tables of selector, argument types and
 * reply types. Each table is a function-local static, built on the first call, and callers share
 * the returned reference. The types must match what both sides really pass, in order.
 */
#include "UpdaterProtocols.h"

namespace zs::UpdaterProtocols {

namespace {
using T = IpcType;
const std::vector<IpcType> kSuccessAndMessage = {T::boolean, T::nullableString};
} // namespace

const IpcInterface& updaterHelperFileManageable() {
    static const IpcInterface interface(
        "UpdaterHelperFileManageable",
        {
            {std::string(selectors::removeItemsAtPaths), {T::stringArray}, kSuccessAndMessage},
            {std::string(selectors::createDirectory),
             {T::string, T::int32, T::int32},
             kSuccessAndMessage},
            {std::string(selectors::moveItem),
             {T::string, T::string, T::boolean},
             kSuccessAndMessage},
            {std::string(selectors::copyItem),
             {T::string, T::string, T::boolean},
             kSuccessAndMessage},
            {std::string(selectors::uninstallMainApp),
             {T::stringArray, T::boolean},
             kSuccessAndMessage},
        });
    return interface;
}

const IpcInterface& updaterHelperProtocol() {
    // Taking the address below runs updaterHelperFileManageable() first, so the adopted interface
    // is built before this one and destroyed after it.
    static const IpcInterface interface(
        "UpdaterHelperProtocol",
        {
            {std::string(selectors::getVersion), {}, std::vector<IpcType>{T::string}},
            {std::string(selectors::startUpdate), {T::data}, kSuccessAndMessage},
            {std::string(selectors::confirmInstall), {}, kSuccessAndMessage},
            {std::string(selectors::cancelCurrentUpdate), {}, std::vector<IpcType>{T::boolean}},
            {std::string(selectors::uninstallHelperTool), {}, kSuccessAndMessage},
        },
        &updaterHelperFileManageable());
    return interface;
}

const IpcInterface& updaterClientProgressProtocol() {
    // The reply is std::nullopt rather than a list, since the message is one-way; every helper
    // method above names reply types.
    static const IpcInterface interface(
        "UpdaterClientProgressProtocol",
        {{std::string(selectors::didReceiveStatusUpdate), {T::data}, std::nullopt}});
    return interface;
}

} // namespace zs::UpdaterProtocols
