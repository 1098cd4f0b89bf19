/*
 * Follows a screenshot save from the proposed file name through the panel's answer to the written
 * file, with the editor and desktop replaced by recording callbacks. The fake panel answers at
 * once, but the outcome of a write arrives through the event loop, so tests wait for a toast or a
 * close before checking. The fake toast runs its follow-up immediately, so closing the editor and
 * returning the focus happen inside that call. The save lock lives in a shared object, and tests
 * of both good and failed saves check that it is released.
 */
#include "CancelEditManger.h"
#include "DisplayFormatting.h"
#include "EventLoop.h"
#include "LocalizedBundle.h"
#include "ScreenshotSaveFlow.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QImage>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zs {
namespace {

namespace fs = std::filesystem;

// The 30 x 20 size is what the width and height placeholders of a name template print.
Image shot() {
    QImage pixels(30, 20, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::blue);
    return Image::fromQImage(pixels);
}

TEST(ScreenshotSaveFlow, TheProposedNameComesFromTheTemplate) {
    // A typed png extension is dropped in either case, and slashes and colons turn into dashes. A
    // pattern made only of slashes leaves no usable name and gives a fixed default.
    struct Row {
        const char* pattern;
        const char* name;
    } rows[] = {
        {"Shot", "Shot"},     {"Shot.png", "Shot"},
        {"Shot.PNG", "Shot"}, {"{width}x{height}", "30x20"},
        {"a/b:c", "a-b-c"},   {"///", "Zento Screenshot"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(ScreenshotSaveFlow::proposedFileName(shot(), QString::fromUtf8(row.pattern),
                                                       std::chrono::system_clock::now()),
                  QString::fromUtf8(row.name));
    }
}

TEST(ScreenshotSaveFlow, ThePanelAnswerGetsTheFormatsExtension) {
    struct Row {
        const char* file;
        const char* title;
        // Path and format are both empty when the title is refused. Titles are matched with their
        // case, so "PNG" is refused.
        std::optional<std::string> path;
        std::optional<SaveImageFormats> format;
    } rows[] = {
        {"/d/x", "png", "/d/x.png", SaveImageFormats::png},
        {"/d/x.png", "jpg", "/d/x.png.jpg", SaveImageFormats::jpg},
        {"/d/x.JPG", "jpg", "/d/x.JPG", SaveImageFormats::jpg},
        {"/d/x.webp", "webp", "/d/x.webp", SaveImageFormats::webp},
        {"/d/x", "bmp", "/d/x.bmp", SaveImageFormats::bmp},
        {"/d/x", "PNG", std::nullopt, std::nullopt},
        {"/d/x", "tiff", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " as " + row.title);
        const auto chosen = ScreenshotSaveFlow::handleSavePanelResult(
            {fs::path(row.file), QString::fromUtf8(row.title)});
        ASSERT_EQ(chosen.has_value(), row.path.has_value());
        if (chosen) {
            // The extension is added unless the name already ends in the chosen one, ignoring
            // case: x.JPG stays as it is for jpg, while x.png becomes x.png.jpg.
            EXPECT_EQ(chosen->first.string(), *row.path);
            EXPECT_EQ(chosen->second, *row.format);
        }
    }
    EXPECT_EQ(SaveImageFormat::fromRawValue("jpeg"), std::nullopt);
    EXPECT_EQ(SaveImageFormat::allCases.front(), SaveImageFormats::png);
}

/// The editor and the desktop as a save sees them, recording every call.
class SaveFlowHarness : public ::testing::Test {
protected:
    // The fixed template keeps the proposed name free of times and counters. The folder is only
    // named here, not created, so its absence later proves that nothing was saved.
    SaveFlowHarness() {
        store.set("imageFilenameTemplate", PlistValue(std::string("Shot")));
        store.set("screenshotSaveDirectory", PlistValue(folder().string()));
    }

    fs::path folder() const { return home.path() / "Shots"; }

    ScreenshotSaveFlow::EditorHooks hooks() {
        ScreenshotSaveFlow::EditorHooks h;
        h.isAlive = [this] { return alive; };
        // A closed editor no longer counts as alive, so a test has to set alive again before
        // saving a second time.
        h.close = [this] {
            ++closes;
            alive = false;
        };
        h.bringToFront = [this] { ++raises; };
        h.cancel = [this] { ++cancels; };
        h.requestFocusReturn = [this] { ++focusReturns; };
        return h;
    }

    ScreenshotSaveFlow::Environment environment() {
        ScreenshotSaveFlow::Environment e;
        e.store = &store;
        // Answers before it returns. The request is recorded first, so cancelled panels are
        // counted too, and the file lands in whatever directory the flow proposed.
        e.presentPanel = [this](const ScreenshotSaveFlow::PanelRequest& request,
                                ScreenshotSaveFlow::PanelCompletion done) {
            requests.push_back(request);
            if (!answer) {
                done(std::nullopt);
                return;
            }
            done(ScreenshotSaveFlow::PanelAnswer{request.directory / answer->first.toStdString(),
                                                 answer->second});
        };
        e.toast = [this](const QString& message, double seconds, std::function<void()> after) {
            toasts.emplace_back(message, seconds);
            // The lock is read before the follow-up runs, because by the end of a good save it has
            // been released.
            locksAtToast.push_back(CancelEditManger::shared().saveLockEdit);
            if (after)
                after();
        };
        e.reveal = [this](const fs::path& file) { revealed.push_back(file); };
        e.log = [this](std::string_view line) { logged.emplace_back(line); };
        e.sendEvent = [this](ScreenshotStatisticsType event) { events.push_back(event); };
        return e;
    }

    // Runs one save and waits for its toast. A cancelled panel shows none, so there is nothing to
    // wait for without an answer.
    void save(bool fromScrollCapture = false, Image image = shot()) {
        // Toasts pile up over several saves in one test, so only one beyond the earlier count
        // marks this save as finished.
        const std::size_t before = toasts.size();
        ScreenshotSaveFlow::saveImage(image, fromScrollCapture, "area", hooks(), environment());
        if (answer) {
            ASSERT_TRUE(testing::runEventsUntil([&] { return toasts.size() > before; }));
        }
    }

    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    /// The typed name and the format title; none cancels the panel.
    std::optional<std::pair<QString, QString>> answer =
        std::make_pair(QStringLiteral("Shot"), QStringLiteral("png"));
    bool alive = true;
    int closes = 0, raises = 0, cancels = 0, focusReturns = 0;
    std::vector<ScreenshotSaveFlow::PanelRequest> requests;
    std::vector<std::pair<QString, double>> toasts;
    std::vector<bool> locksAtToast;
    std::vector<fs::path> revealed;
    std::vector<std::string> logged;
    std::vector<ScreenshotStatisticsType> events;
};

TEST_F(SaveFlowHarness, TwoSavesOfOneNameWriteItThenItWithASuffix) {
    save();
    // The first save closed the editor, and a save for an editor that is gone writes nothing.
    alive = true;
    save();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].directory, folder());
    EXPECT_EQ(requests[0].fileName, QStringLiteral("Shot"));
    EXPECT_EQ(requests[0].formatTitles, (QStringList{"png", "jpg", "bmp", "webp"}));
    // The second file gets the suffix _1 and the first one is left in place.
    EXPECT_EQ(revealed, (std::vector<fs::path>{folder() / "Shot.png", folder() / "Shot_1.png"}));
    EXPECT_TRUE(fs::is_regular_file(folder() / "Shot.png"));
    EXPECT_TRUE(fs::is_regular_file(folder() / "Shot_1.png"));
    const QString saved = localizedFormat(QStringLiteral("screenshotSaved"),
                                          {DisplayFormatting::abbreviatedPath(folder())});
    EXPECT_EQ(toasts[0], std::make_pair(saved, 1.5));
    // The lock holds until the toast has faded, then the editor closes and the focus returns.
    EXPECT_EQ(locksAtToast, (std::vector<bool>{true, true}));
    EXPECT_FALSE(CancelEditManger::shared().saveLockEdit);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(focusReturns, 2);
    EXPECT_EQ(events,
              (std::vector<ScreenshotStatisticsType>{ScreenshotStatisticsType::saveScreenshot,
                                                     ScreenshotStatisticsType::saveScreenshot}));
    EXPECT_TRUE(logged.empty());
}

TEST_F(SaveFlowHarness, EveryFormatKeepsTheEditorOpenUntilTheFileIsWritten) {
    for (const char* title : {"jpg", "webp", "bmp"}) {
        SCOPED_TRACE(title);
        alive = true;
        closes = 0;
        answer = std::make_pair(QStringLiteral("x"), QString::fromUtf8(title));
        // Called directly instead of through save(), which would run the event loop. The editor
        // must still be open when this call returns, and close only once events are handled.
        ScreenshotSaveFlow::saveImage(shot(), false, "area", hooks(), environment());
        EXPECT_EQ(closes, 0);
        ASSERT_TRUE(testing::runEventsUntil([&] { return closes == 1; }));
        EXPECT_TRUE(fs::is_regular_file(folder() / (std::string("x.") + title)));
    }
}

TEST_F(SaveFlowHarness, AFailedWriteLeavesTheEditorOpenAndTheFocusWhereItIs) {
    // The directory must exist before the stream opens a file in it, as an output stream does not
    // create parent directories.
    fs::create_directories(home.path());
    { std::ofstream(home.path() / "file") << "x"; }
    // The parent of this path is a regular file, so the folder cannot be created and the write has
    // to fail.
    store.set("screenshotSaveDirectory", PlistValue((home.path() / "file" / "Shots").string()));
    save();
    ASSERT_EQ(logged.size(), 1u);
    // Searching backwards from position 0 tests for a prefix. The rest of the line is the reason
    // for the failure, which is left open here.
    EXPECT_EQ(logged[0].rfind("[ScreenshotSave] mode=area stage=save.write reason= ", 0), 0u)
        << logged[0];
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].second, 3.5);
    EXPECT_NE(toasts[0].first, localized(QStringLiteral("screenshotSaveFailed")));
    EXPECT_EQ(events,
              std::vector<ScreenshotStatisticsType>{ScreenshotStatisticsType::imageSaveFailed});
    EXPECT_FALSE(CancelEditManger::shared().saveLockEdit);
    // The editor stays open after a failure, so alive needs no reset before another save.
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(focusReturns, 0);
    EXPECT_TRUE(revealed.empty());
}

TEST_F(SaveFlowHarness, APictureWithoutPixelsFailsToEncode) {
    // This image has a size but no bitmap, so the flow stops at the encode stage, before any
    // write.
    save(false, Image(QSizeF(10, 10)));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "[ScreenshotSave] mode=area stage=save.encode reason= " +
                             description(ImageOutputEncodingError::missingImage).toStdString());
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0],
              std::make_pair(localized(QStringLiteral("screenshotCompressionFailed")), 3.0));
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(CancelEditManger::shared().saveLockEdit);
}

TEST_F(SaveFlowHarness, ACancelledPanelRaisesTheEditorOrEndsAScrollingCapture) {
    answer.reset();
    save(false);
    EXPECT_EQ(raises, 1);
    EXPECT_EQ(cancels, 0);
    save(true);
    // The counts run on from the first cancel: raises stays at 1 because a scrolling capture calls
    // cancel instead of bringing the editor forward.
    EXPECT_EQ(raises, 1);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(toasts.empty());
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(CancelEditManger::shared().saveLockEdit);
}

TEST_F(SaveFlowHarness, CountersAreTakenOnlyByAWrittenFile) {
    // The first proposal is Shot_1_01, with the daily number padded to two digits.
    store.set("imageFilenameTemplate", PlistValue(std::string("Shot_{counter}_{daily:2}")));
    answer.reset();
    save();
    save();
    // A failed write takes nothing either.
    fs::create_directories(home.path());
    { std::ofstream(home.path() / "file") << "x"; }
    // The typed name replaces the proposal, so the files are called Shot, yet a successful write
    // still moves the counters on.
    answer = std::make_pair(QStringLiteral("Shot"), QStringLiteral("png"));
    store.set("screenshotSaveDirectory", PlistValue((home.path() / "file" / "Shots").string()));
    save();
    store.set("screenshotSaveDirectory", PlistValue(folder().string()));
    save();
    alive = true;
    save();
    ASSERT_EQ(requests.size(), 5u);
    // Two cancelled panels, one failed write and the first good write all see the same numbers,
    // since only that last save takes them. The fifth request is therefore the first to show 2 and
    // 02.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].fileName, QStringLiteral("Shot_1_01")) << i;
    }
    EXPECT_EQ(requests[4].fileName, QStringLiteral("Shot_2_02"));
}

TEST_F(SaveFlowHarness, AnEditorGoneBeforeTheAnswerSavesNothing) {
    alive = false;
    ScreenshotSaveFlow::saveImage(shot(), false, "area", hooks(), environment());
    // The condition never holds, so events run for the full 100 ms and a late write or toast would
    // have time to appear. The save() helper would fail here, as it waits for a toast.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_TRUE(toasts.empty());
}

} // namespace
} // namespace zs
