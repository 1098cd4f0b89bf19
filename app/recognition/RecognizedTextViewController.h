#pragma once

#include "LifetimeGuard.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace zs {

class ExtractTextErrorView;
class ExtractTextView;
class GradientView;
class RecognizedTextPanel;

/// The window's content: the screenshot on the left and, on the right, the text panel, the
/// progress view and the error view in one place, of which the window controller shows one.
/// The views are made when the root view is first asked for, and take the callbacks set by
/// then. Main thread only.
class RecognizedTextViewController {
public:
    explicit RecognizedTextViewController(QImage image);
    ~RecognizedTextViewController();
    RecognizedTextViewController(const RecognizedTextViewController&) = delete;
    RecognizedTextViewController& operator=(const RecognizedTextViewController&) = delete;

    std::function<void(const QString&)> onCopy;
    std::function<void(const QString&)> onSave;
    std::function<void()> onCancel;
    std::function<void()> onRetry;

    /// The root view, built on first use; whoever shows it owns it.
    QWidget* view();
    bool isViewLoaded() const { return !m_root.isNull(); }

    RecognizedTextPanel* recognizedPanel();
    ExtractTextView* extractTextView();
    ExtractTextErrorView* extractTextErrorView();
    QWidget* imageView();

    /// Space left at the top of the root for the window's own title strip.
    static constexpr int topInset = 38;

private:
    QImage m_image;
    QPointer<GradientView> m_root;
    QPointer<QWidget> m_imageView;
    QPointer<RecognizedTextPanel> m_panel;
    QPointer<ExtractTextView> m_progress;
    QPointer<ExtractTextErrorView> m_error;
    LifetimeGuard m_guard;
};

} // namespace zs
