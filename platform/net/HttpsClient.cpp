/*
 * Sends one blocking HTTPS request through libcurl and returns either a response or an error made
 * from a curl code. Each call builds its own easy and multi handle and a local transfer record,
 * which the header and body callbacks fill while the loop in send() drives the transfer. The multi
 * interface is used with a single request because its poll can be woken from another thread, which
 * lets a stop token end the wait. Size limits are enforced both by curl, from the declared length,
 * and by the body callback, from the bytes that arrive.
 */
#include "HttpsClient.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <curl/curl.h>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace zs {

namespace {

// Clients may be made on several threads. call_once runs the global set-up a single time and makes
// the others wait until it is done.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks gather for one request. curl holds a plain pointer to it, so it must stay in
// place until the transfer is over.
struct Transfer {
    std::string body;
    std::size_t cap = 0;
    bool truncateAtCap = false;
    bool tooLarge = false;
    bool truncated = false;
    // Counts the bytes handed over, including the chunk that broke the cap, so it can be larger
    // than the body kept.
    std::uint64_t seen = 0;
    std::optional<std::uint64_t> declared;
    std::vector<std::string> headers;

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        // The data is not zero-terminated, so the length is passed along. The original spelling is
        // stored for the caller, and a lower-case copy serves only for matching names.
        std::string original(data, bytes);
        while (!original.empty() && (original.back() == '\n' || original.back() == '\r'))
            original.pop_back();
        std::string line = original;
        for (char& c : line)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (line.rfind("http/", 0) == 0) {
            self->declared.reset(); // a new response after a redirect
            self->headers.clear();
            return bytes;
        }
        // The blank line that ends a header block is empty once its line break is stripped, and is
        // not stored.
        if (!original.empty())
            self->headers.push_back(original);
        if (line.rfind("content-length:", 0) == 0) {
            try {
                // 15 is the length of "content-length:", and stoull skips the space after it, so
                // "Content-Length: 1024" gives 1024. Text that is no number, or one too large,
                // throws and leaves the length unknown.
                self->declared = std::stoull(line.substr(15));
            } catch (const std::exception&) {
                self->declared.reset();
            }
        }
        return bytes;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        self->seen += bytes;
        // With a cap of 100 and 90 bytes held, a chunk of 20 adds 10 and is marked truncated, or
        // adds nothing and is marked too large. A body of exactly 100 passes. Past the cap the
        // error return ends the transfer in both cases, and send() tells them apart by the flags.
        if (self->body.size() + bytes > self->cap) {
            if (self->truncateAtCap) {
                self->body.append(data, self->cap - self->body.size());
                self->truncated = true;
            } else {
                self->tooLarge = true;
            }
            return CURL_WRITEFUNC_ERROR;
        }
        self->body.append(data, bytes);
        return bytes;
    }
};

HttpsResult failure(int curlCode) {
    HttpsResult result;
    result.error = UrlErrors::fromCurl(curlCode);
    return result;
}

} // namespace

HttpsClient::HttpsClient() : HttpsClient(Settings{}) {}

HttpsClient::HttpsClient(Settings settings) : m_settings(std::move(settings)) {
    initialiseCurlOnce();
}

HttpsResult HttpsClient::get(const HttpsRequest& request, std::stop_token stop) const {
    // Works on a copy, so the caller's request keeps its method and body.
    HttpsRequest plain = request;
    plain.method = "GET";
    plain.body.clear();
    return send(plain, std::move(stop));
}

HttpsResult HttpsClient::send(const HttpsRequest& request, std::stop_token stop) const {
    if (stop.stop_requested())
        return failure(CURLE_ABORTED_BY_CALLBACK);
    // curl takes the address as a C string and would stop at an embedded zero, requesting
    // something shorter than the caller gave.
    if (request.url.find('\0') != std::string::npos)
        return failure(CURLE_URL_MALFORMAT);

    // Order of declaration matters in this function, as locals are destroyed in reverse: first the
    // stop callback, then the detaching, then the headers and the record, and last the two
    // handles.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        return failure(CURLE_OUT_OF_MEMORY);

    if (request.method != "GET" && request.method != "POST")
        return failure(CURLE_UNSUPPORTED_PROTOCOL);

    Transfer transfer;
    transfer.cap = request.maxBodyBytes;
    transfer.truncateAtCap = request.truncateAtCap;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // curl_slist_append returns the head of the list, so ownership is released for the call and
    // taken back from its result.
    for (const std::string& line : request.headers)
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    // Servers that never answer "100 Continue" would cost every larger POST a second.
    if (request.method == "POST")
        headers.reset(curl_slist_append(headers.release(), "Expect:"));

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // The scheme is limited for the first address and again for redirects, so a redirect to plain
    // http fails.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, m_settings.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count()));
    if (request.connectTimeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(request.connectTimeout.count()));
    if (request.idleTimeout.count() > 0) {
        // curl counts this time in whole seconds. Rounding up turns 1500 ms into 2 s, and keeps
        // 200 ms from becoming 0, which would switch the check off.
        const auto idle = std::chrono::ceil<std::chrono::seconds>(request.idleTimeout);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(idle.count()));
    }
    // A declared length over the cap fails before the body; truncating keeps reading up to it.
    if (!request.truncateAtCap)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.maxBodyBytes));
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // curl does not copy this data, so the caller's request must live until send() returns.
        // The size set before it lets the body contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (!m_settings.caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, m_settings.caFile.c_str());
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        return failure(CURLE_OUT_OF_MEMORY);
    // From here on every return, early or not, takes the easy handle out of the multi handle
    // before either is cleaned up.
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), h};

    // A stop request wakes the poll below at once instead of at its next time-out.
    std::atomic<bool> stopped{false};
    CURLM* multiHandle = multi.get();
    // May run on the thread that requests the stop, or right here if that has already happened.
    // The flag is set before the wake-up, so the loop finds it when the poll returns. The
    // destructor waits for a callback still running, so the handle it uses is still valid.
    std::stop_callback wake(stop, [&stopped, multiHandle] {
        stopped.store(true);
        curl_multi_wakeup(multiHandle);
    });

    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multiHandle, &running) != CURLM_OK)
            return failure(CURLE_OUT_OF_MEMORY);
        int queued = 0;
        bool done = false;
        // The result of the transfer comes only through this queue; the return value of perform
        // tells about the multi handle itself.
        while (CURLMsg* message = curl_multi_info_read(multiHandle, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
                code = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (stopped.load())
            return failure(CURLE_ABORTED_BY_CALLBACK);
        // Sleeps until there is network activity, a wake-up or one second has passed, whichever is
        // first.
        if (curl_multi_poll(multiHandle, nullptr, 0, 1000, nullptr) != CURLM_OK)
            return failure(CURLE_OUT_OF_MEMORY);
    }
    // A stop wins even if the transfer finished in the same round.
    if (stopped.load())
        return failure(CURLE_ABORTED_BY_CALLBACK);

    // Reached when curl refuses the declared length or when the body callback passes the cap. The
    // size reported is the declared one if known, otherwise the bytes seen before the transfer was
    // cut off.
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        HttpsResult result = failure(CURLE_FILESIZE_EXCEEDED);
        result.bodySize = transfer.declared.value_or(transfer.seen);
        return result;
    }
    // Cutting the body at the cap makes curl report a write error. With the truncated flag set
    // that is the expected ending, so it goes on to a normal response.
    if (code != CURLE_OK && !(transfer.truncated && code == CURLE_WRITE_ERROR))
        return failure(code);
    HttpsResult result;
    HttpsResponse response;
    // The HTTP status is not judged here: a 404 is returned as a response with error code 0.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.headers = std::move(transfer.headers);
    response.body = std::move(transfer.body);
    response.truncated = transfer.truncated;
    result.response = std::move(response);
    result.error = {0, {}};
    return result;
}

} // namespace zs
