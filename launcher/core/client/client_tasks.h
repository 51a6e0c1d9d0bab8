#pragma once
// The extra-package tasks that a running client orders in the download run mode: the task text
// read from the client's pipe, the queue of tasks and the packages already loaded in this run.
#include <cstdint>
#include <deque>
#include <set>
#include <span>
#include <string>
#include <vector>

// The largest task message a client may write.
constexpr size_t kMaxClientTaskBytes = 2048;

struct ClientTaskText {
    std::wstring text;               // as the client wrote it, for the log
    std::vector<std::string> names;  // package files, in the manifest's normalised form
};

// A task message is UTF-16LE text of package file names separated by "|" (one final zero unit
// may end it). False with `why` for an empty or odd-sized message, a text that is not UTF-16, a
// zero inside it, or a name that cannot name a package file. Empty names between separators are
// skipped.
bool DecodeClientTask(std::span<const uint8_t> message, ClientTaskText& task, std::string& why);

struct ClientTask {
    uintptr_t id = 0;
    std::wstring text;
    std::set<std::string> packages;
};

class ClientTaskQueue {
public:
    // Forgets the loaded packages (a new pipe to the client).
    void ClearLoaded() { loaded_.clear(); }
    // The names that are not loaded yet.
    std::set<std::string> NotLoaded(const std::vector<std::string>& names) const;
    void Queue(ClientTask task) { tasks_.push_back(std::move(task)); }
    bool Empty() const { return tasks_.empty(); }
    // The task being worked on or next in line; only while not Empty().
    const ClientTask& Front() const { return tasks_.front(); }
    // The front task is done: its packages count as loaded and it leaves the queue.
    ClientTask FinishFront();
    const std::set<std::string>& Loaded() const { return loaded_; }

private:
    std::deque<ClientTask> tasks_;
    std::set<std::string> loaded_;
};
