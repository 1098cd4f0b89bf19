/*
 * Checks ResumablePackageDownloader against a local HTTPS server, and the mapping of curl results
 * to error codes. A downloader test publishes resources on the fixture's server, calls
 * downloadWithRetry, then compares the outcome with evidence such as the recorded requests, the
 * attempt count, the reported progress and the files left in the working folder. Loaders made
 * within one test share the fixture's lifecycle and folder, so a cancel or a leftover file carries
 * over from one loader to the next. The last test needs no server and calls HelperErrors directly.
 */
#include "HelperErrors.h"
#include "LoopbackHttpsServer.h"
#include "ResumablePackageDownloader.h"
#include "TestBundles.h"

#include <curl/curl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LoopbackHttpsServer;

// Makes content that depends only on each byte's position, so a misplaced or repeated piece shows.
// The i * 131 term alone would repeat every 256 bytes and make both halves of a 1 MiB package
// equal; i / 977 shifts the pattern. Byte 0 is 0, while byte 524288 is (0 + 536) & 0xff = 24, so a
// resume that wrote the first half twice would fail the comparison.
std::string package(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return bytes;
}

class PackageDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template must be a writable array, not a
        // pointer to a literal.
        char name[] = "/tmp/zs-download-XXXXXX";
        m_root = ::mkdtemp(name);
        m_server = std::make_unique<LoopbackHttpsServer>(m_root);
        // The run gets its own subfolder, so filesInFolder does not count what else lies under
        // m_root, such as a second server's folder.
        m_folder = HelperWorkFolder::open(m_root / "run");
        ASSERT_TRUE(m_folder);
    }
    void TearDown() override {
        // The server was given m_root, so it ends before that folder is deleted.
        m_server.reset();
        fs::remove_all(m_root);
    }

    // Builds a loader on the shared lifecycle and folder, with a cap of 2 GiB unless the test
    // passes its own. The progress callback captures the fixture, so the loader must not outlive
    // it. The short retry delay keeps tests with several attempts quick.
    ResumablePackageDownloader downloader(std::uint64_t maxPackageSize = std::uint64_t(2) << 30) {
        DownloadSettings settings;
        settings.maxPackageSize = maxPackageSize;
        settings.caFile = m_server->caFile();
        settings.retryDelayUnit = 1ms;
        settings.requestTimeout = 5s;
        return ResumablePackageDownloader(
            m_lifecycle, m_folder,
            [this](double value) {
                std::lock_guard lock(m_mutex);
                m_progress.push_back(value);
            },
            settings);
    }
    // Returns a copy taken under the lock, because the cancel test polls this from a second thread
    // while the transfer appends values.
    std::vector<double> progress() {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }
    // Counts direct entries only, without descending into subfolders.
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(m_root / "run"), fs::directory_iterator()));
    }

    fs::path m_root;
    std::unique_ptr<LoopbackHttpsServer> m_server;
    std::shared_ptr<HelperWorkFolder> m_folder;
    std::shared_ptr<UpdateLifecycleManager> m_lifecycle =
        std::make_shared<UpdateLifecycleManager>();
    std::mutex m_mutex;
    std::vector<double> m_progress;
};

TEST_F(PackageDownloaderTest, DownloadsIntoTheWorkingFolderWithThrottledProgress) {
    const std::string bytes = package(3 << 20);
    m_server->set("/z.zip", LoopbackHttpsServer::file(bytes));
    auto loader = downloader();
    const auto file = loader.downloadWithRetry(m_server->url("/z.zip"), 3);
    ASSERT_TRUE(file) << file.error().localizedDescription;
    EXPECT_EQ(file->parent_path(), m_root / "run");
    EXPECT_EQ(file->filename().string().rfind("pkg_", 0), 0u);
    EXPECT_EQ(file->extension(), ".zip");
    EXPECT_EQ(testing::readFile(*file), bytes);
    const auto values = progress();
    ASSERT_FALSE(values.empty());
    // Steps of at least 0.01 from 0 to 1 allow no more than 101 values: 0.00, 0.01 and so on up to
    // 1.00.
    EXPECT_LE(values.size(), 101u);
    EXPECT_GE(values.back(), 1.0);
    // Each value must lie a full step above the one before, with 1e-9 to absorb rounding. The
    // final 1.0 is exempt, since it may follow a value such as 0.995 by less than a step.
    for (std::size_t i = 1; i < values.size(); ++i)
        EXPECT_TRUE(values[i] >= 1.0 || values[i] >= values[i - 1] + 0.01 - 1e-9) << i;
    // The file belongs to the run: its clean-up removes it.
    m_lifecycle->cleanupTempFiles();
    EXPECT_EQ(filesInFolder(), 0u);
}

TEST_F(PackageDownloaderTest, UnknownSizeReportsMinusOneOnce) {
    auto unsized = LoopbackHttpsServer::file(package(200000));
    unsized.unknownLength = true;
    m_server->set("/z.zip", unsized);
    auto loader = downloader();
    ASSERT_TRUE(loader.downloadWithRetry(m_server->url("/z.zip"), 0));
    // The whole list is compared, so a closing 1.0 or a second -1 would fail as well.
    EXPECT_EQ(progress(), std::vector<double>{-1});
}

TEST_F(PackageDownloaderTest, AConnectionDroppedHalfwayResumesWithARangeRequest) {
    const std::string bytes = package(1 << 20);
    auto resource = LoopbackHttpsServer::file(bytes, "\"v1\"");
    resource.dropHalfway = 1;
    m_server->set("/z.zip", resource);
    auto loader = downloader();
    const auto file = loader.downloadWithRetry(m_server->url("/z.zip"), 3);
    ASSERT_TRUE(file) << file.error().localizedDescription;
    EXPECT_EQ(testing::readFile(*file), bytes);
    // One dropped attempt and one that finishes, well within the three retries allowed.
    EXPECT_EQ(loader.attempts(), 2);
    const auto requests = m_server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.count("range"), 0u);
    // Half of 1048576 bytes had been sent, so the second request asks for "bytes=524288-". The
    // If-Range value is the ETag from the first response, which lets the server send the whole
    // file should it have changed.
    EXPECT_EQ(requests[1].headers.at("range"), "bytes=" + std::to_string(bytes.size() / 2) + "-");
    EXPECT_EQ(requests[1].headers.at("if-range"), "\"v1\"");
    EXPECT_EQ(filesInFolder(), 1u) << "the partial file was continued, not copied";
}

TEST_F(PackageDownloaderTest, AChangedFileOrNoValidatorStartsOver) {
    const std::string bytes = package(1 << 20);
    {
        SCOPED_TRACE("noValidator");
        auto resource = LoopbackHttpsServer::file(bytes);
        resource.dropHalfway = 1;
        m_server->set("/a.zip", resource);
        auto loader = downloader();
        // One retry is enough: the first attempt is dropped and the second must deliver
        // everything.
        const auto file = loader.downloadWithRetry(m_server->url("/a.zip"), 1);
        ASSERT_TRUE(file);
        EXPECT_EQ(testing::readFile(*file), bytes);
        // Without an ETag nothing could show that the rest belongs to the same file, so the second
        // request must ask for all of it.
        EXPECT_EQ(m_server->requests().back().headers.count("range"), 0u);
    }
    {
        SCOPED_TRACE("validatorChanged");
        // The server's copy changes after the drop: If-Range no longer matches, so the whole
        // new file comes with a 200 and replaces the partial one.
        const std::string newer = package(900000);
        auto resource = LoopbackHttpsServer::file(bytes, "\"old\"");
        resource.dropHalfway = 1;
        resource.bodyAfterDrop = newer;
        resource.etagAfterDrop = "\"new\"";
        m_server->set("/b.zip", resource);
        auto loader = downloader();
        const auto file = loader.downloadWithRetry(m_server->url("/b.zip"), 1);
        ASSERT_TRUE(file);
        // Package content depends on position alone, so the newer file equals the first 900000
        // bytes of the old one and the length tells them apart: a resumed old file would have
        // 1048576 bytes, and the new one appended to the partial 1424288.
        EXPECT_EQ(testing::readFile(*file), newer);
        EXPECT_EQ(m_server->requests().back().headers.at("if-range"), "\"old\"");
    }
}

TEST_F(PackageDownloaderTest, AnAttemptOverItsTimeLimitIsContinuedByTheNext) {
    const std::string bytes = package(1 << 20);
    auto slow = LoopbackHttpsServer::file(bytes, "\"v\"");
    slow.chunkDelay = 20ms; // 64 chunks: about 1.3 s in all
    m_server->set("/slow.zip", slow);
    // Built by hand because downloader() has no parameter for the time limit of an attempt.
    DownloadSettings settings;
    settings.caFile = m_server->caFile();
    settings.retryDelayUnit = 1ms;
    // At 20 ms a chunk, about 50 of the 64 chunks fit into one second, so the first attempt cannot
    // finish, yet leaves a large part for the next to continue.
    settings.resourceTimeout = 1s;
    ResumablePackageDownloader loader(m_lifecycle, m_folder, nullptr, settings);
    const auto file = loader.downloadWithRetry(m_server->url("/slow.zip"), 3);
    ASSERT_TRUE(file) << file.error().localizedDescription;
    EXPECT_EQ(testing::readFile(*file), bytes);
    EXPECT_GE(loader.attempts(), 2);
    EXPECT_EQ(m_server->requests().back().headers.count("range"), 1u);
}

TEST_F(PackageDownloaderTest, ErrorStatusesAreRetriedThenReported) {
    m_server->set("/gone.zip", LoopbackHttpsServer::errorStatus(404));
    // The retries come on top of the first attempt, so 3 gives 4 attempts. A negative count
    // behaves like 0 and still makes one attempt.
    const struct {
        const char* name;
        int retries;
        int attempts;
    } rows[] = {{"threeRetries", 3, 4}, {"none", 0, 1}, {"negative", -2, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto loader = downloader();
        const auto result = loader.downloadWithRetry(m_server->url("/gone.zip"), row.retries);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (UpdaterError{"Updater", 404, "下载失败，状态码: 404"}));
        EXPECT_EQ(loader.attempts(), row.attempts);
    }
    EXPECT_EQ(filesInFolder(), 0u);
}

TEST_F(PackageDownloaderTest, OnlyHttpsIsSpokenAlsoAfterRedirects) {
    m_server->set("/z.zip", LoopbackHttpsServer::file(package(1000)));
    m_server->set("/toHttp",
                  LoopbackHttpsServer::redirectTo(
                      "http://127.0.0.1:" + std::to_string(m_server->port()) + "/z.zip"));
    m_server->set("/toHttps", LoopbackHttpsServer::redirectTo(m_server->url("/z.zip")));
    {
        auto loader = downloader();
        const auto result = loader.downloadWithRetry(
            "http://127.0.0.1:" + std::to_string(m_server->port()) + "/z.zip", 0);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, HelperErrors::urlDomain);
        // The code is the one for an unsupported protocol, which shows that the scheme was
        // refused; a failed connection would give -1004 or -1005.
        EXPECT_EQ(result.error().code, -1002);
    }
    {
        auto loader = downloader();
        const auto result = loader.downloadWithRetry(m_server->url("/toHttp"), 0);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, -1002);
    }
    {
        auto loader = downloader();
        // The counterpart to the case above: redirects are followed as long as they stay on HTTPS.
        EXPECT_TRUE(loader.downloadWithRetry(m_server->url("/toHttps"), 0));
    }
}

TEST_F(PackageDownloaderTest, AnUntrustedServerIsRefused) {
    m_server->set("/z.zip", LoopbackHttpsServer::file(package(1000)));
    DownloadSettings settings;
    // Another server's certificate: a valid CA file that does not vouch for this server.
    fs::create_directory(m_root / "other");
    const LoopbackHttpsServer other(m_root / "other");
    settings.caFile = other.caFile();
    settings.retryDelayUnit = 1ms;
    ResumablePackageDownloader loader(m_lifecycle, m_folder, nullptr, settings);
    // The server does offer the file, so the refusal can only come from the certificate check.
    const auto result = loader.downloadWithRetry(m_server->url("/z.zip"), 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, HelperErrors::urlDomain);
}

TEST_F(PackageDownloaderTest, ACancelStopsTheTransferWithoutRetries) {
    auto slow = LoopbackHttpsServer::file(package(2 << 20));
    // At the 16 KiB chunks of the timing test, 2 MiB takes about 2.5 s, which leaves time to
    // cancel in the middle of the transfer.
    slow.chunkDelay = 20ms;
    m_server->set("/slow.zip", slow);
    auto loader = downloader();
    std::thread cancel([&] {
        // Cancels at the first progress, or at the deadline should none come.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (progress().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        m_lifecycle->requestCancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = loader.downloadWithRetry(m_server->url("/slow.zip"), 3);
    // Joined before the first ASSERT: a failing one returns from the test at once, and destroying
    // a thread that is still joinable ends the process.
    cancel.join();
    ASSERT_FALSE(result);
    EXPECT_TRUE(HelperErrors::isCancellation(result.error()));
    EXPECT_EQ(loader.attempts(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    // Cancelled before it starts: no request at all.
    const std::size_t before = m_server->requests().size();
    // The cancel stays set in the shared lifecycle, so the same loader must now fail before it
    // contacts the server.
    EXPECT_TRUE(HelperErrors::isCancellation(
        loader.downloadWithRetry(m_server->url("/slow.zip"), 3).error()));
    EXPECT_EQ(m_server->requests().size(), before);
}

TEST_F(PackageDownloaderTest, APackageStopsAtTheSizeCapAndIsNotFetchedAgain) {
    // The cap is inclusive. One byte more in a declared length is refused, a body of unknown
    // length is caught only by counting what arrives, and exactly 1048576 bytes pass.
    constexpr std::size_t kCap = 1 << 20;
    auto unknown = LoopbackHttpsServer::file(package(4 << 20));
    unknown.unknownLength = true;
    auto exact = LoopbackHttpsServer::file(package(kCap));
    exact.unknownLength = true;
    m_server->set("/declared.zip", LoopbackHttpsServer::file(package(kCap + 1)));
    m_server->set("/unknown.zip", unknown);
    m_server->set("/exact.zip", exact);
    const struct {
        const char* path;
        bool fits;
    } rows[] = {{"/declared.zip", false}, {"/unknown.zip", false}, {"/exact.zip", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto loader = downloader(kCap);
        const auto result = loader.downloadWithRetry(m_server->url(row.path), 3);
        // Three retries are allowed, yet a package that is too large must not use them, since a
        // new attempt would meet the same limit.
        EXPECT_EQ(loader.attempts(), 1);
        if (row.fits) {
            ASSERT_TRUE(result);
            EXPECT_EQ(fs::file_size(*result), kCap);
            m_lifecycle->cleanupTempFiles();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), HelperErrors::fromCurl(CURLE_FILESIZE_EXCEEDED));
        }
        // A refused package must leave nothing behind by itself; only the accepted one was removed
        // by the clean-up above.
        EXPECT_EQ(filesInFolder(), 0u);
    }
    EXPECT_EQ(m_server->requests().size(), 3u);
}

TEST(HelperErrors, CurlResultsMapToUrlLoadingCodes) {
    // Different curl results may share a code: a receive error and a partial file both give -1005.
    // The abort by callback gives -999.
    const struct {
        CURLcode curl;
        int code;
    } rows[] = {
        {CURLE_OPERATION_TIMEDOUT, -1001}, {CURLE_COULDNT_RESOLVE_HOST, -1003},
        {CURLE_COULDNT_CONNECT, -1004},    {CURLE_RECV_ERROR, -1005},
        {CURLE_PARTIAL_FILE, -1005},       {CURLE_SSL_CONNECT_ERROR, -1200},
        {CURLE_ABORTED_BY_CALLBACK, -999}, {CURLE_UNSUPPORTED_PROTOCOL, -1002},
        {CURLE_WEIRD_SERVER_REPLY, -1011}, {CURLE_OUT_OF_MEMORY, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(curl_easy_strerror(row.curl));
        const UpdaterError error = HelperErrors::fromCurl(row.curl);
        EXPECT_EQ(error.domain, "NSURLErrorDomain");
        EXPECT_EQ(error.code, row.code);
        EXPECT_FALSE(error.localizedDescription.empty());
    }
}

} // namespace
} // namespace zs
