// The editor's hand-offs to other features: text and QR code recognition, pinning, recording,
// the screen colour picker's result and the insertion of pictures.
#include "BoundedImageFile.h"
#include "ColorPickerRunner.h"
#include "EditWindowController.h"
#include "FileDialogState.h"
#include "ImageBrowserViewController.h"
#include "ImageBrowserWindowController.h"
#include "ImageRotation.h"
#include "LocalizedBundle.h"
#include "Pasteboard.h"
#include "RecognizedTextWindow.h"
#include "RecognizedTextWindowController.h"
#include "ScreenshotStatistics.h"
#include "SystemPasteboard.h"
#include "ToastWindow.h"
#include "ToolButtonV2.h"
#include "ToolbarView.h"

#include <QFileDialog>
#include <QImageReader>
#include <QScreen>

namespace zs {

namespace {

void publish(ScreenshotStatisticsType event) {
    ScreenshotStatistics::shared().sendValue.send(event);
}

} // namespace

// Ends the editor without delivering a picture. The flag makes a second call do nothing, so the
// completion runs once. After the completion just the local copies are used, as this may no longer
// exist.
void EditWindowController::closeWithoutImage(bool returnFocus) {
    if (m_ended)
        return;
    tearDown();
    m_ended = true;
    // Copies: the completion may drop this controller.
    auto complete = m_onComplete;
    auto focusReturn = m_onRequestFocusReturn;
    if (complete)
        complete(std::nullopt);
    if (returnFocus && focusReturn)
        focusReturn();
}

// Uses the editor's screen while it is still connected, otherwise the main one.
void EditWindowController::showCentredToast(const QString& key) const {
    std::optional<QPointF> centre;
    if (QScreen* onScreen = m_screen.data())
        centre = QRectF(onScreen->geometry()).center();
    else
        centre = ToastWindow::mainScreenCenter();
    ToastWindow::present(localized(key), centre, 1.5);
}

// Reads the base image, turned to match the canvas, so that drawn marks do not get into the text.
// The composed picture serves just when there is no base.
void EditWindowController::recognizeText() {
    if (m_ended || dispatcher().deferWhileWindowCapturePreparing(ToolbarItemID::ocr))
        return;
    std::optional<Image> image;
    if (m_canvasView) {
        m_canvasView->model().commitActiveTextEditing();
        if (const std::optional<Image> base = m_canvasView->model().resolveBaseImage())
            image = rotateImage(*base, canvasRotation());
    }
    if (!image)
        image = composedImage();
    // The screen is copied before closing, because the completion may destroy the controller. From
    // here on the method uses locals alone.
    QPointer<QScreen> onScreen = m_screen;
    closeWithoutImage(true);
    if (!image)
        return;
    const std::optional<QImage> pixels = image->bestCGImage();
    if (!pixels)
        return;
    publish(ScreenshotStatisticsType::initiateTextRecognition);
    RecognizedTextWindowController::show(*pixels, onScreen.data());
}

// Unlike text recognition this keeps the editor open, as the result may be a choice shown over the
// canvas. Control returns through one of the three callbacks.
void EditWindowController::recognizeQRCode() {
    if (m_ended || dispatcher().deferWhileWindowCapturePreparing(ToolbarItemID::qrCode))
        return;
    if (m_canvasView)
        m_canvasView->model().commitActiveTextEditing();
    // A repeated request first takes down the earlier one and its marked button, so old choices do
    // not stay beside new ones.
    m_qrCodeRecognition.dismiss();
    setToolbarItemSelected(ToolbarItemID::qrCode, false);
    clearActiveToolForAction();

    std::optional<QImage> pixels;
    if (m_canvasView && m_hostSelectionView) {
        std::optional<Image> image = m_canvasView->model().resolveBaseImage();
        if (!image)
            image = composedImage();
        if (image)
            pixels = image->bestCGImage();
    }
    if (!pixels || pixels->isNull()) {
        showCentredToast(QStringLiteral("qrCodeNotFound"));
        return;
    }
    // The button stays marked while the search runs; qrCodesNotFound clears it when nothing turns
    // up.
    setToolbarItemSelected(ToolbarItemID::qrCode, true);
    // The answers may come after the editor is gone, so each callback tests the token before it
    // calls a member.
    const LifetimeGuard::Token alive = m_lifetime.token();
    EditorQRCodeRecognition::Callbacks callbacks;
    callbacks.noCode = [this, alive] {
        if (alive)
            qrCodesNotFound();
    };
    callbacks.choose = [this, alive](const QString& payload) {
        if (alive)
            copyQRCodePayload(payload);
    };
    callbacks.shown = [this, alive] {
        if (alive)
            qrCodeChoicesShown();
    };
    m_qrCodeRecognition.request(*pixels, m_canvasView.data(), m_hostSelectionView.data(),
                                std::move(callbacks));
}

void EditWindowController::qrCodesNotFound() {
    m_qrCodeRecognition.dismiss();
    setToolbarItemSelected(ToolbarItemID::qrCode, false);
    showCentredToast(QStringLiteral("qrCodeNotFound"));
}

void EditWindowController::qrCodeChoicesShown() {
    setToolbarItemSelected(ToolbarItemID::qrCode, true);
    bringToFront();
}

void EditWindowController::copyQRCodePayload(const QString& payload) {
    if (m_ended)
        return;
    // Only ever copied: a payload may name anything, and nothing here opens it.
    SystemPasteboard& pasteboard = SystemPasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(payload, QStringLiteral("text/plain;charset=utf-8"));
    // The screen and the focus handler are copied out before closing, since the controller may not
    // survive it. Closing is told not to return focus, because that is done below, after the toast
    // has been shown.
    QPointer<QScreen> onScreen = m_screen;
    auto focusReturn = m_onRequestFocusReturn;
    closeWithoutImage(false);
    std::optional<QPointF> centre =
        onScreen ? std::optional<QPointF>(QRectF(onScreen->geometry()).center())
                 : ToastWindow::mainScreenCenter();
    ToastWindow::present(localized(QStringLiteral("qrCodeCopied")), centre, 1.5);
    if (focusReturn)
        focusReturn();
}

void EditWindowController::clearActiveToolForAction() {
    // The tool is held by the controller and by the model, and either one alone is reason enough
    // to reset both.
    if (m_activeTool != EditTool::none ||
        (m_canvasView && m_canvasView->model().activeTool() != EditTool::none))
        selectTool(EditTool::none);
    if (m_emojiPopover) {
        m_emojiPopover->close();
        m_emojiPopover = nullptr;
    }
    if (m_subToolbarView) {
        m_subToolbarView->hide();
        m_subToolbarView->deleteLater();
        // Cleared at once, since the bar lives until the event loop deletes it and must not be
        // taken for an open one by the refresh below.
        m_subToolbarView = nullptr;
    }
    refreshInteractionState();
    bringToFront();
}

// The viewer is opened before the editor closes. Each failure on the way returns with the editor
// and its marks still there, and the pin is counted just after it has succeeded.
void EditWindowController::pinImage() {
    if (m_ended || dispatcher().deferWhileWindowCapturePreparing(ToolbarItemID::pin))
        return;
    // Text past the selection would be cut off in the pinned picture.
    if (!dispatcher().passesTextGuard())
        return;
    const std::optional<Image> image = composedImage();
    if (!image)
        return;
    // An image that yields no bitmap is turned down here, before a viewer is asked for.
    if (!image->bestCGImage())
        return;
    // A full set of viewers keeps the editor, so the picture is not lost.
    if (!ImageBrowserWindowController::showPinnedImage(*image, selectionTopLeft())) {
        showCentredToast(QStringLiteral("pinLimitReached"));
        bringToFront();
        return;
    }
    publish(ScreenshotStatisticsType::pinScreenshotToTop);
    closeWithoutImage(false);
}

void EditWindowController::startRecording() {
    if (m_ended || !m_onRecordingSelection)
        return;
    if (m_canvasView)
        m_canvasView->model().commitActiveTextEditing();
    // The selection, the screen and the handler are copied first. The editor is then closed, so it
    // is no longer on screen when the handler starts, and the call no longer depends on the
    // controller.
    const QRectF rect = m_selectionRect;
    QPointer<QScreen> onScreen = m_screen;
    auto recording = m_onRecordingSelection;
    closeWithoutImage(false);
    recording(rect, onScreen.data());
}

// The colour is kept whatever the tool, but the option bar is refreshed just for the tools listed.
// With mosaic or no tool active the new swatch has no visible effect yet.
void EditWindowController::applyPickedColor(const QColor& color) {
    m_pickedColorSwatch = color;
    switch (m_activeTool) {
    case EditTool::pen:
    case EditTool::marker:
    case EditTool::rectangle:
    case EditTool::ellipse:
    case EditTool::arrow:
    case EditTool::line:
    case EditTool::numbered:
    case EditTool::text:
        refreshOptionBar(m_activeTool);
        break;
    default:
        break;
    }
}

void EditWindowController::showInsertImageMenu() {
    if (m_ended)
        return;
    if (m_canvasView)
        m_canvasView->model().commitActiveTextEditing();
    SelectionView* host = m_hostSelectionView.data();
    if (host == nullptr)
        return;
    if (m_insertImageMenu)
        m_insertImageMenu->deleteLater();
    auto* menu = new QMenu(host);
    // The menu deletes itself on closing, so m_insertImageMenu is tested before an earlier one is
    // removed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const LifetimeGuard::Token alive = m_lifetime.token();
    menu->addAction(localized(QStringLiteral("insertImageFromClipboard")), [this, alive] {
        if (alive)
            insertImageFromClipboard();
    });
    menu->addAction(localized(QStringLiteral("insertImageFromFile")), [this, alive] {
        if (alive)
            insertImageFromFile();
    });
    QObject::connect(menu, &QMenu::aboutToHide, host, [this, alive] {
        if (alive)
            bringToFront();
    });
    m_insertImageMenu = menu;

    // Without an insert button the menu opens from the middle of the host, treated as a button of
    // one pixel.
    QRect anchor(host->rect().center(), QSize(1, 1));
    for (QWidget* strip : toolbarViews()) {
        auto* view = qobject_cast<ToolbarView*>(strip);
        if (view == nullptr)
            continue;
        const auto found = view->buttons().find(ToolbarItemID::insertImage);
        QWidget* button = found != view->buttons().end() ? found->second : nullptr;
        if (button != nullptr) {
            // The button sits inside the strip, so its position goes through global coordinates to
            // reach those of the host.
            anchor = QRect(host->mapFromGlobal(button->mapToGlobal(QPoint(0, 0))), button->size());
            break;
        }
    }
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge and 4
    // for the gap. A button at top 100 and 30 high has bottom 129, and the menu opens at 134.
    menu->popup(host->mapToGlobal(QPoint(anchor.left(), anchor.bottom() + 1 + 4)));
}

// The drawing tool is put down before the picture goes in. A missing image, as after a file that
// could not be read, inserts nothing and just brings the editor forward again.
void EditWindowController::insertLoadedImage(const std::optional<Image>& image) {
    if (image && m_canvasView) {
        selectTool(EditTool::none);
        m_canvasView->model().insertImage(*image);
    }
    bringToFront();
}

std::optional<Image> EditWindowController::loadInsertableImage(const QString& path) {
    return BoundedImageFile::read(path);
}

void EditWindowController::insertImageFromClipboard() {
    if (m_ended)
        return;
    // A single named file is read bounded, as any picture on the clipboard is.
    const std::optional<Image> image = Pasteboard::readImage();
    // A clipboard without a picture and a missing canvas are answered with the same toast, and the
    // active tool is kept.
    if (!image || !m_canvasView) {
        showCentredToast(QStringLiteral("insertImageNoClipboardImage"));
        bringToFront();
        return;
    }
    insertLoadedImage(image);
}

void EditWindowController::insertImageFromFile() {
    if (m_ended)
        return;
    if (m_canvasView)
        m_canvasView->model().commitActiveTextEditing();
    QWidget* parent = m_hostSelectionView ? m_hostSelectionView->window() : nullptr;
    // Runs before the dialog is created, so whatever it prepares is in place when the dialog is
    // built.
    FileDialogState::prepare();
    auto* dialog = new QFileDialog(parent, localized(QStringLiteral("insertImageChooseFile")));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The filter follows the formats Qt can read on this machine: png and jpg, for example, give
    // "Images (*.png *.jpg)".
    QStringList patterns;
    for (const QByteArray& suffix : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(suffix);
    dialog->setNameFilter(QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (parent != nullptr)
        dialog->setWindowModality(Qt::WindowModal);
    const LifetimeGuard::Token alive = m_lifetime.token();
    // The dialog does not block, so the editor may end while it is open. The token is tested
    // before m_ended, because reading that field needs a living controller. Cancelling just brings
    // the editor forward.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [this, alive, dialog](int result) {
        if (!alive || m_ended)
            return;
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) {
            bringToFront();
            return;
        }
        insertLoadedImage(loadInsertableImage(chosen.front()));
    });
    // Returns at once; the choice is handled by the finished handler above, which is why that is
    // connected first.
    dialog->open();
}

} // namespace zs
