#pragma once
// CThread, the base of the worker threads, and CWindowThread, a thread with its own window and
// message loop whose private messages are served from a handler table.
//
// There is no forced termination: a Stop that times out detaches the thread. An object owned
// through a std::shared_ptr stays alive until its thread has ended (the thread holds a reference),
// so a timed-out stop never leaves a thread touching a freed object.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace NetEx {

class CThread : public std::enable_shared_from_this<CThread> {
public:
    explicit CThread(std::string name = {}) : name_(std::move(name)) {}
    // Waits for a running thread without limit. A derived class whose Run uses its own members
    // must stop the thread in its own destructor.
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    virtual void Run() {}
    // False when a thread already exists or cannot be created.
    virtual bool Start();
    // True at once without thread; otherwise waits up to `milliseconds` (plat::kInfinite: no
    // limit). True when the thread ended by itself, false when it was left running (detached).
    virtual bool Stop(uint32_t milliseconds);

    bool HasThread() const { return thread_ != nullptr; }
    // The caller runs on this object's thread (inside Run).
    bool IsCurrentThread() const {
        return runningOn_ != 0 && runningOn_ == plat::CurrentThreadId();
    }
    const std::string& GetName() const { return name_; }

protected:
    // Ends the attached thread's record without waiting (after a failed start).
    void Abandon();

private:
    std::string name_;
    std::unique_ptr<plat::Thread> thread_;
    std::atomic<plat::ThreadId> runningOn_{0};
};

class CWindowThread : public CThread {
public:
    using Handler = intptr_t (*)(void* context, uintptr_t wParam, intptr_t lParam);

    explicit CWindowThread(std::string name = {}) : CThread(std::move(name)) {}
    ~CWindowThread() override;

    void Run() override;
    // Starts the thread and waits up to `milliseconds` for InitInstance; true when it succeeded
    // and the loop runs.
    virtual bool Start(uint32_t milliseconds);
    bool Start() override { return Start(plat::kInfinite); }
    bool Stop(uint32_t milliseconds) override;
    virtual bool PreTranslateMessage(const plat::Message& message);
    // Creates nothing itself: a derived class creates the window first, then calls this.
    virtual bool InitInstance();
    virtual void ExitInstance(bool endedNormally);
    virtual void Quit();
    // Handler-table lookup; false for ids without an entry.
    virtual bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result);

    bool IsRunning() const { return running_; }
    plat::WindowHandle GetWindow() const { return window_; }

    // The procedure every CWindowThread window is created with.
    static intptr_t WindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);

protected:
    // The message loop; a thread that also waits on sockets replaces it.
    virtual void PumpMessages();
    void SetHandler(uint32_t message, Handler handler, void* context);

    // Read by posting threads while the owner thread sets and clears it.
    std::atomic<plat::WindowHandle> window_{plat::kNoWindow};

private:
    plat::Event ready_{true, false};
    std::atomic<bool> running_{false};
    std::map<uint32_t, std::pair<Handler, void*>> handlers_;
};

}  // namespace NetEx
