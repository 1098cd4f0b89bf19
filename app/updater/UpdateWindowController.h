#pragma once

#include "AppKitUpdateManager.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace zs {

class UpdateViewController;
class UpdateWindow;

/// The update window: centred on the screen when made, movable by its background, always in
/// the light appearance, above other windows; a mandatory session takes its close button away,
/// and the user's close of it quits the application instead (it cannot be used without the
/// update). Ctrl+Q quits from it at any time. Main thread only.
class UpdateWindowController final : public UpdateWindowPresenter {
public:
    UpdateWindowController();
    /// Hides the window; it is deleted on a later turn of the event loop.
    ~UpdateWindowController() override;

    void configure(const UpdateStateModel& model, std::function<void()> leftAction,
                   std::function<void()> rightAction) override;
    void setMandatory(bool mandatory) override;
    void bringToFront() override;
    bool isVisible() const override;
    void close() override;
    void setCloseHandler(std::function<void()> handler) override;
    void releaseOtherWindows() override;
    std::uintptr_t windowID() const override;

    /// What a quit from the window does; default: log it and end the event loop without
    /// asking the windows.
    void setQuitHandler(std::function<void()> handler);

    QWidget* window() const;
    UpdateViewController* contentViewController() const;
    bool isMandatory() const { return m_mandatory; }

    /// The level the window is at: 8 (modal panel) when mandatory, else 3 (floating).
    int level() const { return m_mandatory ? 8 : 3; }

    /// The busy test's facts from Qt: the top-level widgets, the application state and
    /// whether a modal dialog or a popup is open. Empty or false without a QApplication.
    static std::vector<AppWindow> appWindows();
    static bool isApplicationActive();
    static bool isModalLoopRunning();

private:
    QPointer<UpdateWindow> m_window;
    bool m_mandatory = false;
    bool m_flagsSet = false;
    std::uint32_t m_nativeID = 0;
    std::vector<QPointer<QWidget>> m_disabled;
};

} // namespace zs
