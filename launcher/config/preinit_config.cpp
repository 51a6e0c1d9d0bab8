/*
 * Reads the launcher's archived "config.xml" before full initialization: its registry path and its
 * logging and multi-run flags. It then picks a theme by the name stored under that registry path
 * and reads the theme's own "config.xml". Any failed step makes PreInitConfig return false. The
 * result is built in a local copy and moved into the caller's only on success.
 */
#include "launcher/config/preinit_config.h"

#include "launcher/config/xml_path.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "skin/archive_helper.h"

const tinyxml2::XMLElement* PreInitConfigResult::LauncherRoot() const {
    return launcherConfig ? launcherConfig->FirstChildElement() : nullptr;
}

const tinyxml2::XMLElement* PreInitConfigResult::ThemeRoot() const {
    return themeConfig ? themeConfig->FirstChildElement() : nullptr;
}

std::unique_ptr<tinyxml2::XMLDocument> ParseXmlBytes(const std::vector<uint8_t>* bytes) {
    // A missing or empty file, a parse error and a document without a root element all give
    // nullptr. This is why LauncherRoot and ThemeRoot are non-null after a successful
    // PreInitConfig.
    if (!bytes || bytes->empty())
        return nullptr;
    auto doc = std::make_unique<tinyxml2::XMLDocument>();
    if (doc->Parse(reinterpret_cast<const char*>(bytes->data()), bytes->size()) !=
        tinyxml2::XML_SUCCESS)
        return nullptr;
    if (!doc->FirstChildElement())
        return nullptr;
    return doc;
}

std::wstring ThemeKey(const std::string& regPath) {
    return plat::FromUtf8(regPath) + L"\\Themes";
}

std::string ReadThemeNameFromRegistry(const std::string& regPath) {
    std::optional<std::wstring> name =
        plat::RegGetString(plat::RegRoot::CurrentUser, ThemeKey(regPath), kThemeValue);
    // A name longer than the limit is returned as empty, so it is matched like any empty name.
    if (!name || name->size() > kThemeNameMaxChars)
        return {};
    return plat::ToUtf8(*name);
}

std::optional<std::string> ChooseThemePath(const tinyxml2::XMLElement* root,
                                           const std::string& themeName) {
    const tinyxml2::XMLElement* themes = XmlPathElement(root, "themes");
    const tinyxml2::XMLElement* theme = themes ? themes->FirstChildElement("theme") : nullptr;
    if (!theme)
        return std::nullopt;
    const char* path = theme->Attribute("path");
    // The first theme element's path is the default when no name matches.
    std::optional<std::string> chosen;
    if (path)
        chosen = path;
    // Siblings of any element name are compared. An empty themeName matches the first one with no
    // name or an empty name. With themes x (path A) and y (path B), "y" gives B and "z" gives A. A
    // matching element without a path gives nullopt.
    for (const tinyxml2::XMLElement* e = theme; e; e = e->NextSiblingElement()) {
        const char* name = e->Attribute("name");
        if (themeName == (name ? name : "")) {
            const char* own = e->Attribute("path");
            chosen = own ? std::optional<std::string>(own) : std::nullopt;
            break;
        }
    }
    return chosen;
}

std::vector<std::string> ConfiguredThemeNames(const tinyxml2::XMLElement* root) {
    std::vector<std::string> names;
    const tinyxml2::XMLElement* themes = XmlPathElement(root, "themes");
    const tinyxml2::XMLElement* theme = themes ? themes->FirstChildElement("theme") : nullptr;
    // The same walk as ChooseThemePath: a name without a path chooses no theme.
    for (const tinyxml2::XMLElement* e = theme; e; e = e->NextSiblingElement()) {
        const char* name = e->Attribute("name");
        // The length limit is the one the registry reader applies, so every listed name can be
        // read back. Duplicates are kept.
        if (name && *name && e->Attribute("path") &&
            plat::FromUtf8(name).size() <= kThemeNameMaxChars)
            names.emplace_back(name);
    }
    return names;
}

bool PreInitConfig(const CArchiveHelperRar& archive, const PreInitConfigOptions& options,
                   PreInitConfigResult& out) {
    PreInitConfigResult r;
    r.launcherConfig = ParseXmlBytes(archive.Find("config.xml"));
    if (!r.launcherConfig)
        return false;
    const tinyxml2::XMLElement* root = r.LauncherRoot();
    const tinyxml2::XMLElement* common = XmlPathElement(root, "common");
    std::optional<std::string> regPath = XmlPathString(common, "regPath/text()");
    if (!regPath)
        return false;
    r.regPath = *regPath;
    r.logLauncher = XmlPathBool(common, "log/logLauncher/@enable", false);
    r.logHTTP = XmlPathBool(common, "log/logHTTP/@enable", false);
    r.multiRun = XmlPathBool(common, "multiRun/@value", false);

    r.themeName = options.readThemeName ? options.readThemeName(r.regPath)
                                        : ReadThemeNameFromRegistry(r.regPath);
    std::optional<std::string> themePath = ChooseThemePath(root, r.themeName);
    if (!themePath)
        return false;
    r.themePath = *themePath;
    // Files of the theme are named with a backslash after its path, and the name is normalized
    // before the archive lookup.
    r.themePrefix = r.themePath + "\\";

    // The callback sees regPath and the theme fields already set, but no theme document yet.
    if (options.buildLanguageList && !options.buildLanguageList(r))
        return false;

    r.themeConfig = ParseXmlBytes(archive.Find(NormalizeArchivePath(r.themePrefix + "config.xml")));
    if (!r.themeConfig)
        return false;
    out = std::move(r);
    return true;
}
