// Corvane entry: the elevated assistant. One command of the launcher that started it per run.
#include <charconv>
#include <string>

#include "assistant/assistant_context.h"
#include "assistant/assistant_user.h"
#include "assistant/command_run.h"
#include "assistant/launcher_connection.h"
#include "common/assistant_codes.h"
#include "platform/process/process.h"
#include "platform/process/process_identity.h"
#include "platform/process/standard_streams.h"

namespace {
constexpr uint32_t kSecretWaitMs = 10000;
}

int main(int argc, char** argv) {
    plat::PrepareStandardStreams();
    if (argc != 2)
        return 0;
    const std::string argument = argv[1];
    plat::WindowHandle window = plat::kNoWindow;
    const auto [end, error] =
        std::from_chars(argument.data(), argument.data() + argument.size(), window);
    if (argument.empty() || error != std::errc() || end != argument.data() + argument.size())
        return 0;

    // The secret comes first: the launcher writes it only after it knows this process's id, so no
    // answer of ours can reach it before it can tell it is ours.
    CommandRunSetup setup;
    setup.secret = plat::ReadStandardInputLine(kSecretLength, kSecretWaitMs).value_or("");

    const std::optional<AssistantIdentity> identity = DetermineAssistantIdentity(
        plat::RealUserId(), plat::OwnUserId(), plat::EnvironmentValue("PKEXEC_UID"));
    if (!identity)
        return 0;
    AssistantContext context(window, plat::ParentProcessId());
    context.user = identity->user;
    if (!plat::SetWindowPeerUser(identity->user))
        return 0;
    if (!identity->elevated) {
        context.answers.Post(kMessageNotAdmin, 0, 0);
        return 0;
    }
    // Root's folders, registry files and copies are never made with the user's mask or limits.
    plat::DetachFromStartingUser();
    setup.executablePath = plat::OwnExecutablePath().string();
    RunAssistantCommand(context, setup);
    return 0;
}
