/*
 * Holds the basic members of CLogic: its construction and destruction, the logging helpers, the
 * copying of the start-up state, and access to the configuration and language strings. The
 * constructor fills in the OS description and creates the LogicParts that the configuration
 * accessors read. The logging helpers write only after SetLog has given a log; earlier lines are
 * dropped.
 */
#include "launcher/core/logic/logic.h"
#include "launcher/core/headless_progress.h"

#include "common/log.h"
#include "launcher/config/language_table.h"
#include "launcher/core/logic/logic_parts.h"
#include "platform/text/text.h"
#include "skin/skin_context.h"
#include "skin/skin_dialog.h"
#include "window_system/desktop_session.h"

CLogic::CLogic(LauncherEnvironment environment)
    : env_(std::move(environment)), parts_(std::make_unique<LogicParts>()) {
    plat::DescribeOs(osInfo_);
}

CLogic::~CLogic() {
    // A failure raised after the dialog was created leaves it to the destructor.
    DestroyDialogStandIn();
}

void CLogic::LogLine(const std::string& text, bool lineEnd) const {
    if (log_)
        log_->WriteLine(text, lineEnd);
}

void CLogic::LogNewLine() const {
    if (log_)
        log_->WriteNewLines(1);
}

void CLogic::ApplyStartupState(const StartupState& state) {
    headless_ = IsHeadlessRun(state.headless);
    // The line reaches the log only if SetLog came before this call.
    if (headless_)
        LogLine("Headless run: progress on standard output");
    uninstallPath_ = state.uninstallPath;
    elevatedUpdate_ = state.elevatedUpdate;
    if (elevatedUpdate_)
        LogLine("Elevated update of this installation");
    fast_ = state.fast;
    if (fast_)
        LogLine("Use fast update mode");
    verifyAll_ = state.verifyAll;
    // A critical client start also counts as a start by the client, so anything that checks
    // runByClient_ covers both switches.
    runByClient_ = state.runByClient || state.runByClientCritical;
    runByClientCritical_ = state.runByClientCritical;
    restart_ = state.restart;
    autoInstall_ = state.autoInstall;
    chosenFolder_ = state.installFolder;
    guestChosen_ = state.guestInstall;
}

bool CLogic::LauncherLogEnabled() const {
    return parts_->config.logLauncher;
}

const std::string& CLogic::RegistryPath() const {
    // The reference points into parts_, so it stays valid for the life of this object.
    return parts_->config.regPath;
}

std::wstring CLogic::LanguageString(int id) const {
    CLauncherLangTable* table = GetLanguageTable();
    // Without a language table, every id gives an empty string.
    return table ? table->GetString(id) : std::wstring();
}
