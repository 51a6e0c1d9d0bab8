#pragma once
// Shared between the message queues, the local window table and the cross-process layer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window_system/message.h"
#include "window_system/virtual_clock.h"
#include "window_system/window.h"

namespace plat::detail {

using Clock = std::chrono::steady_clock;

struct ThreadQueue;

// One synchronous send; shared by the sender, the queue and (across processes) the socket reply.
struct SendState {
    std::atomic<bool> done{false};
    bool delivered = false;
    intptr_t result = 0;
    // Queue of a waiting sender that serves its own sent messages meanwhile; null otherwise.
    std::shared_ptr<ThreadQueue> waiterQueue;
    std::mutex mutex;
    std::condition_variable cv;
    // Copy of a WM_COPYDATA block, so the receiver never reads memory of a sender that gave up.
    std::vector<uint8_t> copyBytes;
    CopyDataStruct copy;
    // Called once on completion (answers to other processes).
    std::function<void(bool delivered, intptr_t result)> onComplete;

    void Complete(bool wasDelivered, intptr_t value);
};

struct SentItem {
    Message message;
    std::shared_ptr<SendState> state;
};

struct TimerRec {
    WindowHandle window;
    uintptr_t id;
    uint32_t periodMs;
    Clock::time_point due;
};

struct ThreadQueue {
    ThreadId thread = 0;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Message> posted;
    std::deque<SentItem> sent;
    std::vector<TimerRec> timers;
    bool quitPending = false;
    int quitCode = 0;
    bool closed = false;
    // Called under the mutex whenever something arrives, for a thread that also waits elsewhere.
    std::function<void()> wakeHook;
    // What the timers run on: a virtual clock when set, else the steady clock.
    std::shared_ptr<const CVirtualClock> timerClock;

    Clock::time_point TimerNow() const { return timerClock ? timerClock->Now() : Clock::now(); }

    // Wakes the owner thread, whichever way it waits. Call with the mutex held.
    void Notify() {
        cv.notify_all();
        if (wakeHook)
            wakeHook();
    }
};

struct WindowRec {
    WindowHandle handle = kNoWindow;
    WindowOptions options;
    WindowProc proc;
    std::atomic<intptr_t> userData{0};
    std::shared_ptr<ThreadQueue> queue;
    bool listedInFolder = false;
    // Set while WM_DESTROY runs, so a procedure that destroys its window again does not recurse.
    std::atomic<bool> destroying{false};
};

// The calling thread's queue; created on demand when `create`.
std::shared_ptr<ThreadQueue> CurrentQueue(bool create);
std::shared_ptr<WindowRec> FindLocalWindow(WindowHandle window);
// Queues a posted message under the window table's lock, so that a window destroyed meanwhile
// never gets it; false when the window is not a live local one.
bool PostToLocalWindow(WindowHandle window, const Message& message);
// Appends to a queue unless its thread has ended.
bool PostToQueueLocked(ThreadQueue& queue, const Message& message);
// Forgets the windows of a queue whose thread ends (no procedure runs any more).
void ForgetWindowsOf(const std::shared_ptr<ThreadQueue>& queue);
// Queues a sent message for the window's thread; the state completes undelivered when that fails.
void QueueSentMessage(const std::shared_ptr<WindowRec>& window, const Message& message,
                      const std::shared_ptr<SendState>& state);

// ---- cross-process layer (runtime folder and message socket) ----

struct RemoteWindow {
    WindowInfo info;
    std::string folder;  // windows folder the entry was found in
    uint32_t uid = 0;    // its owner: the listening process must run as this user
    bool topLevel = true;
};

// Picks a handle no other window of this user has; kNoWindow when the folder cannot be used.
WindowHandle ReserveHandle();
// Writes (atomically) or removes the window's entry; listing also starts the message socket.
bool PublishWindow(const WindowRec& window);
void RemoveWindowEntry(WindowHandle window);
// Entries of other live processes (never of this one).
std::optional<RemoteWindow> FindRemoteWindow(WindowHandle window);
std::vector<RemoteWindow> ListRemoteWindows();
bool PostRemote(const RemoteWindow& target, const Message& message);
bool SendRemote(const RemoteWindow& target, const Message& message, uint32_t milliseconds,
                intptr_t* result);
uint32_t CurrentProcessId();
bool SetPeerUser(uint32_t uid);
void LogRefusal(const std::string& line);

}  // namespace plat::detail
