#include "launcher/core/client/external_applications.h"

#include "common/log.h"
#include "launcher/update/install_path_resolver.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace {

void Log(CLogImplW* log, const std::wstring& text) {
    if (log)
        log->WriteLine(text);
}

}  // namespace

void RunExternalApplications(const std::wstring& installFolder,
                             std::vector<ExternalProgram>& applications, CLogImplW* log) {
    if (applications.empty())
        return;
    Log(log, L"");
    Log(log, L"--- Run external applications ---");
    Log(log, L"");
    CInstallPathResolver resolver(plat::ToUtf8(installFolder));
    for (ExternalProgram& application : applications) {
        if (!application.toRun)
            continue;
        application.started = true;
        const ResolvedPath resolved = resolver.Resolve(application.relativePath);
        const std::wstring shown = resolved.native.empty()
                                       ? plat::FromUtf8(application.relativePath)
                                       : plat::FromUtf8(resolved.native);
        Log(log, L"  Run ext file: " + ShowControlCharacters(shown));
        if (resolved.state == ResolvedState::Refused || resolved.state == ResolvedState::Blocked) {
            Log(log,
                L"   .. fail - refused: " + ShowControlCharacters(plat::FromUtf8(resolved.why)));
            continue;
        }
        if (resolved.state == ResolvedState::Missing) {
            Log(log, L"   .. fail - file not found");
            continue;
        }
        std::vector<std::wstring> argv{plat::FromUtf8(resolved.native)};
        for (std::wstring& argument : plat::SplitArguments(plat::FromUtf8(application.parameters)))
            argv.push_back(std::move(argument));
        std::optional<plat::ProcessHandle> process =
            plat::SpawnProcess(argv, plat::ToUtf8(installFolder));
        Log(log, process ? L"   .. ok" : L"   .. fail");
    }
    Log(log, L"");
    Log(log, L"---------------------------------");
}
