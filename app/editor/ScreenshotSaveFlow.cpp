/*
 * Carries a screenshot from a proposed file name to a written file through a chain of callbacks
 * that share one Context. saveImage asks the panel for a file, its answer leads to encodeAndSave,
 * the encoder's result goes to finishSaving, and the success toast's follow-up runs
 * revealSavedFile. encodeAndSave takes both the save lock and a place in the count of running
 * saves; the count drops when finishSaving returns, while the lock is cleared on failure or in
 * revealSavedFile. The editor may go away in between, so it is reached through hooks guarded by
 * editorAlive. Dialogs, toasts, logging and the clock come from the replaceable Environment.
 */
#include "ScreenshotSaveFlow.h"

#include "CancelEditManger.h"
#include "DisplayFormatting.h"
#include "FileDialogState.h"
#include "FileOutput.h"
#include "FilenameTemplate.h"
#include "LocalizedBundle.h"
#include "LoggerManger.h"
#include "OverlayInputGrab.h"
#include "Preferences.h"
#include "ScreenshotStatistics.h"
#include "ToastWindow.h"
#include "UserDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <system_error>

namespace zs {

// State of one save. Each callback holds it by shared_ptr, so it lives until the last of them is
// gone, even when the editor is not there any more.
struct ScreenshotSaveFlow::Context {
    std::filesystem::path file;
    /// The name template and the moment the proposed name was made for; its counters advance
    /// only once the file is written.
    QString pattern;
    std::chrono::system_clock::time_point date;
    SaveImageFormats format = SaveImageFormats::png;
    /// The mode word of the log lines.
    std::string mode;
    // To be called only after editorAlive() has returned true, as this context can outlive the
    // editor.
    EditorHooks hooks;
    Environment environment;

    void log(const std::string& line) const {
        if (environment.log) {
            environment.log(line);
        } else {
            logPrint(line);
        }
    }
    void send(ScreenshotStatisticsType event) const {
        if (environment.sendEvent) {
            environment.sendEvent(event);
        }
    }
    // Without a toast service the follow-up runs at once. It must not be dropped: after a
    // successful save it is what clears the save lock and reveals the file.
    void toast(const QString& message, double seconds, std::function<void()> after = {}) const {
        if (environment.toast) {
            environment.toast(message, seconds, std::move(after));
        } else if (after) {
            after();
        }
    }
    // A missing isAlive hook counts as a closed editor, in which case a chosen file is not saved.
    bool editorAlive() const { return hooks.isAlive && hooks.isAlive(); }
};

namespace {

// Raised in encodeAndSave and lowered when finishSaving returns; atomic so that it can be read and
// changed from different threads.
std::atomic<int> g_savesInProgress{0};

// A flag rather than a count: one call with false clears it, however many calls set it.
void setSaveLock(bool locked) {
    CancelEditManger::shared().saveLockEdit = locked;
}

// Takes the code's own message, without the prefix what() may add. The text is in the system's
// narrow encoding, hence fromLocal8Bit.
QString errorText(const std::system_error& error) {
    return QString::fromLocal8Bit(error.code().message().c_str());
}

/// The file dialog over the overlay, given the keys while it is up.
void presentFileDialog(const QPointer<QWidget>& parent,
                       const ScreenshotSaveFlow::PanelRequest& request,
                       ScreenshotSaveFlow::PanelCompletion completion) {
    FileDialogState::prepare();
    auto* dialog = new QFileDialog(parent.data());
    // The dialog deletes itself after closing; the code below keeps no owner for it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog is this widget's window, so the windowHandle() used for the input handover
    // below is the window the user sees.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Nothing is ever replaced: a taken name gets a number instead.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const QString& title : request.formatTitles) {
        // Builds entries such as "png (*.png)". The finished handler reads the format back as the
        // text before the first space, so a title must not contain one.
        filters << title + QStringLiteral(" (*.") + title + QStringLiteral(")");
    }
    dialog->setNameFilters(filters);
    if (!filters.isEmpty()) {
        dialog->selectNameFilter(filters.front());
    }
    // The dialog cannot open a folder that does not exist yet: it opens the nearest one that
    // does, with the rest of the path typed in, so the file still goes where it was proposed.
    const std::filesystem::path target = request.directory / request.fileName.toStdString();
    std::filesystem::path shown = request.directory;
    std::error_code error;
    // Climbs until a folder exists, the path is empty or the root is reached, where parent_path()
    // returns the path itself. With the error_code overload an unreadable folder counts as missing
    // instead of throwing.
    while (!shown.empty() && shown != shown.parent_path() &&
           !std::filesystem::is_directory(shown, error)) {
        shown = shown.parent_path();
    }
    dialog->setDirectory(QString::fromStdString(shown.string()));
    // For a proposal /data/shots/new/a where only /data/shots exists, the dialog opens /data/shots
    // with "new/a" typed in. lexically_relative compares the paths as text, so the missing folder
    // does no harm.
    dialog->selectFile(QString::fromStdString(target.lexically_relative(shown).string()));
    // With a parent only its windows are blocked; without one there is nothing to attach to, so
    // the whole application is.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Shared because the handler is connected before the handover exists: it is filled in after
    // open() and released when the dialog finishes.
    auto handover = std::make_shared<OverlayInputGrab::Handover>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, completion, handover, answered](int result) {
                         // Input goes back first, since the completion may bring the editor to the
                         // front or cancel it.
                         handover->reset();
                         // Keeps the completion to one call even if finished is emitted again, so
                         // one dialog cannot start two saves.
                         if (*answered) {
                             return;
                         }
                         *answered = true;
                         std::optional<ScreenshotSaveFlow::PanelAnswer> answer;
                         const QStringList files = dialog->selectedFiles();
                         if (result == QDialog::Accepted && !files.isEmpty()) {
                             QString title = dialog->selectedNameFilter();
                             // Cuts "jpg (*.jpg)" down to "jpg", the form
                             // SaveImageFormat::fromRawValue accepts.
                             title = title.left(title.indexOf(QLatin1Char(' ')));
                             answer = ScreenshotSaveFlow::PanelAnswer{
                                 std::filesystem::path(files.front().toStdString()), title};
                         }
                         // An empty answer stands for a cancelled dialog or one without a file.
                         completion(std::move(answer));
                     });
    dialog->open();
    dialog->raise();
    // A top-level widget has no window handle until its native window is created, so this has to
    // follow open().
    if (QWindow* window = dialog->windowHandle()) {
        *handover = OverlayInputGrab::shared().handOver(window);
    }
    dialog->activateWindow();
}

/// Asks the file manager to show the file; the folder through the desktop's opener when no
/// file manager answers.
void revealInFileManager(const std::filesystem::path& file) {
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs, not plain paths, and a start-up id; both arguments are
    // needed to match its signature.
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()}
         << QString();
    // Asynchronous, so a slow file manager does not block the caller. No reply within 3000 ms
    // arrives as an error and opens the folder instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) {
                             QDesktopServices::openUrl(folder);
                         }
                         // deleteLater rather than delete, because the watcher is still emitting
                         // this signal.
                         finished->deleteLater();
                     });
}

} // namespace

// Leaves log and store unset, so logPrint and the standard store are used. The parent and screen
// are held by QPointer because the callbacks can run after either is destroyed.
ScreenshotSaveFlow::Environment ScreenshotSaveFlow::standardEnvironment(QWidget* panelParent,
                                                                        QScreen* screen) {
    Environment environment;
    QPointer<QWidget> parent(panelParent);
    QPointer<QScreen> toastScreen(screen);
    environment.presentPanel = [parent](const PanelRequest& request, PanelCompletion done) {
        presentFileDialog(parent, request, std::move(done));
    };
    environment.toast = [toastScreen](const QString& message, double seconds,
                                      std::function<void()> after) {
        std::optional<QPointF> centre;
        // Looked up when the toast is shown, not when the save began: a screen removed meanwhile
        // is replaced by the main screen's centre.
        if (toastScreen) {
            centre = QRectF(toastScreen->geometry()).center();
        } else {
            centre = ToastWindow::mainScreenCenter();
        }
        ToastWindow::present(message, centre, seconds, std::move(after));
    };
    environment.reveal = revealInFileManager;
    environment.sendEvent = [](ScreenshotStatisticsType event) {
        ScreenshotStatistics::shared().sendValue.send(event);
    };
    environment.now = [] { return std::chrono::system_clock::now(); };
    return environment;
}

namespace {

// Holds the store by reference, so the store must outlive the returned source. The write argument
// is passed on, so one source serves both the proposal and the final advance.
FilenameTemplate::CounterSource countersIn(UserDefaults& store) {
    return [&store](const std::string& kind, const std::optional<std::string>& day, bool write) {
        return Preferences::nextFilenameCounter(kind, day, write, store);
    };
}

} // namespace

QString ScreenshotSaveFlow::proposedFileName(const Image& image, const QString& pattern,
                                             std::chrono::system_clock::time_point date,
                                             UserDefaults* store) {
    FilenameTemplate::Context context;
    context.date = date;
    // The template gets the size in pixels, not points: a 400-point picture at scale 2 counts as
    // 800 wide. Without pixels the size stays unset.
    if (const std::optional<QImage> pixels = image.bestCGImage()) {
        context.imageSize = FilenameTemplate::Size{static_cast<double>(pixels->width()),
                                                   static_cast<double>(pixels->height())};
    }
    // Only a proposal: a cancelled panel must not use up a counter value.
    const QString expanded = FilenameTemplate::expand(
        false, pattern, context, false, countersIn(store ? *store : UserDefaults::standard()));
    return FilenameTemplate::sanitizedFileName(
        FilenameTemplate::removingExtension(expanded, QStringLiteral("png")),
        QStringLiteral("Zento Screenshot"));
}

std::optional<std::pair<std::filesystem::path, SaveImageFormats>>
ScreenshotSaveFlow::handleSavePanelResult(const PanelAnswer& answer) {
    const std::optional<SaveImageFormats> format =
        SaveImageFormat::fromRawValue(answer.formatTitle.toStdString());
    // An unknown format title or an empty path gives none, which saveImage treats like a cancelled
    // panel.
    if (!format || answer.file.empty()) {
        return std::nullopt;
    }
    const QString raw = QString::fromUtf8(SaveImageFormat::rawValue(*format).data());
    std::filesystem::path file = answer.file;
    std::string extension = file.extension().string();
    if (!extension.empty()) {
        // extension() includes the leading dot, which the format names do not have.
        extension.erase(0, 1);
    }
    // The extension is appended, not swapped, so dotted names stay whole. With jpg chosen, "a"
    // becomes "a.jpg", "a.v2" becomes "a.v2.jpg", "a.png" becomes "a.png.jpg" and "a.JPG" stays as
    // it is.
    if (QString::fromStdString(extension).compare(raw, Qt::CaseInsensitive) != 0) {
        file += "." + raw.toStdString();
    }
    return std::make_pair(file, *format);
}

void ScreenshotSaveFlow::saveImage(const Image& image, bool fromScrollCapture,
                                   std::string captureLogMode, EditorHooks hooks,
                                   Environment environment) {
    UserDefaults& store = environment.store ? *environment.store : UserDefaults::standard();
    // Read once and kept in the context, so the counters advance for the moment the name was
    // proposed even if the panel stays open past midnight.
    const auto now = environment.now ? environment.now() : std::chrono::system_clock::now();
    const QString pattern = QString::fromStdString(Preferences::imageFilenameTemplate(store));
    PanelRequest request;
    request.directory = Preferences::screenshotSaveDirectory(store);
    request.fileName = proposedFileName(image, pattern, now, &store);
    for (SaveImageFormats format : SaveImageFormat::allCases) {
        request.formatTitles << QString::fromUtf8(SaveImageFormat::rawValue(format).data());
    }
    auto context = std::make_shared<Context>();
    context->mode = fromScrollCapture ? std::string("scrollingCapture") : std::move(captureLogMode);
    context->pattern = pattern;
    context->date = now;
    context->hooks = std::move(hooks);
    // Moved last, because the lookups above still need its store and clock.
    context->environment = std::move(environment);
    if (!context->environment.presentPanel) {
        return;
    }
    // The image is captured by value, so the panel may stay open after the caller's image is gone.
    context->environment.presentPanel(
        request, [context, image, fromScrollCapture](std::optional<PanelAnswer> answer) {
            std::optional<std::pair<std::filesystem::path, SaveImageFormats>> chosen;
            if (answer) {
                chosen = handleSavePanelResult(*answer);
            }
            // No usable choice ends a scrolling capture through its cancel hook, while an ordinary
            // edit gets its editor back in front. Neither path has taken the save lock yet.
            if (!chosen) {
                if (fromScrollCapture) {
                    if (context->editorAlive() && context->hooks.cancel) {
                        context->hooks.cancel();
                    }
                    return;
                }
                if (context->editorAlive() && context->hooks.bringToFront) {
                    context->hooks.bringToFront();
                }
                return;
            }
            // An editor closed while the panel was up drops the save. Past this point the file is
            // encoded and written whether or not the editor stays.
            if (!context->editorAlive()) {
                return;
            }
            context->file = chosen->first;
            context->format = chosen->second;
            encodeAndSave(context, image);
        });
}

int ScreenshotSaveFlow::savesInProgress() {
    return g_savesInProgress.load();
}

// Each path has to reach finishSaving exactly once, since the count raised here is lowered there.
void ScreenshotSaveFlow::encodeAndSave(const std::shared_ptr<Context>& context,
                                       const Image& image) {
    setSaveLock(true);
    // Until finishSaving has written the file or told why not: the program waits for it
    // before it ends.
    ++g_savesInProgress;
    auto done = [context](EncodingResult<EncodedImageOutput> result) {
        finishSaving(context, std::move(result));
    };
    switch (context->format) {
    case SaveImageFormats::png: {
        const auto pixels = ImageOutputEncoder::cgImageAndPointSize(image);
        if (!pixels) {
            // Goes through finishSaving like an encoder failure, so the lock, the count, the log
            // line and the toast are handled in one place.
            finishSaving(context, ImageOutputEncodingError::missingImage);
            return;
        }
        // The pixels were taken out beforehand and are copied into the task, so the queue does not
        // refer back to the caller's image.
        ImageOutputEncoder::queue().async([pixels = *pixels, done] {
            ImageOutputEncoder::encodePNG(pixels.first, pixels.second, done);
        });
        return;
    }
    case SaveImageFormats::jpg:
        ImageOutputEncoder::encodeJPEGAsync(image, done);
        return;
    case SaveImageFormats::bmp:
        ImageOutputEncoder::encodeBMPAsync(image, done);
        return;
    case SaveImageFormats::webp:
        ImageOutputEncoder::encodeWebPAsync(image, done);
        return;
    }
}

void ScreenshotSaveFlow::finishSaving(const std::shared_ptr<Context>& context,
                                      EncodingResult<EncodedImageOutput> result) {
    // Lowers the count on every way out, exceptions included. As the first local it is destroyed
    // last, after the file is written or the failure reported.
    struct Finished {
        ~Finished() { --g_savesInProgress; }
    } finished;
    if (!result) {
        // Cleared before the toast, so the editor is not held locked while the message shows.
        setSaveLock(false);
        context->log("[ScreenshotSave] mode=" + context->mode + " stage=save.encode reason= " +
                     result.error().localizedDescription().toStdString());
        context->send(ScreenshotStatisticsType::imageSaveFailed);
        context->toast(localized(QStringLiteral("screenshotCompressionFailed")),
                       compressionFailedToastSeconds);
        return;
    }
    std::filesystem::path written;
    try {
        std::error_code code;
        // A folder that already exists is no error here. A real error is rethrown as system_error,
        // so it shares the handler of a failed write.
        std::filesystem::create_directories(context->file.parent_path(), code);
        if (code) {
            throw std::system_error(code);
        }
        FileOutput::removeStaleTemporaries(context->file.parent_path());
        // The returned path can differ from the requested one, as a taken name gets a number; the
        // toast and the reveal therefore use this one.
        written = FileOutput::writeWithoutOverwriting(result.value().data, context->file);
    } catch (const std::system_error& error) {
        context->log("[ScreenshotSave] mode=" + context->mode +
                     " stage=save.write reason= " + errorText(error).toStdString());
        setSaveLock(false);
        context->send(ScreenshotStatisticsType::imageSaveFailed);
        context->toast(localizedFormat(QStringLiteral("screenshotSaveFailed"), {errorText(error)}),
                       saveFailedToastSeconds);
        return;
    }
    // Reached only after a successful write, so a failed or cancelled save uses up no counter
    // value. The save lock stays set until revealSavedFile.
    advanceFilenameCounters(*context);
    context->send(ScreenshotStatisticsType::saveScreenshot);
    context->toast(localizedFormat(QStringLiteral("screenshotSaved"),
                                   {DisplayFormatting::abbreviatedPath(written.parent_path())}),
                   savedToastSeconds, [context, written] { revealSavedFile(context, written); });
}

void ScreenshotSaveFlow::advanceFilenameCounters(const Context& context) {
    UserDefaults& store =
        context.environment.store ? *context.environment.store : UserDefaults::standard();
    // The same expansion as the proposal's, now storing: each counter it showed is taken.
    FilenameTemplate::Context expansion;
    expansion.date = context.date;
    // Called for its effect on the stored counters; the expanded name is discarded, which is why
    // no image size is supplied.
    FilenameTemplate::expand(false, context.pattern, expansion, true, countersIn(store));
}

void ScreenshotSaveFlow::revealSavedFile(const std::shared_ptr<Context>& context,
                                         const std::filesystem::path& file) {
    // Comes before the hooks and does not depend on the editor being alive, since no later step of
    // this save would clear the lock.
    setSaveLock(false);
    // Tested once for both hooks: the focus request still runs after close, so it must not rely on
    // the editor being open.
    if (context->editorAlive()) {
        if (context->hooks.close) {
            context->hooks.close();
        }
        if (context->hooks.requestFocusReturn) {
            context->hooks.requestFocusReturn();
        }
    }
    // Comes after the editor has been told to close, and also runs when the editor was already
    // gone.
    if (context->environment.reveal) {
        context->environment.reveal(file);
    }
}

} // namespace zs
