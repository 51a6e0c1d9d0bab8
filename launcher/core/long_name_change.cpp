/*
 * Carries out the pieces of a long-name move: the configuration's migration list, moving the
 * preferences file between short-name folders, checking a rename destination, and two records of a
 * move in progress. File work goes through folder handles opened one name at a time, not through
 * whole paths. The pending record is a four-line text file inside the installation folder. The
 * in-progress record is two values under the player's registry path: RecordRenameInProgress writes
 * the request, MarkRenameRegistered sets the flag, ReadRenameInProgress reads both and
 * ForgetRenameInProgress removes both.
 */
#include "launcher/core/long_name_change.h"

#include <tinyxml2.h>

#include <filesystem>

#include "common/path_name_checks.h"
#include "launcher/config/xml_path.h"
#include "launcher/core/launcher_command_lines.h"
#include "platform/files/file.h"
#include "platform/registry.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPreferencesFolder = "preferences";
constexpr const char* kPreferencesFile = "prefs.cs";
constexpr size_t kMaxPendingBytes = 8192;
constexpr const wchar_t kRenameInProgressValue[] = L"RenameInProgress";
constexpr const wchar_t kRenameRegisteredValue[] = L"RenameRegistered";

// A missing child, or one without text, gives "", which LoadMigrations treats as absent.
std::string ChildText(const tinyxml2::XMLElement* entry, const char* name) {
    const tinyxml2::XMLElement* child = entry->FirstChildElement(name);
    const char* text = child ? child->GetText() : nullptr;
    return text ? text : "";
}

// Enters (and with create, makes) a folder of `from` without following a link at its name.
bool EnterFolder(const plat::FolderHandle& from, const std::string& name, bool create,
                 plat::FolderHandle& out) {
    if (from.OpenChild(name, out))
        return true;
    // A folder is created only when nothing at all is at the name, so an existing file or link
    // there makes this fail instead of being replaced.
    return create && from.LacksName(name) && from.CreateFolder(name, 0755) &&
           from.OpenChild(name, out);
}

// Example: "/games/x" passes. "/games/./x" fails because normalising changes it, and "/games/x/"
// fails because its filename is empty.
bool IsPlainAbsolute(const fs::path& path) {
    if (!path.is_absolute() || path.lexically_normal() != path)
        return false;
    // No trailing separator: the last name is the folder's own.
    return !path.filename().empty();
}

}  // namespace

std::vector<MigrationEntry> LoadMigrations(const tinyxml2::XMLElement* launcherRoot) {
    std::vector<MigrationEntry> list;
    const tinyxml2::XMLElement* migrations = XmlPathElement(launcherRoot, "common/migrations");
    if (!migrations)
        return list;
    // seen counts every sibling element walked, kept or dropped, so the walk stops after
    // kMaxMigrationEntries of them.
    size_t seen = 0;
    for (const tinyxml2::XMLElement* e = migrations->FirstChildElement("migration");
         e && seen < kMaxMigrationEntries; e = e->NextSiblingElement(), ++seen) {
        MigrationEntry entry{ChildText(e, "shortName"), ChildText(e, "fullName"),
                             ChildText(e, "regPath"), ChildText(e, "iconName")};
        if (!entry.shortName.empty() && !entry.fullName.empty() && !entry.regPath.empty())
            list.push_back(std::move(entry));
    }
    return list;
}

bool IsInstalledLauncherProgram(const std::string& fileName) {
    return plat::AsciiLower(fileName) == "launcher.exe";
}

bool MovePreferences(const std::string& folder, const std::string& currentShort,
                     const std::string& oldShort, std::string& why) {
    // The same name is the same file: moving it onto itself would lose it.
    if (oldShort == currentShort)
        return true;
    // Both are joined under the folder as names, so each must be exactly one path component.
    if (CheckSingleName(oldShort) != NameProblem::None ||
        CheckSingleName(currentShort) != NameProblem::None) {
        why = "the short names \"" + oldShort + "\" and \"" + currentShort +
              "\" must be single names";
        return false;
    }
    plat::FolderHandle own, oldShortFolder, oldPreferences;
    // Any missing step in the old chain means there is nothing to move, which is not a failure.
    if (!own.Open(folder) || !own.OpenChild(oldShort, oldShortFolder) ||
        !oldShortFolder.OpenChild(kPreferencesFolder, oldPreferences) ||
        oldPreferences.LacksName(kPreferencesFile))
        return true;  // nothing to move
    std::vector<uint8_t> bytes;
    // The name exists here, so a failed read, such as a file that is too large or not a plain
    // file, is reported instead of skipped.
    if (!oldPreferences.ReadFile(kPreferencesFile, kMaxPreferencesBytes, bytes)) {
        why = "\"" + oldShort + "/preferences/prefs.cs\" is no plain file of its own";
        return false;
    }
    plat::FolderHandle newShortFolder, newPreferences;
    if (!EnterFolder(own, currentShort, true, newShortFolder) ||
        !EnterFolder(newShortFolder, kPreferencesFolder, true, newPreferences)) {
        why = "the folder \"" + currentShort + "/preferences\" cannot be used";
        return false;
    }
    std::string error;
    // The new copy is written before the old file is removed, so a failure in between leaves the
    // file at both names, never at neither.
    if (!newPreferences.ReplaceFile(kPreferencesFile, bytes.data(), bytes.size(), 0644, error)) {
        why = "\"" + currentShort + "/preferences/prefs.cs\" cannot be written: " + error;
        return false;
    }
    if (!oldPreferences.RemoveFile(kPreferencesFile)) {
        why = "\"" + oldShort + "/preferences/prefs.cs\" was copied but stays";
        return false;
    }
    return true;
}

std::string RenameDestinationProblem(const std::string& oldFolder, const std::string& newFolder) {
    const fs::path from(oldFolder), to(newFolder);
    if (!IsPlainAbsolute(from) || !IsPlainAbsolute(to))
        return "the folders must be absolute paths without \".\" or \"..\"";
    if (from.parent_path() != to.parent_path())
        return "the new folder \"" + newFolder + "\" is not beside \"" + oldFolder + "\"";
    const std::string name = to.filename().string();
    if (const NameProblem problem = CheckSingleName(name); problem != NameProblem::None)
        return DescribeNameProblem(problem, "new folder name", name);
    if (from == to)
        return "the new folder is the old one";
    std::error_code ec;
    const fs::file_type there = fs::symlink_status(to, ec).type();
    // A move already done, with the old name gone and a real directory at the new one, is accepted
    // so that a later start can finish the registration.
    if (there == fs::file_type::directory &&
        fs::symlink_status(from, ec).type() == fs::file_type::not_found)
        return {};
    // Anything there, even a dangling link, and a name that cannot be looked at stay untouched.
    if (there != fs::file_type::not_found)
        return "\"" + newFolder + "\" exists already; it is left as it is";
    return {};
}

std::string FolderForLongName(const std::string& folder, const std::string& longName) {
    // Example: folder "/games/Old" and long name "New" give "/games/New".
    return (fs::path(folder).parent_path() / longName).string();
}

bool WritePendingRename(const std::string& folder, const PendingRename& record, std::string& why) {
    // Four fields, each ending in a newline; ReadPendingRename rejects any other shape.
    const std::string text = record.oldFolder + "\n" + record.oldLongName + "\n" +
                             record.oldRegPath + "\n" + std::to_string(record.actionId) + "\n";
    plat::FolderHandle own;
    if (!own.Open(folder)) {
        why = "the folder cannot be opened";
        return false;
    }
    return own.ReplaceFile(kPendingRenameFileName, reinterpret_cast<const uint8_t*>(text.data()),
                           text.size(), 0644, why);
}

std::optional<PendingRename> ReadPendingRename(const std::string& folder) {
    plat::FolderHandle own;
    std::vector<uint8_t> bytes;
    if (!own.Open(folder) || !own.ReadFile(kPendingRenameFileName, kMaxPendingBytes, bytes))
        return std::nullopt;
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    size_t start = 0;
    // Only newline-terminated lines are collected; afterwards start points just past the last
    // newline.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // Exactly four lines with nothing after the last newline; a missing final newline or a fifth
    // line rejects the record.
    if (lines.size() != 4 || start != text.size())
        return std::nullopt;
    const std::optional<uint32_t> id = ParseDecimal(plat::FromUtf8(lines[3]));
    // A non-decimal id, an old folder that is not plain absolute, or a long name that is not a
    // single name makes the whole record count as absent.
    if (!id || !IsPlainAbsolute(fs::path(lines[0])) || lines[1].empty() ||
        CheckSingleName(lines[1]) != NameProblem::None)
        return std::nullopt;
    return PendingRename{lines[0], lines[1], lines[2], *id};
}

bool RemovePendingRename(const std::string& folder) {
    plat::FolderHandle own;
    return own.Open(folder) && own.RemoveFile(kPendingRenameFileName);
}

bool RecordRenameInProgress(const std::wstring& regPath, const RenameRequest& request) {
    const std::optional<LauncherArguments> arguments = SetLongNameArguments(request);
    if (!arguments || !plat::RegCreateKey(plat::RegRoot::CurrentUser, regPath))
        return false;
    // A registered mark left by an earlier move is removed first, so the new request starts out
    // unregistered.
    plat::RegDeleteValue(plat::RegRoot::CurrentUser, regPath, kRenameRegisteredValue);
    // The first argument is dropped, and the rest are stored as one mode argument.
    return plat::RegSetString(
        plat::RegRoot::CurrentUser, regPath, kRenameInProgressValue,
        RenameModeArgument(LauncherArguments(arguments->begin() + 1, arguments->end())));
}

bool MarkRenameRegistered(const std::wstring& regPath) {
    return plat::RegSetDword(plat::RegRoot::CurrentUser, regPath, kRenameRegisteredValue, 1);
}

std::optional<RenameInProgress> ReadRenameInProgress(const std::wstring& regPath) {
    const std::optional<std::wstring> text =
        plat::RegGetString(plat::RegRoot::CurrentUser, regPath, kRenameInProgressValue);
    if (!text)
        return std::nullopt;
    std::optional<RenameRequest> request = RenameRequestFromModeArgument(*text);
    if (!request)
        return std::nullopt;
    return RenameInProgress{
        std::move(*request),
        plat::RegGetDword(plat::RegRoot::CurrentUser, regPath, kRenameRegisteredValue) == 1u};
}

void ForgetRenameInProgress(const std::wstring& regPath) {
    plat::RegDeleteValue(plat::RegRoot::CurrentUser, regPath, kRenameInProgressValue);
    plat::RegDeleteValue(plat::RegRoot::CurrentUser, regPath, kRenameRegisteredValue);
}
