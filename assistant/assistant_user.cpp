#include "assistant/assistant_user.h"

#include <charconv>

std::optional<AssistantIdentity> DetermineAssistantIdentity(
    uint32_t realUid, uint32_t effectiveUid, const std::optional<std::string>& pkexecUid) {
    AssistantIdentity identity{realUid, effectiveUid == 0};
    if (realUid == 0 && pkexecUid) {
        uint32_t value = 0;
        const char* begin = pkexecUid->data();
        const char* end = begin + pkexecUid->size();
        const auto [at, error] = std::from_chars(begin, end, value);
        if (pkexecUid->empty() || error != std::errc() || at != end)
            return std::nullopt;
        identity.user = value;
    }
    return identity;
}
