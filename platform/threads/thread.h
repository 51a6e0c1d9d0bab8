#pragma once
// Named worker threads with a bounded join. There is no forced termination: a thread that does
// not end in time is detached and keeps running, so whatever it touches must stay alive.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

// OS thread id (also what window owners and PostThreadMessage use).
using ThreadId = uint32_t;

ThreadId CurrentThreadId();
// Names the calling thread for debuggers; the OS keeps at most 15 bytes (cut at a UTF-8 boundary).
void SetCurrentThreadName(const std::string& name);
std::string CurrentThreadName();

class Thread {
public:
    Thread() = default;
    // Waits for a running thread without limit, as the owner expects its work to be finished.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when a thread is already attached, the body is empty or the system gives no thread.
    bool Start(const std::string& name, std::function<void()> body);
    // Waits up to `milliseconds` (kInfinite from sync.h waits forever). True when the thread ended
    // (or none was attached); false on timeout, in which case the thread is detached.
    bool Join(uint32_t milliseconds);
    // A thread is attached (started and neither joined nor detached).
    bool IsAttached() const;
    // The attached thread's body has returned.
    bool HasFinished() const;
    // Id of the attached thread, 0 when none (valid once Start returned true).
    ThreadId Id() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace plat
