#pragma once

namespace zs {

/// The shared editor-state flags, all false at start. The capture launcher raises
/// isActiveCapturer while a capture session's controller exists; the application's busy test
/// reads it. Main thread only.
///
/// The flags alone so far: the editor and its toolbars set the others when they land.
class CancelEditManger {
public:
    static CancelEditManger& shared();

    bool isActiveCapturer = false;
    bool isColorPanelActive = false;
    bool saveLockEdit = false;
    bool isSelectEdit = false;
};

} // namespace zs
