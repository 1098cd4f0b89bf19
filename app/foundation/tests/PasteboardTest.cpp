/*
 * Covers writing images and colour codes to the clipboard and reading images back, at two levels.
 * The fixture tests put an in-memory fake in place of the general pasteboard, so refusals, type
 * order and file lists can be set by hand. The X11 tests use a real clipboard and run xclip as a
 * second client, which needs a reachable X display and this process's event loop running, since
 * the owner answers each request. The replaced pasteboard and logger are process-wide, so a test
 * that sets them must put them back before its own objects go away.
 */
#include "Pasteboard.h"

#include "EventLoop.h"
#include "FakePasteboard.h"
#include "ImageCompare.h"
#include "SystemPasteboard.h"
#include "TempHome.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace zs {
namespace {

namespace fs = std::filesystem;

// Swaps in the fake and collects log lines for the length of one test. GoogleTest builds a new
// fixture for each test, so entries and refusals do not carry over. TearDown has to undo both
// hooks: one points at a member and the other captures this, and both would dangle once the
// fixture is destroyed.
class PasteboardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SystemPasteboard::setGeneralForTesting(&fake);
        Pasteboard::setLogForTesting([this](std::string_view line) { logs.emplace_back(line); });
    }
    void TearDown() override {
        SystemPasteboard::setGeneralForTesting(nullptr);
        Pasteboard::setLogForTesting({});
    }

    testing::FakePasteboard fake;
    std::vector<std::string> logs;
};

QImage solid(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

using testing::encoded;

// The payloads are plain strings, since writing does not decode them. Without TIFF the optional
// stays empty, which is how the writer learns that there is no second type to offer.
EncodedClipboardImageOutput pair(bool withTiff) {
    EncodedClipboardImageOutput output;
    output.primary = {"png-bytes", "png", "image/png", "image/png", QSizeF(1, 1)};
    if (withTiff) {
        output.tiffData = DeferredImageData(QByteArray("tiff-bytes"));
    }
    return output;
}

TEST_F(PasteboardFixture, WriteEncodedImageReportsAndLogsEachRefusal) {
    struct Case {
        std::string name;
        bool withTiff;
        QStringList refused;
        bool expected;
        std::vector<std::string> logs;
    };
    const std::string png = "[Capture] mode=area stage=clipboard.write reason=pasteboard "
                            "rejected image/png";
    const std::string tiff = "[Capture] mode=area stage=clipboard.write reason=pasteboard "
                             "rejected TIFF";
    // The write succeeds if at least one type is accepted, so a refused PNG with an accepted TIFF
    // still gives true. Each refusal is logged whatever the overall result, PNG before TIFF.
    const std::vector<Case> cases = {
        {"both_accepted", true, {}, true, {}},
        {"png_refused_tiff_accepted", true, {"image/png"}, true, {png}},
        {"both_refused", true, {"image/png", "image/tiff"}, false, {png, tiff}},
        {"tiff_refused", true, {"image/tiff"}, true, {tiff}},
        {"no_tiff_accepted", false, {}, true, {}},
        {"no_tiff_refused", false, {"image/png"}, false, {png}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        // A foreign entry is planted before each write. If it survived, old text would be offered
        // next to the new image.
        fake.entries["text/plain"] = "left over";
        fake.refused = c.refused;
        EXPECT_EQ(Pasteboard::writeEncodedImage(pair(c.withTiff), "area"), c.expected);
        EXPECT_EQ(logs, c.logs);
        EXPECT_FALSE(fake.entries.count("text/plain")) << "the pasteboard is cleared first";
    }
    fake.refused.clear();
    fake.order.clear();
    Pasteboard::writeEncodedImage(pair(true), "area");
    // PNG has to be offered ahead of TIFF. The TIFF goes in as a provider: it is missing from the
    // stored entries, and asking for its data yields the bytes.
    EXPECT_EQ(fake.order, (QStringList{"image/png", "image/tiff"}));
    EXPECT_FALSE(fake.entries.count("image/tiff")) << "offered, not written";
    EXPECT_EQ(fake.data("image/tiff"), "tiff-bytes");
}

TEST_F(PasteboardFixture, ReadImageFromFiles) {
    testing::TempHome home;
    const fs::path png = home.path() / "one.png";
    const fs::path second = home.path() / "two.jpg";
    const fs::path text = home.path() / "notes.txt";
    ASSERT_TRUE(solid(30, 20, Qt::green).save(QString::fromStdString(png.string())));
    ASSERT_TRUE(solid(5, 5, Qt::blue).save(QString::fromStdString(second.string())));
    testing::writeFile(text, "just text");
    const fs::path unreadable = home.path() / "gone.png";
    // Reading /proc/self/mem from its start fails, also for root.
    fs::create_symlink("/proc/self/mem", unreadable);
    const auto url = [](const fs::path& p) {
        return QUrl::fromLocalFile(QString::fromStdString(p.string()));
    };
    // Image data of a size no file here has stays on the clipboard throughout. A 7 x 7 result
    // therefore means the data types were used, and an empty one means a file ended the search.
    fake.entries["image/png"] = encoded(solid(7, 7, Qt::red), "PNG");

    // The text file is filtered out, which leaves a single image file, so its 30 x 20 picture is
    // pasted and not the 7 x 7 data.
    fake.files = {url(text), url(png)};
    EXPECT_EQ(Pasteboard::imageFileURLs(), QList<QUrl>{url(png)});
    auto image = Pasteboard::readImage();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSizeF(30, 20));

    fake.files = {url(png), url(second)};
    EXPECT_FALSE(Pasteboard::readImage().has_value()) << "two files paste nothing";

    fake.files = {url(unreadable)};
    EXPECT_FALSE(Pasteboard::readImage().has_value()) << "an unreadable file pastes nothing";

    // A path that doesn't exist does not count as an image file, so reading goes on to the data
    // types. The unreadable file above does exist, and it stops the paste instead.
    fake.files = {url(text), url(home.path() / "missing.png")};
    image = Pasteboard::readImage();
    ASSERT_TRUE(image.has_value()) << "no image file: the data types are used";
    EXPECT_EQ(image->size(), QSizeF(7, 7));
}

/// A PNG whose header claims the size: a small picture's file with its IHDR rewritten.
QByteArray pngClaiming(QSize size) {
    // A PNG begins with an 8-byte signature, then the header chunk: length at 8, type at 12, width
    // at 16, height at 20 and checksum at 29.
    QByteArray png = encoded(solid(2, 2, Qt::red), "PNG");
    const auto put = [&](int at, quint32 value) {
        // Writes the value big-endian, as PNG wants it: 10000 is 0x2710 and becomes 00 00 27 10.
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    put(16, quint32(size.width()));
    put(20, quint32(size.height()));
    const auto* typeAndData = reinterpret_cast<const Bytef*>(png.constData() + 12);
    // The checksum covers the 4 type bytes and 13 data bytes, 17 from offset 12. It must be
    // computed after both sizes are written, or a decoder would reject the file for its checksum
    // and the size limit would go untested.
    put(29, quint32(crc32(0, typeAndData, 17)));
    return png;
}

TEST_F(PasteboardFixture, ReadImageRefusesPipesAndOversizedFilesAtOnce) {
    testing::TempHome home;
    const auto url = [](const fs::path& p) {
        return QUrl::fromLocalFile(QString::fromStdString(p.string()));
    };
    const fs::path fifo = home.path() / "pipe.png";
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. The link
    // to it shows that the check must look at the target and not at the link itself.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path linkToFifo = home.path() / "link.png";
    fs::create_symlink(fifo, linkToFifo);
    // 10000 x 8000 at four bytes a pixel is past the limit, yet within Qt's own.
    const fs::path huge = home.path() / "huge.png";
    // The file itself stays tiny, but its header asks for 10000 x 8000 x 4 = 320,000,000 bytes.
    // The refusal must come from the claimed size, not from the length of the file.
    testing::writeFile(huge, pngClaiming(QSize(10000, 8000)).toStdString());
    const fs::path renamed = home.path() / "really-a-png.jpg";
    testing::writeFile(renamed, encoded(solid(12, 8, Qt::green), "PNG").toStdString());

    for (const fs::path& refused : {fifo, linkToFifo, huge}) {
        SCOPED_TRACE(refused.filename().string());
        fake.files = {url(refused)};
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(Pasteboard::readImage().has_value());
        EXPECT_LT(timer.elapsed(), 2000) << "must not block";
    }
    fake.files = {url(renamed)};
    const auto image = Pasteboard::readImage();
    ASSERT_TRUE(image.has_value()) << "the content decides when the suffix is wrong";
    EXPECT_EQ(image->size(), QSizeF(12, 8));
}

TEST_F(PasteboardFixture, ReadImageTriesTheDataTypesInOrder) {
    EXPECT_EQ(Pasteboard::readableImageTypes(),
              (QStringList{"image/png", "image/tiff", "image/jpeg", "image/heic", "image/heif",
                           "image/webp"}));
    EXPECT_FALSE(Pasteboard::readImage().has_value());

    // WebP is set as well as JPEG but stands later in the list, so 6 x 6 shows that the list's
    // order decides and not what happens to be present.
    fake.entries["image/webp"] = encoded(solid(4, 4, Qt::blue), "WEBP");
    fake.entries["image/jpeg"] = encoded(solid(6, 6, Qt::blue), "JPEG");
    fake.entries["image/png"] = "not a png";
    auto image = Pasteboard::readImage();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSizeF(6, 6)) << "undecodable PNG data falls through to JPEG";

    // TIFF stands before JPEG, so adding it changes the result to 9 x 3 while the PNG entry is
    // still undecodable.
    fake.entries["image/tiff"] = encoded(solid(9, 3, Qt::blue), "TIFF");
    image = Pasteboard::readImage();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSizeF(9, 3));
    EXPECT_EQ(image->pixelSize(), QSizeF(9, 3));
}

TEST_F(PasteboardFixture, ColourCodes) {
    struct Case {
        QString text;
        std::optional<QString> normalized;
    };
    // A code is trimmed and upper-cased, and needs "#" with exactly six hex digits. "#+1b2c3" has
    // the right length, but a number parser that accepts a sign would let it through, so the
    // digits themselves must be checked.
    const std::vector<Case> cases = {
        {"  #a1b2c3\n", "#A1B2C3"}, {"#FFFFFF", "#FFFFFF"},    {"a1b2c3", std::nullopt},
        {"#abc", std::nullopt},     {"#GGGGGG", std::nullopt}, {"#a1b2c3d", std::nullopt},
        {"#+1b2c3", std::nullopt},  {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Pasteboard::normalizedHexColor(c.text), c.normalized);
        Pasteboard::copyColorString(c.text);
        const QString copied = QString::fromUtf8(fake.entries["text/plain;charset=utf-8"]);
        if (c.normalized) {
            EXPECT_EQ(copied, *c.normalized);
            EXPECT_EQ(fake.entries[Pasteboard::skipClipboardHistoryType()], "1");
            EXPECT_EQ(fake.entries["x-kde-passwordManagerHint"], "secret");
        } else {
            EXPECT_EQ(copied, c.text) << "copied unchanged and untrimmed";
            // The first two rows set these markers, so their absence in the later rows shows that
            // each copy starts from a cleared pasteboard.
            EXPECT_FALSE(fake.entries.count(Pasteboard::skipClipboardHistoryType()));
            EXPECT_FALSE(fake.entries.count("x-kde-passwordManagerHint"));
        }
    }
    EXPECT_EQ(Pasteboard::skipClipboardHistoryType(),
              "cn.quelat.zento.Screenshot.skip-clipboard-text-history");
}

// Reads the clipboard as another X client would.
QByteArray readWithXclip(const QString& type) {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", type, "-o"});
    // The clipboard owner is this process: keep its event loop running while xclip asks.
    testing::runEventsUntil([&] { return xclip.state() == QProcess::NotRunning; },
                            std::chrono::seconds(15));
    // The ASSERT macros return without a value and can't be used in a function that returns data,
    // so the failure is recorded by hand and an empty array goes back.
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) {
        ADD_FAILURE() << "xclip failed: " << xclip.readAllStandardError().toStdString();
        return {};
    }
    return xclip.readAllStandardOutput();
}

TEST(X11Pasteboard, AnOutsideClientReadsTheWrittenImage) {
    QImage pixels(160, 90, QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            // Colours vary from pixel to pixel and alpha runs from 128 to 255, so a mix-up of
            // channels, rows or alpha would show. Pixel (10, 20) gets red 10, green 40, blue 200
            // and alpha 138.
            pixels.setPixel(x, y, qRgba(x, y * 2, (x * y) & 255, 128 + (x & 127)));
        }
    }
    // Starts empty; the encoder's callback fills it, and that ends the event loop's wait below.
    std::optional<EncodingResult<EncodedClipboardImageOutput>> result;
    ImageOutputEncoder::queue().async([&] {
        ImageOutputEncoder::encodeClipboardImage(pixels, QSizeF(80, 45),
                                                 [&](auto r) { result.emplace(std::move(r)); });
    });
    ASSERT_TRUE(testing::runEventsUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok());
    ASSERT_TRUE(Pasteboard::writeEncodedImage(result->value(), "area"));

    const QByteArray png = readWithXclip("image/png");
    // The other client must receive the encoder's exact bytes, not a picture encoded again on the
    // way.
    EXPECT_EQ(png, result->value().primary.data);
    const QImage read = QImage::fromData(png, "PNG");
    EXPECT_EQ(testing::maxChannelDifference(read, pixels), 0);
    // This has to be checked before the TIFF is requested below, because that request is what
    // makes it.
    EXPECT_FALSE(result->value().tiffData->isMade()) << "a PNG reader makes no TIFF";

    const QByteArray tiff = readWithXclip("image/tiff");
    // isMade comes before bytes() so that it reports what the outside request did and not what
    // this test's own access might do.
    EXPECT_TRUE(result->value().tiffData->isMade());
    EXPECT_EQ(tiff, result->value().tiffData->bytes());
    const QImage readTiff = QImage::fromData(tiff, "TIFF");
    ASSERT_FALSE(readTiff.isNull());
    // Qt's TIFF reader premultiplies the straight alpha, which can round by one.
    EXPECT_LE(testing::maxChannelDifference(readTiff, read), 1);

    const auto pasted = Pasteboard::readImage();
    ASSERT_TRUE(pasted.has_value());
    // The image was encoded for 80 x 45 points, but a pasted one measures one point per pixel,
    // hence 160 x 90.
    EXPECT_EQ(pasted->size(), QSizeF(160, 90));

    Pasteboard::copyColorString(" #0a0b0c ");
    EXPECT_EQ(readWithXclip("text/plain;charset=utf-8"), "#0A0B0C");
    EXPECT_EQ(readWithXclip("x-kde-passwordManagerHint"), "secret");
}

TEST(X11Pasteboard, OurItemIsFreedWhenAnotherClientTakesTheClipboard) {
    SystemPasteboard& pasteboard = SystemPasteboard::general();
    // The weak pointer observes the buffer without owning it. Once the local pointer is reset, the
    // provider's captured copy is the only owner left, so expiry tells that the pasteboard has let
    // go of the provider.
    auto held = std::make_shared<QByteArray>(1 << 20, 'x');
    std::weak_ptr<QByteArray> watch = held;
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setData("small", QStringLiteral("text/x-small")));
    ASSERT_TRUE(pasteboard.setDataProvider(QStringLiteral("application/x-large"),
                                           [held] { return std::optional(*held); }));
    held.reset();
    // The outside read must deliver all 1,048,576 bytes, and serving it must not use up the
    // provider, as the next check shows.
    EXPECT_EQ(readWithXclip("application/x-large").size(), 1 << 20);
    EXPECT_FALSE(watch.expired()) << "kept while we own the clipboard";

    QProcess other;
    // With -quiet xclip stays in the foreground, so QProcess can follow it, and with -loops 1 it
    // exits after serving one paste.
    other.start("xclip", {"-quiet", "-loops", "1", "-selection", "clipboard", "-i"});
    ASSERT_TRUE(other.waitForStarted());
    other.write("theirs");
    // xclip reads its input to the end before it takes the clipboard, so the channel must be
    // closed or ownership would never change.
    other.closeWriteChannel();
    EXPECT_TRUE(testing::runEventsUntil([&] { return watch.expired(); }, std::chrono::seconds(15)))
        << "our item outlived the clipboard";
    // With the clipboard in other hands, reads must go to the new owner and not to the item
    // published earlier.
    EXPECT_EQ(pasteboard.data(QStringLiteral("text/plain")), "theirs");
    // If xclip is still waiting for a paste it is killed and then waited for, so that no process
    // is left running when the QProcess object is destroyed.
    if (!other.waitForFinished(5000)) {
        other.kill();
        other.waitForFinished();
    }
}

TEST(X11Pasteboard, TypesJoinThePublishedItemAndAClearAloneEmptiesTheClipboard) {
    SystemPasteboard& pasteboard = SystemPasteboard::general();
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setData("one", QStringLiteral("text/x-one")));
    ASSERT_TRUE(pasteboard.setData("two", QStringLiteral("text/x-two")));
    // TARGETS is the X11 request for the list of offered types. Both names must appear, so the
    // second setData extends the item and doesn't replace the first type.
    const QByteArray targets = readWithXclip("TARGETS");
    EXPECT_TRUE(targets.contains("text/x-one") && targets.contains("text/x-two")) << targets.data();
    EXPECT_EQ(readWithXclip("text/x-two"), "two");

    // A new item after a clear has only its own types.
    pasteboard.clearContents();
    // Our own view is empty right after the clear, before any event has been handled.
    EXPECT_FALSE(pasteboard.data(QStringLiteral("text/x-one"))) << "cleared at once for us";
    ASSERT_TRUE(pasteboard.setData("three", QStringLiteral("text/x-three")));
    EXPECT_FALSE(readWithXclip("TARGETS").contains("text/x-one"));
    EXPECT_EQ(readWithXclip("text/x-three"), "three");

    // A clear that no type follows empties the clipboard for everyone.
    pasteboard.clearContents();
    // The condition is never true, so this runs events for the full 50 ms and gives the clear time
    // to reach the clipboard.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    // A nonzero exit is the expected outcome here, whereas readWithXclip would record it as a
    // failure, so xclip is started directly.
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", "text/x-three", "-o"});
    testing::runEventsUntil([&] { return xclip.state() == QProcess::NotRunning; },
                            std::chrono::seconds(15));
    EXPECT_NE(xclip.exitCode(), 0) << "read: " << xclip.readAllStandardOutput().toStdString();
}

TEST(X11Pasteboard, ARefusedWriteIsReported) {
    QtPasteboard refusing;
    // Makes the Qt-backed pasteboard turn down what it is given, so the failure path runs through
    // the real class and not the fake.
    refusing.setRefusingForTesting(true);
    SystemPasteboard::setGeneralForTesting(&refusing);
    std::vector<std::string> logs;
    Pasteboard::setLogForTesting([&](std::string_view line) { logs.emplace_back(line); });
    // EXPECT lets the test go on after a mismatch, so the two resets below still run. They are
    // needed because the pasteboard and the log vector are locals, while the hooks would keep
    // pointing at them.
    EXPECT_FALSE(Pasteboard::writeEncodedImage(pair(true), "window"));
    SystemPasteboard::setGeneralForTesting(nullptr);
    Pasteboard::setLogForTesting({});
    // Two types were offered and both refused, so there is one line for PNG and one for TIFF.
    EXPECT_EQ(logs.size(), 2u);
}

} // namespace
} // namespace zs
