/*
 * Finds a running client by asking each top-level window of the configured class, via WM_COPYDATA,
 * whether it carries the short name, and takes the first that says yes. ActivateClientWindow
 * reuses a window it is given, searches only without one, and restores the window it ends up with.
 */
#include "launcher/core/client/client_window.h"

#include "common/log.h"
#include "window_system/message.h"

namespace {

// The system's codes for a failed send: the window vanished, or it did not answer in time.
constexpr unsigned kErrorInvalidWindowHandle = 1400;
constexpr unsigned kErrorTimeout = 1460;

void Log(CLogImplW* log, const std::wstring& text, bool lineEnd = true) {
    if (log)
        log->WriteLine(text, lineEnd);
}

}  // namespace

plat::WindowHandle FindClientWindow(const ClientWindowQuery& query, CLogImplW* log) {
    Log(log, L"Searching for client windows...");
    // The short name travels with its terminating zero.
    const std::string question = query.shortName + '\0';
    for (const plat::WindowInfo& info : plat::EnumWindows()) {
        if (info.className != query.className)
            continue;
        // Logged without a line end, so the outcome below finishes the same log line.
        Log(log, L"Found client window, checking Id... ", false);
        plat::CopyDataStruct block;
        block.dwData = kClientIdentityQuestion;
        block.cbData = static_cast<uint32_t>(question.size());
        block.lpData = question.data();
        intptr_t answer = 0;
        if (!plat::SendMessageTimeout(info.handle, plat::WM_COPYDATA, 0,
                                      reinterpret_cast<intptr_t>(&block), query.answerLimitMs,
                                      &answer)) {
            // The code is inferred afterwards: a window that still exists is logged as timed out,
            // one that is gone as an invalid handle. Either way the search goes on to the next
            // window.
            const unsigned code =
                plat::IsWindow(info.handle) ? kErrorTimeout : kErrorInvalidWindowHandle;
            Log(log, L"failed to send message, error code = " + std::to_wstring(code) + L".");
            continue;
        }
        if (answer != 0) {
            Log(log, L"match.");
            return info.handle;
        }
        Log(log, L"doesn't match.");
    }
    return plat::kNoWindow;
}

plat::WindowHandle ActivateClientWindow(plat::WindowHandle window, const ClientWindowQuery& query,
                                        CLogImplW* log) {
    if (window == plat::kNoWindow)
        window = FindClientWindow(query, log);
    if (window == plat::kNoWindow)
        return plat::kNoWindow;
    plat::RestoreWindow(window);
    return window;
}
