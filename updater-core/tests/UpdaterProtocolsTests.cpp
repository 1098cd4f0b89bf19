#include "UpdaterProtocols.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

std::vector<std::string> selectorsOf(const IpcInterface& interface) {
    std::vector<std::string> out;
    for (const IpcMethod& method : interface.methods())
        out.push_back(method.selector);
    return out;
}

// Both deliverables build these tables; any change here breaks the other side's calls.
TEST(UpdaterProtocols, SelectorsInDeclarationOrderAndTheirSignatures) {
    const std::vector<std::string> fileOperations = {
        "removeItemsAtPaths:withReply:", "createDirectoryAtPath:ownerUID:ownerGID:withReply:",
        "moveItemFromPath:toPath:overwrite:withReply:",
        "copyItemFromPath:toPath:overwrite:withReply:",
        "uninstallMainAppWithPaths:shouldRemoveHelper:withReply:"};
    EXPECT_EQ(selectorsOf(UpdaterProtocols::updaterHelperFileManageable()), fileOperations);
    std::vector<std::string> helper = fileOperations;
    for (const char* s : {"getVersionWithReply:", "startUpdateWithPayloadData:withReply:",
                          "confirmInstallAndReplaceWithReply:", "cancelCurrentUpdateWithReply:",
                          "uninstallHelperToolWithReply:"})
        helper.push_back(s);
    EXPECT_EQ(selectorsOf(UpdaterProtocols::updaterHelperProtocol()), helper);
    EXPECT_EQ(selectorsOf(UpdaterProtocols::updaterClientProgressProtocol()),
              std::vector<std::string>{"didReceiveStatusUpdate:"});

    const struct {
        const IpcInterface& interface;
        const char* selector;
        const char* signature;
    } rows[] = {
        {UpdaterProtocols::updaterHelperProtocol(),
         "removeItemsAtPaths:withReply:", "v@:@\"NSArray\"@?<v@?c@\"NSString\">"},
        {UpdaterProtocols::updaterHelperProtocol(),
         "createDirectoryAtPath:ownerUID:ownerGID:withReply:",
         "v@:@\"NSString\"ii@?<v@?c@\"NSString\">"},
        {UpdaterProtocols::updaterHelperProtocol(), "moveItemFromPath:toPath:overwrite:withReply:",
         "v@:@\"NSString\"@\"NSString\"c@?<v@?c@\"NSString\">"},
        {UpdaterProtocols::updaterHelperProtocol(),
         "uninstallMainAppWithPaths:shouldRemoveHelper:withReply:",
         "v@:@\"NSArray\"c@?<v@?c@\"NSString\">"},
        {UpdaterProtocols::updaterHelperProtocol(),
         "getVersionWithReply:", "v@:@?<v@?@\"NSString\">"},
        {UpdaterProtocols::updaterHelperProtocol(),
         "startUpdateWithPayloadData:withReply:", "v@:@\"NSData\"@?<v@?c@\"NSString\">"},
        {UpdaterProtocols::updaterHelperProtocol(), "cancelCurrentUpdateWithReply:", "v@:@?<v@?c>"},
        {UpdaterProtocols::updaterClientProgressProtocol(),
         "didReceiveStatusUpdate:", "v@:@\"NSData\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selector);
        const IpcMethod* method = row.interface.method(row.selector);
        ASSERT_NE(method, nullptr);
        EXPECT_EQ(method->signature(), row.signature);
    }
    EXPECT_FALSE(
        UpdaterProtocols::updaterClientProgressProtocol().method("didReceiveStatusUpdate:")->reply);
}

} // namespace
} // namespace zs
