#include "common/assistant_record_names.h"

#include "common/path_name_checks.h"
#include "platform/text/text.h"

namespace {

// The commands that are read but never carried out, and the one without a record.
bool CarriesNothingOut(uint32_t command) {
    return command == kAssistantCommandWithoutRecord || command == 6 || command == 9;
}

// The command whose chTemp holds rename parameters instead of the client program's path.
constexpr uint32_t kCommandWithRenameParameters = 8;

std::string CheckSingle(const std::wstring& name, const std::string& what) {
    const std::string utf8 = plat::ToUtf8(name);
    const NameProblem problem = CheckSingleName(utf8);
    return problem == NameProblem::None ? std::string() : DescribeNameProblem(problem, what, utf8);
}

}  // namespace

std::string CheckAssistantRecordNames(const AssistantMessage& message,
                                      const InstallFolderLimits& limits) {
    if (CarriesNothingOut(message.command))
        return {};
    const AssistantRecord& record = message.record;
    const std::string folder = plat::ToUtf8(record.installFolder);
    // The uninstall entry quotes the folder on a command line: a quote in it would move the
    // fields after it.
    if (folder.find('"') != std::string::npos)
        return "the install folder \"" + folder + "\" holds a double quote";
    std::string where;
    const InstallFolderProblem folderProblem = CheckInstallFolder(folder, limits, &where);
    if (folderProblem == InstallFolderProblem::Link ||
        folderProblem == InstallFolderProblem::NotFolder)
        return DescribeInstallFolderProblem(folderProblem, folder) + " at \"" + where + "\"";
    if (folderProblem != InstallFolderProblem::None)
        return DescribeInstallFolderProblem(folderProblem, folder);

    std::string problem = CheckSingle(record.launcherName, "launcher file name");
    // An empty full name has a result code of its own, given by the command's handler.
    if (problem.empty() && !record.fullName.empty())
        problem = CheckSingle(record.fullName, "full name");
    if (problem.empty() && !record.iconName.empty())
        problem = CheckSingle(record.iconName, "icon name");
    for (const AssistantIconEntry& icon : message.icons) {
        if (!problem.empty())
            break;
        problem = CheckSingle(icon.name, "link name");
        const std::string exec = plat::ToUtf8(icon.exec);
        if (const NameProblem p = CheckRelativeName(exec);
            problem.empty() && p != NameProblem::None)
            problem = DescribeNameProblem(p, "program name", exec);
    }
    if (problem.empty() && message.command != kCommandWithRenameParameters) {
        const std::string client = plat::ToUtf8(record.temp);
        if (const NameProblem p = CheckPathInsideFolder(client, folder); p != NameProblem::None)
            problem = DescribeNameProblem(p, "client program", client);
    }
    return problem;
}
