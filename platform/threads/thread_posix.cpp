/*
 * Runs named worker threads on std::thread, with a State shared by the owner and the running
 * thread. Start waits until the new thread has stored its kernel id and raised `started`. The body
 * then runs, and `finished` is raised under the mutex. Join waits on that flag instead of calling
 * std::thread::join, so it can give up after a limit. It joins the thread if the body ended and
 * detaches it otherwise, and it drops state_ in both cases. Because the thread holds its own
 * reference to State, a detached thread still finds its fields alive.
 */
#include "platform/threads/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/threads/sync.h"

namespace plat {

namespace {

// The limit is 15 bytes of name plus the terminating NUL.
constexpr size_t kMaxThreadNameBytes = 15;

// Worked example: in a 17-byte name whose bytes 14 and 15 form one two-byte character, name[15] is
// a continuation byte, so cut drops to 14 and 14 bytes are kept.
std::string CutThreadName(const std::string& name) {
    if (name.size() <= kMaxThreadNameBytes)
        return name;
    size_t cut = kMaxThreadNameBytes;
    // Never leave half a UTF-8 sequence behind.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

}  // namespace

ThreadId CurrentThreadId() {
    // This is the kernel's thread id, not the pthread_t.
    return static_cast<ThreadId>(syscall(SYS_gettid));
}

void SetCurrentThreadName(const std::string& name) {
    pthread_setname_np(pthread_self(), CutThreadName(name).c_str());
}

std::string CurrentThreadName() {
    // The buffer is larger than the longest name the system keeps.
    char buffer[32] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) != 0)
        return {};
    return buffer;
}

// Shared with the running thread so that a detached thread never touches a freed object.
struct Thread::State {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    // Start does not return until this is true, so Id() is filled as soon as Start has returned
    // true.
    bool started = false;
    // Join waits on this flag, which, unlike std::thread::join, allows a time limit.
    bool finished = false;
    ThreadId id = 0;
};

Thread::~Thread() {
    Join(kInfinite);
}

bool Thread::Start(const std::string& name, std::function<void()> body) {
    if (state_ || !body)
        return false;
    auto state = std::make_shared<State>();
    try {
        // The lambda holds its own copy of the shared State, so it outlives a detached Thread.
        state->thread = std::thread([state, name, body = std::move(body)] {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->id = CurrentThreadId();
                state->started = true;
            }
            state->cv.notify_all();
            if (!name.empty())
                SetCurrentThreadName(name);
            body();
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->finished = true;
            }
            state->cv.notify_all();
        });
    } catch (const std::system_error&) {
        // The system gives no more threads (or no memory for one's stack).
        return false;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    // Waits for the thread to report its id before state_ becomes visible.
    state->cv.wait(lock, [&] { return state->started; });
    lock.unlock();
    state_ = std::move(state);
    return true;
}

bool Thread::Join(uint32_t milliseconds) {
    if (!state_)
        return true;
    // Waiting for itself would never end; std::thread::join would report a deadlock instead.
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        // A thread cannot wait for itself; let it run out on its own.
        state_->thread.detach();
        state_.reset();
        return false;
    }
    bool finished;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        auto done = [&] { return state_->finished; };
        if (milliseconds == kInfinite) {
            state_->cv.wait(lock, done);
            finished = true;
        } else {
            // wait_for returns the predicate's value: true if the body has finished.
            finished = state_->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
        }
    }
    if (finished) {
        // The body has returned, so this join waits at most for the thread to finish its last
        // notify.
        state_->thread.join();
    } else {
        state_->thread.detach();
    }
    // Both paths drop state_, so afterwards IsAttached is false and Start may be called again.
    state_.reset();
    return finished;
}

bool Thread::IsAttached() const {
    return state_ != nullptr;
}

bool Thread::HasFinished() const {
    if (!state_)
        return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->finished;
}

ThreadId Thread::Id() const {
    if (!state_)
        return 0;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->id;
}

}  // namespace plat
