/*
 * Sets up the logic object from the start code and its argument. The argument may give the install
 * folder, the client window or a long-name request. Init then reads the debug flag and the
 * launcher configuration, unpacks the theme fonts, detects the run mode and chooses the language;
 * the language choice depends on the run mode, so detection comes first. Only runs that need a
 * server go on to set up the URL selector. Most failures return false, but a URL-selector failure
 * throws InstallerTextError.
 */
#include "common/install_dir_list.h"
#include "common/log.h"
#include "launcher/config/debug_mode.h"
#include "launcher/config/language_choice.h"
#include "launcher/config/language_table.h"
#include "launcher/config/placeholders.h"
#include "launcher/core/installer_error.h"
#include "launcher/core/launcher_command_lines.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/urls/url_selector.h"
#include "platform/process/shell.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "skin/fonts.h"

namespace {

// The window handle: the digits before the first blank (or the whole argument).
uint32_t ParseWindowHandle(const std::wstring& argument) {
    // With no blank, find gives npos and substr keeps the whole argument. For example, "1234 x"
    // gives 1234, and text that does not parse gives 0.
    return ParseDecimal(argument.substr(0, argument.find(L' '))).value_or(0);
}

// The text from the third double quote to the end.
std::wstring FromThirdQuote(const std::wstring& text) {
    size_t at = std::wstring::npos;
    for (int i = 0; i < 3; ++i) {
        // The first search starts at 0 and each later one starts just past the previous quote, so
        // fewer than three quotes gives an empty result.
        at = text.find(L'"', at == std::wstring::npos ? 0 : at + 1);
        if (at == std::wstring::npos)
            return {};
    }
    // The result starts with the third quote itself: for "\"C:\\g\" \"Name\"" it is "\"Name\"".
    return text.substr(at);
}

}  // namespace

bool CLogic::ReadDebugMode() {
    return ::ReadDebugMode(plat::FromUtf8(parts_->config.regPath));
}

bool CLogic::IsRegisteredFolder(const std::string& folder) const {
    InstallDirList list;
    // A registry list that cannot be opened counts as not registered.
    if (!list.Open(plat::RegRoot::LocalMachine, plat::FromUtf8(parts_->config.regPath)))
        return false;
    // Find gives a negative index when the folder is absent.
    return list.Find(plat::FromUtf8(folder)) >= 0;
}

bool CLogic::DetectRunMode() {
    RunModeInputs in;
    in.rc = rc_;
    in.modeArgument = modeArgument_;
    in.launcherFolder = env_.Folder();
    in.launcherFileName = env_.FileName();
    in.fileExists = [](const std::string& path) { return FileExists(path); };
    in.isRegisteredFolder = [this](const std::string& folder) {
        return IsRegisteredFolder(folder);
    };
    RunModeDecision decision = ::DetectRunMode(in);
    runMode_ = decision.runMode;
    needsServer_ = decision.needsServer;
    guest_ = decision.guest;

    LogLine("Launcher run mode: ", false);
    // All pieces go on the single line opened above, and only the last piece ends it.
    for (size_t i = 0; i < decision.logPieces.size(); ++i) {
        LogLine(decision.logPieces[i], i + 1 == decision.logPieces.size());
    }
    // An unknown run mode makes Init fail.
    return runMode_ != rmUnknown;
}

bool CLogic::Init(int rc, const std::wstring& modeArgument) {
    modeArgument_ = modeArgument;
    rc_ = rc;

    // The start code decides how the argument is read; other codes leave the folder and the window
    // handle unchanged.
    switch (rc) {
        case rcUninstallFrom:
        case rcUninstallTemp:
            installFolder_ = modeArgument;
            break;
        case rcDownload:
            clientWindow_ = ParseWindowHandle(modeArgument);
            break;
        case rcSetLongName:
            installFolder_ = FirstQuotedField(modeArgument);
            longNameRequest_ = FromThirdQuote(modeArgument);
            break;
        default:
            break;
    }

    debugMode_ = ReadDebugMode();

    LauncherConfigOptions options;
    options.autoInstall = autoInstall_;
    // The desktop-shortcut adjustment follows a desktop convention of the other system's newer
    // versions; kernel version numbers say nothing about it, so it never applies here.
    options.osMajor = 0;
    options.osMinor = 0;
    options.updatePathPlaceholder = PlaceholderString(ReadPlaceholder("UPDATE_PATH", 134));
    parts_->values =
        ReadLauncherConfig(parts_->config.LauncherRoot(), parts_->config.ThemeRoot(), options);
    autoInstall_ = parts_->values.automaticInstallMode;
    if (std::optional<std::string> promotion = PromotionUrlToOpen(parts_->values))
        plat::ShellOpen(*promotion);
    fullName_ = plat::FromUtf8(parts_->values.fullName);
    ReadUpdateKeys();

    // The fonts are set up only when the archive yields them.
    if (UnpackFonts(parts_->fonts, *parts_->archive, parts_->config.themePrefix)) {
        InitFonts(parts_->fonts);
    }

    if (!DetectRunMode())
        return false;
    stepMode_ = StepModeFor(runMode_);
    // The fast flag can stay set only in update mode.
    if (runMode_ != rmUpdate)
        fast_ = false;

    LanguageChoiceInputs language;
    language.runMode = runMode_;
    language.placeholder = PlaceholderString(ReadPlaceholder("LANGUAGE", 135));
    language.registryPath = plat::FromUtf8(parts_->config.regPath);
    language.systemLanguage = SystemLanguage();
    CLauncherLangTable* table = GetLanguageTable();
    // Whether the table is missing or the choice fails, the table is destroyed before returning
    // false.
    if (!table || !ChooseLanguage(language, parts_->languages, *table, parts_->chosenLanguage)) {
        DestroyLanguageTable();
        return false;
    }

    // Runs without a server end here, before any key, log hook or URL list is set up.
    if (!needsServer_)
        return true;

    CUrlSelector& urls = parts_->urls;
    urls.SetKey(ReadCudKey(parts_->config.LauncherRoot()));
    urls.SetLogFunction(
        [](void* context, const char* text, bool lineEnd) {
            // The context is the this pointer passed as the second argument below, cast back to
            // call LogLine.
            static_cast<const CLogic*>(context)->LogLine(text, lineEnd);
        },
        this);
    const std::vector<std::string> predefined =
        PlaceholderStringList(ReadPlaceholder("SERVER_URL", 133));
    // Without a launcher root, the selector is given no client update data element.
    const tinyxml2::XMLElement* cud =
        parts_->config.LauncherRoot()
            ? parts_->config.LauncherRoot()->FirstChildElement("ClientUpdateData")
            : nullptr;
    // Until the install folder is known, "CUD.dat" belongs beside the launcher, wherever the
    // launcher was started from.
    const std::wstring cudFolder =
        installFolder_.empty() ? plat::FromUtf8(env_.Folder()) : installFolder_;
    // Failures here throw, unlike the earlier steps, which return false.
    if (!urls.Init(cud, predefined, CudFilePath(cudFolder), debugMode_))
        throw InstallerTextError("Failed to initialize client update data");
    if (!urls.SelectServerURL())
        throw InstallerTextError("Failed to select server URL");
    return true;
}
