#pragma once
// Whom the assistant serves and whether it may act for them: the user the launcher runs as (the
// one the elevation tool names, else the real user), and whether this process acts as root.
#include <cstdint>
#include <optional>
#include <string>

struct AssistantIdentity {
    uint32_t user = 0;
    bool elevated = false;  // acting as root
};

// pkexecUid is the elevation tool's variable (PKEXEC_UID) when set. It counts only for a process
// the tool started as root (real user 0); a number that does not parse is refused (empty).
std::optional<AssistantIdentity> DetermineAssistantIdentity(
    uint32_t realUid, uint32_t effectiveUid, const std::optional<std::string>& pkexecUid);
