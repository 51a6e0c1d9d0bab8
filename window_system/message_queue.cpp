/*
 * Keeps one queue per thread, made on first need and registered by thread id, holding sent
 * messages, posted messages, a pending quit and timers under one mutex. FetchMessage serves all of
 * these in a fixed order and sleeps on the queue's condition variable. A send to another thread
 * queues a SentItem sharing a SendState, and the sender waits in WaitForSend, serving sends to
 * itself meanwhile. A thread-local holder closes the queue when its thread ends, failing every
 * waiting send. Timers read the queue's TimerNow, so a clock given to SetThreadTimerClock drives
 * them instead of the real one.
 */
#include <algorithm>
#include <map>

#include "platform/threads/sync.h"
#include "window_system/message.h"
#include "window_system/timer.h"
#include "window_system/virtual_clock.h"
#include "window_system/window_internal.h"

namespace plat {

namespace detail {

namespace {

// Weak pointers: the table never keeps a queue alive; the thread-local holder owns it, so a lookup
// after the thread ended finds an expired pointer or nothing.
struct QueueTable {
    std::mutex mutex;
    std::map<ThreadId, std::weak_ptr<ThreadQueue>> byThread;
};

// Never destroyed: detached threads and the socket listener may use it during process exit.
QueueTable& Queues() {
    static QueueTable* table = new QueueTable;
    return *table;
}

// Order matters. Windows are forgotten first so no new post finds them. Then closed is set under
// the queue's lock, so QueueSentMessage, PostToQueueLocked and SetTimer refuse further items.
// Finally the taken sends are completed outside that lock, since Complete takes locks and runs
// onComplete.
void CloseQueue(const std::shared_ptr<ThreadQueue>& queue) {
    ForgetWindowsOf(queue);
    std::deque<SentItem> pending;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->closed = true;
        pending.swap(queue->sent);
        queue->posted.clear();
        queue->timers.clear();
    }
    for (SentItem& item : pending)
        item.state->Complete(false, 0);
    std::lock_guard<std::mutex> lock(Queues().mutex);
    auto it = Queues().byThread.find(queue->thread);
    // Erased only while the entry still points at this queue, so a newer queue registered under
    // the same thread id stays.
    if (it != Queues().byThread.end() && it->second.lock() == queue)
        Queues().byThread.erase(it);
}

// Closes the thread's queue when the thread ends, releasing senders that wait for it.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue)
            CloseQueue(queue);
    }
};

// Destroyed at thread exit, which runs CloseQueue for the thread's queue.
thread_local QueueHolder t_queue;

// Runs one sent message on the owner thread and answers the sender on every way out.
void ProcessSent(const SentItem& item) {
    // The destructor answers the sender on every way out: window gone, owned by another queue, or
    // the procedure leaving early. So no sender waits forever; delivered stays false unless the
    // procedure returned.
    struct Answer {
        const SentItem& item;
        bool delivered = false;
        intptr_t result = 0;
        ~Answer() { item.state->Complete(delivered, result); }
    } answer{item};
    std::shared_ptr<WindowRec> window = FindLocalWindow(item.message.window);
    // A window destroyed, or no longer owned by this queue, since the send was queued gets no
    // call; the sender sees delivered false.
    if (!window || window->queue != t_queue.queue)
        return;
    answer.result = window->proc(item.message.window, item.message.message, item.message.wParam,
                                 item.message.lParam);
    answer.delivered = true;
}

// nullopt when the queue has no timers; FetchMessage then waits without a time limit.
std::optional<Clock::time_point> EarliestTimer(const ThreadQueue& queue) {
    std::optional<Clock::time_point> earliest;
    for (const TimerRec& timer : queue.timers) {
        if (!earliest || timer.due < *earliest)
            earliest = timer.due;
    }
    return earliest;
}

// Takes the next message in the order the system uses: sent messages are served first, then
// posted ones, then the quit message, then a due timer.
bool FetchMessage(Message& out, bool remove, bool wait, std::optional<Clock::time_point> deadline) {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue(true);
    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        if (!queue->sent.empty()) {
            // Moved out and run with the lock released, because the procedure may post, send or
            // set timers on this same queue, which would need the mutex.
            SentItem item = std::move(queue->sent.front());
            queue->sent.pop_front();
            lock.unlock();
            ProcessSent(item);
            lock.lock();
            continue;
        }
        if (!queue->posted.empty()) {
            out = queue->posted.front();
            if (remove)
                queue->posted.pop_front();
            return true;
        }
        // The quit comes only after every posted message; peeking without remove leaves it
        // pending.
        if (queue->quitPending) {
            out = Message{kNoWindow, WM_QUIT, static_cast<uintptr_t>(queue->quitCode), 0};
            if (remove)
                queue->quitPending = false;
            return true;
        }
        const auto now = queue->TimerNow();
        TimerRec* due = nullptr;
        for (TimerRec& timer : queue->timers) {
            // Of the due timers the longest overdue wins; equal due times keep list order.
            if (timer.due <= now && (!due || timer.due < due->due))
                due = &timer;
        }
        if (due) {
            out = Message{due->window, WM_TIMER, due->id, 0};
            if (remove)
                due->due = now + std::chrono::milliseconds(due->periodMs);
            return true;
        }
        if (!wait)
            return false;
        // A virtual clock moves on this thread only: no timer can become due while it waits.
        std::optional<Clock::time_point> wakeAt =
            queue->timerClock ? std::nullopt : EarliestTimer(*queue);
        // Sleeps until the earlier of the deadline and the earliest timer; with neither, until
        // Notify or a completed send wakes it.
        if (deadline && (!wakeAt || *deadline < *wakeAt))
            wakeAt = deadline;
        if (wakeAt) {
            // A deadline already passed ends the call with false; waking at a timer's time just
            // loops round and finds it due.
            if (deadline && Clock::now() >= *deadline)
                return false;
            queue->cv.wait_until(lock, *wakeAt);
        } else {
            queue->cv.wait(lock);
        }
    }
}

void PushPosted(ThreadQueue& queue, const Message& message) {
    queue.posted.push_back(message);
    queue.Notify();
}

}  // namespace

// done is set under the mutex the waiter sleeps on. That is the waiter's own queue when it has
// one, because WaitForSend waits on that queue's condition variable while serving sends; otherwise
// it is the state's own mutex.
void SendState::Complete(bool wasDelivered, intptr_t value) {
    delivered = wasDelivered;
    result = value;
    if (waiterQueue) {
        {
            std::lock_guard<std::mutex> lock(waiterQueue->mutex);
            done = true;
        }
        waiterQueue->cv.notify_all();
    } else {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        cv.notify_all();
    }
    // Runs on the completing thread, after done is already visible to the waiter.
    if (onComplete)
        onComplete(wasDelivered, value);
}

// Only a call with create true makes and registers a queue; with false, a thread that has none
// gets null.
std::shared_ptr<ThreadQueue> CurrentQueue(bool create) {
    if (!t_queue.queue && create) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->thread = CurrentThreadId();
        {
            std::lock_guard<std::mutex> lock(Queues().mutex);
            Queues().byThread[queue->thread] = queue;
        }
        t_queue.queue = queue;
    }
    return t_queue.queue;
}

void QueueSentMessage(const std::shared_ptr<WindowRec>& window, const Message& message,
                      const std::shared_ptr<SendState>& state) {
    {
        std::lock_guard<std::mutex> lock(window->queue->mutex);
        // A closed queue would never run the message, so the state is completed as undelivered at
        // once, after the lock is released.
        if (!window->queue->closed) {
            window->queue->sent.push_back(SentItem{message, state});
            window->queue->Notify();
            return;
        }
    }
    state->Complete(false, 0);
}

bool PostToQueueLocked(ThreadQueue& queue, const Message& message) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.closed)
        return false;
    PushPosted(queue, message);
    return true;
}

}  // namespace detail

using namespace detail;

namespace {

// Waits for a send to another thread of this process, serving messages sent to the calling
// thread meanwhile so that two threads sending to each other cannot deadlock.
bool WaitForSend(const std::shared_ptr<SendState>& state, uint32_t milliseconds) {
    // For kInfinite the offset is 0, and expired never reads the deadline in that case.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(milliseconds == kInfinite ? 0 : milliseconds);
    const auto expired = [&] { return milliseconds != kInfinite && Clock::now() >= deadline; };
    std::shared_ptr<ThreadQueue> own = state->waiterQueue;
    // A sender without a queue has nothing of its own to serve and simply waits on the state's
    // condition variable.
    if (!own) {
        std::unique_lock<std::mutex> lock(state->mutex);
        auto done = [&] { return state->done.load(); };
        if (milliseconds == kInfinite) {
            state->cv.wait(lock, done);
            return true;
        }
        return state->cv.wait_until(lock, deadline, done);
    }
    std::unique_lock<std::mutex> lock(own->mutex);
    while (!state->done) {
        if (!own->sent.empty()) {
            SentItem item = std::move(own->sent.front());
            own->sent.pop_front();
            lock.unlock();
            ProcessSent(item);
            lock.lock();
            continue;
        }
        // Checked after serving, so even a limit of 0 serves sends already waiting before it
        // fails.
        if (expired())
            return false;
        if (milliseconds == kInfinite) {
            own->cv.wait(lock);
        } else {
            own->cv.wait_until(lock, deadline);
        }
    }
    return true;
}

// Gives the receiver its own copy of a WM_COPYDATA block.
void CopyBlockInto(SendState& state, Message& message) {
    // The copy lives in the SendState, which the SentItem shares, so the receiver's block outlasts
    // a sender that gave up on timeout.
    const auto* source = reinterpret_cast<const CopyDataStruct*>(message.lParam);
    if (!source)
        return;
    const auto* bytes = static_cast<const uint8_t*>(source->lpData);
    if (bytes && source->cbData)
        state.copyBytes.assign(bytes, bytes + source->cbData);
    state.copy.dwData = source->dwData;
    // cbData is the copied size: 0 for a null or empty block, with lpData then null.
    state.copy.cbData = static_cast<uint32_t>(state.copyBytes.size());
    state.copy.lpData = state.copyBytes.empty() ? nullptr : state.copyBytes.data();
    message.lParam = reinterpret_cast<intptr_t>(&state.copy);
}

}  // namespace

void EnsureMessageQueue() {
    CurrentQueue(true);
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // WM_COPYDATA must go through a send, which copies its block.
    if (window == kNoWindow || message == WM_COPYDATA)
        return false;
    const Message posted{window, message, wParam, lParam};
    if (PostToLocalWindow(window, posted))
        return true;
    // A handle not known in this process is tried as a window of another process.
    std::optional<RemoteWindow> remote = FindRemoteWindow(window);
    return remote && PostRemote(*remote, posted);
}

bool PostThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard<std::mutex> lock(Queues().mutex);
        auto it = Queues().byThread.find(thread);
        if (it != Queues().byThread.end())
            queue = it->second.lock();
    }
    // The table lock is released first; PostToQueueLocked takes the queue's lock itself.
    return queue && PostToQueueLocked(*queue, Message{kNoWindow, message, wParam, lParam});
}

bool SendMessageTimeout(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                        uint32_t milliseconds, intptr_t* result) {
    if (result)
        *result = 0;
    Message sent{window, message, wParam, lParam};
    std::shared_ptr<WindowRec> local = FindLocalWindow(window);
    if (!local) {
        std::optional<RemoteWindow> remote = FindRemoteWindow(window);
        return remote && SendRemote(*remote, sent, milliseconds, result);
    }
    // A window of the calling thread runs directly, without queueing, so a send from inside a
    // procedure never waits on its own thread.
    if (local->queue == CurrentQueue(false)) {
        intptr_t value = local->proc(window, message, wParam, lParam);
        if (result)
            *result = value;
        return true;
    }
    auto state = std::make_shared<SendState>();
    // Null for a thread without a queue; WaitForSend then waits on the state alone.
    state->waiterQueue = CurrentQueue(false);
    if (message == WM_COPYDATA)
        CopyBlockInto(*state, sent);
    QueueSentMessage(local, sent, state);
    // On timeout the item stays queued; the receiver may still run it later, and its answer goes
    // into a state nobody reads.
    if (!WaitForSend(state, milliseconds))
        return false;
    if (result)
        *result = state->result;
    return state->delivered;
}

intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    intptr_t result = 0;
    SendMessageTimeout(window, message, wParam, lParam, kInfinite, &result);
    return result;
}

bool GetMessage(Message& message) {
    // With wait and no deadline, FetchMessage only returns with a message, so message is always
    // filled here.
    FetchMessage(message, true, true, std::nullopt);
    return message.message != WM_QUIT;
}

bool GetMessageTimeout(Message& message, uint32_t milliseconds) {
    std::optional<Clock::time_point> deadline;
    if (milliseconds != kInfinite)
        deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    if (!FetchMessage(message, true, true, deadline)) {
        // Cleared on timeout so message.message is WM_NULL, telling the timeout apart from
        // WM_QUIT.
        message = Message{};
        return false;
    }
    return message.message != WM_QUIT;
}

bool PeekMessage(Message& message, bool remove) {
    return FetchMessage(message, remove, false, std::nullopt);
}

intptr_t DispatchMessage(const Message& message) {
    std::shared_ptr<WindowRec> window = FindLocalWindow(message.window);
    // Only the owning thread dispatches; a message of another thread's window returns 0 without a
    // call.
    if (!window || window->queue != CurrentQueue(false))
        return 0;
    return window->proc(message.window, message.message, message.wParam, message.lParam);
}

void SetQueueWakeHook(std::function<void()> hook) {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue(true);
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->wakeHook = std::move(hook);
}

void PostQuitMessage(int exitCode) {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue(true);
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->quitPending = true;
    queue->quitCode = exitCode;
    queue->Notify();
}

bool SetTimer(WindowHandle window, uintptr_t id, uint32_t milliseconds) {
    std::shared_ptr<WindowRec> rec = FindLocalWindow(window);
    if (!rec)
        return false;
    // Periods below kMinimumTimerMs, 0 included, are raised to it.
    const uint32_t period = std::max(milliseconds, kMinimumTimerMs);
    std::lock_guard<std::mutex> lock(rec->queue->mutex);
    if (rec->queue->closed)
        return false;
    auto& timers = rec->queue->timers;
    const auto due = rec->queue->TimerNow() + std::chrono::milliseconds(period);
    auto it = std::find_if(timers.begin(), timers.end(), [&](const TimerRec& timer) {
        return timer.window == window && timer.id == id;
    });
    // Setting an existing window and id pair restarts that timer with the new period instead of
    // adding a second one.
    if (it != timers.end()) {
        it->periodMs = period;
        it->due = due;
    } else {
        timers.push_back(TimerRec{window, id, period, due});
    }
    rec->queue->Notify();
    return true;
}

void SetThreadTimerClock(std::shared_ptr<const CVirtualClock> clock) {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue(true);
    std::lock_guard<std::mutex> lock(queue->mutex);
    // Each due time keeps its distance from now across the change: a timer 50 ms from due on the
    // old clock is 50 ms from due on the new one.
    const auto before = queue->TimerNow();
    queue->timerClock = std::move(clock);
    const auto after = queue->TimerNow();
    for (TimerRec& timer : queue->timers)
        timer.due = after + (timer.due - before);
    queue->Notify();
}

int64_t ThreadClockNowMs() {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue(true);
    std::lock_guard<std::mutex> lock(queue->mutex);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               queue->TimerNow().time_since_epoch())
        .count();
}

std::optional<int64_t> NextTimerDueMs() {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue(true);
    std::lock_guard<std::mutex> lock(queue->mutex);
    std::optional<Clock::time_point> earliest = EarliestTimer(*queue);
    if (!earliest)
        return std::nullopt;
    // Rounded up, so a timer 0.4 ms away reports 1, and an overdue one reports 0, never a negative
    // count.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*earliest - queue->TimerNow());
    return std::max<int64_t>(0, left.count());
}

bool KillTimer(WindowHandle window, uintptr_t id) {
    std::shared_ptr<WindowRec> rec = FindLocalWindow(window);
    if (!rec)
        return false;
    std::lock_guard<std::mutex> lock(rec->queue->mutex);
    auto& timers = rec->queue->timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const TimerRec& timer) {
        return timer.window == window && timer.id == id;
    });
    // Removal does not notify; a thread sleeping until the old due time wakes, finds nothing due
    // and waits again.
    if (it == timers.end())
        return false;
    timers.erase(it);
    return true;
}

}  // namespace plat
