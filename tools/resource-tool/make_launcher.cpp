/*
 * Builds a game's launcher resource archive from the shipped one and checks the result the way the
 * launcher would read it. BuildLauncherArchive loads the shipped archive and its config.xml, and
 * checks the settings' theme folder for its name, a clash with a shipped theme, and its size. It
 * rewrites config.xml through ConfigureLauncher, then gathers the shipped files, the new config,
 * the prefixed theme files and, when the theme has no fonts, the shipped fonts into one stored
 * RAR. CheckAsTheLauncherReadsIt then parses that RAR again and builds the default theme's dialog
 * offscreen. Problems collect in one vector, and `out` is assigned only when that vector ends up
 * empty.
 */
#include "tools/resource-tool/make_launcher.h"

#include <tinyxml2.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "common/archive/rar_writer.h"
#include "common/path_name_checks.h"
#include "launcher/config/launcher_config.h"
#include "launcher/config/preinit_config.h"
#include "launcher/config/xml_path.h"
#include "launcher/core/installer_error.h"
#include "skin/archive_helper.h"
#include "skin/skin_context.h"
#include "skin/skin_dialog.h"
#include "skin/skin_factory.h"
#include "tools/archive-tool/folder_to_rar.h"
#include "window_system/offscreen/offscreen_backend.h"

namespace fs = std::filesystem;

namespace {

// An archive counts as loaded only when it also holds config.xml, so each caller treats an archive
// without one as unreadable.
bool LoadArchive(const std::vector<uint8_t>& bytes, CArchiveHelperRar& archive) {
    return archive.LoadFromMemory(bytes.data(), uint32_t(bytes.size())) &&
           archive.Find("config.xml");
}

// Returns the first child with that name and appends one only when none exists, so repeated calls
// never create duplicates.
tinyxml2::XMLElement* Ensure(tinyxml2::XMLElement* parent, const char* name) {
    tinyxml2::XMLElement* child = parent->FirstChildElement(name);
    return child ? child : parent->InsertNewChildElement(name);
}

void SetText(tinyxml2::XMLElement* parent, const char* name, const std::string& text) {
    Ensure(parent, name)->SetText(text.c_str());
}

// Replaces the whole list. An empty vector leaves no element at all rather than an empty one.
void SetUrlList(tinyxml2::XMLElement* face, const char* name,
                const std::vector<std::string>& urls) {
    if (tinyxml2::XMLElement* old = face->FirstChildElement(name))
        face->DeleteChild(old);
    if (urls.empty())
        return;
    tinyxml2::XMLElement* list = face->InsertNewChildElement(name);
    for (const std::string& url : urls)
        list->InsertNewChildElement("URL")->SetText(url.c_str());
}

// The settings written into the launcher's configuration; the rest (logs, links, languages) stays
// as shipped. The shipped uninstall links point at the demo's server, so they go.
std::string ConfigureLauncher(const std::string& shipped, const LauncherSettings& s,
                              const std::string& themeName) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(shipped.c_str(), shipped.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement())
        return {};
    tinyxml2::XMLElement* root = doc.RootElement();
    tinyxml2::XMLElement* common = Ensure(root, "common");
    SetText(common, "regPath", s.registryPath);
    SetText(common, "shortName", s.shortName);
    SetText(common, "fullName", s.name);
    SetText(common, "taskbarCaption", s.name);
    SetText(common, "urlLicense", s.licensePath);
    SetText(common, "urlUpdate", s.updatePath);
    if (tinyxml2::XMLElement* uninstall = common->FirstChildElement("uninstall"))
        common->DeleteChild(uninstall);

    // The launch element is rebuilt from nothing, so a shipped ProcessArgs or StartRule cannot
    // survive when the matching setting is empty.
    if (tinyxml2::XMLElement* old = root->FirstChildElement("launch"))
        root->DeleteChild(old);
    tinyxml2::XMLElement* launch = root->InsertNewChildElement("launch");
    SetText(launch, "WindowClassName", s.windowClass);
    SetText(launch, "Process", s.client);
    if (!s.clientArguments.empty())
        SetText(launch, "ProcessArgs", s.clientArguments);
    // StartRule is written only when at least one rule is set, and each attribute only when its
    // own value is set. For example, an empty window class with 10 seconds gives StartRule
    // aliveSeconds="10".
    if (!s.startWindowClass.empty() || s.startAliveSeconds != 0) {
        tinyxml2::XMLElement* rule = launch->InsertNewChildElement("StartRule");
        if (!s.startWindowClass.empty())
            rule->SetAttribute("windowClass", s.startWindowClass.c_str());
        if (s.startAliveSeconds != 0)
            rule->SetAttribute("aliveSeconds", s.startAliveSeconds);
    }

    if (tinyxml2::XMLElement* old = root->FirstChildElement("ClientUpdateData"))
        root->DeleteChild(old);
    tinyxml2::XMLElement* face =
        root->InsertNewChildElement("ClientUpdateData")->InsertNewChildElement("Face");
    face->SetAttribute("id", s.shortName.c_str());
    SetUrlList(face, "LoginURLs", s.serverUrls);
    SetUrlList(face, "DataUpdateURLs", s.dataUpdateUrls);

    if (!themeName.empty()) {
        // The first theme is the default; the shipped ones stay selectable by name.
        tinyxml2::XMLElement* themes = Ensure(root, "themes");
        tinyxml2::XMLElement* theme = doc.NewElement("theme");
        theme->SetAttribute("name", themeName.c_str());
        // For a folder named Dusk the path is "theme_Dusk", the same prefix BuildLauncherArchive
        // puts in front of the theme's files.
        theme->SetAttribute("path", ("theme_" + themeName).c_str());
        themes->InsertFirstChild(theme);
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return printer.CStr();
}

// The fonts the shipped default theme carries, for a theme that brings none.
void AddShippedFonts(const CArchiveHelperRar& shipped, const std::string& shippedPrefix,
                     const std::string& themePrefix, std::vector<RarWriterEntry>& entries) {
    const std::string fonts = shippedPrefix + "fonts\\";
    for (const auto& [name, bytes] : shipped.Files()) {
        // Both prefixes go through NormalizeArchivePath before comparing, and the strict length
        // test skips the fonts folder entry itself. With shippedPrefix "a\\", the entry
        // "a\\fonts\\x.ttf" is added as themePrefix + "fonts\\x.ttf".
        if (name.size() > fonts.size() &&
            NormalizeArchivePath(name.substr(0, fonts.size())) == NormalizeArchivePath(fonts))
            entries.push_back({themePrefix + "fonts\\" + name.substr(fonts.size()), bytes, false});
    }
}

// The theme is read into memory whole: a folder beyond what any theme needs is refused first.
constexpr uintmax_t kMaxThemeBytes = uintmax_t(64) << 20;
constexpr size_t kMaxThemeFiles = 10000;

bool ThemeFitsArchive(const fs::path& folder, std::vector<std::string>& problems) {
    std::error_code ec;
    uintmax_t bytes = 0;
    size_t files = 0;
    // Every entry, folders included, counts toward the file limit. Only regular files that are not
    // links add to the byte total.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            bytes += it->file_size(ec);
        // The walk stops as soon as a limit is passed. The 10001st entry fails even when every
        // file is tiny.
        if (++files > kMaxThemeFiles || bytes > kMaxThemeBytes) {
            problems.push_back("theme: " + folder.string() + " holds more than " +
                               std::to_string(kMaxThemeFiles) + " files or " +
                               std::to_string(kMaxThemeBytes >> 20) + " MiB: no theme");
            return false;
        }
    }
    // A listing error, whether at the start or during the walk, also refuses the theme.
    if (ec) {
        problems.push_back("theme: cannot list " + folder.string() + ": " + ec.message());
        return false;
    }
    return true;
}

// Reads the archive back as the launcher does at start, and builds the default theme's window.
void CheckAsTheLauncherReadsIt(const std::vector<uint8_t>& bytes,
                               std::vector<std::string>& problems) {
    CArchiveHelperRar archive;
    PreInitConfigResult read;
    PreInitConfigOptions options;
    // The theme-name lookup always answers empty, so no stored theme name takes part in the check.
    options.readThemeName = [](const std::string&) { return std::string(); };
    if (!LoadArchive(bytes, archive) || !PreInitConfig(archive, options, read)) {
        problems.push_back("theme: the launcher cannot read the theme's config.xml");
        return;
    }
    // Only InstallerTextError becomes a problem here. Any other exception goes on to the caller.
    try {
        (void)ReadLauncherConfig(read.LauncherRoot(), read.themeConfig->RootElement(), {});
    } catch (const InstallerTextError& e) {
        problems.push_back(std::string("the launcher refuses the configuration: ") + e.what());
        return;
    }
    // The offscreen display is declared before the dialog, so it is destroyed after the dialog.
    plat::COffscreenBackend display;
    SkinContext context;
    context.archive = &archive;
    context.images.themeFolder = read.themePrefix;
    CDialog dialog(context, CreateSkinControl);
    plat::WindowOptions windowOptions;
    windowOptions.className = L"ThemeCheck";
    windowOptions.topLevel = false;
    std::string error;
    // Create fills `error` when it fails. The message goes into the problem text.
    if (!dialog.Create(*read.themeConfig->RootElement(), windowOptions, &error))
        problems.push_back("theme: it does not build: " + error);
}

}  // namespace

std::vector<std::string> ArchiveLanguages(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> codes;
    CArchiveHelperRar archive;
    std::string text;
    tinyxml2::XMLDocument doc;
    // Any failure to load or parse gives an empty list, and enable elements without a lang
    // attribute are skipped.
    if (!LoadArchive(bytes, archive) || !archive.GetFile("config.xml", text) ||
        doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS)
        return codes;
    const tinyxml2::XMLElement* list = XmlPathElement(doc.RootElement(), "common/languages");
    for (const tinyxml2::XMLElement* e = list ? list->FirstChildElement("enable") : nullptr; e;
         e = e->NextSiblingElement("enable")) {
        if (const char* code = e->Attribute("lang"))
            codes.push_back(code);
    }
    return codes;
}

bool BuildLauncherArchive(const std::vector<uint8_t>& bytes, const LauncherSettings& settings,
                          std::vector<uint8_t>& out, std::vector<std::string>& problems) {
    CArchiveHelperRar shipped;
    std::string config;
    if (!LoadArchive(bytes, shipped) || !shipped.GetFile("config.xml", config)) {
        problems.push_back("the launcher's resource archive has no readable config.xml");
        return false;
    }
    std::string themeName;
    std::vector<RarWriterEntry> themeEntries;
    if (!settings.theme.empty()) {
        // A trailing separator leaves an empty filename, so the parent is taken instead. For
        // example, "themes/Dusk/" becomes the theme name "Dusk".
        fs::path folder = fs::absolute(settings.theme).lexically_normal();
        if (folder.filename().empty())
            folder = folder.parent_path();
        themeName = folder.filename().string();
        // The folder's name is the theme's name, which a player's settings may choose by.
        if (const NameProblem problem = CheckSingleName(themeName); problem != NameProblem::None) {
            problems.push_back("theme: " +
                               DescribeNameProblem(problem, "theme folder name", themeName));
            return false;
        }
        if (themeName.find(' ') != std::string::npos) {
            problems.push_back("theme: the theme folder name \"" + themeName +
                               "\" holds a blank; one word names the theme");
            return false;
        }
        // Any shipped file under the same theme prefix would clash with the new theme's files, so
        // the build is refused.
        const std::string prefix = NormalizeArchivePath("theme_" + themeName + "\\");
        for (const auto& [name, data] : shipped.Files()) {
            if (NormalizeArchivePath(name).rfind(prefix, 0) == 0) {
                problems.push_back("theme: the launcher ships a theme named " + themeName +
                                   " already; give the folder another name");
                return false;
            }
        }
        // The size check runs before CollectFolderEntries, which reads the folder's files into
        // memory.
        if (!ThemeFitsArchive(settings.theme, problems))
            return false;
        std::string error;
        if (!CollectFolderEntries(settings.theme, themeEntries, error)) {
            problems.push_back("theme: " + error);
            return false;
        }
    }
    // This runs only after the theme checks pass. An empty themeName adds no theme element.
    const std::string configured = ConfigureLauncher(config, settings, themeName);
    if (configured.empty()) {
        problems.push_back("the launcher's config.xml is not XML");
        return false;
    }

    std::vector<RarWriterEntry> entries;
    // Every spelling of config.xml that NormalizeArchivePath treats as the same name is dropped,
    // so the archive ends up with exactly one config.xml, the rewritten one.
    for (const auto& [name, data] : shipped.Files()) {
        if (NormalizeArchivePath(name) != NormalizeArchivePath("config.xml"))
            entries.push_back({name, data, false});
    }
    entries.push_back(
        {"config.xml", std::vector<uint8_t>(configured.begin(), configured.end()), false});
    if (!themeName.empty()) {
        const std::string prefix = "theme_" + themeName + "\\";
        bool hasFonts = false;
        for (RarWriterEntry& entry : themeEntries) {
            // The fonts test runs on the name before the theme prefix is added.
            hasFonts = hasFonts || entry.name.rfind("fonts\\", 0) == 0;
            entry.name = prefix + entry.name;
            entries.push_back(std::move(entry));
        }
        PreInitConfigResult before;
        PreInitConfigOptions options;
        options.readThemeName = [](const std::string&) { return std::string(); };
        // When PreInitConfig cannot resolve the shipped default theme, no fonts are copied and no
        // problem is recorded here.
        if (!hasFonts && PreInitConfig(shipped, options, before))
            AddShippedFonts(shipped, before.themePrefix, prefix, entries);
    }
    std::vector<uint8_t> archive;
    if (!WriteStoredRar(entries, archive)) {
        problems.push_back("the resource archive cannot be written (a name or file too large)");
        return false;
    }
    // Any entry in `problems`, including one the caller passed in, makes the result false.
    CheckAsTheLauncherReadsIt(archive, problems);
    if (!problems.empty())
        return false;
    out = std::move(archive);
    return true;
}
