#pragma once

#include "CaptureEditor.h"

#include <QPointer>

namespace zs {

/// The editor a capture session opens in place, so far without views or tools: its confirm
/// hands the frozen picture cut to the current selection to the session. Main thread only.
class EditWindowController : public CaptureEditor {
public:
    explicit EditWindowController(Setup setup);
    ~EditWindowController() override;

    static std::unique_ptr<CaptureEditor> make(Setup setup);

    /// The frozen picture cut to the current selection; none without a picture or selection.
    std::optional<Image> composedImage() const;

    void installEditingViews(bool activate) override;
    void updateSelectionGeometry(const QRectF& screenRect, const QRectF& viewRect,
                                 const QRectF& captureRect) override;
    void confirmEdit() override;
    void finishScrollCapture(ScrollCaptureStop stop) override;
    bool handleWaitAlertKey(const EditorKeyEvent& event) override;
    void handleSaveKey() override;
    void handleConfirmKey() override;
    bool isConfirmDoubleClick(const QMouseEvent& event) const override;
    bool handleShortcutKey(const EditorKeyEvent& event) override;
    bool matchesEditorShortcut(const EditorKeyEvent& event, ToolbarItemID action) const override;
    void tearDown() override;
    EditCanvasServices* canvas() override { return nullptr; }
    bool isShowingWindowCaptureWait() const override { return false; }
    std::optional<ToolbarItemID> pendingWindowCaptureAction() const override { return {}; }
    void clearPendingWindowCaptureAction() override {}
    bool isWindowCapture() const override { return m_setup.isWindowCapture; }
    void clearWindowCapture() override { m_setup.isWindowCapture = false; }
    bool isScrollCapturing() const override { return false; }
    bool isScrollCaptureActive() const override { return false; }

private:
    Setup m_setup;
    QPointer<SelectionView> m_host;
    bool m_ended = false;
};

} // namespace zs
