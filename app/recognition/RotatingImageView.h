#pragma once

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace zs {

/// A named image turning once per duration about its centre while animating. Main thread only.
class RotatingImageView : public QWidget {
    Q_OBJECT
public:
    explicit RotatingImageView(QString imageName, QWidget* parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    double duration() const { return m_duration; }
    qreal angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_imageName;
    double m_duration = 1.0;
    bool m_animating = false;
    qreal m_angle = 0;
    QVariantAnimation m_animation;
};

} // namespace zs
