/*
 * Answers HTTP requests on a loopback socket from a table of prepared responses. The constructor
 * opens the listener and starts the accept thread, which starts one thread per connection; that
 * thread reads one request, copies the response for its path, sends it and closes. m_Mutex guards
 * the response table, the per-path counts, the last request, the TLS context, the thread list and
 * the hold state, while m_Changed wakes both the held responses and the test waiting for one.
 */
#include "Testing/Http/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>

// One connection's bytes, plain or through TLS.
struct LoopbackHttpServer::Stream
{
    int socket = -1;
    SSL* tls = nullptr;

    // Both paths give zero or less when the connection has ended or failed, so callers need just
    // one test.
    long Receive(char* buffer, std::size_t size)
    {
        if (tls != nullptr)
            return SSL_read(tls, buffer, int(size));
        return long(::recv(socket, buffer, size, 0));
    }
    // One write may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a plain send
    // to a client that has gone return an error instead of raising SIGPIPE, which would by default
    // end the test process.
    bool SendAll(const char* bytes, std::size_t count)
    {
        while (count > 0)
        {
            const long sent =
                tls != nullptr ? SSL_write(tls, bytes, int(count)) : long(::send(socket, bytes, count, MSG_NOSIGNAL));
            if (sent <= 0)
                return false;
            bytes += sent;
            count -= std::size_t(sent);
        }
        return true;
    }
    ~Stream()
    {
        // SSL_shutdown writes its closing message through the socket, so it has to run before the
        // socket is closed. This destructor runs on every return from Serve.
        if (tls != nullptr)
        {
            SSL_shutdown(tls);
            SSL_free(tls);
        }
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
    }
};

namespace
{
// The value of a header in a request head (names compared without case); empty when absent.
std::string HeaderValue(const std::string& head, const char* name)
{
    const std::size_t nameLength = std::strlen(name);
    // Starting at the first line break skips the request line, which is not a header.
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size())
    {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The length test guards the index, and the colon test rejects longer names that merely
        // begin with the wanted one. The first match wins.
        if (line.size() > nameLength && line[nameLength] == ':' && strncasecmp(line.c_str(), name, nameLength) == 0)
        {
            std::size_t value = nameLength + 1;
            while (value < line.size() && line[value] == ' ')
                ++value;
            return line.substr(value);
        }
        at = end;
    }
    return std::string();
}
} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was. If
    // any step fails, m_Listener stays -1 and no thread is started.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(listener);
        return;
    }
    // Set before the thread starts, because AcceptLoop reads m_Listener without a lock.
    m_Listener = listener;
    m_Port = ntohs(address.sin_port);
    m_AcceptThread = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The order matters: the flag ends the accept loop, releasing lets held responses finish, and
    // joining the accept thread first ensures that no connection is added after the list is taken.
    m_Stopping = true;
    ReleaseHeld();
    if (m_AcceptThread.joinable())
        m_AcceptThread.join();
    std::vector<std::thread> connections;
    {
        // The threads are moved out and joined without the lock, since Serve takes m_Mutex and
        // joining while holding it would deadlock.
        std::lock_guard<std::mutex> lock(m_Mutex);
        connections.swap(m_Connections);
    }
    for (std::thread& connection : connections)
        connection.join();
    if (m_Listener >= 0)
        ::close(m_Listener);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_TlsContext));
}

bool LoopbackHttpServer::EnableTls(const std::string& certificatePem, const std::string& keyPem)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* certificateBio = BIO_new_mem_buf(certificatePem.data(), int(certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(keyPem.data(), int(keyPem.size()));
    X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    // The checks stop at the first failure, so the context is not used unless all three objects
    // exist.
    const bool loaded = context != nullptr && certificate != nullptr && key != nullptr &&
                        SSL_CTX_use_certificate(context, certificate) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1;
    // The context holds its own references to the certificate and key, so the local ones are
    // released on success and failure alike.
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    if (!loaded)
    {
        SSL_CTX_free(context);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_TlsContext = context;
    return true;
}

std::string LoopbackHttpServer::Url(const std::string& path) const
{
    // The scheme is decided at the time of the call, so a URL taken before EnableTls keeps http.
    // The path is appended directly after the port and needs its leading slash.
    std::lock_guard<std::mutex> lock(m_Mutex);
    return std::string(m_TlsContext != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_Port) + path;
}

void LoopbackHttpServer::SetResponse(const std::string& path, const LoopbackResponse& response)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Replaces any earlier response for the path. A request already being answered keeps the copy
    // it took.
    m_Responses[path] = response;
}

void LoopbackHttpServer::SetRedirect(const std::string& path, const std::string& location, int status)
{
    LoopbackResponse response;
    response.status = status;
    response.reason = "Found";
    response.headers.push_back({"Location", location});
    SetResponse(path, response);
}

void LoopbackHttpServer::ReleaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Nothing sets this back to false, so after one release later responses with a hold point
        // go straight on. Setting it under the lock keeps a thread that is about to wait from
        // missing the wake-up.
        m_Released = true;
    }
    m_Changed.notify_all();
}

bool LoopbackHttpServer::WaitUntilHeld(double seconds)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // A held response on any path counts, and one that is already held returns at once. The count
    // drops again when the response goes on, so wait before calling ReleaseHeld.
    return m_Changed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_HeldCount > 0; });
}

int LoopbackHttpServer::GetRequestCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Paths without a prepared response are counted too, as Serve counts before it looks the
    // response up.
    const auto it = m_RequestsByPath.find(path);
    return it == m_RequestsByPath.end() ? 0 : it->second;
}

std::string LoopbackHttpServer::GetLastRequest() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_LastRequest;
}

void LoopbackHttpServer::AcceptLoop()
{
    while (!m_Stopping)
    {
        // Polled, so the destructor's stop is seen without a connection arriving.
        pollfd poll{m_Listener, POLLIN, 0};
        // A timeout or error goes back to the m_Stopping test, so a stop is noticed within about
        // 50 ms.
        if (::poll(&poll, 1, 50) <= 0)
            continue;
        const int connection = ::accept(m_Listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Finished threads stay in the list too, until the destructor joins them.
        m_Connections.emplace_back([this, connection] { Serve(connection); });
    }
}

void LoopbackHttpServer::Serve(int socket)
{
    Stream connection;
    connection.socket = socket;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_TlsContext != nullptr)
        {
            connection.tls = SSL_new(static_cast<SSL_CTX*>(m_TlsContext));
            SSL_set_fd(connection.tls, socket);
        }
    }
    // A client that refuses the certificate ends the handshake, and the connection with it.
    if (connection.tls != nullptr && SSL_accept(connection.tls) != 1)
        return;
    std::string request;
    char buffer[65536];
    std::size_t headEnd = std::string::npos;
    // The head may come in several pieces. The whole text is searched each time, so a blank line
    // split between two reads is still found. A client that closes before it gets no answer and is
    // not counted.
    while (headEnd == std::string::npos)
    {
        const long received = connection.Receive(buffer, sizeof(buffer));
        if (received <= 0)
            return;
        request.append(buffer, std::size_t(received));
        headEnd = request.find("\r\n\r\n");
    }
    // The 4 keeps the closing blank line in the head, so head.size() is also where the body
    // starts.
    const std::string head = request.substr(0, headEnd + 4);
    // A missing header gives an empty string, which parses as 0, so no body is awaited. With a
    // head of 100 bytes and a length of 5, reading goes on until 105 bytes are in.
    const std::size_t bodyLength = std::size_t(std::strtoull(HeaderValue(head, "Content-Length").c_str(), nullptr, 10));
    while (request.size() < head.size() + bodyLength)
    {
        const long received = connection.Receive(buffer, sizeof(buffer));
        // A body cut short is still recorded and answered, unlike an incomplete head.
        if (received <= 0)
            break;
        request.append(buffer, std::size_t(received));
    }
    // In "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters from 4:
    // "/a?x=1".
    const std::size_t pathStart = head.find(' ') + 1;
    const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);

    // A copy, so that sending and holding run without the lock while the test changes the table.
    LoopbackResponse response;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_RequestsByPath[path];
        m_LastRequest = request;
        const auto it = m_Responses.find(path);
        if (it != m_Responses.end())
            response = it->second;
        else
        {
            response.status = 404;
            response.reason = "Not Found";
            response.body = "no such file";
        }
    }
    ++m_Requests;
    // Must come before the head is built, because Content-Length is taken from the final body.
    if (response.echo)
        response.body = request;

    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& header : response.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "\r\n";
    bool sent = connection.SendAll(out.data(), out.size());
    std::size_t bodyStart = 0;
    // With a body of 10 bytes, holdAfter 4 and dropAfter 6, this sends 4 bytes and waits, and the
    // end of the method sends 2 more. A holdAfter of 0 holds right after the head.
    if (sent && response.holdAfter < response.body.size())
    {
        sent = connection.SendAll(response.body.data(), response.holdAfter);
        std::unique_lock<std::mutex> lock(m_Mutex);
        // Raised after the first part is sent, so once WaitUntilHeld returns true those bytes have
        // already been written.
        ++m_HeldCount;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return m_Released || m_Stopping; });
        --m_HeldCount;
        bodyStart = response.holdAfter;
    }
    // The default dropAfter is the largest size, so min picks the whole body. A smaller one ends
    // the sending early, and the client sees the connection close before the announced length is
    // reached.
    const std::size_t bodyEnd = std::min(response.dropAfter, response.body.size());
    if (sent && bodyEnd > bodyStart)
        connection.SendAll(response.body.data() + bodyStart, bodyEnd - bodyStart);
}
