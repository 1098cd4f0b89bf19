#pragma once

#include "Image.h"

#include <QSize>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace zs {

class GradientView;

/// The preview window's content: the instruction line, the card with the vertically scrolling
/// image, and the pin, save, cancel and confirm buttons at the right end of the bar. Main
/// thread only.
class ScrollingCapturePreviewViewController : public QObject {
    Q_OBJECT

public:
    explicit ScrollingCapturePreviewViewController(const Image& image);
    ~ScrollingCapturePreviewViewController() override;

    std::function<void()> onPin;
    std::function<void()> onSave;
    std::function<void()> onConfirm;
    /// Asks the window to close as its close button does.
    std::function<void()> onCancel;
    /// Closes the window directly.
    std::function<void()> onCloseWindow;

    /// The root view, built on first use.
    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }

    void setImage(const Image& image);
    const Image& image() const { return m_image; }
    /// The instruction line says that the content moved past what the capture could join, and
    /// that scrolling back brings the rows in between; false brings the usual line back.
    void setJoinLost(bool lost);
    bool isJoinLost() const { return m_joinLost; }
    /// Queues one image layout pass on the main queue unless one is queued already.
    void scheduleImageLayout();
    /// Sizes the image view to the viewport's width and scrolls to its newest rows, only when
    /// the laid-out size or the viewport changed.
    void layoutPreviewImage();
    /// Image layout passes run so far.
    int imageLayoutPasses() const { return m_imageLayoutPasses; }

    QAbstractButton* pinButton() const { return m_pinButton; }
    QAbstractButton* saveButton() const { return m_saveButton; }
    QAbstractButton* cancelButton() const { return m_cancelButton; }
    QAbstractButton* confirmButton() const { return m_confirmButton; }
    QScrollArea* previewScrollView() const { return m_previewScrollView; }
    QWidget* imageView() const { return m_imageView; }
    QLabel* instructionLabel() const { return m_instructionLabel; }
    /// The hover tip of one of the four buttons.
    static QString hoverTip(const QAbstractButton* button);

    void pinAction();
    void saveAction();
    void cancelAction();
    void confirmAction();

private:
    void loadView();

    Image m_image;
    GradientView* m_view = nullptr;
    QLabel* m_instructionLabel = nullptr;
    QScrollArea* m_previewScrollView = nullptr;
    QWidget* m_imageView = nullptr;
    QAbstractButton* m_pinButton = nullptr;
    QAbstractButton* m_saveButton = nullptr;
    QAbstractButton* m_cancelButton = nullptr;
    QAbstractButton* m_confirmButton = nullptr;
    bool m_joinLost = false;
    bool m_isImageLayoutScheduled = false;
    QSize m_lastViewportSize{0, 0};
    int m_imageLayoutPasses = 0;
};

/// The four buttons' tips: the localised tip and the item's shortcut text in parentheses.
struct ScrollPreviewTips {
    QString pin, save, cancel, confirm;
    /// The texts for the editor bindings now: pin and close as configured (P and X by default),
    /// save ⌘S and confirm ⌘C always.
    static ScrollPreviewTips current();
};

} // namespace zs
