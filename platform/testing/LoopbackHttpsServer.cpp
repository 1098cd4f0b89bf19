/*
 * Serves canned resources over TLS on 127.0.0.1. The constructor makes a self-signed certificate,
 * binds a listener and starts an accept thread, which gives each connection a worker thread of its
 * own. A worker reads one request, records it, copies the matching resource and answers from that
 * copy before closing. m_mutex guards the resources, the recorded requests, the connection count
 * and the worker list, while m_stop and m_stopped end the loops and wake stalled workers. Shutdown
 * joins the accept thread first, then the workers, and frees the TLS context last because workers
 * use it.
 */
#include "LoopbackHttpsServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <exception>
#include <fstream>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zs::testing {

namespace {

// Passes the certificate as both issuer and subject, since it signs itself. The value is in
// OpenSSL's configuration syntax, where a leading "critical," marks the extension as one a
// verifier may not ignore.
void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        throw std::runtime_error("certificate extension");
    // X509_add_ext appends a copy (-1 means at the end), so the local extension still has to be
    // freed.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// SSL_write takes an int and may accept less than offered, so the data goes out in pieces of at
// most 1 MiB until none is left: 2.5 MiB needs at least three calls. An error, a closed peer or an
// expired send timeout gives false, with part of the data possibly sent.
bool writeAll(SSL* ssl, const char* data, std::size_t size) {
    while (size > 0) {
        const int n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

LoopbackHttpsServer::LoopbackHttpsServer(const std::filesystem::path& folder)
    : m_caFile(folder / "ca.pem") {
    // A client that gives up mid-answer must cost the writer an error, not the test process.
    ::signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from one hour ago until one day ahead, both in seconds relative to now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, and CA:TRUE is set below, so the one certificate can serve both as
    // the server's own and as the trust anchor in the CA file.
    X509_set_issuer_name(cert, name);
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    // Clients that connect by address match it against an IP entry here, so the common name alone
    // would not be enough.
    addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1");
    // Signing comes after every field and extension is set, because the signature covers them all.
    X509_sign(cert, key, EVP_sha256());
    {
        FILE* out = std::fopen(m_caFile.c_str(), "w");
        PEM_write_X509(out, cert);
        std::fclose(out);
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, cert);
    SSL_CTX_use_PrivateKey(context, key);
    // The context holds its own references to the certificate and key, so the local ones can be
    // released.
    X509_free(cert);
    EVP_PKEY_free(key);
    m_context = context;

    m_listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is still zero, so the kernel picks a free one at bind; getsockname then
    // writes it back into address for m_port.
    socklen_t length = sizeof address;
    if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener.get(), 64) != 0 ||
        ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("loopback listener");
    m_port = ntohs(address.sin_port);
    // Started last, because the loop and its workers use the listener and the TLS context at once.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    {
        // Setting the flag under the mutex keeps a stalled worker from testing it, finding it
        // false and then missing the notification before it begins to wait.
        std::lock_guard lock(m_mutex);
        m_stop.store(true);
    }
    m_stopped.notify_all();
    ::shutdown(m_listener.get(), SHUT_RDWR);
    // Shutting down the listener wakes a blocked accept4. Once this join returns, no further
    // worker can be added to the list.
    m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        // The list is swapped out so that the joins run without the mutex; workers need it to
        // finish their requests and would otherwise deadlock with this thread.
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& worker : workers)
        worker.join();
    m_listener.reset();
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

// Replaces any resource already at the path, including its remaining dropHalfway count. Answers
// under way keep the copy they took.
void LoopbackHttpsServer::set(const std::string& path, Resource resource) {
    std::lock_guard lock(m_mutex);
    m_resources[path] = std::move(resource);
}

std::string LoopbackHttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<LoopbackHttpsServer::Request> LoopbackHttpsServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int LoopbackHttpsServer::connectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

// Runs on the accept thread until accept4 fails, as it does after the listener is shut down, or
// until m_stop is found set. The connection is counted before the TLS handshake, so failed
// handshakes count too.
void LoopbackHttpsServer::acceptLoop() {
    for (;;) {
        UniqueFd fd(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd || m_stop.load())
            return;
        // Five seconds without progress make a socket read or write fail. A silent client
        // therefore can't hold its worker, and with it the destructor's join, forever.
        timeval timeout{5, 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        std::lock_guard lock(m_mutex);
        ++m_connections;
        // The lambda is mutable because it moves the descriptor on into serve, which then owns it.
        m_workers.emplace_back([this, fd = std::move(fd)]() mutable { serve(std::move(fd)); });
    }
}

void LoopbackHttpsServer::serve(UniqueFd fd) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_context));
    SSL_set_fd(ssl, fd.get());
    // The order matters: SSL_shutdown sends the TLS close notice and needs the socket open.
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
    auto finish = [&] {
        SSL_shutdown(ssl);
        SSL_free(ssl);
        fd.reset();
    };
    if (SSL_accept(ssl) != 1) {
        ERR_clear_error();
        finish();
        return;
    }
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the headers, or until 64 KiB have arrived. The last
    // read may already contain the start of the body, which is picked out of head further down.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            finish();
            return;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    {
        const std::size_t lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the method is the first 3 characters
        // and the path the 2 from position 4.
        const std::size_t first = line.find(' ');
        const std::size_t second = line.find(' ', first + 1);
        request.method = line.substr(0, first);
        request.path = line.substr(first + 1, second - first - 1);
        std::size_t at = lineEnd + 2;
        while (at < head.size()) {
            const std::size_t end = head.find("\r\n", at);
            // An empty line, where end equals at, closes the headers.
            if (end == at || end == std::string::npos)
                break;
            const std::string header = head.substr(at, end - at);
            const std::size_t colon = header.find(':');
            if (colon != std::string::npos) {
                std::string value = header.substr(colon + 1);
                while (!value.empty() && value.front() == ' ')
                    value.erase(0, 1);
                // Lower-case keys make the later lookups independent of the client's spelling. A
                // repeated header keeps its last value.
                request.headers[lower(header.substr(0, colon))] = value;
            }
            at = end + 2;
        }
        const std::size_t headEnd = head.find("\r\n\r\n");
        if (headEnd != std::string::npos)
            request.body = head.substr(headEnd + 4);
        std::size_t length = 0;
        if (auto declared = request.headers.find("content-length");
            declared != request.headers.end()) {
            // A length that is not a number or does not fit counts as zero, so no body is awaited;
            // larger values are capped at 1 MiB.
            try {
                length = std::min<std::size_t>(std::stoul(declared->second), 1 << 20);
            } catch (const std::exception&) {
                length = 0;
            }
        }
        while (request.body.size() < length) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            // If the client closes or times out early, the request is still recorded and answered
            // with the shorter body.
            if (n <= 0)
                break;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        if (request.body.size() > length)
            request.body.resize(length);
    }
    Resource resource;
    bool found = false;
    bool drop = false;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        auto it = m_resources.find(request.path);
        // "/a?x=1" falls back to "/a". Without a question mark find gives npos, and the same path
        // is simply looked up again.
        if (it == m_resources.end())
            it = m_resources.find(request.path.substr(0, request.path.find('?')));
        if (it != m_resources.end()) {
            found = true;
            // Copied before the changes below, so the dropped answer still sends the old body.
            // With dropHalfway 1, body "abcd" and bodyAfterDrop "xy", the first answer breaks off
            // after "ab" and the next one is the whole of "xy".
            resource = it->second;
            if (it->second.dropHalfway > 0) {
                --it->second.dropHalfway;
                drop = true;
                if (!it->second.bodyAfterDrop.empty()) {
                    it->second.body = it->second.bodyAfterDrop;
                    it->second.etag = it->second.etagAfterDrop;
                }
            }
        }
    }
    if (found && resource.stall) {
        // Waiting releases the mutex, so other connections go on being served. It is unlocked
        // again before finish, which may write to the network.
        std::unique_lock lock(m_mutex);
        m_stopped.wait(lock, [this] { return m_stop.load(); });
        lock.unlock();
        finish();
        return;
    }
    std::string response;
    std::string body;
    if (!found) {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\n";
        body = "not found";
    } else if (!resource.redirect.empty()) {
        response = "HTTP/1.1 302 Found\r\nLocation: " + resource.redirect +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else if (resource.status == 304 || resource.status == 204) {
        // Statuses that carry no body.
        response =
            "HTTP/1.1 " + std::to_string(resource.status) + " No Body\r\nConnection: close\r\n\r\n";
    } else if (resource.status != 200) {
        response = "HTTP/1.1 " + std::to_string(resource.status) +
                   " Error\r\nContent-Length: 5\r\nConnection: close\r\n\r\n";
        body = "error";
    } else {
        std::size_t start = 0;
        const auto range = request.headers.find("range");
        const auto ifRange = request.headers.find("if-range");
        // A range counts only if it is in bytes and any If-Range equals the resource's non-empty
        // ETag. Otherwise the whole body goes out with 200, so a client can't join parts of two
        // versions.
        const bool rangeHonoured = range != request.headers.end() &&
                                   range->second.rfind("bytes=", 0) == 0 &&
                                   (ifRange == request.headers.end() ||
                                    (!resource.etag.empty() && ifRange->second == resource.etag));
        // Parsing stops at the first non-digit, so the answer runs from the start position to the
        // end of the body. For "bytes=4-" on 10 bytes it holds 6 bytes, with Content-Range "bytes
        // 4-9/10".
        if (rangeHonoured)
            start = std::stoul(range->second.substr(6));
        // Clamping keeps substr from throwing when the start lies past the end; the body is then
        // empty.
        body = resource.body.substr(std::min(start, resource.body.size()));
        response = rangeHonoured ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        if (rangeHonoured)
            response += "Content-Range: bytes " + std::to_string(start) + "-" +
                        std::to_string(resource.body.size() - 1) + "/" +
                        std::to_string(resource.body.size()) + "\r\n";
        if (!resource.etag.empty())
            response += "ETag: " + resource.etag + "\r\n";
        response += "Accept-Ranges: bytes\r\n";
        if (!resource.unknownLength)
            response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        response += "Connection: close\r\n\r\n";
    }
    if (writeAll(ssl, response.data(), response.size())) {
        // The headers above announce the full length even when only half is sent, which lets the
        // client notice the loss.
        const std::size_t limit = drop ? body.size() / 2 : body.size();
        // At least 1, or the loop would never advance.
        const std::size_t kChunk = std::max<std::size_t>(resource.chunkBytes, 1);
        // Testing m_stop before each chunk lets a slow answer end early when the server is being
        // destroyed.
        for (std::size_t at = 0; at < limit && !m_stop.load(); at += kChunk) {
            if (!writeAll(ssl, body.data() + at, std::min(kChunk, limit - at)))
                break;
            if (resource.chunkDelay.count() > 0)
                std::this_thread::sleep_for(resource.chunkDelay);
        }
    }
    if (drop) {
        // An abrupt end: no TLS close, so the client sees the transfer cut short.
        SSL_free(ssl);
        fd.reset();
        return;
    }
    finish();
}

} // namespace zs::testing
