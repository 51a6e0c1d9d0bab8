/*
 * Runs each CThread's Run on a plat::Thread, and turns that thread into one window's message loop
 * for CWindowThread. Start gives the thread a lambda holding a strong reference from
 * weak_from_this. An object owned by a shared_ptr therefore outlives its thread; for any other
 * object that reference is empty. CWindowThread::Start waits on ready_, which Run sets right after
 * InitInstance, then reads running_ as the outcome. WindowProc finds the object through the window
 * user data that InitInstance stores, and answers messages from the table that SetHandler fills.
 */
#include "launcher/net/thread_base.h"

namespace NetEx {

CThread::~CThread() {
    if (thread_)
        thread_->Join(plat::kInfinite);
}

bool CThread::Start() {
    if (thread_)
        return false;
    auto thread = std::make_unique<plat::Thread>();
    // Keeps a shared-owned object alive while its thread runs.
    std::shared_ptr<CThread> keepAlive = weak_from_this().lock();
    CThread* self = this;
    // runningOn_ is set inside the thread, so IsCurrentThread holds only during Run. keepAlive is
    // dropped last, after runningOn_ is cleared, because dropping it may destroy this object.
    if (!thread->Start(name_, [self, keepAlive]() mutable {
            self->runningOn_ = plat::CurrentThreadId();
            self->Run();
            self->runningOn_ = 0;
            keepAlive.reset();
        }))
        return false;
    // thread_ is set only after a successful start, so a failed start leaves HasThread false and
    // Start can be tried again.
    thread_ = std::move(thread);
    return true;
}

bool CThread::Stop(uint32_t milliseconds) {
    if (!thread_)
        return true;
    const bool ended = thread_->Join(milliseconds);
    // The record is dropped even when the wait timed out, which leaves a still-running thread
    // detached. The returned flag tells the two cases apart.
    thread_.reset();
    return ended;
}

void CThread::Abandon() {
    if (thread_) {
        // Join(0) only polls; the record is dropped whatever it returns.
        thread_->Join(0);
        thread_.reset();
    }
}

CWindowThread::~CWindowThread() = default;

void CWindowThread::Run() {
    // running_ is written before ready_ is set, so the waiting Start reads InitInstance's result.
    running_ = InitInstance();
    ready_.Set();
    if (!running_)
        return;
    PumpMessages();
    // ExitInstance(true) runs here on the loop's own thread. Start and Stop call
    // ExitInstance(false) from the caller's thread instead.
    ExitInstance(true);
}

void CWindowThread::PumpMessages() {
    plat::Message message;
    while (plat::GetMessage(message)) {
        if (!PreTranslateMessage(message))
            plat::DispatchMessage(message);
    }
}

bool CWindowThread::Start(uint32_t milliseconds) {
    if (running_)
        return false;
    // Resetting before the thread starts keeps a signal left over from an earlier start from
    // satisfying this wait.
    ready_.Reset();
    if (!CThread::Start())
        return false;
    // On timeout, ExitInstance(false) clears running_ so that Start reports failure. The detached
    // thread itself is not stopped.
    if (!ready_.Wait(milliseconds)) {
        // No forced termination: the thread is left to finish on its own.
        Abandon();
        ExitInstance(false);
    }
    ready_.Reset();
    return running_;
}

bool CWindowThread::Stop(uint32_t milliseconds) {
    const bool wasRunning = running_;
    const bool ended = CThread::Stop(milliseconds);
    // This path is taken only when the loop was running and did not end in time. A thread that
    // left its loop by itself has already run ExitInstance(true).
    if (!ended && wasRunning)
        ExitInstance(false);
    return ended;
}

bool CWindowThread::PreTranslateMessage(const plat::Message&) {
    return false;
}

bool CWindowThread::InitInstance() {
    if (window_ == plat::kNoWindow)
        return false;
    // Storing this in the window's user data is what lets the static WindowProc find the object.
    plat::SetWindowUserData(window_, reinterpret_cast<intptr_t>(this));
    return true;
}

void CWindowThread::ExitInstance(bool) {
    running_ = false;
}

void CWindowThread::Quit() {
    if (running_)
        plat::PostMessage(window_, plat::WM_QUIT, 0, 0);
}

bool CWindowThread::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                              intptr_t& result) {
    auto it = handlers_.find(message);
    if (it == handlers_.end())
        return false;
    // An entry with a null context answers 0 without calling its handler. It still counts as
    // handled, so DefWindowProc is not reached.
    result = it->second.second ? it->second.first(it->second.second, wParam, lParam) : 0;
    return true;
}

void CWindowThread::SetHandler(uint32_t message, Handler handler, void* context) {
    handlers_[message] = {handler, context};
}

intptr_t CWindowThread::WindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam) {
    auto* object = reinterpret_cast<CWindowThread*>(plat::GetWindowUserData(window));
    intptr_t result = 0;
    // window_ must also match, so user data on a window that is not this object's current window
    // falls back to DefWindowProc.
    if (object && object->window_ == window && object->OnMessage(message, wParam, lParam, result))
        return result;
    return plat::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace NetEx
