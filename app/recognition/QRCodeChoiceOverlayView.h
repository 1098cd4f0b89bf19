#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;

namespace zs {

/// One code offered on the overlay.
struct QRCodeChoice {
    QString payload;
    /// The code's box in the coordinates of the widget that holds the overlay.
    QRectF anchorRect;
};

/// A transparent layer over the host with one round 64 x 64 button on the centre of every
/// code, kept at least 4 points inside the overlay. Its mask is the union of the buttons, so
/// every click beside them reaches the widgets beneath. Main thread only.
class QRCodeChoiceOverlayView : public QWidget {
    Q_OBJECT

public:
    static constexpr int buttonSize = 64;

    QRCodeChoiceOverlayView(const QRect& frame, std::vector<QRCodeChoice> choices,
                            std::function<void(const QRCodeChoice&)> onChoose,
                            QWidget* parent = nullptr);

    const std::vector<QRCodeChoice>& choices() const { return m_choices; }
    /// One button per choice, in the same order; later ones lie above earlier ones.
    const std::vector<QAbstractButton*>& choiceButtons() const { return m_choiceButtons; }
    /// The button frame for a code centre in an overlay of this size: centred on it, the
    /// centre clamped to 36 ... side − 36 along each side longer than 64.
    static QRect buttonFrame(QPointF centre, QSize overlay);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildButtons();
    void layoutButtons();

    std::vector<QRCodeChoice> m_choices;
    std::function<void(const QRCodeChoice&)> m_onChoose;
    std::vector<QAbstractButton*> m_choiceButtons;
};

} // namespace zs
