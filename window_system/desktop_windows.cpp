/*
 * Holds one process-wide window finder behind a mutex: SetDesktopWindowFinder stores it, and
 * FindDesktopWindowsOfClass copies and runs it.
 */
#include "window_system/desktop_windows.h"

#include <mutex>

namespace plat {

namespace {

std::mutex& FinderLock() {
    static std::mutex lock;
    return lock;
}

DesktopWindowFinder& Finder() {
    static DesktopWindowFinder finder;
    return finder;
}

}  // namespace

void SetDesktopWindowFinder(DesktopWindowFinder finder) {
    std::lock_guard<std::mutex> hold(FinderLock());
    Finder() = std::move(finder);
}

std::vector<uint64_t> FindDesktopWindowsOfClass(const std::string& className) {
    DesktopWindowFinder finder;
    {
        std::lock_guard<std::mutex> hold(FinderLock());
        finder = Finder();
    }
    // Copied under the lock and called outside it; without a registered finder the result is an
    // empty list.
    return finder ? finder(className) : std::vector<uint64_t>();
}

}  // namespace plat
