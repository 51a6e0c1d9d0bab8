#pragma once
// Message pipes between processes of this machine: "\\.\pipe\NAME" is a socket NAME in the
// per-user runtime folder that keeps message boundaries. One side creates the pipe and accepts
// a peer, the other connects; each side names the peer it accepts (its user, optionally its
// process), so a pipe never talks to a process it did not expect. Every wait has a time limit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat {

enum class PipeStatus {
    Ok,
    BadName,   // empty, too long, or holding a path separator
    NotFound,  // nobody created the pipe
    InUse,     // someone else listens on that name, or something other than a socket is there
    Busy,      // the pipe takes no more connections, also after the wait and a second try
    Refused,   // the peer is not the one expected
    TimedOut,  // nothing arrived in time
    TooLong,   // a message above the size limit (it is consumed, never cut short)
    Closed,    // the peer closed its end
    Failed,    // any other error of the system
};

// A short English description, for logs and error messages.
const char* PipeStatusText(PipeStatus status);

// Who may sit at the other end: a process of `uid`, and when `pid` is set that very process.
struct PipePeer {
    uint32_t uid = 0;
    std::optional<uint32_t> pid;
};

// The user this process runs as, for the usual peer rule.
PipePeer SameUserPeer();

// NAME of "\\.\pipe\NAME" (the prefix may be left out): empty when the name cannot be a pipe.
std::string PipeSocketName(const std::string& pipeName);

// One connected end. Reads and writes move whole messages.
class MessagePipe {
public:
    ~MessagePipe();
    MessagePipe(const MessagePipe&) = delete;
    MessagePipe& operator=(const MessagePipe&) = delete;

    // One message of at most maxBytes, within milliseconds. A longer message is TooLong and is
    // dropped; an empty message cannot be told from the end of the pipe and counts as Closed.
    PipeStatus Read(std::vector<uint8_t>& message, size_t maxBytes, uint32_t milliseconds);
    // One message (not empty), handed to the system within milliseconds.
    PipeStatus Write(std::span<const uint8_t> message, uint32_t milliseconds);
    // True once the peer has closed its end (does not wait).
    bool PeerClosed() const;
    uint32_t PeerProcessId() const { return peerPid_; }

private:
    friend class PipeServer;
    friend std::unique_ptr<MessagePipe> ConnectPipeOfUser(const std::string&, uint32_t,
                                                          const PipePeer&, uint32_t, PipeStatus*);
    MessagePipe(int fd, uint32_t peerPid) : fd_(fd), peerPid_(peerPid) {}
    int fd_;
    uint32_t peerPid_;
};

// The creating side. The socket is made private to this user, and removed when the server goes
// (unless another socket took its place meanwhile).
class PipeServer {
public:
    // A stale socket of an ended creator is replaced; a listening one, a link or any other file at
    // the name is left alone (InUse).
    static std::unique_ptr<PipeServer> Create(const std::string& pipeName, PipeStatus* status);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Waits up to milliseconds for the expected peer. Others who connect meanwhile are turned
    // away; when only they came, the result is Refused rather than TimedOut.
    std::unique_ptr<MessagePipe> Accept(const PipePeer& peer, uint32_t milliseconds,
                                        PipeStatus* status);
    const std::string& SocketPath() const { return path_; }

private:
    PipeServer(int fd, std::string path, uint64_t device, uint64_t inode)
        : fd_(fd), path_(std::move(path)), device_(device), inode_(inode) {}
    int fd_;
    std::string path_;
    uint64_t device_;
    uint64_t inode_;
};

// The connecting side. When the pipe is busy, waits up to busyWaitMs and tries once more.
std::unique_ptr<MessagePipe> ConnectPipe(const std::string& pipeName, const PipePeer& peer,
                                         uint32_t busyWaitMs, PipeStatus* status);
// The same in the runtime folder of the user folderUid (root reaching the user it serves); only a
// folder of that user that is private to it and not a link is used.
std::unique_ptr<MessagePipe> ConnectPipeOfUser(const std::string& pipeName, uint32_t folderUid,
                                               const PipePeer& peer, uint32_t busyWaitMs,
                                               PipeStatus* status);

}  // namespace plat
