#pragma once
// The launcher's entry sequence: parse, build the log and the logic object, run, shut down.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLogic;

struct EntryHooks {
    // Creates the logic object; a failure (exception) ends the run with exit code 1.
    std::function<std::unique_ptr<CLogic>()> createLogic;
    // Reports a failure: by default the line goes to standard error, where scripts read it.
    std::function<void(const std::string& text, const std::string& caption)> showErrorBox;
    // Also shows the failure in a message box on the desktop (no owner window, error icon), in
    // windowed runs only; empty where the program has no display library.
    std::function<void(const std::string& text, const std::string& caption)> showDesktopBox;
    // The launcher's file version for the "v" line of the log header.
    std::string fileVersion;
};

EntryHooks DefaultEntryHooks();

// The whole run for the arguments after the program name. A problem found while reading them
// (for example text that cannot be carried unchanged) is shown like a bad argument and ends the
// run. An elevated update run (see StartupState::elevatedUpdate) updates the installation only.
// Returns the exit code.
int RunEntry(const std::vector<std::wstring>& arguments, const EntryHooks& hooks,
             const std::string& argumentProblem = {}, bool elevatedUpdate = false);

int LauncherMain(int argc, char** argv, const EntryHooks& hooks = DefaultEntryHooks());

// The uninstall mutex that keeps two uninstallers apart.
inline constexpr const wchar_t* kUninstallMutexName =
    L"Global\\{420B48D2-AC21-4ec6-8295-BB0C8D8BD72C}";
