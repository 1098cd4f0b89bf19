/*
 * Exercises HttpsClient against a real TLS server on the loopback interface. Each test registers
 * resources by path, sends requests through a client that trusts the server's own certificate
 * file, and checks both the result and what the server recorded. Timing tests use wide margins
 * around short time-outs, so that they can tell which limit ended a transfer.
 */
#include "HttpsClient.h"
#include "LoopbackHttpsServer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = testing::LoopbackHttpsServer;

// Gives each test its own server and client, so recorded requests and connection counts start
// afresh.
class HttpsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders.
        m_folder = fs::temp_directory_path() / ("zs-net-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        m_server = std::make_unique<Server>(m_folder);
        // The fields are filled by position: the certificate file first, then the user agent.
        m_client = std::make_unique<HttpsClient>(HttpsClient::Settings{m_server->caFile(), "t"});
    }
    void TearDown() override {
        // The server was given the folder, so it goes before the folder is deleted.
        m_server.reset();
        fs::remove_all(m_folder);
    }

    HttpsRequest request(const std::string& path) const {
        HttpsRequest r;
        r.url = m_server->url(path);
        // Shorter than the default 15 s, so a request that hangs fails its test sooner.
        r.deadline = 5s;
        return r;
    }

    fs::path m_folder;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<HttpsClient> m_client;
};

TEST_F(HttpsClientTest, AnswersOfEveryStatusComeBackWithTheirBodyAndHeadersGoOut) {
    m_server->set("/feed", Server::file("<rss/>"));
    m_server->set("/gone", Server::errorStatus(503));
    m_server->set("/moved", Server::redirectTo(m_server->url("/feed")));
    auto withHeader = request("/feed");
    withHeader.headers = {"Accept: application/xml"};
    const HttpsResult ok = m_client->get(withHeader);
    ASSERT_TRUE(ok.ok()) << ok.error.description;
    EXPECT_EQ(ok.response->status, 200);
    EXPECT_EQ(ok.response->body, "<rss/>");
    // The server's record is looked up by lower-case name, although the header was sent as
    // "Accept".
    EXPECT_EQ(m_server->requests().at(0).headers.at("accept"), "application/xml");

    const HttpsResult error = m_client->get(request("/gone"));
    // A 503 is still an answer: ok() only says that a response arrived, not that its status was
    // good.
    ASSERT_TRUE(error.ok());
    EXPECT_EQ(error.response->status, 503);

    const HttpsResult redirected = m_client->get(request("/moved"));
    ASSERT_TRUE(redirected.ok());
    EXPECT_EQ(redirected.response->body, "<rss/>");
}

TEST_F(HttpsClientTest, OnlyHttpsIsSpokenAndARedirectElsewhereIsNotFollowed) {
    // The same port as the TLS server, so a client that did try plain http would show up in the
    // connection count.
    const std::string plain = "http://127.0.0.1:" + std::to_string(m_server->port()) + "/feed";
    m_server->set("/feed", Server::file("x"));
    m_server->set("/down", Server::redirectTo(plain));

    HttpsRequest direct = request("/feed");
    direct.url = plain;
    EXPECT_EQ(m_client->get(direct).error.code, UrlErrors::unsupportedURL);
    EXPECT_EQ(m_server->connectionCount(), 0);

    const HttpsResult redirected = m_client->get(request("/down"));
    EXPECT_FALSE(redirected.ok());
    EXPECT_EQ(redirected.error.code, UrlErrors::unsupportedURL);
    // The https request only: nothing connected for the http:// location.
    EXPECT_EQ(m_server->connectionCount(), 1);
}

TEST_F(HttpsClientTest, AnUntrustedServerFailsAsATlsError) {
    m_server->set("/feed", Server::file("x"));
    // The certificate file named here is never created, so this client has nothing to check the
    // server against.
    const HttpsClient strict(HttpsClient::Settings{(m_folder / "missing.pem").string(), "t"});
    const HttpsResult result = strict.get(request("/feed"));
    EXPECT_FALSE(result.ok());
    // Accepts any of the TLS codes in the table (-1200, -1202, -1206), since the exact one depends
    // on which step curl fails at.
    EXPECT_LE(result.error.code, -1200);
}

TEST_F(HttpsClientTest, BodiesOverTheCapFailWithTheirSize) {
    // 5 MiB (5242880 bytes) against the default cap of 1 MiB (1048576 bytes).
    const std::string big(5u << 20, 'x');
    m_server->set("/declared", Server::file(big));
    Server::Resource chunked = Server::file(big);
    // Without a declared length the client can only notice the excess by counting what arrives.
    chunked.unknownLength = true;
    m_server->set("/chunked", chunked);
    m_server->set("/exact", Server::file(std::string(1u << 20, 'y')));

    const HttpsResult declared = m_client->get(request("/declared"));
    EXPECT_EQ(declared.error.code, UrlErrors::dataLengthExceedsMaximum);
    EXPECT_EQ(declared.bodySize, big.size());

    const HttpsResult streamed = m_client->get(request("/chunked"));
    EXPECT_EQ(streamed.error.code, UrlErrors::dataLengthExceedsMaximum);
    // The count depends on how the data was split on arrival, so only its lower bound is fixed.
    EXPECT_GT(streamed.bodySize, 1u << 20);

    // The cap is inclusive: exactly 1048576 bytes are accepted.
    const HttpsResult exact = m_client->get(request("/exact"));
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact.response->body.size(), 1u << 20);
}

TEST_F(HttpsClientTest, AStalledServerFailsAtTheDeadlineAndAStopEndsItAtOnce) {
    m_server->set("/stall", Server::stalling());
    HttpsRequest r = request("/stall");
    r.deadline = 300ms;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_client->get(r).error.code, UrlErrors::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

    // Far beyond the test's own bounds, so only the stop request can end this transfer in time.
    r.deadline = 30s;
    std::stop_source stop;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    start = std::chrono::steady_clock::now();
    const HttpsResult cancelled = m_client->get(r, stop.get_token());
    canceller.join();
    EXPECT_EQ(cancelled.error.code, UrlErrors::cancelled);
    // The stop comes after 200 ms, which leaves about 700 ms for the transfer to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);

    // The token is still in its stopped state, so a request that starts with it is cancelled as
    // well.
    EXPECT_EQ(m_client->get(r, stop.get_token()).error.code, UrlErrors::cancelled);
}

TEST_F(HttpsClientTest, APostCarriesItsBodyAndTheAnswerItsHeaders) {
    // The second argument comes back as the ETag header checked below.
    m_server->set("/usage", Server::file("ok", "\"v1\""));
    HttpsRequest r = request("/usage");
    r.method = "POST";
    // 3006 bytes in all; the escapes at the end would change if the client encoded or decoded the
    // body.
    r.body = std::string(3000, 'b') + "%2B%3D";
    r.headers = {"Content-Type: application/x-www-form-urlencoded; charset=utf-8"};
    const auto start = std::chrono::steady_clock::now();
    const HttpsResult result = m_client->send(r);
    ASSERT_TRUE(result.ok()) << result.error.description;
    // libcurl can hold back a POST body for up to a second while it waits for a 100 Continue,
    // which would break this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms) << "no wait for 100 Continue";
    EXPECT_EQ(result.response->status, 200);
    EXPECT_NE(
        std::find(result.response->headers.begin(), result.response->headers.end(), "ETag: \"v1\""),
        result.response->headers.end());
    const auto seen = m_server->requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, r.body);
    EXPECT_EQ(seen.headers.at("content-type"), "application/x-www-form-urlencoded; charset=utf-8");

    // get() sends GET whatever the request says.
    EXPECT_TRUE(m_client->get(r).ok());
    // The same request object still says POST and holds a body, yet neither reaches the server.
    EXPECT_EQ(m_server->requests().at(1).method, "GET");
    EXPECT_EQ(m_server->requests().at(1).body, "");
}

TEST_F(HttpsClientTest, ATruncatingRequestKeepsTheStartOfAnOversizedBody) {
    m_server->set("/big", Server::file(std::string(1u << 20, 'z')));
    Server::Resource chunked = Server::file(std::string(1u << 20, 'z'));
    chunked.unknownLength = true;
    m_server->set("/chunked", chunked);
    // The cap must work both when the length is declared up front and when it only emerges while
    // reading.
    for (const char* path : {"/big", "/chunked"}) {
        SCOPED_TRACE(path);
        HttpsRequest r = request(path);
        r.maxBodyBytes = 100;
        r.truncateAtCap = true;
        const HttpsResult result = m_client->get(r);
        ASSERT_TRUE(result.ok()) << result.error.description;
        EXPECT_EQ(result.response->status, 200);
        EXPECT_EQ(result.response->body, std::string(100, 'z'));
        EXPECT_TRUE(result.response->truncated);
    }
}

TEST_F(HttpsClientTest, SilenceFailsAtTheIdleTimeOut) {
    m_server->set("/stall", Server::stalling());
    HttpsRequest r = request("/stall");
    // Zero turns the overall deadline off, so the idle time-out is the only limit left to end the
    // request.
    r.deadline = 0ms;
    r.idleTimeout = 1s;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_client->get(r).error.code, UrlErrors::timedOut);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound rules out an early failure, such as a refused connection; the upper one
    // allows for coarse timing.
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 4s);
}

} // namespace
} // namespace zs
