#pragma once

#include "ColorPanel.h"

#include <QAbstractButton>
#include <QColor>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>

namespace zs {

/// The swatch of the colour item: shows a colour and, when pressed, takes the application's
/// colour panel (ColorPanel) beside the pointer. At most one swatch owns the panel
/// (activeSwatch()); while one does, CancelEditManger::isColorPanelActive is set, an application
/// event filter routes Escape to it, and every colour picked is shown and reported at once.
/// The ownership ends on Escape, on the panel's own close, when another swatch takes the
/// panel (which then stays up) and when the swatch leaves its window. Main thread only.
class ColorSwatchButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ColorSwatchButton(QWidget* parent = nullptr);
    ~ColorSwatchButton() override;

    QColor color() const { return m_color; }
    /// Sets the colour and redraws.
    void setColor(const QColor& color);

    std::function<void(bool)> showColoPickerCallback;
    std::function<void(QColor)> onColorChanged;

    /// The swatch that owns the panel now, if any.
    static ColorSwatchButton* activeSwatch();
    /// The panel this swatch prepared; null while it owns none.
    ColorPanel* presentedColorPanel() const { return m_presentedColorPanel; }
    /// How many Escape filters this swatch has installed (0 or 1).
    int panelMonitorCount() const { return m_monitorInstalled ? 1 : 0; }
    /// How many swatches have a filter installed, in the whole application.
    static int installedMonitorCount();

    /// Opens or re-aims the panel (the button's action). Nothing happens outside a window.
    void showColorPanel();
    /// Ends this swatch's ownership; orderOut also hides the panel.
    void closeColorPanel(bool orderOut);
    /// The panel's colour becomes the swatch's, redrawn and reported.
    void applyPanelColor(const QColor& color);

    /// Where the panel goes, all in y-up global coordinates: its top-left at 15 points right
    /// of the pointer, moved above the pointer when it would reach below the visible frame
    /// and fits above, then kept inside the frame (the lower bound wins when it is larger).
    /// Without a frame the wanted origin as it is. Returns the panel's bottom-left origin.
    static QPointF panelOrigin(QPointF pointer, QSizeF panelSize,
                               const std::optional<QRectF>& visibleFrame);
    /// Turns Qt's global coordinates (y down) into the y-up ones of panelOrigin and back: the
    /// y axis is flipped about the bottom of the primary screen.
    static QPointF yUpFromGlobal(QPointF global);
    static QRectF yUpFromGlobal(const QRectF& global);
    static QPointF globalFromYUp(QPointF point);

    QSize sizeHint() const override { return QSize(43, 26); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePanel(ColorPanel* panel);
    void installPanelMonitors(ColorPanel* panel);
    void removePanelMonitors();
    void colorPanelWillClose();
    void colorPanelApplicationDidBecomeActive();
    bool handlePanelKeyEvent(QObject* watched, QEvent* event);

    QColor m_color;
    QPointer<ColorPanel> m_presentedColorPanel;
    bool m_monitorInstalled = false;
    QMetaObject::Connection m_colorConnection;
    QMetaObject::Connection m_closeConnection;
    QMetaObject::Connection m_activationConnection;
};

} // namespace zs
