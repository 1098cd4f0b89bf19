#pragma once

#include <QWidget>
#include <functional>

namespace zs {

class ToolButton;

/// The option bar of the rotate item: two buttons that ask for a quarter turn to the left
/// (false) or to the right (true). It only reports; the editor turns the image. Geometry is
/// y-up; the editor makes it 92 × 36. Main thread only.
class RotationSubToolbar : public QWidget {
    Q_OBJECT

public:
    explicit RotationSubToolbar(const QRect& frame, QWidget* parent = nullptr);

    /// false for the left turn, true for the right one.
    std::function<void(bool)> onRotate;

    ToolButton* leftButton() const { return m_left; }
    ToolButton* rightButton() const { return m_right; }

    void rotateLeft();
    void rotateRight();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToolButton* m_left = nullptr;
    ToolButton* m_right = nullptr;
};

} // namespace zs
