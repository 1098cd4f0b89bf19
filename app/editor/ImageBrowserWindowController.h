#pragma once

#include "Image.h"
#include "ImageBrowserViewController.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <memory>
#include <vector>

class QLabel;
class QScreen;
class QToolButton;

namespace zs {

class ImageBrowserWindow;

/// One pinned screenshot: a frameless window kept above other windows and on every desktop,
/// with its own title strip (close, title, zoom −, "N%", zoom +) over the viewer's gradient.
/// The open controllers own themselves through openControllers(). Main thread.
class ImageBrowserWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr int maxOpenWindows = 10;
    static constexpr int titleStripHeight = 32;
    static constexpr int cascadeGrid = 40;
    static constexpr int zoomLabelWidth = 48;
    static constexpr int zoomButtonSide = 18;

    /// Opens a pinned window whose picture starts at `origin` (global, top-left: where the
    /// picture was on screen) or as near it as the least overlap with the open ones allows.
    /// False, opening nothing, while ten are open.
    static bool showPinnedImage(const QImage& image, QPoint origin);
    /// The same for an image of the editor: its pixels shown at its size in points, so a
    /// capture at a scale of 2 is pinned at the size it had on screen. False without pixels.
    static bool showPinnedImage(const Image& image, QPoint origin);

    ImageBrowserWindowController(const QImage& image, QPoint origin);
    ~ImageBrowserWindowController() override;

    /// The open controllers in the order they were opened.
    static const std::vector<std::unique_ptr<ImageBrowserWindowController>>& openControllers();

    ImageBrowserWindow* window() const { return m_window.get(); }
    ImageBrowserViewController* browserController() const { return m_browserController; }
    QLabel* zoomLabel() const { return m_zoomLabel; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QToolButton* zoomOutButton() const { return m_zoomOutButton; }
    QToolButton* zoomInButton() const { return m_zoomInButton; }
    QToolButton* closeButton() const { return m_closeButton; }

    void zoomInAction();
    void zoomOutAction();
    /// The least width of the window: the title whole between the controls on either side.
    int leastWidth() const;
    /// Sizes the window to the zoomed picture and its chrome, at least the least width and
    /// 128 high, at most the visible frame of its screen, keeping its top-left corner unless
    /// that would take it off the visible frame.
    void fitWindowToPicture();

    /// The screen under the pointer, else the primary screen, else the first.
    static QScreen* screenUnderMouse();
    /// The picture's size shrunk to fit the visible frame less 80 points (at least 200) each
    /// way, rounded down; never enlarged; an empty size kept as it is.
    static QSize fittedContentSize(QSizeF image, const QRect& visible);
    /// Where a new window of frame `frame` goes: pulled inside `visible` (against its left or
    /// top edge when larger), unless a point of the 40-point grid from the visible frame's
    /// top-left corner scores strictly lower, counting overlap with `occupied` (title strips
    /// twenty times) plus 0.05 × the squared distance from the pulled-in origin.
    static QPoint cascadeOrigin(const QRect& frame, const QRect& visible,
                                const QList<QRect>& occupied);
    /// The same against the visible windows of the open controllers.
    static QPoint cascadeOrigin(const QRect& frame, const QRect& visible);
    /// The overlap penalty of a frame against the occupied frames.
    static double cascadePenalty(const QRectF& frame, const QList<QRect>& occupied);

private:
    void buildTitleStrip();
    void layoutTitleStrip();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void windowClosed();

    std::unique_ptr<ImageBrowserWindow> m_window;
    QPointer<ImageBrowserViewController> m_browserController;
    QWidget* m_titleStrip = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QToolButton* m_zoomOutButton = nullptr;
    QToolButton* m_zoomInButton = nullptr;
    QToolButton* m_closeButton = nullptr;
};

} // namespace zs
