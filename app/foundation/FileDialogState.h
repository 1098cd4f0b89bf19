#pragma once

#include <filesystem>

namespace zs {

/// Where the toolkit's file dialogs keep what they remember (sidebar, history, view), which
/// they read on the main thread with no size limit and a blocking open. It is moved from the
/// toolkit's file shared by every program of the user to one in our own settings folder, and
/// checked before each dialog: a named pipe, a folder, a device or an oversized file there (or
/// a link to one) is set aside, so a dialog never hangs or floods the program.
class FileDialogState {
public:
    /// Points the toolkit's user settings into our folder; before any dialog is made.
    static void install(const std::filesystem::path& settingsFolder);
    /// Clears the way for a dialog; cheap when the file is fine or missing.
    static void prepare();
    /// The file the dialogs read and write; empty before install().
    static std::filesystem::path file();
};

} // namespace zs
