#pragma once
// Per-thread message queues: posted and sent messages, the quit message and timer messages.
#include <cstdint>
#include <functional>

#include "platform/threads/thread.h"
#include "window_system/window.h"

namespace plat {

// Message numbers keep the values the system's peers use.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
// Window text of a control: lParam is a zero-terminated `const wchar_t*` (WM_SETTEXT) or a
// `std::wstring*` to fill (WM_GETTEXT); pointers of this process, never taken from another.
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_GETTEXT = 0x000D;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;
// The messages of the system's controls (list views first, at 0x1000, up to the ones all
// controls share): like WM_SETTEXT, many carry an address.
constexpr uint32_t kFirstControlMessage = 0x1000;
constexpr uint32_t kLastControlMessage = 0x21FF;
// Whether another process may post or send this message: the private range from WM_USER up
// without the controls' messages, and of the system's own only those that carry no pointer
// (every other one, like WM_SETTEXT, holds an address that only means something inside this
// process).
constexpr bool IsMessageFromOtherProcessAllowed(uint32_t message) {
    if (message >= kFirstControlMessage && message <= kLastControlMessage)
        return false;
    return message >= WM_USER || message == WM_NULL || message == WM_CLOSE || message == WM_QUIT ||
           message == WM_COPYDATA || message == WM_SYSCOMMAND;
}
// wParam of WM_SYSCOMMAND asking a window to come back from minimised or hidden.
constexpr uintptr_t SC_RESTORE = 0xF120;

struct Message {
    WindowHandle window = kNoWindow;
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// lParam of WM_COPYDATA points to this; wParam is the sending window (or 0).
struct CopyDataStruct {
    uintptr_t dwData = 0;
    uint32_t cbData = 0;
    const void* lpData = nullptr;
};
// Largest block WM_COPYDATA carries to another process.
constexpr uint32_t kMaxCopyDataBytes = 64 * 1024;

// Gives the calling thread a queue (creating a window does so too).
void EnsureMessageQueue();

// Queues the message for the window's thread, or sends it to the owning process. False when the
// window does not exist (a destroyed window drops the message) or for WM_COPYDATA, which is
// send-only.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// False when the thread has no queue.
bool PostThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Runs the window procedure synchronously: directly on the owner thread, otherwise on the owner
// thread while it takes messages, the caller waiting (and serving messages sent to itself).
// Returns 0 when the window does not exist.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// As SendMessage with a time limit (kInfinite from sync.h allowed); false when the window is gone,
// its thread ended or the time ran out. Works across processes; WM_COPYDATA carries its block.
bool SendMessageTimeout(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                        uint32_t milliseconds, intptr_t* result);

// Blocks for the next message of the calling thread; false when it is WM_QUIT.
bool GetMessage(Message& message);
// Takes (remove) or looks at the next message without blocking; false when none is waiting.
bool PeekMessage(Message& message, bool remove);
// Like GetMessage with a time limit; false on timeout or WM_QUIT (message.message tells which).
bool GetMessageTimeout(Message& message, uint32_t milliseconds);
// Calls the procedure of the message's window; 0 when the window no longer exists.
intptr_t DispatchMessage(const Message& message);
// Calls `hook` (on the posting thread, under the queue's lock: it must be quick and must not touch
// the queue) whenever a message or timer arrives for the calling thread, so that a thread which
// waits on something else as well (sockets) wakes up for its messages. An empty hook removes it.
void SetQueueWakeHook(std::function<void()> hook);
// Makes the calling thread's GetMessage return false once its posted messages are taken.
void PostQuitMessage(int exitCode);

}  // namespace plat
