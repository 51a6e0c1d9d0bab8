#include "platform/ipc/runtime_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/sandbox_root.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
fs::path g_userOverride;
fs::path g_systemOverride;
std::vector<std::string> g_notes;

void Note(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (std::find(g_notes.begin(), g_notes.end(), text) == g_notes.end())
        g_notes.push_back(text);
}

// A folder that another user could have prepared must not be trusted: it has to be a real
// directory (no symlink) owned by the expected user and closed to others.
bool IsPrivateFolder(const fs::path& folder, uid_t owner) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == owner && (st.st_mode & 077) == 0;
}

// Creates the folder when missing; "why" receives the reason when it cannot be ours.
bool EnsurePrivateFolder(const fs::path& folder, std::string* why) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot create " + folder.string();
        return false;
    }
    if (IsPrivateFolder(folder, geteuid()))
        return true;
    struct stat st {};
    *why = lstat(folder.c_str(), &st) == 0 ? folder.string() + " belongs to uid " +
                                                 std::to_string(st.st_uid) + " or is open to others"
                                           : "cannot use " + folder.string();
    return false;
}

// getpwuid_r: other threads may look users up at the same time.
fs::path HomeOf(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/') {
        return {};
    }
    return found->pw_dir;
}

// Where a user's runtime folder usually is, most usual first.
std::vector<fs::path> UsualUserFolders(uid_t uid, bool own) {
    const std::string id = std::to_string(uid);
    if (const fs::path sandbox = SandboxRoot(); !sandbox.empty())
        return {sandbox / "run" / ("user-" + id)};
    std::vector<fs::path> candidates;
    const char* xdg = own ? std::getenv("XDG_RUNTIME_DIR") : nullptr;
    if (xdg && xdg[0] == '/' && IsPrivateFolder(xdg, uid)) {
        candidates.push_back(fs::path(xdg) / "launcher");
    } else if (!own) {
        candidates.push_back(fs::path("/run/user") / id / "launcher");
    }
    candidates.push_back(fs::path("/tmp") / ("launcher-" + id));
    return candidates;
}

// The place taken when the usual ones are not ours: below a folder only that user can write, so
// nobody else can make it first.
fs::path FallbackUserFolder(uid_t uid) {
    if (const fs::path sandbox = SandboxRoot(); !sandbox.empty())
        return sandbox / "run" / ("user-" + std::to_string(uid) + ".fallback");
    const fs::path home = HomeOf(uid);
    return home.empty() ? fs::path() : home / ".cache" / "launcher-runtime";
}

fs::path DefaultUserFolder() {
    if (const fs::path sandbox = SandboxRoot(); !sandbox.empty()) {
        mkdir((sandbox / "run").c_str(), 0755);
    }
    std::string firstRefusal;
    for (const fs::path& candidate : UsualUserFolders(geteuid(), true)) {
        std::string why;
        if (EnsurePrivateFolder(candidate, &why))
            return candidate;
        if (firstRefusal.empty())
            firstRefusal = why;
    }
    const fs::path fallback = FallbackUserFolder(geteuid());
    std::string why;
    if (!fallback.empty()) {
        mkdir(fallback.parent_path().c_str(), 0700);  // ~/.cache may not exist yet
        if (EnsurePrivateFolder(fallback, &why)) {
            Note("Runtime folder: " + firstRefusal + "; using " + fallback.string());
            return fallback;
        }
    }
    Note("Runtime folder: " + firstRefusal + "; no usable folder");
    return {};
}

// Only the user who runs may create, hold or remove machine-wide objects in this folder. A
// folder of ours that an older version left open to others is closed again.
fs::path DefaultSystemFolder() {
    const fs::path sandbox = SandboxRoot();
    const fs::path folder = sandbox.empty() ? fs::path("/run/launcher") : sandbox / "global";
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return {};
    if ((st.st_mode & 022) != 0 && chmod(folder.c_str(), 0755) != 0)
        return {};
    return folder;
}

}  // namespace

fs::path RuntimeFolder() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_userOverride.empty())
            return g_userOverride;
    }
    return DefaultUserFolder();
}

fs::path SystemRuntimeFolder() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_systemOverride.empty())
            return g_systemOverride;
    }
    if (fs::path folder = DefaultSystemFolder(); !folder.empty())
        return folder;
    const fs::path user = RuntimeFolder();
    if (user.empty())
        return {};
    std::string why;
    if (!EnsurePrivateFolder(user / "global", &why))
        return {};
    Note("Machine-wide objects: the shared folder is not ours; using " +
         (user / "global").string());
    return user / "global";
}

std::vector<fs::path> RuntimeFoldersOfUser(uint32_t uid) {
    std::vector<fs::path> folders;
    std::vector<fs::path> candidates = UsualUserFolders(uid, uid == geteuid());
    candidates.push_back(FallbackUserFolder(uid));
    for (const fs::path& candidate : candidates) {
        if (!candidate.empty() && IsPrivateFolder(candidate, uid))
            folders.push_back(candidate);
    }
    return folders;
}

std::vector<std::string> RuntimeFolderNotes() {
    RuntimeFolder();
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_notes;
}

void SetRuntimeFolder(const fs::path& folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_userOverride = folder;
}

void SetSystemRuntimeFolder(const fs::path& folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_systemOverride = folder;
}

bool IsRuntimeFolderOverridden() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return !g_userOverride.empty();
}

}  // namespace plat
