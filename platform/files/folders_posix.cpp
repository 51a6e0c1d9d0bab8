/*
 * Resolves the special folders and the user-dirs.dirs entries from the environment, the password
 * database and the user's config file, with the freedesktop defaults. Every lookup first asks
 * TestRoot: a root set by SetFolderRootForTests wins, and otherwise SandboxRoot's result is used.
 * A non-empty root replaces the home folder with root/home and the system folders with paths below
 * root, ignoring the environment. Nothing is cached, so each call rereads the environment and the
 * file.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/folders.h"
#include "platform/sandbox_root.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// Guards g_testRoot, which a test may set on one thread while lookups read it on another.
std::mutex g_rootMutex;
fs::path g_testRoot;

fs::path TestRoot() {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return g_testRoot.empty() ? SandboxRoot() : g_testRoot;
}

// An absolute path from the environment, else empty (relative values are ignored, as the
// freedesktop rules say).
fs::path AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    return {};
}

fs::path Home() {
    // HOME wins over the password entry. A relative HOME falls through to it, just like an unset
    // one.
    if (fs::path home = AbsoluteEnv("HOME"); !home.empty())
        return home;
    // The password entry counts only with an absolute home folder. Without both, the home stays
    // empty, and each caller then returns an empty folder instead of a relative one.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

fs::path ConfigHome(const fs::path& home) {
    if (fs::path config = AbsoluteEnv("XDG_CONFIG_HOME"); !config.empty())
        return config;
    // Without a home there is no default, so the folder stays empty rather than becoming the
    // relative ".config".
    return home.empty() ? fs::path() : home / ".config";
}

fs::path DataHome(const fs::path& home) {
    if (fs::path data = AbsoluteEnv("XDG_DATA_HOME"); !data.empty())
        return data;
    return home.empty() ? fs::path() : home / ".local" / "share";
}

// user-dirs.dirs is a few lines; a larger file is read only this far.
constexpr std::streamsize kMaxUserDirsBytes = 64 * 1024;

struct UserDir {
    std::string key;  // XDG_..._DIR
    fs::path path;
};

// The entries of user-dirs.dirs: lines KEY="$HOME/rest", KEY="$HOME" or KEY="/absolute path",
// backslash escapes removed. Relative values and other lines are left out.
std::vector<UserDir> ReadUserDirs(const fs::path& home, const fs::path& configHome) {
    std::vector<UserDir> dirs;
    std::ifstream file(configHome / "user-dirs.dirs", std::ios::binary);
    // The buffer is sized to the cap and trimmed to what was read. A missing file reads nothing,
    // gcount is 0, and the list comes back empty.
    std::string text(size_t(kMaxUserDirsBytes), '\0');
    file.read(text.data(), kMaxUserDirsBytes);
    text.resize(size_t(file.gcount()));
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        // After the last line, end + 1 passes the text's size, which ends the loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line qualifies only as XDG_..._DIR="..." ending in a quote. For example,
        // XDG_MUSIC_DIR="$HOME/Music" gives equals 13 and the value $HOME/Music. The size test
        // keeps the opening quote from also serving as the closing one.
        const size_t equals = line.find("=\"");
        if (!line.starts_with("XDG_") || equals == std::string::npos ||
            !line.substr(0, equals).ends_with("_DIR") || line.size() < equals + 3 ||
            line.back() != '"')
            continue;
        const std::string value = line.substr(equals + 2, line.size() - equals - 3);
        std::string unescaped;
        // A backslash is dropped and the character after it kept, so \" gives a quote. A lone
        // backslash at the end is kept as it is.
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped.push_back(value[i]);
        }
        UserDir dir{line.substr(0, equals), {}};
        // Only "$HOME", "$HOME/..." or an absolute value gives a path. Any other value, or "$HOME"
        // forms without a known home, leave the path empty, and the entry is dropped below.
        if (unescaped == "$HOME")
            dir.path = home;
        else if (unescaped.starts_with("$HOME/"))
            dir.path = home.empty() ? fs::path() : home / unescaped.substr(6);
        else if (!unescaped.empty() && unescaped[0] == '/')
            dir.path = unescaped;
        if (!dir.path.empty())
            dirs.push_back(std::move(dir));
    }
    return dirs;
}

// The first XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop. The home folder is no desktop:
// an entry naming it gives the default.
fs::path UserDesktop(const fs::path& home, const fs::path& configHome) {
    for (const UserDir& dir : ReadUserDirs(home, configHome)) {
        if (dir.key != "XDG_DESKTOP_DIR")
            continue;
        // Only the first XDG_DESKTOP_DIR counts. An entry equal to the home folder ends the search
        // and falls back to home/Desktop.
        if (dir.path != home)
            return dir.path;
        break;
    }
    return home.empty() ? fs::path() : home / "Desktop";
}

struct UserFolders {
    fs::path home;
    fs::path configHome;
};

UserFolders CurrentUserFolders() {
    const fs::path root = TestRoot();
    // A test root fixes both folders, so XDG_CONFIG_HOME and HOME are not consulted.
    if (!root.empty())
        return {root / "home", root / "home" / ".config"};
    const fs::path home = Home();
    return {home, ConfigHome(home)};
}

}  // namespace

void SetFolderRootForTests(const fs::path& root) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_testRoot = root;
}

std::vector<fs::path> UserDirsFolders() {
    const UserFolders user = CurrentUserFolders();
    std::vector<fs::path> folders;
    // Without a config folder there is no user-dirs.dirs to read.
    if (user.configHome.empty())
        return folders;
    for (UserDir& dir : ReadUserDirs(user.home, user.configHome))
        folders.push_back(std::move(dir.path));
    return folders;
}

// Maps the numbers of the enumerators below 0x1000, plus Temp's 0x1000. SystemPrograms, SystemLogs
// and PolicyActions (0x1001 to 0x1003) give nullopt like any unknown number.
std::optional<SpecialFolder> SpecialFolderFromId(int id) {
    switch (id) {
        case 0x00:
        case 0x02:
        case 0x0B:
        case 0x10:
        case 0x16:
        case 0x17:
        case 0x19:
        case 0x1A:
        case 0x1C:
        case 0x23:
        case 0x26:
        case 0x28:
        case 0x1000:
            return SpecialFolder(id);
        default:
            return std::nullopt;
    }
}

fs::path GetSpecialFolder(SpecialFolder folder) {
    const fs::path root = TestRoot();
    const bool testing = !root.empty();
    // Under a test root every folder is derived from root alone. For example, root /t gives home
    // /t/home, config /t/home/.config, data /t/home/.local/share, and system folders such as
    // /t/var/log.
    const fs::path home = testing ? root / "home" : Home();
    const fs::path configHome = testing ? home / ".config" : ConfigHome(home);
    const fs::path dataHome = testing ? home / ".local" / "share" : DataHome(home);
    const fs::path system = testing ? root : fs::path("/");

    switch (folder) {
        case SpecialFolder::Desktop:
        case SpecialFolder::DesktopDirectory:
            // An empty config folder means the home is unknown, so no desktop is reported rather
            // than a relative Desktop.
            if (configHome.empty())
                return {};
            return UserDesktop(home, configHome);
        case SpecialFolder::Programs:
        case SpecialFolder::StartMenu:
            return dataHome.empty() ? fs::path() : dataHome / "applications";
        case SpecialFolder::CommonStartMenu:
        case SpecialFolder::CommonPrograms:
            return system / "usr" / "local" / "share" / "applications";
        case SpecialFolder::CommonDesktopDirectory:
            return {};
        case SpecialFolder::AppData:
            return configHome;
        case SpecialFolder::LocalAppData:
            return dataHome;
        case SpecialFolder::CommonAppData:
            return system / "var" / "lib";
        case SpecialFolder::ProgramFiles:
            return system / "opt";
        case SpecialFolder::SystemPrograms:
            return system / "usr" / "local" / "libexec";
        case SpecialFolder::SystemLogs:
            return system / "var" / "log";
        case SpecialFolder::PolicyActions:
            return system / "usr" / "share" / "polkit-1" / "actions";
        case SpecialFolder::Profile:
            return home;
        case SpecialFolder::Temp:
            // The test root's tmp wins over TMPDIR. A relative or unset TMPDIR falls back to /tmp.
            if (testing)
                return root / "tmp";
            if (fs::path temp = AbsoluteEnv("TMPDIR"); !temp.empty())
                return temp;
            return "/tmp";
    }
    // Reached only for a value that matches no enumerator, such as an integer cast to
    // SpecialFolder.
    return {};
}

}  // namespace plat
