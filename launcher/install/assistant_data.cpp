#include "launcher/install/assistant_data.h"

#include "launcher/core/assistant_commands.h"
#include "platform/text/text.h"

namespace {

constexpr const char* kAssistantLauncherName = "Launcher.exe";

struct LoggedText {
    const char* name;
    std::wstring AssistantRecord::*member;
};

constexpr LoggedText kLoggedTexts[] = {
    {"chInstallFolder", &AssistantRecord::installFolder},
    {"chUserName", &AssistantRecord::userName},
    {"chShortName", &AssistantRecord::shortName},
    {"chFullName", &AssistantRecord::fullName},
    {"chIconName", &AssistantRecord::iconName},
    {"chRegPath", &AssistantRecord::regPath},
    {"chHelpLink", &AssistantRecord::helpLink},
    {"chUrlInfoAbout", &AssistantRecord::urlInfoAbout},
    {"chUrlUpdateInfo", &AssistantRecord::urlUpdateInfo},
    {"chLnkDesctopIcon", &AssistantRecord::desktopFolder},
    {"chLauncherName", &AssistantRecord::launcherName},
    {"chTemp", &AssistantRecord::temp},
};

const char* TrueFalse(bool value) {
    return value ? "true" : "false";
}

}  // namespace

std::string UninstallLinkText(const std::string& serverUrl, const std::string& link) {
    if (link.empty())
        return "empty";
    if (link.find("://") != std::string::npos)
        return link;
    return serverUrl + link;
}

std::optional<AssistantMessage> FillAssistantMessage(const AssistantDataInputs& in,
                                                     std::string& why) {
    AssistantMessage message;
    message.command = in.command;
    AssistantRecord& r = message.record;
    r.command = in.command;
    r.installFolder = plat::FromUtf8(in.installFolder);
    r.userName = plat::FromUtf8(in.userName);
    r.shortName = plat::FromUtf8(in.shortName);
    r.fullName = plat::FromUtf8(in.fullName);
    r.iconName = plat::FromUtf8(in.iconName.empty() ? in.fullName : in.iconName);
    r.regPath = plat::FromUtf8(in.regPath);
    r.helpLink = plat::FromUtf8(UninstallLinkText(in.serverUrl, in.helpLink));
    r.urlInfoAbout = plat::FromUtf8(UninstallLinkText(in.serverUrl, in.urlInfoAbout));
    r.urlUpdateInfo = plat::FromUtf8(UninstallLinkText(in.serverUrl, in.urlUpdateInfo));
    r.desktopFolder = plat::FromUtf8(in.desktopFolder);
    r.launcherName = plat::FromUtf8(kAssistantLauncherName);
    if (in.command == eLauncherCmd_SetLongName)
        r.temp = in.longNameRequest;
    else
        r.temp = plat::FromUtf8(in.installFolder + "/" + in.processName);
    const bool renaming = in.command == eLauncherCmd_SetLongName;
    r.iconPrograms = in.iconPrograms || renaming;
    r.iconProgramsFolder = in.iconProgramsFolder;
    r.iconStartMenu = in.iconStartMenu || renaming;

    message.icons = in.applicationIcons;
    if (in.installing) {
        for (const AssistantIconEntry& old : in.oldApplications) {
            if (!old.name.empty())
                message.icons.push_back({old.name, old.exec, false});
        }
        message.icons.push_back({r.iconName, plat::FromUtf8(kAssistantLauncherName), true});
    }
    std::vector<uint8_t> bytes;
    const AssistantRecordStatus status = EncodeAssistantMessage(message, bytes);
    if (!status.Ok()) {
        why = DescribeAssistantRecordStatus(status);
        return std::nullopt;
    }
    return message;
}

std::vector<std::string> AssistantRecordLogLines(const AssistantRecord& record) {
    std::vector<std::string> lines{"--- SendDataToAssistant ---"};
    for (const LoggedText& text : kLoggedTexts)
        lines.push_back(std::string("  ") + text.name + " = " + plat::ToUtf8(record.*text.member));
    lines.push_back(std::string("  bIconPrograms = ") + TrueFalse(record.iconPrograms));
    lines.push_back(std::string("  bIconProgramsFolder = ") + TrueFalse(record.iconProgramsFolder));
    lines.push_back(std::string("  bIconStartMenu = ") + TrueFalse(record.iconStartMenu));
    lines.push_back("");
    lines.push_back("  Icons:");
    return lines;
}

std::vector<std::string> AssistantIconLogLines(const AssistantIconEntry& entry) {
    return {"  ------", "  Name = " + plat::ToUtf8(entry.name),
            "  Exec = " + plat::ToUtf8(entry.exec),
            std::string("  Action = ") + (entry.add ? "Add" : "Del")};
}

std::vector<std::string> AssistantDataLogEnd() {
    return {"", "---------------------------"};
}
