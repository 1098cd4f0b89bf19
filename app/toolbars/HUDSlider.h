#pragma once

#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace zs {

/// The compact slider of the option bars: a wedge-shaped track widening to the right, its
/// filled part up to the knob, and a pill-shaped knob showing the value as a whole number.
/// Every user edit (a press through the release, or one arrow key) is framed by editingBegan()
/// and editingEnded(); actionSent() is the control's action. Geometry is y-up. Main thread.
class HUDSlider : public QWidget {
    Q_OBJECT

public:
    /// The value is clamped into minValue...maxValue; the frame starts empty.
    HUDSlider(double minValue, double maxValue, double value, QWidget* parent = nullptr);

    static constexpr double trackLeftHeight = 5;
    static constexpr double trackRightHeight = 14;
    static constexpr double trackCornerRadius = 3;
    static constexpr double knobHeight = 20;
    static constexpr double knobMinWidth = 34;
    static constexpr double knobHorizontalPadding = 12;

    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    double doubleValue() const { return m_value; }
    /// Clamps and stores the value and redraws; sends nothing (an outside change).
    void setDoubleValue(double value);
    bool isDragging() const { return m_isDragging; }
    bool isContinuous() const { return m_isContinuous; }
    void setContinuous(bool continuous) { m_isContinuous = continuous; }
    /// Whether an action is connected; without one no action is sent.
    bool hasAction() const;
    /// Calls the owner's `began` and `ended`, as they are set at the time, around each user
    /// edit; nothing once the owner is gone.
    void forwardEditing(QObject* owner, const std::function<void()>& began,
                        const std::function<void()>& ended);

    const QFont& valueFont() const { return m_valueFont; }
    /// The number rounded half away from zero, as a decimal integer.
    static QString valueText(double value);
    /// The steps of the arrow keys: max(range / 100, 0.1) and max(range / 20, fine).
    double fineStep() const;
    double coarseStep() const;

    // y-up geometry in the slider's bounds.
    double knobWidth() const;
    QRectF trackRect() const;
    double fraction() const;
    double knobCenterX() const;
    QRectF knobRect() const;
    /// The value a location x maps to.
    double valueAt(double x) const;

    /// A closed polygon with corners rounded by r (cubic curves with both control points on
    /// the corner); two or fewer points or r ≤ 0 give a plain polygon.
    static QPainterPath roundedPolygon(const std::vector<QPointF>& points, double radius);
    /// The wedge over a rectangle: left height, right height, centred on its middle.
    static std::vector<QPointF> wedge(const QRectF& rect, double leftHeight, double rightHeight);

    QSize sizeHint() const override { return QSize(136, 24); }

signals:
    void actionSent(HUDSlider* sender);
    void editingBegan();
    void editingEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setValueFromLocation(double x, bool sendAction);
    double clamped(double value) const;

    double m_minValue;
    double m_maxValue;
    double m_value;
    bool m_isDragging = false;
    bool m_isContinuous = false;
    QFont m_valueFont;
};

} // namespace zs
