#pragma once
// Starting the client: the start thread waits for the client to set the named start event and
// tells the dialog the outcome (0x9DC with wParam 0 when it runs, 0x9DD when it failed).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/client_command.h"
#include "launcher/core/client_window.h"
#include "platform/thread.h"
#include "platform/window.h"

class CLogImplW;

// The named event a client sets once it is up.
inline constexpr const wchar_t* kClientStartEventName = L"{B28ECD13-58AE-27E6-0D53-CFA5CCD2A30B}";
// How long a client may take to set it before it counts as failed.
inline constexpr uint32_t kClientStartLimitMs = 120000;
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
};

// The start thread's work, run on the calling thread: create the event, spawn the client, wait,
// end the client's processes when it did not come up, post the outcome to the dialog.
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
};

enum class RunClientOutcome {
    Activated,      // a running client was brought to the front; no new process
    StartRunning,   // the start thread runs and will post 0x9DC or 0x9DD
    StartNotBegun,  // the start thread could not be created
};

// Starts the client, or brings a running one to the front unless debug mode or multiRun asks for
// another. The caller saves the server list first and sets its flags from the outcome.
RunClientOutcome RunClient(const RunClientRequest& request, plat::Thread& thread, CLogImplW* log);
