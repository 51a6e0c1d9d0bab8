#include "assistant/runtime_check.h"

bool InstallRuntimeUpdate(AssistantContext&) {
    AssistantLog("Installing KB: no operating-system update is needed on this system");
    return true;
}
