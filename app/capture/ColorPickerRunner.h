#pragma once

#include "DisplayMapping.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace zs {

/// The loupe over one display's frozen picture: the picture pixel for pixel, with a magnified
/// patch of pixels and the hex code beside the pointer. A left click picks the pixel under
/// the pointer; Escape or a right click cancels. Main thread only.
class ColorLoupe : public QWidget {
public:
    using Handler = std::function<void(std::optional<QColor>)>;

    /// Covers the screen; the picture is the display's in root pixels.
    ColorLoupe(QScreen* screen, QImage picture, DisplayMapping mapping, Handler handler);
    ~ColorLoupe() override;

    /// The picture's pixel under a point in Qt global coordinates; none outside it.
    std::optional<QColor> colorAt(QPointF global) const;
    /// Ends the loupe without a colour and without calling the handler.
    void dismiss();

    /// Pixels across the magnified patch, and its size in points.
    static constexpr int patchPixels = 11;
    static constexpr int patchSize = 110;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(std::optional<QColor> color);

    QImage m_picture;
    DisplayMapping m_mapping;
    Handler m_handler;
    std::shared_ptr<void> m_handover;
    QPointF m_pointer;
};

/// Picks a colour anywhere on the frozen displays with our own loupe, copies its hex code,
/// hands it to the editor and confirms with a toast. At most one loupe at a time. Main thread.
class ColorPickerRunner {
public:
    using PictureProvider =
        std::function<std::optional<std::pair<QImage, DisplayMapping>>(QScreen*)>;

    static ColorPickerRunner& shared();

    /// The frozen picture of a screen; the capture session installs it while it runs.
    PictureProvider pictureProvider;

    /// Shows a loupe on the screen under the pointer (toast on `screen`, else that one); false,
    /// with neither function ever called, while one is open or without a picture.
    bool start(QScreen* screen, std::function<void(const QColor&, const QString&)> onColorPicked,
               std::function<void()> completion = {});
    bool isActive() const { return m_active != nullptr; }
    /// Closes the open loupe at once; its late pick is ignored.
    void dismissActiveSampler();
    ColorLoupe* activeSampler() const { return m_active; }

    /// "#RRGGBB" of a colour in sRGB, each component limited to 0...1 and rounded half up.
    static QString hexText(const QColor& color);
    /// The colour the hex text stands for (alpha 1).
    static QColor pickedColor(const QColor& color);

private:
    void picked(ColorLoupe* loupe, std::optional<QColor> color, QScreen* screen,
                const std::function<void(const QColor&, const QString&)>& onColorPicked,
                const std::function<void()>& completion);

    QPointer<ColorLoupe> m_active;
};

} // namespace zs
