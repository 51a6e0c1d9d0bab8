#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/folders.h"
#include "platform/sandbox_root.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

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
    if (fs::path home = AbsoluteEnv("HOME"); !home.empty())
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

fs::path ConfigHome(const fs::path& home) {
    if (fs::path config = AbsoluteEnv("XDG_CONFIG_HOME"); !config.empty())
        return config;
    return home.empty() ? fs::path() : home / ".config";
}

fs::path DataHome(const fs::path& home) {
    if (fs::path data = AbsoluteEnv("XDG_DATA_HOME"); !data.empty())
        return data;
    return home.empty() ? fs::path() : home / ".local" / "share";
}

// XDG_DESKTOP_DIR from user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute
// path in double quotes.
fs::path UserDesktop(const fs::path& home, const fs::path& configHome) {
    std::ifstream dirs(configHome / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DESKTOP_DIR=\"";
    while (dirs && std::getline(dirs, line)) {
        if (!line.starts_with(key) || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        std::string unescaped;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped.push_back(value[i]);
        }
        if (unescaped.starts_with("$HOME/") && !home.empty())
            return home / unescaped.substr(6);
        if (unescaped == "$HOME")
            break;  // the home folder is no desktop: use the default
        if (!unescaped.empty() && unescaped[0] == '/')
            return unescaped;
    }
    return home.empty() ? fs::path() : home / "Desktop";
}

}  // namespace

void SetFolderRootForTests(const fs::path& root) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_testRoot = root;
}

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
    const fs::path home = testing ? root / "home" : Home();
    const fs::path configHome = testing ? home / ".config" : ConfigHome(home);
    const fs::path dataHome = testing ? home / ".local" / "share" : DataHome(home);
    const fs::path system = testing ? root : fs::path("/");

    switch (folder) {
        case SpecialFolder::Desktop:
        case SpecialFolder::DesktopDirectory:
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
        case SpecialFolder::Profile:
            return home;
        case SpecialFolder::Temp:
            if (testing)
                return root / "tmp";
            if (fs::path temp = AbsoluteEnv("TMPDIR"); !temp.empty())
                return temp;
            return "/tmp";
    }
    return {};
}

}  // namespace plat
