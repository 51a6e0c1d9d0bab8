/*
 * Listens on a loopback port that the system picks and runs an accept thread. Each connection gets
 * a worker thread that runs the test's script on a RawConnection. mutex_ guards open_ and
 * workers_. The destructor sets the shared stopping_ flag and shuts down the listening and open
 * sockets, which wakes every blocked thread before they are joined.
 */
#include "tests/support/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace testenv {

std::string RawConnection::ReadHead() {
    std::string head;
    char buffer[4096];
    // Whatever arrived after the blank line stays in the returned string. A 5 s silence, a close
    // or an error returns empty even when part of a head came.
    while (head.size() < 64 * 1024 && head.find("\r\n\r\n") == std::string::npos) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 5000) <= 0)
            return {};
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0)
            return {};
        head.append(buffer, static_cast<size_t>(got));
    }
    return head;
}

bool RawConnection::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Checked between partial sends, so a script writing an endless body stops once the
        // destructor runs; MSG_NOSIGNAL turns a vanished peer into an error rather than SIGPIPE.
        if (stopping_)
            return false;
        const ssize_t sent = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

void RawConnection::Reset() {
    // Closing with a zero linger time sends a reset; the close comes when the script ends.
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

RawServer::RawServer(Script script) : script_(std::move(script)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return;
    // Port 0 in the zeroed address lets the system choose a free port, which getsockname reads
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // On any failure port_ stays 0, so Started() is false and no thread is started.
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

void RawServer::AcceptLoop() {
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The destructor's shutdown makes accept fail. A connection accepted just as stopping is
        // set is closed without running the script.
        if (fd < 0 || stopping_) {
            if (fd >= 0)
                close(fd);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        open_.push_back(fd);
        workers_.emplace_back([this, fd] {
            RawConnection connection(fd, stopping_);
            script_(connection);
            std::lock_guard<std::mutex> lock(mutex_);
            // The descriptor is removed under the lock before it is closed, so the destructor
            // never shuts down a descriptor number that has already been reused.
            open_.erase(std::find(open_.begin(), open_.end(), fd));
            close(fd);
        });
    }
}

RawServer::~RawServer() {
    // The flag is set before the shutdowns so every woken thread sees it. The acceptor is joined
    // before the workers, so workers_ no longer grows while it is walked.
    stopping_ = true;
    if (listenFd_ >= 0)
        shutdown(listenFd_, SHUT_RDWR);  // wakes the accept
    if (acceptor_.joinable())
        acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : open_)
            shutdown(fd, SHUT_RDWR);  // wakes scripts blocked in a send or read
    }
    for (std::thread& worker : workers_)
        worker.join();
    if (listenFd_ >= 0)
        close(listenFd_);
}

std::string RawServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace testenv
