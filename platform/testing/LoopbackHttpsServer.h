#pragma once

// A small https server on 127.0.0.1 for tests, over OpenSSL with a certificate made at start-up
// (library zs::testing_net, no Qt). Its certificate is written to a CA file that the code under
// test is told to trust. Resources answer ranges (guarded by If-Range) and can be slow, stall,
// drop the connection halfway, redirect or answer with an error status. Requests are recorded
// with their method, headers and body.

#include "UniqueFd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zs::testing {

class LoopbackHttpsServer {
public:
    struct Resource {
        std::string body;
        int status = 200;
        std::string etag;
        /// Sent as Location with a 302 when not empty.
        std::string redirect;
        /// No Content-Length: the body ends with the connection.
        bool unknownLength = false;
        /// Pause after every chunkBytes of body.
        std::chrono::milliseconds chunkDelay{0};
        std::size_t chunkBytes = 16 * 1024;
        /// The next this many answers stop after half the body and close the connection.
        int dropHalfway = 0;
        /// When not empty, body and ETag become these after a dropped answer.
        std::string bodyAfterDrop;
        std::string etagAfterDrop;
        /// Read the request, then answer nothing until the server stops.
        bool stall = false;
    };
    static Resource file(std::string body, std::string etag = {}) {
        Resource resource;
        resource.body = std::move(body);
        resource.etag = std::move(etag);
        return resource;
    }
    static Resource errorStatus(int status) {
        Resource resource;
        resource.status = status;
        return resource;
    }
    static Resource stalling() {
        Resource resource;
        resource.stall = true;
        return resource;
    }
    static Resource redirectTo(std::string location) {
        Resource resource;
        resource.redirect = std::move(location);
        return resource;
    }
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers; // names in lower case
        /// As many bytes as Content-Length declared (at most 1 MiB).
        std::string body;
    };

    /// Writes the certificate to `folder`/ca.pem.
    explicit LoopbackHttpsServer(const std::filesystem::path& folder);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    /// A request is answered by the resource of its exact path, else by that of its path
    /// without the query.
    void set(const std::string& path, Resource resource);
    std::string url(const std::string& path) const;
    const std::filesystem::path& caFile() const { return m_caFile; }
    int port() const { return m_port; }
    std::vector<Request> requests() const;
    /// Every connection accepted so far, TLS or not.
    int connectionCount() const;

private:
    void acceptLoop();
    void serve(UniqueFd fd);

    std::filesystem::path m_caFile;
    void* m_context = nullptr; // SSL_CTX
    UniqueFd m_listener;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::condition_variable m_stopped;
    int m_connections = 0;
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::map<std::string, Resource> m_resources;
    std::vector<Request> m_requests;
};

} // namespace zs::testing
