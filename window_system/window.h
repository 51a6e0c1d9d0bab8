#pragma once
// Window handles: 31-bit numbers naming a message target that belongs to the thread which created
// it. Top-level windows are listed in the per-user runtime folder so that other processes of the
// same user can find them and post to them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/threads/thread.h"

namespace plat {

// Printable in decimal and passable on a command line; 0 means "no window".
using WindowHandle = uint32_t;
constexpr WindowHandle kNoWindow = 0;

using WindowProc = std::function<intptr_t(WindowHandle window, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam)>;

struct WindowOptions {
    std::wstring className;
    std::wstring title;
    bool visible = false;
    // Listed for other processes (FindWindow, EnumWindows, posting across processes).
    bool topLevel = true;
    // Also accept messages from root processes (the elevated assistant answers this window).
    bool acceptRoot = false;
    // Asked for every message that another process posts or sends, after the user check above,
    // with the sender's user and process id: false refuses the message (and logs the refusal).
    // Runs on the thread that serves the message socket, so it may only read what stays valid and
    // unchanged there (constants, atomics). Messages from this process are never asked about.
    std::function<bool(uint32_t message, uint32_t uid, uint32_t pid)> acceptSender;
};

// What other processes see of a top-level window.
struct WindowInfo {
    WindowHandle handle = kNoWindow;
    uint32_t processId = 0;
    ThreadId threadId = 0;
    std::wstring className;
    std::wstring title;
    bool visible = false;
};

// Creates a window owned by the calling thread (which gets a message queue if it had none).
// Returns kNoWindow when the procedure is empty or a top-level window cannot be listed.
WindowHandle CreateWindow(const WindowOptions& options, WindowProc proc);
// Only the owner thread may destroy a window. The procedure receives WM_DESTROY first; messages
// still queued for the window and its timers are dropped.
bool DestroyWindow(WindowHandle window);
// True for a live window of this process or of another process of ours.
bool IsWindow(WindowHandle window);
// The default handling: WM_CLOSE destroys the window, everything else answers 0.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Queries work for windows of other processes too; empty text / false / 0 when unknown.
std::wstring GetWindowClassName(WindowHandle window);
std::wstring GetWindowTitle(WindowHandle window);
bool IsWindowVisible(WindowHandle window);
// Owner thread id (0 when unknown); *processId receives the owner process id when not null.
ThreadId GetWindowThreadProcessId(WindowHandle window, uint32_t* processId);

// Local windows only.
bool SetWindowTitle(WindowHandle window, const std::wstring& title);
bool ShowWindow(WindowHandle window, bool visible);
// One pointer-sized slot for the owner's object (the user-data slot of a window).
bool SetWindowUserData(WindowHandle window, intptr_t value);
intptr_t GetWindowUserData(WindowHandle window);

// Restores a window and brings it to the front: a window of this process is shown at once; a
// window of another process gets WM_SYSCOMMAND with SC_RESTORE, which DefWindowProc answers by
// showing it. False when the window does not exist.
bool RestoreWindow(WindowHandle window);

// Top-level windows of this process and of live processes of the same user.
std::vector<WindowInfo> EnumWindows();
// First top-level window with this class name and title; an empty text matches any.
WindowHandle FindWindow(const std::wstring& className, const std::wstring& title);

// Whose windows this process reaches by handle (lookups, posting, sending, enumeration): by
// default its own user's. Root may name another user (the assistant: the user of the launcher
// that started it); only windows listed by that user for a process of that user are reached, and
// the listening socket must belong to that process. False when not allowed.
bool SetWindowPeerUser(uint32_t uid);

// Messages from other processes that wait in one thread's queue at most; more are refused (and
// logged) until the thread takes some, so a flood cannot grow the queue without bound.
constexpr size_t kMaxQueuedFromOtherProcesses = 10000;

// Receives a line for each message refused from another process (wrong sender, bad frame, full
// queue).
void SetWindowMessageRefusalLog(std::function<void(const std::string& line)> log);

}  // namespace plat
