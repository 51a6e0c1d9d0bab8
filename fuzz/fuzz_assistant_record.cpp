// The assistant's reader of a command message (code, record, icon entries): any bytes must be
// taken or refused cleanly, and whatever it takes must encode back to exactly the same bytes, so
// that nothing in the message escapes the checks unseen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/assistant_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    AssistantMessage message;
    if (DecodeAssistantMessage(bytes, message).Ok()) {
        std::vector<uint8_t> again;
        if (!EncodeAssistantMessage(message, again).Ok() ||
            !std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()))
            std::abort();
    }
    // The pieces alone, as a reader that takes the record and the entries one read at a time.
    if (size >= kAssistantRecordSize) {
        AssistantRecord record;
        int32_t count = 0;
        if (DecodeAssistantRecord(bytes.first(kAssistantRecordSize), record, count).Ok() &&
            (count < 0 || count > kMaxAssistantIconEntries))
            std::abort();
    }
    if (size >= kAssistantIconEntrySize) {
        AssistantIconEntry entry;
        DecodeAssistantIconEntry(bytes.last(kAssistantIconEntrySize), entry);
    }
    return 0;
}
