/*
 * Builds the waiting dialog and moves the keys to it and back. begin() shows it and keeps the grab
 * hand-over, and the button and Escape both end in done(), which drops the hand-over before the
 * dialog closes.
 */
#include "WindowCaptureWaitSheet.h"

#include "LocalizedBundle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zs {

WindowCaptureWaitSheet::WindowCaptureWaitSheet(QWidget* parent) : QDialog(parent) {
    // The sheet deletes itself after it closes, so a caller must not use a plain pointer to it
    // past done().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(localized(QStringLiteral("windowCapturePreparing")));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* busy = new QProgressBar(this);
    // Minimum and maximum both 0 make Qt show a busy animation instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(24, 24);
    busy->setObjectName(QStringLiteral("busyIndicator"));
    row->addWidget(busy);
    row->addWidget(new QLabel(localized(QStringLiteral("windowCapturePreparing")), this), 1);
    layout->addLayout(row);
    auto* button = new QPushButton(localized(QStringLiteral("tipCancel")), this);
    button->setObjectName(QStringLiteral("cancelButton"));
    connect(button, &QPushButton::clicked, this, [this] { done(buttonCode); });
    layout->addWidget(button, 0, Qt::AlignRight);
}

void WindowCaptureWaitSheet::begin() {
    open();
    raise();
    // The window handle may not exist until open() has shown the dialog, so the hand-over has to
    // come after it.
    if (QWindow* window = windowHandle()) {
        m_handover = OverlayInputGrab::shared().handOver(window);
    }
    activateWindow();
}

void WindowCaptureWaitSheet::done(int result) {
    m_handover.reset();
    QDialog::done(result);
}

} // namespace zs
