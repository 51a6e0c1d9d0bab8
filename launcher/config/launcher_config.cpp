/*
 * Turns the launcher's and the theme's parsed XML into a LauncherConfig, and answers single
 * lookups that callers make when they need them. Required throws InstallerTextError with its own
 * text when a path has no value, and Optional falls back to a default. ReadLauncherConfig reads in
 * a fixed order, so an earlier failure hides later ones. Start seconds, package names and the CUD
 * key are checked here and throw rather than pass a bad value on.
 */
#include "launcher/config/launcher_config.h"

#include <tinyxml2.h>

#include "launcher/config/xml_path.h"
#include "launcher/core/installer_error.h"
#include "launcher/urls/cud_data.h"
#include "platform/installed_packages.h"
#include "platform/text/text.h"

namespace {

std::string Required(const tinyxml2::XMLElement* root, std::string_view path, const char* failure) {
    std::optional<std::string> value = XmlPathString(root, path);
    if (!value)
        throw InstallerTextError(failure);
    return *value;
}

std::string Optional(const tinyxml2::XMLElement* root, std::string_view path,
                     const std::string& fallback = {}) {
    return XmlPathString(root, path).value_or(fallback);
}

}  // namespace

namespace {

// Whole seconds from 1 to the start limit; anything else is a mistake of the configuration.
uint32_t ReadStartAliveSeconds(const tinyxml2::XMLElement* root) {
    // An absent or empty attribute means no alive rule, so 0 is returned rather than an error.
    const std::string text = Optional(root, "launch/StartRule/@aliveSeconds");
    if (text.empty())
        return 0;
    uint32_t seconds = 0;
    for (char c : text) {
        // The limit is tested before each digit is added, so seconds never passes 1209 (120 * 10 +
        // 9) and cannot overflow on long input. "1500" throws at its last digit, while "0150"
        // reads as 150 and the final check catches it. Leading zeros are accepted, but signs and
        // blanks are not.
        if (c < '0' || c > '9' || seconds > kMaxStartAliveSeconds)
            throw InstallerTextError("config/launch/StartRule/@aliveSeconds: not 1 to " +
                                     std::to_string(kMaxStartAliveSeconds));
        seconds = seconds * 10 + uint32_t(c - '0');
    }
    // This catches zero ("0", "000") and a last digit that pushes the value past the limit.
    if (seconds == 0 || seconds > kMaxStartAliveSeconds)
        throw InstallerTextError("config/launch/StartRule/@aliveSeconds: not 1 to " +
                                 std::to_string(kMaxStartAliveSeconds));
    return seconds;
}

// The packages the client needs beyond its libraries ("launch/RequiredPackages/Package"). A name
// that is not a Debian package name is a mistake of the configuration, never passed on.
std::vector<std::string> ReadRequiredPackages(const tinyxml2::XMLElement* root) {
    std::vector<std::string> names;
    const tinyxml2::XMLElement* list = XmlPathElement(root, "launch/RequiredPackages");
    if (!list)
        return names;
    for (const tinyxml2::XMLElement* package = list->FirstChildElement("Package"); package;
         package = package->NextSiblingElement("Package")) {
        // An element with no text is checked as the empty name.
        const std::string name = package->GetText() ? package->GetText() : "";
        if (!plat::IsValidPackageName(name))
            throw InstallerTextError(
                "config/launch/RequiredPackages/Package: not a Debian package name");
        // The count is tested before appending, so the 65th valid name throws. An invalid name is
        // reported first even past the limit. Duplicates are kept.
        if (names.size() >= kMaxRequiredPackages)
            throw InstallerTextError("config/launch/RequiredPackages: more than " +
                                     std::to_string(kMaxRequiredPackages) + " packages");
        names.push_back(name);
    }
    return names;
}

}  // namespace

LauncherConfig ReadLauncherConfig(const tinyxml2::XMLElement* root,
                                  const tinyxml2::XMLElement* themeRoot,
                                  const LauncherConfigOptions& options) {
    LauncherConfig c;
    c.windowClassName = plat::FromUtf8(
        Required(root, "launch/WindowClassName/text()", "Unable to load window class name"));
    c.shortName = Required(root, "common/shortName/text()", "Unable to load short clone name");
    c.fullName = Required(root, "common/fullName/text()", "Unable to load full clone name");
    c.iconName = Optional(root, "common/iconName/text()");
    c.urlLicense = Optional(root, "common/urlLicense/text()", "/client/license");
    if (!XmlPathElement(root, "launch"))
        throw InstallerTextError("config/launch");
    c.processName = Optional(root, "launch/Process/text()");
    if (c.processName.empty())
        throw InstallerTextError("Unable load client file name");
    // The callback runs as soon as the name is known, so it has already been called when a later
    // value in this function throws.
    if (options.onProcessNameKnown)
        options.onProcessNameKnown(c.processName);
    c.processArgs = Optional(root, "launch/ProcessArgs/text()");
    c.startWindowClass = Optional(root, "launch/StartRule/@windowClass");
    c.startAliveSeconds = ReadStartAliveSeconds(root);
    c.requiredPackages = ReadRequiredPackages(root);
    c.skipIconsPage = XmlPathBool(root, "common/skipIconsPage/@value", false);
    // "/auto" forces automatic installation whatever the file says. The Start-menu and
    // programs-folder defaults below follow this result.
    c.automaticInstallMode =
        options.autoInstall || XmlPathBool(root, "common/automaticInstallMode/@enable", false);
    c.promoURL = Optional(root, "common/automaticInstallMode/@promoURL");
    c.silentDownload = XmlPathBool(root, "common/silentDownload/@value", true);
    c.progressFromZero = XmlPathBool(root, "common/progressFromZero/@value", false);
    c.iconCreateDesktop = XmlPathBool(root, "common/iconCreateDesctop/@value", true);
    // Major and minor are compared separately. 6.2 and 6.3 turn the desktop icon off unless
    // installation is automatic, while 10.0 (minor 0) keeps the configured value.
    if (!c.automaticInstallMode && options.osMajor >= 6 && options.osMinor >= 2)
        c.iconCreateDesktop = false;
    c.iconCreateStartMenu =
        XmlPathBool(root, "common/iconCreateStartMenu/@value", c.automaticInstallMode);
    c.iconCreatePrograms = XmlPathBool(root, "common/iconCreatePrograms/@value", true);
    c.iconCreateProgramsFolder =
        XmlPathBool(root, "common/iconCreateProgramsFolder/@value", c.automaticInstallMode);
    c.updatePath = ChooseUpdatePath(root, options.updatePathPlaceholder);

    const tinyxml2::XMLElement* themeCommon = XmlPathElement(themeRoot, "common");
    // The theme flags below are read relative to the theme's "common" element, not its root.
    if (!themeRoot || !themeCommon)
        throw InstallerTextError("theme: config/common");
    c.backNextArrowsInText = XmlPathBool(themeCommon, "backNextArrowsInText/@value", true);
    c.pageNumeration = XmlPathBool(themeCommon, "pageNumeration/@value", true);
    c.singlePageMode = XmlPathBool(themeCommon, "singlePageMode/@value", false);
    return c;
}

std::string ChooseUpdatePath(const tinyxml2::XMLElement* root,
                             const std::string& updatePathPlaceholder) {
    // A non-empty placeholder value overrides the configuration. With neither set, the result is
    // empty.
    if (!updatePathPlaceholder.empty())
        return updatePathPlaceholder;
    return Optional(root, "common/urlUpdate/text()");
}

std::string UpdatePathProblem(const std::string& path) {
    // The checks run in this order, so an empty path, or one without a leading slash, reports only
    // the first rule. "/" alone passes every check.
    if (path.empty() || path.front() != '/')
        return "must start with \"/\" (a path on the server, such as /mygame/)";
    if (path.back() != '/')
        return "must end with \"/\": the launcher appends file names to it (\"" + path +
               "update.rxml\" otherwise)";
    for (const char c : path) {
        // The byte is compared unsigned, so UTF-8 bytes at 0x80 and above pass, while space,
        // control bytes and DEL do not.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '\\' || c == '?' || c == '#')
            return "may not hold blanks, control characters, \"\\\", \"?\" or \"#\"";
    }
    if (path.size() > 1) {
        // This walks the parts between slashes, and find always succeeds because the path ends in
        // "/". For "/a//b/" the parts are "a" and then "" at start 3, which is rejected.
        for (size_t start = 1; start < path.size();) {
            const size_t end = path.find('/', start);
            const std::string part = path.substr(start, end - start);
            if (part.empty() || part == "." || part == "..")
                return "may not hold an empty, \".\" or \"..\" part";
            start = end + 1;
        }
    }
    return {};
}

std::optional<std::string> PromotionUrlToOpen(const LauncherConfig& config) {
    if (!config.automaticInstallMode || config.promoURL.empty())
        return std::nullopt;
    return config.promoURL;
}

std::optional<std::string> ReadTaskbarCaption(const tinyxml2::XMLElement* root) {
    return XmlPathString(root, "common/taskbarCaption/text()");
}

std::string ReadShortcutFile(const tinyxml2::XMLElement* root) {
    std::string file = Optional(root, "common/shortcut/@file", "Launcher.exe");
    // Any ".exe" in the name counts, and the test is case-sensitive: "Game" becomes "Game.exe",
    // and "Game.EXE" becomes "Game.EXE.exe".
    if (file.find(".exe") == std::string::npos)
        file += ".exe";
    return file;
}

std::string ReadCudKey(const tinyxml2::XMLElement* root) {
    // Only a missing element selects the built-in key. A present but empty element trims to "" and
    // throws below.
    if (!XmlPathElement(root, "common/cudKey"))
        return kDefaultCudKeyHex;
    std::string key = Optional(root, "common/cudKey/text()");
    // Blanks, tabs and line breaks are trimmed at both ends, and text made only of them becomes
    // empty.
    const size_t first = key.find_first_not_of(" \t\r\n");
    key = first == std::string::npos
              ? std::string()
              : key.substr(first, key.find_last_not_of(" \t\r\n") - first + 1);
    // An empty key would store the file unenciphered: a setting that is there must be a key.
    if (key.size() != 32 || key.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw InstallerTextError(
            "Invalid CUD.dat key in config.xml (common/cudKey): it must be 32 "
            "hexadecimal digits");
    return key;
}

UninstallLinks ReadUninstallLinks(const tinyxml2::XMLElement* root) {
    // Each missing attribute yields an empty string.
    return {Optional(root, "common/uninstall/@HelpLink"),
            Optional(root, "common/uninstall/@URLInfoAbout"),
            Optional(root, "common/uninstall/@URLUpdateInfo")};
}
