#include "launcher/update/post_update_actions.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "launcher/update/changes_file.h"
#include "launcher/update/launcher_own_files.h"
#include "launcher/update/manifest_values.h"
#include "launcher/update/stream_editor.h"
#include "platform/files/file.h"
#include "platform/files/folder_listing.h"
#include "platform/text/text.h"

namespace {

using LogFunction = std::function<void(const std::string&)>;

std::string Attribute(const tinyxml2::XMLElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value ? value : "";
}

// Finds a name of the folder as the folder would on a system that ignores letter case: the exact
// spelling first, otherwise the smallest spelling that differs only in case, so that the choice
// does not depend on the listing's order.
bool FindEntry(const plat::FolderHandle& folder, const std::string& name,
               plat::FolderEntry& found) {
    std::vector<plat::FolderEntry> entries;
    if (!folder.List(entries))
        return false;
    const std::string lower = plat::AsciiLower(name);
    bool any = false;
    for (plat::FolderEntry& entry : entries) {
        if (entry.name == name) {
            found = std::move(entry);
            return true;
        }
        if (plat::AsciiLower(entry.name) == lower && (!any || entry.name < found.name)) {
            found = entry;
            any = true;
        }
    }
    return any;
}

// The folders of a path, entered one at a time from the install folder, never through a link.
class FolderWalk {
public:
    explicit FolderWalk(const plat::FolderHandle& root) : at_(&root) {}
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    bool Enter(const std::string& name, bool create, std::string& why) {
        plat::FolderEntry entry;
        plat::FolderHandle next;
        if (FindEntry(*at_, name, entry)) {
            if (entry.kind == plat::FolderEntryKind::Link) {
                why = "\"" + entry.name + "\" on the way is a link";
                return false;
            }
            if (entry.kind != plat::FolderEntryKind::Folder || !at_->OpenChild(entry.name, next)) {
                why = "\"" + entry.name + "\" on the way is not a folder";
                return false;
            }
        } else if (!create) {
            why = "the folder \"" + name + "\" does not exist";
            return false;
        } else if (!at_->CreateFolder(name, 0755) || !at_->OpenChild(name, next)) {
            why = "the folder \"" + name + "\" cannot be made";
            return false;
        }
        held_ = std::move(next);
        at_ = &held_;
        return true;
    }

    const plat::FolderHandle& Folder() const { return *at_; }

private:
    const plat::FolderHandle* at_;
    plat::FolderHandle held_;
};

// The first launcher's own name among the file operands of the editor's arguments, empty when none.
// Read as the editor reads them: "--" ends the options, the value of "-e" is a script, other
// options are refused by the editor anyway; names are split at "/" and "\", empty and "." parts
// dropped. A script given as the first operand is looked at too, which refuses nothing real.
std::string LauncherOwnOperand(const std::string& argumentText,
                               const std::set<std::string>& ownNames) {
    const std::vector<std::string> arguments = SplitEditorArguments(argumentText);
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument == "-e") {
            ++i;
            continue;
        }
        if (!optionsEnded && argument.size() > 1 && argument[0] == '-')
            continue;
        size_t start = 0;
        while (start <= argument.size()) {
            size_t end = argument.find_first_of("/\\", start);
            if (end == std::string::npos)
                end = argument.size();
            const std::string name = argument.substr(start, end - start);
            if (!name.empty() && name != ".") {
                if (ownNames.contains(plat::AsciiLower(name)))
                    return argument;
                break;
            }
            start = end + 1;
        }
    }
    return {};
}

std::vector<std::string> Components(const std::string& normalised) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < normalised.size()) {
        size_t end = normalised.find('\\', start);
        if (end == std::string::npos)
            end = normalised.size();
        parts.push_back(normalised.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Enters every folder of the path but its last name.
bool WalkToParent(FolderWalk& walk, const std::vector<std::string>& parts, bool create,
                  std::string& why) {
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (!walk.Enter(parts[i], create, why))
            return false;
    return true;
}

class ActionRunner {
public:
    ActionRunner(const PostUpdateActionContext& context, const plat::FolderHandle& root)
        : context_(context),
          root_(root),
          changes_(context.installFolder, context.log),
          ownNames_(LauncherOwnNames(kInstalledLauncherName)) {}

    bool Run(const tinyxml2::XMLElement* actions) {
        changes_.Load();
        if (actions) {
            if (SetLongName(actions)) {
                Log("ApplyActions() - need exit");
                return true;
            }
            ForEach(actions, "RENAME", [this](const tinyxml2::XMLElement* e) {
                Rename(e);
                return true;
            });
            ForEach(actions, "SETSTR", [this](const tinyxml2::XMLElement* e) { return SetStr(e); });
        }
        changes_.RecordVersion(ParseActionVersion(context_.clientVersion));
        return false;
    }

private:
    void Log(const std::string& line) const {
        if (context_.log)
            context_.log(line);
    }

    // Visits the children of the given kind in document order, within the bound on elements; the
    // visitor returns false to end the pass.
    template <typename Visit>
    void ForEach(const tinyxml2::XMLElement* actions, const char* kind, Visit visit) {
        size_t seen = 0;
        for (const tinyxml2::XMLElement* e = actions->FirstChildElement(); e;
             e = e->NextSiblingElement()) {
            if (++seen > kMaxActionElements) {
                Log(std::string(kind) + ": only the first " + std::to_string(kMaxActionElements) +
                    " elements of ACTIONS are read");
                return;
            }
            if (std::string(e->Name()) == kind && !visit(e))
                return;
        }
    }

    // The id, or false (logged) when the text is no decimal number of 32 bits.
    bool ReadId(const tinyxml2::XMLElement* e, uint32_t& id) const {
        const std::string text = Attribute(e, "id");
        id = 0;
        if (text.empty())
            return true;
        uint64_t value = 0;
        std::string why;
        if (!ParseManifestUnsigned(text, UINT32_MAX, value, why)) {
            Log(std::string(e->Name()) + ": id \"" + text + "\" refused (" + why + "); skipped");
            return false;
        }
        id = static_cast<uint32_t>(value);
        return true;
    }

    bool Due(const tinyxml2::XMLElement* e, uint32_t id) const {
        return changes_.ShouldApply(id, Attribute(e, "verStart"), Attribute(e, "verEnd"));
    }

    // A relative path inside the install folder that is not the launcher's; false (logged) when
    // refused.
    bool CheckName(const std::string& label, const std::string& text, bool folderMark,
                   std::string& normalised) const {
        std::string why;
        if (!NormaliseManifestPath(text, folderMark, normalised, why)) {
            Log(label + ": \"" + text + "\" refused: " + why);
            return false;
        }
        if (ActionNameTooLong(normalised)) {
            Log(label + ": \"" + text.substr(0, 256) + "...\" refused: longer than " +
                std::to_string(kMaxActionPathNames) + " names or " +
                std::to_string(kMaxActionPathBytes) + " bytes");
            return false;
        }
        if (IsLauncherOwnPath(normalised, ownNames_)) {
            Log(label + ": \"" + text + "\" refused: it is the launcher's own");
            return false;
        }
        return true;
    }

    // true when the renaming copy started.
    bool SetLongName(const tinyxml2::XMLElement* actions) {
        const tinyxml2::XMLElement* e = actions->FirstChildElement("SETLONGNAME");
        if (!e)
            return false;
        const std::string oldLong = Attribute(e, "oldlongname");
        const std::string newLong = Attribute(e, "newlongname");
        const std::string oldShort = Attribute(e, "oldshortname");
        const std::string newShort = Attribute(e, "newshortname");
        if (oldLong.empty() || newLong.empty() || oldShort.empty() || newShort.empty() ||
            (Attribute(e, "oldregpath").empty() && oldShort == newShort))
            return false;
        uint32_t id = 0;
        if (!ReadId(e, id) || !Due(e, id))
            return false;
        const std::string label = "SETLONGNAME " + std::to_string(id);
        const std::string& folder = context_.installFolder;
        const size_t slash = folder.rfind('/');
        const std::string parent = folder.substr(0, slash + 1);
        const std::string name = folder.substr(slash + 1);
        const std::string lowerName = plat::AsciiLower(name);
        const std::string lowerOld = plat::AsciiLower(oldLong);
        // A folder that carries the new name moved already, by a copy that could not record the
        // action (a standard installation's folder is root's): it is not moved a second time.
        const std::string lowerNew = plat::AsciiLower(newLong);
        const bool carriesNew = lowerName.find(lowerNew) != std::string::npos;
        const bool carriesOld = lowerName.find(lowerOld) != std::string::npos;
        if (carriesNew && (!carriesOld || lowerNew.find(lowerOld) != std::string::npos)) {
            Log(label + ": the folder carries the new name already");
            changes_.MarkApplied(id);
            return false;
        }
        // A guest folder is named by the player only when it carries the old name exactly.
        if (context_.guest && lowerName != lowerOld)
            return false;
        const size_t at = lowerName.find(lowerOld);
        if (at == std::string::npos)
            return false;
        const std::string newFolder =
            parent + name.substr(0, at) + newLong + name.substr(at + oldLong.size());
        if (!context_.startRenamingCopy) {
            // Left unrecorded, so that a launcher able to move the installation still does it.
            Log(label + ": the long-name change is not available here; left unapplied");
            return false;
        }
        const RenameRequest request{plat::FromUtf8(folder),
                                    plat::FromUtf8(newFolder),
                                    plat::FromUtf8(oldShort),
                                    plat::FromUtf8(oldLong),
                                    plat::FromUtf8(Attribute(e, "oldregpath")),
                                    plat::FromUtf8(Attribute(e, "oldiconname")),
                                    id};
        Log(label + ": \"" + folder + "\" moves to \"" + newFolder + "\"");
        // The copy records the id once the folder moved: a copy that did not start leaves the
        // action to the next update.
        if (!context_.startRenamingCopy(request)) {
            Log(label + ": the renaming copy did not start; left unapplied");
            return false;
        }
        return true;
    }

    void Rename(const tinyxml2::XMLElement* e) {
        const std::string name = Attribute(e, "name");
        const std::string toName = Attribute(e, "toname");
        uint32_t id = 0;
        if (name.empty() || !ReadId(e, id) || !Due(e, id))
            return;
        const std::string label = "RENAME " + std::to_string(id);
        std::string source;
        if (!CheckName(label, name, true, source))
            return;
        const bool folder = source.back() == '\\';
        if (folder && toName.empty()) {
            DeleteFolder(label, source.substr(0, source.size() - 1));
        } else if (folder) {
            Log(label + ": \"" + name + "\" is a folder; folders are not moved");
        } else if (toName.empty()) {
            DeleteFile(label, source);
        } else {
            std::string target;
            if (!CheckName(label, toName, false, target))
                return;
            if (!plat::EqualsNoCase(source, target))
                MoveFile(label, source, target);
        }
        // Recorded whatever happened on disk: a repair that cannot be done now will not be
        // possible after the next update either.
        changes_.MarkApplied(id);
    }

    // The file or folder a path names, with the folder holding it entered; false (logged) when it
    // is missing or a link stands on the way.
    bool Locate(const std::string& label, const std::string& path, FolderWalk& walk,
                plat::FolderEntry& entry) const {
        const std::vector<std::string> parts = Components(path);
        std::string why;
        if (!WalkToParent(walk, parts, false, why)) {
            Log(label + ": \"" + path + "\" left as it is: " + why);
            return false;
        }
        if (!FindEntry(walk.Folder(), parts.back(), entry)) {
            Log(label + ": \"" + path + "\" does not exist");
            return false;
        }
        if (entry.kind == plat::FolderEntryKind::Link) {
            Log(label + ": \"" + path + "\" is a link; left as it is");
            return false;
        }
        return true;
    }

    void DeleteFile(const std::string& label, const std::string& path) {
        FolderWalk walk(root_);
        plat::FolderEntry entry;
        if (!Locate(label, path, walk, entry))
            return;
        if (entry.kind != plat::FolderEntryKind::File) {
            Log(label + ": \"" + path + "\" is not a file; left as it is");
            return;
        }
        if (walk.Folder().RemoveFile(entry.name))
            Log(label + ": deleted \"" + path + "\"");
        else
            Log(label + ": \"" + path + "\" could not be deleted");
    }

    void DeleteFolder(const std::string& label, const std::string& path) {
        FolderWalk walk(root_);
        plat::FolderEntry entry;
        if (!Locate(label, path, walk, entry))
            return;
        if (entry.kind != plat::FolderEntryKind::Folder) {
            Log(label + ": \"" + path + "\" is not a folder; left as it is");
            return;
        }
        size_t budget = kMaxDeletedEntries;
        if (RemoveTree(label, walk.Folder(), entry.name, path, 0, budget))
            Log(label + ": deleted the folder \"" + path + "\"");
        else
            Log(label + ": the folder \"" + path + "\" was not deleted whole");
    }

    // Removes what the folder holds and then the folder. Links and special files are left (and
    // with them the folders holding them), and so is another installation made inside this one.
    bool RemoveTree(const std::string& label, const plat::FolderHandle& parent,
                    const std::string& name, const std::string& shown, int depth,
                    size_t& budget) const {
        plat::FolderHandle folder;
        if (!parent.OpenChild(name, folder))
            return false;
        if (folder.HoldsFile(kInstalledLauncherName)) {
            Log(label + ": \"" + shown + "\" holds an installation of its own; left as it is");
            return false;
        }
        std::vector<plat::FolderEntry> entries;
        if (!folder.List(entries))
            return false;
        bool whole = true;
        for (const plat::FolderEntry& entry : entries) {
            if (budget == 0) {
                if (!budgetSpent_)
                    Log(label + ": more than " + std::to_string(kMaxDeletedEntries) +
                        " entries; the rest is left");
                budgetSpent_ = true;
                return false;
            }
            --budget;
            const std::string below = shown + "\\" + entry.name;
            switch (entry.kind) {
                case plat::FolderEntryKind::File:
                    whole = folder.RemoveFile(entry.name) && whole;
                    break;
                case plat::FolderEntryKind::Folder:
                    if (depth + 1 >= kMaxDeleteDepth) {
                        Log(label + ": \"" + below + "\" is nested too deep; left as it is");
                        whole = false;
                    } else {
                        whole = RemoveTree(label, folder, entry.name, below, depth + 1, budget) &&
                                whole;
                    }
                    break;
                case plat::FolderEntryKind::Link:
                case plat::FolderEntryKind::Other:
                    Log(label + ": \"" + below + "\" is a link or special file; left as it is");
                    whole = false;
                    break;
            }
        }
        return whole && parent.RemoveEmptyFolder(name);
    }

    void MoveFile(const std::string& label, const std::string& sourcePath,
                  const std::string& targetPath) {
        FolderWalk from(root_);
        plat::FolderEntry source;
        if (!Locate(label, sourcePath, from, source))
            return;
        if (source.kind != plat::FolderEntryKind::File) {
            Log(label + ": \"" + sourcePath + "\" is not a file; left as it is");
            return;
        }
        const std::vector<std::string> parts = Components(targetPath);
        FolderWalk to(root_);
        std::string why;
        if (!WalkToParent(to, parts, true, why)) {
            Log(label + ": \"" + targetPath + "\" cannot be made: " + why);
            return;
        }
        std::string targetName = parts.back();
        plat::FolderEntry existing;
        if (FindEntry(to.Folder(), targetName, existing)) {
            if (existing.kind != plat::FolderEntryKind::File) {
                Log(label + ": \"" + targetPath + "\" is taken by a folder, link or special file");
                return;
            }
            targetName = existing.name;
            if (!to.Folder().RemoveFile(targetName)) {
                Log(label + ": \"" + targetPath + "\" could not be replaced");
                return;
            }
        }
        // One rename inside the installation: the file keeps its bytes and its mode.
        if (from.Folder().MoveNoReplace(source.name, to.Folder(), targetName))
            Log(label + ": \"" + sourcePath + "\" renamed to \"" + targetPath + "\"");
        else
            Log(label + ": \"" + sourcePath + "\" could not be renamed to \"" + targetPath + "\"");
    }

    bool SetStr(const tinyxml2::XMLElement* e) {
        const std::string command = Attribute(e, "cmd");
        uint32_t id = 0;
        if (command.empty() || !ReadId(e, id) || !Due(e, id))
            return true;
        if (editorRuns_ == kMaxEditorRunsPerPass) {
            // Left unrecorded with the rest of the pass, to be run after the next update.
            Log("SETSTR " + std::to_string(id) + ": " + std::to_string(kMaxEditorRunsPerPass) +
                " repairs ran in this update; the remaining SETSTR actions wait");
            return false;
        }
        const std::string own = LauncherOwnOperand(command, ownNames_);
        if (!own.empty()) {
            // The launcher's state is its own, whatever a repair says; such a repair never becomes
            // acceptable, so it is recorded.
            Log("SETSTR " + std::to_string(id) + ": \"" + own +
                "\" refused: it is the launcher's own");
            changes_.MarkApplied(id);
            return true;
        }
        ++editorRuns_;
        if (!context_.runEditor || !context_.runEditor(context_.installFolder, command)) {
            // Left unrecorded with the rest of the pass, to be tried after the next update.
            Log("SETSTR " + std::to_string(id) +
                ": the stream editor did not run; the remaining SETSTR actions wait");
            return false;
        }
        Log("SETSTR " + std::to_string(id) + ": done");
        changes_.MarkApplied(id);
        return true;
    }

    const PostUpdateActionContext& context_;
    const plat::FolderHandle& root_;
    CChangesFile changes_;
    const std::set<std::string> ownNames_;
    mutable bool budgetSpent_ = false;
    size_t editorRuns_ = 0;
};

}  // namespace

std::string LauncherOwnEditorOperand(const std::string& argumentText) {
    return LauncherOwnOperand(argumentText, LauncherOwnNames(kInstalledLauncherName));
}

bool ActionNameTooLong(const std::string& normalised) {
    const bool folderMark = !normalised.empty() && normalised.back() == '\\';
    return normalised.size() > kMaxActionPathBytes ||
           size_t(std::count(normalised.begin(), normalised.end(), '\\')) >=
               kMaxActionPathNames + (folderMark ? 1 : 0);
}

bool ApplyPostUpdateActions(const std::string& manifestText,
                            const PostUpdateActionContext& context) {
    if (context.log)
        context.log("Apply actions (sed.exe)");
    tinyxml2::XMLDocument document;
    if (manifestText.empty() ||
        document.Parse(manifestText.c_str(), manifestText.size()) != tinyxml2::XML_SUCCESS ||
        !document.RootElement()) {
        if (context.log)
            context.log("Apply actions: no manifest");
        return false;
    }
    PostUpdateActionContext own = context;
    std::string& folder = own.installFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.size() < 4 || folder.front() != '/') {
        if (context.log)
            context.log("Apply actions: \"" + folder + "\" is no install folder");
        return false;
    }
    plat::FolderHandle root;
    if (!root.Open(folder)) {
        if (context.log)
            context.log("Apply actions: cannot open \"" + folder + "\"");
        return false;
    }
    return ActionRunner(own, root).Run(document.RootElement()->FirstChildElement("ACTIONS"));
}
