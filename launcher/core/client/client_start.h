#pragma once
// Starting the client: the start thread waits until the client is up and tells the dialog the
// outcome (0x9DC with wParam 0 when it runs, 0x9DD with the reason when it failed). A client
// written for this launcher sets the named start event; one that is not is seen by the start
// rule: its window on the display, or its process still running after a set time. A client is
// never ended for not signalling: still running at the start limit, it counts as up.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/client/client_command.h"
#include "launcher/core/client/client_window.h"
#include "platform/threads/thread.h"
#include "window_system/window.h"

class CLogImplW;

// The named event a client sets once it is up.
inline constexpr const wchar_t* kClientStartEventName = L"{B28ECD13-58AE-27E6-0D53-CFA5CCD2A30B}";
// How long the start is watched; a client still running then counts as up.
inline constexpr uint32_t kClientStartLimitMs = 120000;
// How often the start thread looks at the client, its window and the time.
inline constexpr uint32_t kClientStartPollMs = 100;

// Why a start failed (wParam of 0x9DD).
enum ClientStartFailure : uintptr_t {
    kClientStartTooSlow = 0,       // kept for senders of the old meaning
    kClientProgramMissing = 1,     // the program file is not there
    kClientProgramNotStarted = 2,  // the system would not start it
    kClientEndedEarly = 3,         // it ended before it was up (lParam: its exit code)
};

// How a start was seen to succeed (lParam of 0x9DC).
enum ClientStartSign : intptr_t {
    kClientSetEvent = 0,
    kClientShowedWindow = 1,
    kClientStillRunning = 2,
};
// How long a client that resists being ended is waited for.
inline constexpr uint32_t kClientEndWaitMs = 1000;

// Everything the start thread uses; the thread owns its copy and touches nothing else.
struct ClientStart {
    std::vector<std::wstring> argv;  // program first
    std::filesystem::path workingFolder;
    std::filesystem::path executable;  // whose processes are ended when the client fails
    plat::WindowHandle dialog = plat::kNoWindow;
    uint32_t startLimitMs = kClientStartLimitMs;
    std::wstring eventName = kClientStartEventName;
    // The start rule for clients that never set the event ("" and 0: none).
    std::string windowClass;
    uint32_t aliveMs = 0;
};

// The start thread's work, run on the calling thread: create the event, spawn the client, watch
// it until it is up or has ended (never longer than the start limit), post the outcome.
void RunClientStart(const ClientStart& start);

// Starts RunClientStart on `thread` (a finished earlier start is collected first). False when the
// thread could not be started (an earlier start still runs).
bool StartClientThread(plat::Thread& thread, ClientStart start);

// Ends every process whose executable is exactly `executable`. Stops at a process that cannot be
// ended, after waiting for it up to kClientEndWaitMs.
void EndClientProcesses(const std::filesystem::path& executable);

struct RunClientRequest {
    ClientCommandValues command;
    ClientWindowQuery window;
    bool debugMode = false;
    bool multiRun = false;
    plat::WindowHandle dialog = plat::kNoWindow;
    uint32_t startLimitMs = kClientStartLimitMs;
    std::string startWindowClass;
    uint32_t startAliveMs = 0;
};

enum class RunClientOutcome {
    Activated,      // a running client was brought to the front; no new process
    StartRunning,   // the start thread runs and will post 0x9DC or 0x9DD
    StartNotBegun,  // the start thread could not be created
};

// Starts the client, or brings a running one to the front unless debug mode or multiRun asks for
// another. The caller saves the server list first and sets its flags from the outcome.
RunClientOutcome RunClient(const RunClientRequest& request, plat::Thread& thread, CLogImplW* log);
