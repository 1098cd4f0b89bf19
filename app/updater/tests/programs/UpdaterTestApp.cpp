// The updater client as a signed application runs it, for the tests against the real helper:
// a manual check of the feed that $ZS_TEST_SETTINGS names, the update started as soon as it is
// offered, and every state the window would show printed as one line:
//   <milliseconds since start> <state> <failure reason or -> <progress> <1 on the main thread>
//   zs_updater_test_app <settings folder> [<application path sent to the helper>]

#include "AppKitUpdateManager.h"
#include "Dispatch.h"
#include "EnumTable.h"
#include "UserDefaults.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

using zs::UpdateStateKind;

// The words printed for each state. A state without an entry here would be printed as "?".
constexpr zs::EnumTable<UpdateStateKind, 9> kStates{{
    {UpdateStateKind::checkFailed, "checkFailed"},
    {UpdateStateKind::updateFailed, "updateFailed"},
    {UpdateStateKind::checking, "checking"},
    {UpdateStateKind::available, "available"},
    {UpdateStateKind::upToDate, "upToDate"},
    {UpdateStateKind::required, "required"},
    {UpdateStateKind::downloading, "downloading"},
    {UpdateStateKind::installing, "installing"},
    {UpdateStateKind::instaled, "instaled"},
}};

// Takes the window's place and drives the run: configure prints each state, starts the offered
// update and ends the main loop on a final state. The remaining calls do nothing or give a fixed
// answer.
struct PrintingWindow : zs::UpdateWindowPresenter {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Not owned. The queued start below uses it, so it must be set before the first available
    // state arrives.
    zs::AppKitUpdateManager* manager = nullptr;

    void setMandatory(bool) override {}
    void bringToFront() override {}
    bool isVisible() const override { return false; }
    void close() override {}
    void setCloseHandler(std::function<void()>) override {}
    void releaseOtherWindows() override {}
    std::uintptr_t windowID() const override { return 1; }
    void configure(const zs::UpdateStateModel& model, std::function<void()>,
                   std::function<void()>) override {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        const auto& state = model.state;
        std::printf("%lld %s %s %g %d\n", static_cast<long long>(ms),
                    std::string(zs::toText(kStates, state.kind, "?")).c_str(),
                    state.failureReason
                        ? std::string(zs::UpdateIPC::text(*state.failureReason)).c_str()
                        : "-",
                    model.progress, zs::DispatchQueue::isMainThread() ? 1 : 0);
        // Output to a pipe is buffered in blocks, so without the flush a reading test would see
        // the lines only at the end.
        std::fflush(stdout);
        // Queued rather than called here, so the manager finishes its configure call before
        // startUpdate enters it again.
        if (state.kind == UpdateStateKind::available)
            zs::DispatchQueue::main().async([this] { manager->startUpdate(); });
        // Other states leave the loop running; after upToDate, for example, nothing here stops it
        // before the time limit in main.
        if (state.kind == UpdateStateKind::updateFailed ||
            state.kind == UpdateStateKind::checkFailed || state.kind == UpdateStateKind::instaled)
            zs::DispatchQueue::stopMainLoop();
    }
};

} // namespace

int main(int argc, char** argv) {
    // With the signal ignored, a write to a closed pipe or socket returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2)
        return 2;
    {
        zs::UserDefaults defaults{std::filesystem::path(argv[1])};
        auto dependencies = zs::AppKitUpdateManager::standardDependencies(defaults);
        // The function holds its own copy of the path.
        if (argc > 2)
            dependencies.currentAppPath = [path = std::string(argv[2])] { return path; };
        // The factory must be in the dependencies before the manager is built from them, so it
        // captures this pointer by reference and reads it when a window is made, by which time it
        // is set.
        zs::AppKitUpdateManager* self = nullptr;
        // Shared by all windows, so the printed times have one origin even if a second window is
        // made.
        const auto start = std::chrono::steady_clock::now();
        dependencies.makeUpdateWindow = [&self, start] {
            auto window = std::make_unique<PrintingWindow>();
            window->manager = self;
            window->start = start;
            return window;
        };
        // Fixed answers in place of a GUI, as this program creates no QApplication: no windows,
        // not active, no modal loop.
        dependencies.appWindows = [] { return std::vector<zs::AppWindow>(); };
        dependencies.isApplicationActive = [] { return false; };
        dependencies.isModalLoopRunning = [] { return false; };
        zs::AppKitUpdateManager manager(std::move(dependencies));
        self = &manager;
        manager.checkForUpdatesManually(std::nullopt, [](const zs::UpdateState& state) {
            zs::UpdateStateModel model;
            model.state = state;
            return std::optional<zs::UpdateStateModel>(model);
        });
        // Must be queued before runMainLoop, which blocks. It ends a run that reaches no final
        // state within 30 seconds.
        zs::DispatchQueue::main().asyncAfter(std::chrono::seconds(30),
                                             [] { zs::DispatchQueue::stopMainLoop(); });
        zs::DispatchQueue::runMainLoop();
    }
    // Printed after the block above has destroyed the manager and then the defaults, so this line
    // also shows that the teardown finished. The exit code is 0 for a failed update too; the
    // printed states tell the result.
    std::printf("end\n");
    return 0;
}
