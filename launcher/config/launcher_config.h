#pragma once
// The launcher configuration values read once at initialization from the launcher's
// "config.xml" and the theme's "config.xml". Required values raise InstallerTextError with the
// texts the entry shows to the user.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

// The longest wait a start rule may name: the client's whole start limit.
inline constexpr uint32_t kMaxStartAliveSeconds = 120;
// The most packages "launch/RequiredPackages" may name.
inline constexpr size_t kMaxRequiredPackages = 64;

struct LauncherConfig {
    std::wstring windowClassName;
    std::string shortName;
    std::string fullName;
    std::string iconName;
    std::string urlLicense = "/client/license";
    std::string processName;
    std::string processArgs;
    // How a client that never sets the start event is seen to be up ("launch/StartRule"): a
    // top-level window of this class on the display ("" for none), or the process still running
    // after this many seconds (0 for none). A client that sets the event is up at once.
    std::string startWindowClass;
    uint32_t startAliveSeconds = 0;
    // Debian packages the client needs that its libraries do not name (a data package, a
    // driver), checked before it starts: "launch/RequiredPackages/Package".
    std::vector<std::string> requiredPackages;
    bool skipIconsPage = false;
    bool automaticInstallMode = false;
    std::string promoURL;
    bool silentDownload = true;
    bool progressFromZero = false;
    bool iconCreateDesktop = true;
    bool iconCreateStartMenu = false;
    bool iconCreatePrograms = true;
    bool iconCreateProgramsFolder = false;
    std::string updatePath;
    // From the theme's configuration.
    bool backNextArrowsInText = true;
    bool pageNumeration = true;
    bool singlePageMode = false;
};

struct LauncherConfigOptions {
    bool autoInstall = false;  // "/auto" was given
    // System version for the desktop-shortcut adjustment.
    int osMajor = 0;
    int osMinor = 0;
    // Value of the UPDATE_PATH placeholder (empty when unset).
    std::string updatePathPlaceholder;
    // Called as soon as a non-empty client process name is known (configuration migrations).
    std::function<void(const std::string& processName)> onProcessNameKnown;
};

// ReadConfigurationValues: reads the values in their fixed order from the two documents' root
// elements. Throws InstallerTextError for a missing required value.
LauncherConfig ReadLauncherConfig(const tinyxml2::XMLElement* launcherRoot,
                                  const tinyxml2::XMLElement* themeRoot,
                                  const LauncherConfigOptions& options);

// The update path: the placeholder value when not empty, else "common/urlUpdate/text()".
std::string ChooseUpdatePath(const tinyxml2::XMLElement* launcherRoot,
                             const std::string& updatePathPlaceholder);

// What is wrong with an update path (the folder on the server that holds "update.rxml" and the
// packages, which the launcher names by appending their file names to it), or "" when it is
// usable: it starts and ends with "/", and holds no blank, control character, backslash, "?", "#",
// empty, "." or ".." part.
std::string UpdatePathProblem(const std::string& path);

// The URL to open in the browser at start: only with automatic installation and a promotion URL.
std::optional<std::string> PromotionUrlToOpen(const LauncherConfig& config);

// Values read again when needed rather than copied at start.
std::optional<std::string> ReadTaskbarCaption(const tinyxml2::XMLElement* launcherRoot);
// "common/shortcut/@file", default "Launcher.exe"; ".exe" is appended when missing.
std::string ReadShortcutFile(const tinyxml2::XMLElement* launcherRoot);

// The key of "CUD.dat" as 32 hexadecimal digits: "common/cudKey/text()" (white space around it
// ignored), the built-in key when the element is missing. Read where the server list is built, so
// that a mistake in it never stops runs that do not use the list (an uninstall). Throws
// InstallerTextError for an element that is present but not 32 hexadecimal digits.
std::string ReadCudKey(const tinyxml2::XMLElement* launcherRoot);

struct UninstallLinks {
    std::string helpLink;
    std::string urlInfoAbout;
    std::string urlUpdateInfo;
};
UninstallLinks ReadUninstallLinks(const tinyxml2::XMLElement* launcherRoot);
