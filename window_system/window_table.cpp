/*
 * Keeps one process-wide map from window handle to a shared WindowRec, guarded by a single mutex,
 * and builds the public window calls on top of it. CreateWindow takes a handle from ReserveHandle,
 * or for a window that is not top level falls back to a random handle unique in this process. It
 * then stores the record and publishes listed windows with PublishWindow, rolling both back if
 * publishing fails. Queries go through DescribeWindow, which prefers the local record and
 * otherwise asks FindRemoteWindow; changes go through UpdateLocal, which edits options under the
 * table lock and republishes listed top-level windows.
 */
#include <algorithm>
#include <random>
#include <unordered_map>

#include "window_system/message.h"
#include "window_system/window_internal.h"
#include "window_system/window_tree_internal.h"

namespace plat {

namespace detail {

namespace {

// The one mutex guards both the map and refusalLog; records are held by shared_ptr so a caller
// keeps a usable record after it leaves the map.
struct WindowTable {
    std::mutex mutex;
    std::unordered_map<WindowHandle, std::shared_ptr<WindowRec>> windows;
    std::function<void(const std::string&)> refusalLog;
};

// Never destroyed: the socket listener and detached threads may use it during process exit.
WindowTable& Table() {
    static WindowTable* table = new WindowTable;
    return *table;
}

// LocalOnlyHandle never hands out a value below kFirstHandle, and the mask clears the top bit of
// each 32-bit draw.
constexpr WindowHandle kFirstHandle = 0x10000;
constexpr WindowHandle kHandleMask = 0x7FFFFFFF;

// Fallback when the runtime folder cannot be used: unique within this process only, which is
// enough for windows no other process can see.
WindowHandle LocalOnlyHandle() {
    // Caller must hold Table().mutex, both for the collision check against the map and because the
    // shared generator is not otherwise synchronized.
    static std::mt19937 generator{std::random_device{}()};
    for (;;) {
        // Example: a draw of 0x8000ABCD masks to 0xABCD, which is below 0x10000, so the loop draws
        // again.
        WindowHandle candidate = generator() & kHandleMask;
        if (candidate < kFirstHandle || Table().windows.count(candidate))
            continue;
        return candidate;
    }
}

// Caller holds queue.mutex; removes posted messages and timers aimed at the window so nothing
// queued for it is delivered after destruction, keeping the order of the rest.
void PurgeQueueLocked(ThreadQueue& queue, WindowHandle window) {
    auto& posted = queue.posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [&](const Message& m) { return m.window == window; }),
                 posted.end());
    auto& timers = queue.timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const TimerRec& t) { return t.window == window; }),
                 timers.end());
}

}  // namespace

// Returns a copy of the shared pointer, so the record stays alive after the lock is released even
// if the window is destroyed meanwhile.
std::shared_ptr<WindowRec> FindLocalWindow(WindowHandle window) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto it = Table().windows.find(window);
    return it == Table().windows.end() ? nullptr : it->second;
}

// The table lock is held across lookup and post, so a window cannot be erased between finding it
// and queuing the message; an unknown handle gives false.
bool PostToLocalWindow(WindowHandle window, const Message& message) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto it = Table().windows.find(window);
    if (it == Table().windows.end())
        return false;
    return PostToQueueLocked(*it->second->queue, message);
}

// Drops every record bound to the queue without sending WM_DESTROY; folder entries of listed
// windows are removed only after the table lock is released.
void ForgetWindowsOf(const std::shared_ptr<ThreadQueue>& queue) {
    std::vector<WindowHandle> listed;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        for (auto it = Table().windows.begin(); it != Table().windows.end();) {
            if (it->second->queue == queue) {
                if (it->second->listedInFolder)
                    listed.push_back(it->first);
                it = Table().windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (WindowHandle handle : listed)
        RemoveWindowEntry(handle);
}

// The callback is copied under the lock and run outside it, so it may call back into this table
// without deadlocking; an empty callback logs nothing.
void LogRefusal(const std::string& line) {
    std::function<void(const std::string&)> log;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        log = Table().refusalLog;
    }
    if (log)
        log(line);
}

}  // namespace detail

using namespace detail;

// Returns kNoWindow for an empty procedure, for a top-level window without a reserved handle, or
// when publishing fails; the queue stored here is the one DestroyWindow later requires the caller
// to own.
WindowHandle CreateWindow(const WindowOptions& options, WindowProc proc) {
    if (!proc)
        return kNoWindow;
    auto rec = std::make_shared<WindowRec>();
    rec->options = options;
    rec->proc = std::move(proc);
    rec->queue = CurrentQueue(true);
    // Handles are reserved in the runtime folder so that no other process of the user has the
    // same one; a window others cannot see may do without.
    WindowHandle handle = ReserveHandle();
    // Remembered so destruction knows whether a folder entry must be removed.
    rec->listedInFolder = handle != kNoWindow;
    if (handle == kNoWindow && options.topLevel)
        return kNoWindow;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        if (handle == kNoWindow)
            handle = LocalOnlyHandle();
        rec->handle = handle;
        // The record is in the map before PublishWindow runs; on failure both the map entry and
        // the reserved folder entry are undone.
        Table().windows[handle] = rec;
    }
    if (rec->listedInFolder && !PublishWindow(*rec)) {
        {
            std::lock_guard<std::mutex> lock(Table().mutex);
            Table().windows.erase(handle);
        }
        RemoveWindowEntry(handle);
        return kNoWindow;
    }
    return handle;
}

// Only a caller whose CurrentQueue(false) matches the window's queue may destroy it; others get
// false. The destroying flag makes a repeated call, such as one from inside the WM_DESTROY
// handler, return true without running teardown again.
bool DestroyWindow(WindowHandle window) {
    std::shared_ptr<WindowRec> rec = FindLocalWindow(window);
    if (!rec || rec->queue != CurrentQueue(false))
        return false;
    if (rec->destroying.exchange(true))
        return true;
    // WM_DESTROY goes out while the window is still in the table, so the procedure can still query
    // it.
    rec->proc(window, WM_DESTROY, 0, 0);
    // Children and the tree's input state go with their window.
    ForgetTreeWindow(window);
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        // The procedure may have destroyed the window itself already.
        if (Table().windows.erase(window) == 0)
            return true;
        // Lock order is table then queue; because PostToLocalWindow needs the table lock, no
        // message can be queued between the erase and the purge.
        std::lock_guard<std::mutex> queueLock(rec->queue->mutex);
        PurgeQueueLocked(*rec->queue, window);
    }
    if (rec->listedInFolder)
        RemoveWindowEntry(window);
    return true;
}

// kNoWindow is always false; local windows are checked before asking for remote ones.
bool IsWindow(WindowHandle window) {
    if (window == kNoWindow)
        return false;
    if (FindLocalWindow(window))
        return true;
    return FindRemoteWindow(window).has_value();
}

// WM_CLOSE only takes effect on the owning thread, since DestroyWindow refuses other callers; the
// result is always 0.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == WM_CLOSE)
        DestroyWindow(window);
    else if (message == WM_SYSCOMMAND && wParam == SC_RESTORE)
        ShowWindow(window, true);
    return 0;
}

namespace {

std::optional<WindowInfo> DescribeWindow(WindowHandle window) {
    if (window == kNoWindow)
        return std::nullopt;
    if (std::shared_ptr<WindowRec> rec = FindLocalWindow(window)) {
        // Options are read under the table lock because UpdateLocal changes them under the same
        // lock; the strings are copied out.
        std::lock_guard<std::mutex> lock(Table().mutex);
        return WindowInfo{window,
                          CurrentProcessId(),
                          rec->queue->thread,
                          rec->options.className,
                          rec->options.title,
                          rec->options.visible};
    }
    std::optional<RemoteWindow> remote = FindRemoteWindow(window);
    if (!remote)
        return std::nullopt;
    return remote->info;
}

// Changes a local window's description and rewrites its entry for other processes.
template <typename Change>
bool UpdateLocal(WindowHandle window, Change change) {
    std::shared_ptr<WindowRec> rec = FindLocalWindow(window);
    if (!rec)
        return false;
    // The snapshot copies handle, options and queue under the lock so PublishWindow can run
    // without it and still see a consistent description.
    WindowRec snapshot;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        change(rec->options);
        snapshot.handle = rec->handle;
        snapshot.options = rec->options;
        snapshot.queue = rec->queue;
    }
    // Windows that are not listed or not top level change only locally and still report success.
    if (rec->listedInFolder && rec->options.topLevel)
        PublishWindow(snapshot);
    return true;
}

}  // namespace

std::wstring GetWindowClassName(WindowHandle window) {
    auto info = DescribeWindow(window);
    return info ? info->className : std::wstring();
}

std::wstring GetWindowTitle(WindowHandle window) {
    auto info = DescribeWindow(window);
    return info ? info->title : std::wstring();
}

bool IsWindowVisible(WindowHandle window) {
    auto info = DescribeWindow(window);
    return info && info->visible;
}

// An unknown window gives thread id 0 and, when requested, process id 0.
ThreadId GetWindowThreadProcessId(WindowHandle window, uint32_t* processId) {
    auto info = DescribeWindow(window);
    if (processId)
        *processId = info ? info->processId : 0;
    return info ? info->threadId : 0;
}

bool SetWindowTitle(WindowHandle window, const std::wstring& title) {
    return UpdateLocal(window, [&](WindowOptions& options) { options.title = title; });
}

// The tree is told only after the local update succeeds, so a remote handle returns false here.
bool ShowWindow(WindowHandle window, bool visible) {
    if (!UpdateLocal(window, [&](WindowOptions& options) { options.visible = visible; }))
        return false;
    NoteTreeWindowShown(window, visible);
    return true;
}

// A remote window gets WM_SYSCOMMAND with SC_RESTORE posted; DefWindowProc on its owning side
// turns that into ShowWindow.
bool RestoreWindow(WindowHandle window) {
    if (FindLocalWindow(window))
        return ShowWindow(window, true);
    return PostMessage(window, WM_SYSCOMMAND, SC_RESTORE, 0);
}

// userData is read and written without the table lock, using its own atomic access.
bool SetWindowUserData(WindowHandle window, intptr_t value) {
    std::shared_ptr<WindowRec> rec = FindLocalWindow(window);
    if (!rec)
        return false;
    rec->userData = value;
    return true;
}

intptr_t GetWindowUserData(WindowHandle window) {
    std::shared_ptr<WindowRec> rec = FindLocalWindow(window);
    return rec ? rec->userData.load() : 0;
}

// Local top-level windows are gathered under the lock and come before remote ones; local order
// follows the unordered map and is unspecified.
std::vector<WindowInfo> EnumWindows() {
    std::vector<WindowInfo> result;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        for (const auto& [handle, rec] : Table().windows) {
            if (!rec->options.topLevel)
                continue;
            result.push_back(WindowInfo{handle, CurrentProcessId(), rec->queue->thread,
                                        rec->options.className, rec->options.title,
                                        rec->options.visible});
        }
    }
    for (RemoteWindow& remote : ListRemoteWindows()) {
        if (remote.topLevel) {
            result.push_back(std::move(remote.info));
        }
    }
    return result;
}

// An empty class name or title matches anything; the first match in EnumWindows order wins, so a
// local window is found before a remote one.
WindowHandle FindWindow(const std::wstring& className, const std::wstring& title) {
    for (const WindowInfo& info : EnumWindows()) {
        if ((className.empty() || info.className == className) &&
            (title.empty() || info.title == title)) {
            return info.handle;
        }
    }
    return kNoWindow;
}

bool SetWindowPeerUser(uint32_t uid) {
    return SetPeerUser(uid);
}

// Passing an empty function turns refusal logging off.
void SetWindowMessageRefusalLog(std::function<void(const std::string& line)> log) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Table().refusalLog = std::move(log);
}

}  // namespace plat
