#pragma once

#include "Image.h"
#include "ImageOutputEncoder.h"
#include "SaveImageFormats.h"
#include "ScreenshotStatisticsType.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QScreen;
class QWidget;

namespace zs {

class UserDefaults;

/// Saving the composed picture: a proposed name, the save panel, the encoding on the encoder
/// queue, a write that never replaces a file, and the outcome as a toast, a usage event and,
/// on failure, a log line. The save holds the process-wide save lock while it encodes and
/// writes. The editor stays open until the file is written, whatever the format, so a failed
/// save loses no edit; it closes, and the focus returns, once the success toast has faded.
/// A save reaches the editor only through hooks whose closures hold it weakly. Main thread
/// only.
class ScreenshotSaveFlow {
public:
    /// What the save panel is asked for.
    struct PanelRequest {
        std::filesystem::path directory;
        QString fileName;
        /// The format titles, png first and selected.
        QStringList formatTitles;
    };
    /// The panel's answer: the file as typed and the title of the chosen format.
    struct PanelAnswer {
        std::filesystem::path file;
        QString formatTitle;
    };
    using PanelCompletion = std::function<void(std::optional<PanelAnswer>)>;

    /// What the save needs of the editor. Each does nothing once the editor is gone.
    struct EditorHooks {
        /// Whether the editor is still there.
        std::function<bool()> isAlive;
        /// Tears the editor down and completes its session without a picture.
        std::function<void()> close;
        std::function<void()> bringToFront;
        /// Cancels the whole capture session.
        std::function<void()> cancel;
        /// Gives the focus back to the application in front before the capture.
        std::function<void()> requestFocusReturn;
    };

    /// What the save needs of the desktop; standardEnvironment() gives the real ones.
    struct Environment {
        std::function<void(const PanelRequest&, PanelCompletion)> presentPanel;
        /// Shows the message for that many seconds, replacing the toast on screen; the
        /// callback runs once it has faded out.
        std::function<void(const QString& message, double seconds, std::function<void()>)> toast;
        /// Shows the written file in the file manager.
        std::function<void(const std::filesystem::path&)> reveal;
        std::function<void(std::string_view)> log;
        std::function<void(ScreenshotStatisticsType)> sendEvent;
        std::function<std::chrono::system_clock::time_point()> now;
        /// The template and the save folder come from here; the standard store when null.
        UserDefaults* store = nullptr;
    };

    static constexpr double savedToastSeconds = 1.5;
    static constexpr double compressionFailedToastSeconds = 3.0;
    static constexpr double saveFailedToastSeconds = 3.5;

    /// The real panel (a non-native file dialog over the panel's window, given the keys
    /// through the overlay's grab hand-over), toasts centred on the screen, the reveal over
    /// D-Bus else the folder through the desktop's opener, the application's log and usage
    /// events. Either widget may be gone by the time it is needed.
    static Environment standardEnvironment(QWidget* panelParent, QScreen* screen);

    /// Proposes a name and shows the panel; the rest follows its answer. From a scrolling
    /// capture, cancelling the panel cancels the whole capture session.
    static void saveImage(const Image& image, bool fromScrollCapture, std::string captureLogMode,
                          EditorHooks hooks, Environment environment);

    /// The template expanded for now and the image's pixel size, without a trailing ".png",
    /// made a safe file name ("Zento Screenshot" when nothing is left). Its counters (of the
    /// store, the standard one without) are shown, not taken: a save takes them once written.
    static QString proposedFileName(const Image& image, const QString& pattern,
                                    std::chrono::system_clock::time_point date,
                                    UserDefaults* store = nullptr);
    /// The file and format of a panel answer: the format from its title (none for a title
    /// that names none); the format's extension appended when the file's differs from it,
    /// ignoring case.
    static std::optional<std::pair<std::filesystem::path, SaveImageFormats>>
    handleSavePanelResult(const PanelAnswer& answer);

    /// Saves whose file was chosen but is not written yet (being encoded or written); the
    /// program waits for them before it ends.
    static int savesInProgress();

private:
    struct Context;
    static void encodeAndSave(const std::shared_ptr<Context>& context, const Image& image);
    static void finishSaving(const std::shared_ptr<Context>& context,
                             EncodingResult<EncodedImageOutput> result);
    static void advanceFilenameCounters(const Context& context);
    static void revealSavedFile(const std::shared_ptr<Context>& context,
                                const std::filesystem::path& file);
};

} // namespace zs
