#pragma once
// The client's command line as an argument vector, and the taskbar identity that goes on it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the client is started with, as the logic object holds it.
struct ClientCommandValues {
    std::wstring installFolder;    // native path
    std::string processName;       // launch/Process: a file of the install folder
    std::string processArgs;       // launch/ProcessArgs: split like a command line
    std::wstring serverUrl;        // the selected server
    std::wstring taskbarIdentity;  // empty until SetTaskbarIdentity ran
    std::string affiliateId;
    std::string referrerId;
    std::string promoCode;
    std::string updatePath;
};

// The client program: the process name below the install folder ("\" separates folders as
// everywhere in the configuration), spelled as on disk when it exists in another letter case.
std::filesystem::path ClientExecutablePath(const std::wstring& installFolder,
                                           const std::string& processName);

// The whole argument vector, program first: the configured arguments, "-server" and the URL,
// "-appID" and the identity when one is set, "-affiliateid", "-referrerid" and "-promocode" each
// only with a value, and "-localRun" for a local depot. Every value is one argument, whatever
// blanks or quotes it holds.
std::vector<std::wstring> ClientArguments(const ClientCommandValues& values);

struct TaskbarIdentity {
    std::wstring identity;         // "AppID_<name>_<signed checksum>"
    std::wstring name;             // the full name
    std::wstring relaunchCommand;  // the launcher of the install folder, empty without a folder
};

// The identity of an installation: the checksum covers the icon's bytes and the install folder,
// so two installations of one game keep separate taskbar entries.
TaskbarIdentity ComputeTaskbarIdentity(const std::string& fullName,
                                       const std::vector<uint8_t>& iconBytes,
                                       const std::wstring& installFolder);

// The running launcher's icon (PNG bytes of resource "ICON" 101); empty when it has none.
std::vector<uint8_t> OwnIconImage();

// The same with the running launcher's icon (resource "ICON" 101; no bytes when it has none).
TaskbarIdentity ComputeOwnTaskbarIdentity(const std::string& fullName,
                                          const std::wstring& installFolder);
