#pragma once

#include "CaptureEditor.h"
#include "Image.h"
#include "ScrollingCapturePreviewViewController.h"

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace zs {

/// How a scrolling capture is stopped: the stop the editor's interface names.
using ScrollingCapturePreviewStopType = CaptureEditor::ScrollCaptureStop;

/// The case name ("pin", "save", "confirm").
QString scrollingCapturePreviewStopTypeName(ScrollingCapturePreviewStopType type);

/// The floating window beside the selection that shows the growing stitched image and ends
/// the capture through the editor's callbacks. It is an override-redirect window of ours so it
/// stays above the editor's overlay: raised when shown and on every update. Main thread only.
class ScrollingCapturePreviewWindowController {
public:
    using Callback = std::function<void()>;

    /// The window-level the window is reported at: the screen-saver level plus 3.
    static constexpr std::int64_t level = 1003;
    /// The height of the window's own title strip.
    static constexpr int titleStripHeight = 28;

    /// Builds the hidden window, centred on the main screen. Pin and confirm lock the close
    /// before they run (also when this controller is gone); close runs when the window closes
    /// without the lock.
    ScrollingCapturePreviewWindowController(const Image& image, Callback onPin, Callback onSave,
                                            Callback onClose, Callback onConfirm);
    ~ScrollingCapturePreviewWindowController();
    ScrollingCapturePreviewWindowController(const ScrollingCapturePreviewWindowController&) =
        delete;
    ScrollingCapturePreviewWindowController&
    operator=(const ScrollingCapturePreviewWindowController&) = delete;

    /// Content size (w, h) for an image of that size, a visible frame (none without a screen)
    /// and the title height t: w = min(frame width, 424), image width max(1, w − 44) (380
    /// without a frame), h = 127 + max(1, min(frame height − t − 127, 600, scaled height)).
    static QSize preferredContentSize(QSizeF imageSize, std::optional<QRectF> visibleFrame,
                                      double titleHeight);
    /// The narrowest and the lowest the window is made to keep clear of the anchor: its buttons
    /// and a strip of the image still show.
    static constexpr int minimumWidth = 240;
    static constexpr int minimumHeight = titleStripHeight + 127 + 40;

    /// Where the window goes. `coversAnchor`: no place clear of the anchor was found, and the
    /// frame is the clamped one over it.
    struct Placement {
        QRect frame;
        bool coversAnchor = false;
    };
    /// The window frame (global, y down) for an anchor, the window's current frame, the visible
    /// frame of the anchor's screen and those of the other screens. The window never covers the
    /// anchor where it can help it, since every frame of the capture is grabbed there: 12 points
    /// right of the anchor, else left of it, with the top edge kept and clamped into the visible
    /// frame; else beside it narrowed down to minimumWidth; else below or above it with its
    /// height cut to the room there (down to minimumHeight); else at the top right of another
    /// screen clear of the anchor. Without a visible frame nothing is clamped.
    static Placement placement(QRectF anchor, QRect current, QSize size,
                               std::optional<QRectF> visibleFrame,
                               const std::vector<QRectF>& otherVisibleFrames = {});

    /// Shows the window and raises it, unless the last placement found no place clear of the
    /// anchor: then it stays hidden until one is found.
    void showWindow();
    /// Places the window clear of the anchor (global coordinates) and shows the image; raises
    /// the window. A window with no such place is hidden: none of its pixels may reach the
    /// frames grabbed in the anchor. Without a window nothing happens.
    void update(const Image& image, const QRectF& anchor);
    /// Tells the user that the content moved past what the capture could join (or, false, that
    /// it joins again).
    void setJoinLost(bool lost);
    /// The last placement found no place clear of the anchor.
    bool coversAnchor() const { return m_coversAnchor; }
    /// Closes the window as its own close button does.
    void performClose();
    /// Closes the window directly.
    void close();

    QWidget* window() const { return m_window.data(); }
    ScrollingCapturePreviewViewController* viewController() const {
        return m_viewController.data();
    }
    QString title() const { return m_title; }
    bool isCloseing() const { return m_isCloseing; }
    bool lockClose() const { return m_lockClose; }
    void setLockClose(bool lock) { m_lockClose = lock; }
    /// The title strip's close button.
    QWidget* closeButton() const { return m_closeButton; }

private:
    friend class ScrollingCapturePreviewWindow;
    void windowWillClose();

    Callback m_onClose;
    bool m_isCloseing = false;
    bool m_lockClose = false;
    bool m_shown = false;
    bool m_coversAnchor = false;
    QString m_title;
    QPointer<QWidget> m_window;
    QPointer<ScrollingCapturePreviewViewController> m_viewController;
    QWidget* m_closeButton = nullptr;
    std::shared_ptr<ScrollingCapturePreviewWindowController*> m_self;
};

} // namespace zs
