#include "common/shortcuts.h"

#include <cstdio>
#include <cwchar>
#include <mutex>

#include "common/desktop_entry.h"
#include "common/digest_text.h"
#include "common/link_icon.h"
#include "common/log.h"
#include "common/path_name_checks.h"
#include "platform/files/file.h"
#include "platform/files/folder_listing.h"
#include "platform/files/replace_file.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using plat::SpecialFolder;

namespace {

constexpr const char* kLinkExtension = ".desktop";
// A link file is a few hundred bytes; anything much larger is not one of ours.
constexpr uint32_t kMaxLinkFileBytes = 64 * 1024;
// The longest name a folder takes.
constexpr size_t kMaxFileNameBytes = 255;
// The menu cache is a convenience: a refresh that hangs must not hold up an install.
constexpr uint32_t kMenuRefreshLimitMs = 5000;

std::mutex g_refreshMutex;
fs::path g_refreshProgram = "update-desktop-database";

bool IsMenuFolder(SpecialFolder folder) {
    return folder != SpecialFolder::Desktop && folder != SpecialFolder::DesktopDirectory &&
           folder != SpecialFolder::CommonDesktopDirectory;
}

bool IsDesktop(SpecialFolder folder) {
    return !IsMenuFolder(folder);
}

bool IsCommon(SpecialFolder folder) {
    return folder == SpecialFolder::CommonStartMenu || folder == SpecialFolder::CommonPrograms ||
           folder == SpecialFolder::CommonDesktopDirectory;
}

void Log(const std::string& line) {
    if (g_pLog)
        g_pLog->WriteLine(line);
}

bool Fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

// The group name checked as a single name; false with the reason.
bool CheckGroup(const std::wstring& group, std::string* error) {
    if (group.empty())
        return true;
    const std::string groupName = plat::ToUtf8(group);
    if (NameProblem problem = CheckSingleName(groupName); problem != NameProblem::None)
        return Fail(error, DescribeNameProblem(problem, "program group", groupName));
    return true;
}

// The folder the link goes into, or empty with the reason: the menu's top level for a menu link.
fs::path LinkFolder(SpecialFolder folder, const std::wstring& group, std::string* error) {
    const fs::path base = plat::GetSpecialFolder(folder);
    if (base.empty()) {
        Fail(error, "this system has no such folder for links");
        return {};
    }
    if (!CheckGroup(group, error))
        return {};
    if (group.empty() || IsMenuFolder(folder))
        return base;
    return base / plat::ToUtf8(group);
}

// The folder that links of a group went into before menu links had one place.
fs::path OldGroupFolder(SpecialFolder folder, const std::wstring& group) {
    const fs::path base = plat::GetSpecialFolder(folder);
    if (base.empty() || group.empty() || !CheckGroup(group, nullptr))
        return {};
    return base / plat::ToUtf8(group);
}

// The link file's name, or empty with the reason. prefix: the identity a menu link carries.
std::string LinkFileName(const std::wstring& name, const std::string& prefix, std::string* error) {
    const std::string utf8 = plat::ToUtf8(name);
    if (NameProblem problem = CheckSingleName(utf8); problem != NameProblem::None) {
        Fail(error, DescribeNameProblem(problem, "link name", utf8));
        return {};
    }
    const std::string file = (prefix.empty() ? "" : prefix + "-") + utf8 + kLinkExtension;
    if (file.size() > kMaxFileNameBytes) {
        Fail(error, "the link name \"" + utf8 + "\" is too long");
        return {};
    }
    return file;
}

std::string NormalTarget(const std::wstring& target) {
    std::string out;
    for (char c : plat::ToUtf8(target)) {
        if (c == '"')
            continue;
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

bool RecordsTarget(const fs::path& linkFile, const std::wstring& target) {
    std::optional<std::wstring> recorded = ReadShortcutTarget(linkFile);
    return recorded && NormalTarget(*recorded) == NormalTarget(target);
}

// Makes the special folder itself when it does not exist yet (a fresh account has no menu
// folder), starting below the nearest folder that exists.
bool EnsureFolder(const fs::path& folder, std::string* error) {
    fs::path existing = folder;
    std::error_code ec;
    while (!existing.empty() && existing != existing.root_path() &&
           !fs::exists(fs::symlink_status(existing, ec)))
        existing = existing.parent_path();
    const fs::path missing = folder.lexically_relative(existing);
    if (missing.empty() || missing == ".")
        return true;
    std::string why;
    if (!plat::MakeFoldersBelow(existing, missing, why))
        return Fail(error, why);
    return true;
}

// A group folder goes with its last link when it is empty. Its ".directory" file stays: a folder of
// that name may be another program's menu group.
void RemoveGroupWhenDone(const fs::path& groupFolder) {
    plat::FolderHandle parent;
    if (parent.Open(groupFolder.parent_path().string()))
        parent.RemoveEmptyFolder(groupFolder.filename().string());
}

void RefreshMenus(const fs::path& menuFolder) {
    fs::path program;
    {
        std::lock_guard<std::mutex> lock(g_refreshMutex);
        program = g_refreshProgram;
    }
    if (program.empty())
        return;
    std::optional<plat::ProcessHandle> refresh =
        plat::SpawnProcess(std::vector<std::string>{program.string(), menuFolder.string()});
    if (refresh && !refresh->Wait(kMenuRefreshLimitMs)) {
        refresh->Kill();
        refresh->Wait(kMenuRefreshLimitMs);
    }
}

bool WriteFile(const fs::path& root, const fs::path& relative, const std::string& text,
               unsigned mode, std::string* error) {
    std::string why;
    plat::FileReplacement replacement;
    if (!replacement.Begin(root, relative, why))
        return Fail(error, why);
    // After Begin, which picks the mode of the file it replaces.
    replacement.SetMode(mode);
    if (!replacement.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), why) ||
        !replacement.Commit(why))
        return Fail(error, why);
    return true;
}

// Whether a link may be written at `link`: nothing is there, or a plain file that records this
// target (an earlier link of ours).
bool MayReplace(const fs::path& link, const std::wstring& target) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(link, ec);
    if (!fs::exists(status))
        return status.type() == fs::file_type::not_found;
    return fs::is_regular_file(status) && RecordsTarget(link, target);
}

// Writes the link's image and returns where it is; empty when there is none to show.
fs::path IconOfLink(const fs::path& target, const std::string& identity, SpecialFolder folder,
                    const ShortcutOptions& options) {
    std::vector<uint8_t> image = options.iconImage;
    if (image.empty() && options.readTargetImage)
        image = ProgramIconImage(target);
    // The assistant writes links before the programs are in place; it carries the launcher's icon.
    if (image.empty())
        image = RunningProgramIconImage();
    if (image.empty())
        return {};
    // The data folder the menu folder belongs to: the user's, or the one all users share.
    const fs::path menu = plat::GetSpecialFolder(IsCommon(folder) ? SpecialFolder::CommonStartMenu
                                                                  : SpecialFolder::StartMenu);
    std::string why;
    const fs::path icon = menu.empty() ? fs::path()
                          : !EnsureFolder(menu.parent_path(), &why)
                              ? fs::path()
                              : WriteLinkIcon(menu.parent_path(), identity, image, &why);
    if (icon.empty())
        Log("The icon of the link to \"" + target.string() +
            "\" was not written: " + (menu.empty() ? std::string("no data folder") : why));
    return icon;
}

// Removes the link file when it records the target; true when no such link is left there.
bool RemoveLinkTo(const fs::path& link, const std::wstring& target, SpecialFolder folder) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(link, ec);
    if (!fs::exists(status))
        return true;
    // Another program's link of the same name stays.
    if (!fs::is_regular_file(status) || !RecordsTarget(link, target))
        return false;
    const bool removed = plat::RemoveFileName(link.string());
    if (removed && IsMenuFolder(folder))
        RefreshMenus(plat::GetSpecialFolder(folder));
    return removed;
}

// Removes the menu link of this name and target where links went before the menu had one place
// and its file names an identity: plain named at the top level, and in the group folder (which
// goes once nothing but its ".directory" file is left). Files there that are not ours stay, and
// are no failure: those names are not ours any more. false when a link of ours could not go.
bool RemoveOlderLayout(const std::wstring& target, const std::wstring& name, SpecialFolder folder,
                       const std::wstring& group) {
    const std::string file = LinkFileName(name, "", nullptr);
    const fs::path top = LinkFolder(folder, L"", nullptr);
    if (!IsMenuFolder(folder) || file.empty() || top.empty())
        return true;
    const fs::path groupFolder = OldGroupFolder(folder, group);
    bool ok = true;
    for (const fs::path& link :
         {top / file, groupFolder.empty() ? fs::path() : groupFolder / file}) {
        std::error_code ec;
        if (!link.empty() && fs::is_regular_file(fs::symlink_status(link, ec)) &&
            RecordsTarget(link, target))
            ok = RemoveLinkTo(link, target, folder) && ok;
    }
    if (!groupFolder.empty())
        RemoveGroupWhenDone(groupFolder);
    return ok;
}

}  // namespace

std::wstring ShortcutName(const std::wstring& base, bool portable, int n) {
    std::wstring name = base;
    if (portable)
        name += L" Portable";
    if (n != 0)
        name += L" (" + std::to_wstring(n + 1) + L")";
    return name;
}

std::wstring ProgramInFolder(const std::wstring& installFolder, const std::wstring& program) {
    if (installFolder.empty() || installFolder[0] != L'/' ||
        CheckRelativeName(plat::ToUtf8(program)) != NameProblem::None)
        return {};
    std::wstring target = installFolder;
    if (target.back() != L'/')
        target.push_back(L'/');
    for (wchar_t c : program)
        target.push_back(c == L'\\' ? L'/' : c);
    return target;
}

std::string LinkIdentity(const std::wstring& target) {
    const std::string normal = NormalTarget(target);
    // A digest nobody can match with another target: the identity also names the link's icon file,
    // which must never be another installation's.
    return "launcher-" +
           Sha256HexPrefix(
               std::span(reinterpret_cast<const uint8_t*>(normal.data()), normal.size()), 16);
}

fs::path ShortcutPath(const std::wstring& target, const std::wstring& name, SpecialFolder folder,
                      const std::wstring& group) {
    if (target.empty())
        return {};
    const std::string file =
        LinkFileName(name, IsMenuFolder(folder) ? LinkIdentity(target) : "", nullptr);
    const fs::path linkFolder = LinkFolder(folder, group, nullptr);
    if (file.empty() || linkFolder.empty())
        return {};
    return linkFolder / file;
}

bool CreateShortcut(const std::wstring& target, const std::wstring& name, SpecialFolder folder,
                    const std::wstring& group, const ShortcutOptions& options, std::string* error) {
    if (target.empty() || target[0] != L'/')
        return Fail(error, "a link needs the full path of its target");
    const std::string identity = LinkIdentity(target);
    const std::string file = LinkFileName(name, IsMenuFolder(folder) ? identity : "", error);
    const fs::path linkFolder = file.empty() ? fs::path() : LinkFolder(folder, group, error);
    if (linkFolder.empty())
        return false;
    const fs::path base = plat::GetSpecialFolder(folder);
    if (!EnsureFolder(base, error))
        return false;
    const fs::path link = linkFolder / file;
    if (!MayReplace(link, target)) {
        Log("The link \"" + link.string() + "\" is not one of this installation's, left alone");
        return Fail(error, "\"" + link.string() + "\" is another program's link");
    }

    const fs::path targetPath(plat::ToUtf8(target));
    DesktopEntryFields fields;
    fields.name = plat::ToUtf8(name);
    fields.comment =
        options.comment.empty() ? "Starts " + fields.name : plat::ToUtf8(options.comment);
    fields.target = targetPath.string();
    for (const std::wstring& argument : options.arguments)
        fields.arguments.push_back(plat::ToUtf8(argument));
    fields.workingFolder = targetPath.parent_path().string();
    fields.icon = IconOfLink(targetPath, identity, folder, options).string();
    fields.windowClass = plat::ToUtf8(options.windowClass);
    fields.menuEntry = IsMenuFolder(folder);
    if (!options.uninstallArguments.empty()) {
        DesktopEntryAction uninstall{"uninstall", "Uninstall", {}};
        for (const std::wstring& argument : options.uninstallArguments)
            uninstall.arguments.push_back(plat::ToUtf8(argument));
        fields.actions.push_back(std::move(uninstall));
    }

    // Desktops start only entries that their owner may run.
    const unsigned mode = IsDesktop(folder) ? 0755 : 0644;
    const bool ok =
        WriteFile(base, link.lexically_relative(base), ComposeDesktopEntry(fields), mode, error);
    if (ok && IsMenuFolder(folder))
        RefreshMenus(base);
    // The same link written in the older layout would show the program twice.
    return ok && RemoveOlderLayout(target, name, folder, group);
}

bool DeleteShortcut(const std::wstring& target, const std::wstring& name, SpecialFolder folder,
                    const std::wstring& group) {
    const fs::path link = ShortcutPath(target, name, folder, group);
    if (link.empty())
        return false;
    const bool removed = RemoveLinkTo(link, target, folder);
    return RemoveOlderLayout(target, name, folder, group) && removed;
}

bool DeleteShortcutsTo(const std::wstring& target, const std::wstring& group) {
    struct Place {
        SpecialFolder folder;
        bool inGroup;
    };
    const Place places[] = {
        {SpecialFolder::Desktop, false},         {SpecialFolder::CommonDesktopDirectory, false},
        {SpecialFolder::CommonStartMenu, false}, {SpecialFolder::StartMenu, false},
        {SpecialFolder::CommonPrograms, true},   {SpecialFolder::Programs, true},
    };
    bool ok = true;
    for (const Place& place : places) {
        // The group folders are where links went before menu links had one place.
        const fs::path folder = place.inGroup ? OldGroupFolder(place.folder, group)
                                              : LinkFolder(place.folder, L"", nullptr);
        if (folder.empty())
            continue;
        std::vector<plat::FolderEntry> entries;
        if (!plat::ListFolder(folder.string(), false, entries))
            continue;
        bool changed = false;
        for (const plat::FolderEntry& entry : entries) {
            if (entry.kind != plat::FolderEntryKind::File || !entry.name.ends_with(kLinkExtension))
                continue;
            const fs::path link = folder / entry.name;
            if (!RecordsTarget(link, target))
                continue;
            if (plat::RemoveFileName(link.string()))
                changed = true;
            else
                ok = false;
        }
        if (place.inGroup)
            RemoveGroupWhenDone(folder);
        if (changed && IsMenuFolder(place.folder))
            RefreshMenus(plat::GetSpecialFolder(place.folder));
    }
    return ok;
}

void DeleteAllShortcuts(const std::wstring& target, const std::wstring& name,
                        const std::wstring& group) {
    DeleteShortcut(target, name, SpecialFolder::Desktop, L"");
    DeleteShortcut(target, name, SpecialFolder::StartMenu, L"");
    DeleteShortcut(target, name, SpecialFolder::Programs, group);
    DeleteShortcut(target, L"Uninstall " + name, SpecialFolder::Programs, group);
}

std::optional<std::wstring> ReadShortcutTarget(const fs::path& linkFile) {
    plat::FileHandle file;
    if (!file.Open(linkFile.string(), plat::FileOpen::ReadExistingNoLink))
        return std::nullopt;
    const int64_t size = file.Size();
    if (size < 0 || size > kMaxLinkFileBytes)
        return std::nullopt;
    std::string text(static_cast<size_t>(size), '\0');
    uint32_t got = 0;
    if (size > 0 && (!file.Read(text.data(), static_cast<uint32_t>(size), &got) || got != size))
        return std::nullopt;
    std::optional<std::string> target = ReadDesktopEntryValue(text, kLinkTargetKey);
    if (!target || target->empty())
        return std::nullopt;
    return plat::FromUtf8(*target);
}

void SetMenuRefreshProgram(const fs::path& program) {
    std::lock_guard<std::mutex> lock(g_refreshMutex);
    g_refreshProgram = program;
}
