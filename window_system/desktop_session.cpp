/*
 * Holds one process-wide session opener behind a mutex: SetDesktopSessionOpener stores it, and
 * OpenDesktopSession copies and runs it.
 */
#include "window_system/desktop_session.h"

#include <mutex>

namespace plat {

namespace {

std::mutex& OpenerLock() {
    static std::mutex lock;
    return lock;
}

DesktopSessionOpener& Opener() {
    static DesktopSessionOpener opener;
    return opener;
}

}  // namespace

void SetDesktopSessionOpener(DesktopSessionOpener opener) {
    std::lock_guard<std::mutex> hold(OpenerLock());
    Opener() = std::move(opener);
}

std::unique_ptr<IDesktopSession> OpenDesktopSession(std::string* error) {
    DesktopSessionOpener opener;
    {
        std::lock_guard<std::mutex> hold(OpenerLock());
        // The opener is copied under the lock and run outside it, so opening holds no lock and a
        // concurrent registration cannot replace it mid-call.
        opener = Opener();
    }
    if (!opener) {
        if (error)
            *error = "this program has no display library";
        return nullptr;
    }
    return opener(error);
}

}  // namespace plat
