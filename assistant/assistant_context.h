#pragma once
// What one run of the assistant knows and shares between its steps: whom it serves, the command
// it received, the result it will report, the cancel flag and the progress reporter.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "assistant/launcher_answers.h"
#include "assistant/progress_reporter.h"
#include "common/assistant_record.h"

using AllUsersIconStep = std::function<bool(
    const AssistantRecord& record, const std::vector<AssistantIconEntry>& entries, int32_t slot)>;

struct AssistantContext {
    AssistantContext(plat::WindowHandle window, int parentPid);

    uint32_t user = 0;    // the user the launcher runs as
    int launcherPid = 0;  // the launcher process (the pipe's peer)
    LauncherAnswers answers;
    ProgressReporter progress;
    TreeProgress tree;
    AssistantMessage message;
    std::atomic<bool> cancel{false};
    // The links for all users (a test may put another step here).
    AllUsersIconStep applyAllUsersIconEntries;

    // Records the code that the final answer reports (the last call wins) and logs it.
    void SetLastError(int32_t code);
    int32_t LastError() const { return lastError_; }
    bool Cancelled() const { return cancel.load(); }

private:
    int32_t lastError_ = 0;
};

// A line in the assistant's log (nothing when it has none).
void AssistantLog(const std::string& line, bool lineEnd = true);
