#pragma once
// A loopback TCP server whose answers are written by the test byte for byte, for answers that no
// well-behaved server gives: endless heads, broken lengths and chunks, resets in the middle.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testenv {

class RawConnection {
public:
    explicit RawConnection(int fd, const std::atomic<bool>& stopping)
        : fd_(fd), stopping_(stopping) {}
    // The request head up to its blank line (at most 64 KiB, 5 s); empty when none came.
    std::string ReadHead();
    // False once the peer has gone or the server stops.
    bool Send(const std::string& bytes);
    // The connection ends with a reset instead of an orderly close when the script returns.
    void Reset();
    bool Stopping() const { return stopping_; }

private:
    int fd_;
    const std::atomic<bool>& stopping_;
};

class RawServer {
public:
    // Runs `script` on a thread of its own for each connection; the connection is closed after it.
    using Script = std::function<void(RawConnection&)>;
    explicit RawServer(Script script);
    // Stops accepting, cuts the open connections and waits for their scripts.
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    bool Started() const { return port_ != 0; }
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string Url(const std::string& path) const;

private:
    void AcceptLoop();

    Script script_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace testenv
