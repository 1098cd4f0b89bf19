/*
 * Replaces the manager's real update window in tests with one that draws nothing and writes what
 * is asked of it into a log the test owns. The log is shared by successive windows, so counts add
 * up across them, while visibility and the two button actions reflect the latest call. A test
 * plays the user by running the stored actions or by calling close().
 */
#pragma once

#include "AppKitUpdateManager.h"

#include <functional>
#include <vector>

namespace zs::testing {

/// What the manager did to its update windows, across every window it made.
struct UpdateWindowLog {
    std::vector<UpdateStateModel> shown;
    std::vector<bool> mandatory;
    int made = 0;
    int destroyed = 0;
    int fronts = 0;
    int closes = 0;
    int releases = 0;
    bool visible = false;
    std::function<void()> left;
    std::function<void()> right;

    std::vector<UpdateState> states() const {
        std::vector<UpdateState> out;
        for (const auto& model : shown)
            out.push_back(model.state);
        return out;
    }
};

/// An update window that records into a log; closing runs the close handler as a real one.
class FakeUpdateWindow final : public UpdateWindowPresenter {
public:
    explicit FakeUpdateWindow(UpdateWindowLog& log) : m_log(log) { ++m_log.made; }
    ~FakeUpdateWindow() override { ++m_log.destroyed; }

    void configure(const UpdateStateModel& model, std::function<void()> leftAction,
                   std::function<void()> rightAction) override {
        m_log.shown.push_back(model);
        m_log.left = std::move(leftAction);
        m_log.right = std::move(rightAction);
    }
    void setMandatory(bool mandatory) override { m_log.mandatory.push_back(mandatory); }
    void bringToFront() override {
        ++m_log.fronts;
        m_log.visible = true;
    }
    bool isVisible() const override { return m_log.visible; }
    void close() override {
        ++m_log.closes;
        m_log.visible = false;
        // Run from a local copy, because the handler may replace m_onClose or destroy this window;
        // no member is touched afterwards.
        if (auto handler = m_onClose)
            handler();
    }
    void setCloseHandler(std::function<void()> handler) override { m_onClose = std::move(handler); }
    void releaseOtherWindows() override { ++m_log.releases; }
    std::uintptr_t windowID() const override { return 42; }

private:
    // A reference, so the log must outlive the window, whose destructor still writes to it.
    UpdateWindowLog& m_log;
    std::function<void()> m_onClose;
};

} // namespace zs::testing
