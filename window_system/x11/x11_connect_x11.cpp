#include "window_system/x11/x11_connect.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace plat {

namespace {

// What the connecting thread hands over, or finds abandoned when it is late.
struct ConnectAttempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    Display* display = nullptr;
};

}  // namespace

Display* ConnectWithin(const char* name, std::chrono::milliseconds limit, bool* timedOut) {
    // Xlib waits for the server's greeting without a time limit: a socket that takes the
    // connection and never answers would hold the caller for good. The wait happens on a thread
    // of its own, which is left behind when the limit passes.
    auto attempt = std::make_shared<ConnectAttempt>();
    const bool named = name != nullptr;
    std::thread([attempt, named, copy = std::string(named ? name : "")] {
        Display* display = XOpenDisplay(named ? copy.c_str() : nullptr);
        std::lock_guard<std::mutex> lock(attempt->mutex);
        if (attempt->abandoned) {
            if (display)
                XCloseDisplay(display);
            return;
        }
        attempt->display = display;
        attempt->done = true;
        attempt->finished.notify_one();
    }).detach();
    std::unique_lock<std::mutex> lock(attempt->mutex);
    if (!attempt->finished.wait_for(lock, limit, [&attempt] { return attempt->done; })) {
        attempt->abandoned = true;
        if (timedOut)
            *timedOut = true;
        return nullptr;
    }
    return attempt->display;
}

}  // namespace plat
