#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zs {

/// Turns the user's file-name template ("ScreenShot_{date}_{time}") into the name proposed for
/// a saved screenshot. Tokens: {date} {time} {yyyy} {yy} {MM} {dd} {HH} {mm} {ss} {counter[:w]}
/// {daily[:w]} {rand[:n]} {width} {height} {type}; any other name yields itself. Nothing here
/// fails or throws. Main thread only (the counters' read and write rely on it).
class FilenameTemplate {
public:
    struct Size {
        double width = 0;
        double height = 0;
    };
    struct Context {
        /// The moment the date and time tokens show, in the device's time zone.
        std::chrono::system_clock::time_point date;
        /// The image's size in pixels; absent when the image yields no pixel size.
        std::optional<Size> imageSize;
    };

    /// The next counter of a kind ("image", "recording"), for a day ("yyyyMMdd") or none,
    /// written back when store is true.
    using CounterSource = std::function<std::int64_t(
        const std::string& kind, const std::optional<std::string>& day, bool store)>;
    /// The counters of the standard preferences store.
    static CounterSource preferencesCounters();

    /// Expands every token of the template. The counters are asked at most once each per
    /// expansion; with store false they are computed but not advanced.
    static QString expand(bool isRecording, const QString& pattern, const Context& context,
                          bool store, const CounterSource& counters = preferencesCounters());

    /// The value of one token (the text between the braces).
    static QString resolveToken(const QString& token, bool isRecording, const Context& context,
                                const QString& dayKey, bool store,
                                std::optional<std::int64_t>& counterCache,
                                std::optional<std::int64_t>& dailyCache,
                                const CounterSource& counters);

    /// The decimal text, padded on the left with "0" to the width (below 1: no padding).
    static QString zeroPadded(std::int64_t value, int width);
    /// The name without a trailing ".<extension>" (any case); for "compressed.png" also
    /// ".png", ".jpg" and ".jpeg". Unchanged when none matches.
    static QString removingExtension(const QString& name, const QString& extension);
    /// A usable file name: white space, control and format characters and /\:?%*|"<>#&{}[]
    /// become "-" (one per run), ".", "-", "_" and blanks are trimmed from both ends, and the
    /// result is cut to 120 characters; the fallback when nothing is left.
    static QString sanitizedFileName(const QString& name, const QString& fallback);

    /// The context's day as "yyyyMMdd" in the device's time zone.
    static QString dayKey(std::chrono::system_clock::time_point date);
    /// The date formatted with one of the date patterns of the token table ("yyyy-MM-dd",
    /// "HHmmss_SSS", "yyyy", ...), with Western digits whatever the user's locale.
    static QString formatDate(std::chrono::system_clock::time_point date, const QString& pattern);
};

} // namespace zs
