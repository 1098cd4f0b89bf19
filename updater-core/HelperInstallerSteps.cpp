/*
 * Maps each installer step to an exit status and a readable name through a single table that is
 * scanned in both directions. A step turned into a status by one process can be turned back by
 * another: stopOldHelper gives 25, and 25 gives stopOldHelper.
 */
#include "HelperInstallerSteps.h"

namespace zs::HelperInstallerSteps {

namespace {

struct Entry {
    Step step;
    int status;
    std::string_view name;
};

// Statuses must stay unique, since the reverse lookup returns the first match. A step without a
// row would exit with 1.
constexpr Entry kSteps[] = {
    {Step::verifyBundle, 20, "verify the signed bundle"},
    {Step::installHelper, 21, "install the helper"},
    {Step::installSocketUnit, 22, "install the socket unit"},
    {Step::installServiceUnit, 23, "install the service unit"},
    {Step::installPolicy, 24, "install the polkit policy"},
    {Step::stopOldHelper, 25, "stop the old helper"},
    {Step::reloadUnits, 26, "systemctl daemon-reload"},
    {Step::enableSocket, 27, "systemctl enable --now the socket"},
    {Step::keepNewerHelper, 28, "keep the newer helper that is installed"},
};

} // namespace

int exitStatus(Step step) {
    for (const Entry& entry : kSteps)
        if (entry.step == step)
            return entry.status;
    return 1;
}

std::optional<Step> stepForExitStatus(int status) {
    for (const Entry& entry : kSteps)
        if (entry.status == status)
            return entry.step;
    // Statuses outside the table, such as 0 or the fallback 1, name no step.
    return std::nullopt;
}

std::string_view name(Step step) {
    for (const Entry& entry : kSteps)
        if (entry.step == step)
            return entry.name;
    return "unknown step";
}

} // namespace zs::HelperInstallerSteps
