/*
 * Shows the recognised text above a copy and a save button and carries out both actions. Copying
 * finishes within copyAll, while saving is spread out: saveAsText opens a dialog and returns, and
 * the dialog's fileSelected signal later calls writeText. In both, the statistics event and the
 * owner's callback follow only after success; a failure ends in a log line and, for saving, also
 * in an alert.
 */
#include "RecognizedTextPanel.h"

#include "AssetColors.h"
#include "FileDialogState.h"
#include "LocalizedBundle.h"
#include "LoggerManger.h"
#include "PanelActionButton.h"
#include "PanelTextView.h"
#include "Preferences.h"
#include "ScreenshotStatistics.h"
#include "SystemPasteboard.h"
#include "ToastWindow.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zs {

namespace {

std::function<void(std::string_view)>& logHook() {
    static std::function<void(std::string_view)> hook;
    return hook;
}

void log(std::string_view line) {
    if (logHook())
        logHook()(line);
    else
        logPrint(line);
}

} // namespace

void RecognizedTextPanel::setLogForTesting(std::function<void(std::string_view)> hook) {
    logHook() = std::move(hook);
}

// The text view starts without a parent because m_textView is declared, and so initialised, before
// m_textContainer; the body attaches it once the container exists.
RecognizedTextPanel::RecognizedTextPanel(QWidget* parent)
    : QWidget(parent), m_textView(new PanelTextView), m_textContainer(new QWidget(this)),
      m_copyButton(new PanelActionButton(AssetColors::named("Color2A3C6CF5"), std::nullopt, this)),
      m_saveButton(new PanelActionButton(
          AssetColors::named("#6233FFF5"),
          std::pair{AssetColors::named("#6233FFF5"), AssetColors::named("#1E83E8F5")}, this)) {
    m_textFont = font();
    m_textFont.setPixelSize(14);
    m_textFont.setWeight(QFont::Medium);

    // The text: transparent, white, wrapped to the panel's width, 14 pt in from the sides.
    m_textView->setParent(m_textContainer);
    m_textView->setFont(m_textFont);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textView->viewport()->setAutoFillBackground(false);
    m_textView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    QPalette palette = m_textView->palette();
    // The light variant is taken directly, so the text has the same colour in both appearances.
    const QColor white = AssetColors::named("ColorFFFFFF").light;
    palette.setColor(QPalette::Text, white);
    palette.setColor(QPalette::Base, Qt::transparent);
    m_textView->setPalette(palette);
    auto* containerLayout = new QVBoxLayout(m_textContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->addWidget(m_textView);
    m_textContainer->setMinimumHeight(180);

    m_copyButton->setText(localized("Copy_All"));
    m_saveButton->setText(localized("Save_As_txt"));
    for (PanelActionButton* button : {m_copyButton, m_saveButton}) {
        button->applyStyle();
        button->setFixedSize(124, 33);
    }
    connect(m_copyButton, &QPushButton::clicked, this, &RecognizedTextPanel::copyAll);
    connect(m_saveButton, &QPushButton::clicked, this, &RecognizedTextPanel::saveAsText);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(19, 0, 19, 0);
    buttons->addWidget(m_copyButton);
    // The stretch pushes the buttons to opposite edges. At the minimum width of 300, margins of 38
    // and two buttons of 124 leave 14 px between them.
    buttons->addStretch(1);
    buttons->addWidget(m_saveButton);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 14);
    auto* textRow = new QHBoxLayout;
    textRow->setContentsMargins(0, 0, 19, 0);
    textRow->addWidget(m_textContainer);
    column->addLayout(textRow, 1);
    column->addSpacing(40);
    column->addLayout(buttons);
    setMinimumWidth(300);
}

void RecognizedTextPanel::copyAll() {
    const QString text = m_textView->toPlainText();
    // Returns before the clipboard is touched, so an earlier copy survives a press with no text.
    if (text.isEmpty())
        return;
    SystemPasteboard& pasteboard = SystemPasteboard::general();
    pasteboard.clearContents();
    if (!pasteboard.setString(text, SystemPasteboard::plainTextType)) {
        log("[TextRecognition] stage=copy.write reason=the clipboard refused the text");
        return;
    }
    ScreenshotStatistics::shared().sendValue.send(ScreenshotStatisticsType::copyRecognizedText);
    ToastWindow::present(localized("OCR_Copy_SUC"), ToastWindow::mainScreenCenter(), 3.0);
    if (onCopy)
        onCopy(text);
}

QString RecognizedTextPanel::proposedFileName() {
    return QStringLiteral("ocr-text-%1.txt").arg(QDateTime::currentMSecsSinceEpoch());
}

void RecognizedTextPanel::saveAsText() {
    // The text is taken now and captured by the handler, so the file holds what was shown at the
    // click even if the view changes while the dialog is open.
    const QString text = m_textView->toPlainText();
    if (text.isEmpty())
        return;
    const QString folder = QString::fromStdString(Preferences::documentsDirectory().string());
    FileDialogState::prepare();
    auto* dialog = new QFileDialog(window(), localized("Save_Recognized_Text"), folder);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Plain text (*.txt)"));
    // A name typed without an extension gets this one: notes becomes notes.txt.
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setDirectory(folder);
    dialog->selectFile(proposedFileName());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog's open call returns at once, so the panel may be gone when a file is chosen; the
    // guard and the connection's context object both stop the call then.
    QPointer<RecognizedTextPanel> guard(this);
    connect(dialog, &QFileDialog::fileSelected, this, [guard, text](const QString& path) {
        if (guard && !path.isEmpty())
            guard->writeText(text, path);
    });
    dialog->open();
}

void RecognizedTextPanel::writeText(const QString& text, const QString& path) {
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed save
    // leaves an existing file as it was. A short write or a result of -1 differs from the byte
    // count, and commit is then not reached.
    bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    written = written && file.commit();
    if (!written) {
        // Read before cancelWriting, which sets an error of its own on an open file and would
        // replace the real reason.
        const QString reason = file.errorString();
        file.cancelWriting();
        log("[TextRecognition] stage=save.write reason=" + reason.toStdString());
        auto* alert = new QMessageBox(QMessageBox::Warning, windowTitle(), localized("Save_Error"),
                                      QMessageBox::Ok, window());
        alert->setInformativeText(reason);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
        return;
    }
    ScreenshotStatistics::shared().sendValue.send(ScreenshotStatisticsType::saveRecognizedText);
    if (onSave)
        onSave(path);
}

} // namespace zs
