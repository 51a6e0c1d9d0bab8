#include "assistant/assistant_context.h"

#include "assistant/all_users_shortcuts.h"

#include "common/assistant_codes.h"
#include "common/log.h"
#include "platform/files/file.h"

AssistantContext::AssistantContext(plat::WindowHandle window, int parentPid)
    : launcherPid(parentPid),
      answers(window, parentPid),
      progress([this](int percent) { answers.Post(kMessageWorkResult, kCommandProgress, percent); },
               SteadyMilliseconds),
      tree(progress),
      applyAllUsersIconEntries(ApplyAllUsersIconEntries) {}

void AssistantContext::SetLastError(int32_t code) {
    AssistantLog("setLastAssistantError: error = " + std::to_string(code) +
                 ", lastError = " + std::to_string(plat::LastSystemError()));
    lastError_ = code;
}

void AssistantLog(const std::string& line, bool lineEnd) {
    if (g_pLog)
        g_pLog->WriteLine(line, lineEnd);
}
