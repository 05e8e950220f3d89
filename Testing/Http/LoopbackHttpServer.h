#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for download tests, plain or over TLS with a certificate the test makes: canned
// responses by path (status, headers, body), redirects, a header and body echo, connections dropped part-way through a
// body, bodies held part-way until the test lets them go, and a count of requests per path. One thread accepts, one
// thread serves each connection; every response closes its connection. Nothing leaves the machine.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct LoopbackResponse
{
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Close the connection after this many body bytes (the announced length stays the whole body's).
    std::size_t dropAfter = std::string::npos;
    // Stop after this many body bytes until ReleaseHeld (or the server stops).
    std::size_t holdAfter = std::string::npos;
    // Answer with the request itself (its head and body) as the body.
    bool echo = false;
};

class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    // Stops the server: held responses are let go and every thread is joined.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // True once listening on a free port of 127.0.0.1.
    bool IsListening() const { return m_Listener >= 0; }
    int GetPort() const { return m_Port; }
    // "http://127.0.0.1:<port>" + path ("https" once TLS is on).
    std::string Url(const std::string& path) const;
    // Serves every later connection over TLS with the certificate and key (PEM); false when they do not load.
    bool EnableTls(const std::string& certificatePem, const std::string& keyPem);

    // The response for requests of path (the query is part of the path); unknown paths get 404.
    void SetResponse(const std::string& path, const LoopbackResponse& response);
    // A redirect of path to location with the status (301, 302, ...).
    void SetRedirect(const std::string& path, const std::string& location, int status = 302);
    // Lets held responses go on.
    void ReleaseHeld();
    // Waits until a response of the path is held; false when none is within the seconds.
    bool WaitUntilHeld(double seconds);

    int GetRequestCount() const { return m_Requests.load(); }
    int GetRequestCount(const std::string& path) const;
    // The head and body of the last request received.
    std::string GetLastRequest() const;

private:
    void AcceptLoop();
    void Serve(int connection);

    struct Stream;

    int m_Listener = -1;
    void* m_TlsContext = nullptr;
    int m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    std::atomic<int> m_Requests{0};
    std::thread m_AcceptThread;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::map<std::string, LoopbackResponse> m_Responses;
    std::map<std::string, int> m_RequestsByPath;
    std::string m_LastRequest;
    std::vector<std::thread> m_Connections;
    bool m_Released = false;
    int m_HeldCount = 0;
};
