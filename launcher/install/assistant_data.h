#pragma once
// What the launcher tells its assistant with a command: the record and icon entries filled from
// the configuration and the installation, and the lines that show them in the log.
#include <optional>
#include <string>
#include <vector>

#include "common/assistant_record.h"

struct AssistantDataInputs {
    uint32_t command = 0;
    std::string installFolder;  // native path
    std::string userName;
    std::string shortName;
    std::string fullName;
    std::string iconName;  // fullName stands in when empty
    std::string regPath;
    std::string serverUrl;  // the selected server
    // The uninstall entry's links from the configuration ("" when absent).
    std::string helpLink;
    std::string urlInfoAbout;
    std::string urlUpdateInfo;
    std::string desktopFolder;     // where the desktop shortcut of this installation lies
    std::string processName;       // the client program inside the install folder
    std::wstring longNameRequest;  // the rename request, only for the rename command
    bool iconPrograms = false;
    bool iconProgramsFolder = false;
    bool iconStartMenu = false;
    // The prepared entries of the additional applications, in order.
    std::vector<AssistantIconEntry> applicationIcons;
    // The entries (name and program) of the target folder's "applist.dat", in file order.
    std::vector<AssistantIconEntry> oldApplications;
    // Installing or renaming: the old shortcuts go and the launcher's own one is added.
    bool installing = false;
};

// A link of the uninstall entry: an absolute address as it is, a relative one after the selected
// server, and "empty" when the configuration has none.
std::string UninstallLinkText(const std::string& serverUrl, const std::string& link);

// The whole message, checked against the layout (every text fits its field; nothing is cut
// short, since a shortened path would name another folder). Empty with `why` set otherwise.
std::optional<AssistantMessage> FillAssistantMessage(const AssistantDataInputs& inputs,
                                                     std::string& why);

// "--- SendDataToAssistant ---", one line per field, the flags; then "" and "  Icons:".
std::vector<std::string> AssistantRecordLogLines(const AssistantRecord& record);
// "  ------", "  Name = ...", "  Exec = ...", "  Action = Add" or "Del".
std::vector<std::string> AssistantIconLogLines(const AssistantIconEntry& entry);
// The closing lines: "" and "---------------------------".
std::vector<std::string> AssistantDataLogEnd();
