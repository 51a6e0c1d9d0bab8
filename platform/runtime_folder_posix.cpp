#include "platform/runtime_folder.h"
#include "platform/sandbox_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace plat {

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
fs::path g_userOverride;
fs::path g_systemOverride;

// A folder that another user could have prepared must not be trusted: it has to be a real
// directory (no symlink) owned by the expected user and closed to others.
bool IsPrivateFolder(const fs::path& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

fs::path EnsurePrivateFolder(const fs::path& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(folder) ? folder : fs::path();
}

fs::path DefaultUserFolder() {
    if (const fs::path sandbox = SandboxRoot(); !sandbox.empty()) {
        EnsurePrivateFolder(sandbox / "run");
        return EnsurePrivateFolder(sandbox / "run" / "user");
    }
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
        fs::path base(xdg);
        if (IsPrivateFolder(base))
            return EnsurePrivateFolder(base / "launcher");
    }
    return EnsurePrivateFolder(fs::path("/tmp") / ("launcher-" + std::to_string(geteuid())));
}

// Machine-wide objects are shared by every user, so the folder is world-writable with the sticky
// bit (like /tmp): nobody can remove another user's lock files.
fs::path DefaultSystemFolder() {
    const fs::path sandbox = SandboxRoot();
    const fs::path folder = sandbox.empty() ? fs::path("/tmp/launcher-global") : sandbox / "global";
    if (mkdir(folder.c_str(), 01777) == 0) {
        chmod(folder.c_str(), 01777);  // the umask may have cut the mode
    } else if (errno != EEXIST) {
        return {};
    }
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return {};
    if ((st.st_mode & 0002) != 0 && (st.st_mode & S_ISVTX) == 0)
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
    return DefaultSystemFolder();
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
