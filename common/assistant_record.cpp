/*
 * Encodes and decodes what crosses the assistant's pipe: a 4-byte command code, then, except for
 * command 2, the fixed record and its icon entries. Each field is described once in a slot table
 * (byte offset, size, pointer to member), and the same tables drive both the Put and the Take
 * helpers, so both directions walk one layout. Static asserts check at compile time that the
 * tables tile each block with no gap. Encoders build into a local buffer and append only on
 * success. Decoders fill a local object and assign the caller's only after every check passes;
 * failures carry the field's name for DescribeAssistantRecordStatus.
 */
#include "common/assistant_record.h"

#include <cstring>

#include "common/archive/little_endian.h"
#include "platform/text/text.h"

namespace {

using Error = AssistantRecordError;

// A UTF-16LE text field of Owner: it starts at offset bytes into the block and spans 2 * units
// bytes. The member pointer lets one table both read and write the struct.
template <typename Owner>
struct TextSlot {
    const char* name;
    size_t offset;
    size_t units;  // including the terminating zero
    std::wstring Owner::*member;
};

// A one-byte field at offset that holds 0 or 1.
template <typename Owner>
struct FlagSlot {
    const char* name;
    size_t offset;
    bool Owner::*member;
};

constexpr size_t kRecordCommandOffset = 0;
// Each slot starts where the one before ends. chInstallFolder at 4 with 261 units takes 522 bytes,
// so chUserName starts at 526. The chain ends with chTemp at 4106 + 2 * 517 = 5140, where the
// flags begin.
constexpr TextSlot<AssistantRecord> kRecordTexts[] = {
    {"chInstallFolder", 4, kMaxRecordInstallFolderUnits + 1, &AssistantRecord::installFolder},
    {"chUserName", 526, 257, &AssistantRecord::userName},
    {"chShortName", 1040, kMaxRecordShortNameUnits + 1, &AssistantRecord::shortName},
    {"chFullName", 1106, kMaxRecordFullNameUnits + 1, &AssistantRecord::fullName},
    {"chIconName", 1236, 65, &AssistantRecord::iconName},
    {"chRegPath", 1366, kMaxRecordRegPathUnits + 1, &AssistantRecord::regPath},
    {"chHelpLink", 1888, 261, &AssistantRecord::helpLink},
    {"chUrlInfoAbout", 2410, 261, &AssistantRecord::urlInfoAbout},
    {"chUrlUpdateInfo", 2932, 261, &AssistantRecord::urlUpdateInfo},
    {"chLnkDesctopIcon", 3454, 261, &AssistantRecord::desktopFolder},
    {"chLauncherName", 3976, 65, &AssistantRecord::launcherName},
    {"chTemp", 4106, kMaxRecordTempUnits + 1, &AssistantRecord::temp},
};
constexpr FlagSlot<AssistantRecord> kRecordFlags[] = {
    {"bIconPrograms", 5140, &AssistantRecord::iconPrograms},
    {"bIconProgramsFolder", 5141, &AssistantRecord::iconProgramsFolder},
    {"bIconStartMenu", 5142, &AssistantRecord::iconStartMenu},
};
// After the flags at 5140..5142 come one reserved byte and the 4-byte icon count at 5144..5147,
// for 5148 bytes in all.
constexpr size_t kRecordReservedOffset = 5143;
constexpr size_t kRecordIconCountOffset = 5144;

// Name takes 65 units (130 bytes), so Exec starts at 130 and ends at 130 + 522 = 652. The Action
// flag is at 652 and the reserved byte at 653, for 654 bytes.
constexpr TextSlot<AssistantIconEntry> kEntryTexts[] = {
    {"Name", 0, 65, &AssistantIconEntry::name},
    {"Exec", 130, 261, &AssistantIconEntry::exec},
};
constexpr FlagSlot<AssistantIconEntry> kEntryFlags[] = {
    {"Action", 652, &AssistantIconEntry::add},
};
constexpr size_t kEntryReservedOffset = 653;

// The text slots lie back to back after the command code, and the numbers after them fill the
// rest exactly: a slot of the wrong size would move every field behind it.
template <typename Owner, size_t N>
constexpr bool SlotsAdjoin(const TextSlot<Owner> (&slots)[N], size_t start, size_t end) {
    for (const auto& slot : slots) {
        if (slot.offset != start)
            return false;
        start += 2 * slot.units;
    }
    return start == end;
}
// A changed offset or unit count fails the build instead of silently shifting the fields behind
// it.
static_assert(SlotsAdjoin(kRecordTexts, 4, kRecordFlags[0].offset));
static_assert(kRecordIconCountOffset + 4 == kAssistantRecordSize);
static_assert(SlotsAdjoin(kEntryTexts, 0, kEntryFlags[0].offset));
static_assert(kEntryReservedOffset + 1 == kAssistantIconEntrySize);

// Surrogate ranges of UTF-16. They are used to refuse unpaired units when decoding and surrogate
// values when encoding.
bool IsHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

AssistantRecordStatus Fail(Error error, std::string field) {
    return {error, std::move(field)};
}

// Each wchar_t is taken as one whole code point, so any surrogate value or a value above 0x10FFFF
// is refused. The text plus its terminator must fit: chShortName's 33 units hold at most 32 units
// of text. The slot is written only after every check passes.
AssistantRecordStatus PutText(const std::wstring& text, const char* name, size_t units,
                              uint8_t* slot) {
    for (wchar_t c : text) {
        if (c == L'\0')
            return Fail(Error::TextHoldsZero, name);
        if (uint32_t(c) > 0x10FFFF || IsHighSurrogate(uint32_t(c)) || IsLowSurrogate(uint32_t(c)))
            return Fail(Error::TextNotUtf16, name);
    }
    const std::vector<uint8_t> bytes = plat::ToUtf16Le(text);
    if (bytes.size() / 2 + 1 > units)
        return Fail(Error::TextTooLong, name);
    if (!bytes.empty())
        std::memcpy(slot, bytes.data(), bytes.size());  // the rest of the slot is already zero
    return {};
}

// Accepts exactly one byte form per text: a first zero unit inside the slot, only zeros after it,
// and properly paired surrogates before it. For example, D800 DC00 0000 passes, while D800 0041
// 0000 fails. That single form is why a decoded record re-encodes to the same bytes.
AssistantRecordStatus TakeText(const uint8_t* slot, const char* name, size_t units,
                               std::wstring& text) {
    size_t used = 0;
    while (used < units && LoadLe16(slot + 2 * used) != 0)
        ++used;
    if (used == units)
        return Fail(Error::TextNotTerminated, name);
    for (size_t i = used + 1; i < units; ++i)
        if (LoadLe16(slot + 2 * i) != 0)
            return Fail(Error::TextNotZeroPadded, name);
    for (size_t i = 0; i < used; ++i) {
        const uint32_t unit = LoadLe16(slot + 2 * i);
        if (IsLowSurrogate(unit))
            return Fail(Error::TextNotUtf16, name);
        if (IsHighSurrogate(unit)) {
            if (i + 1 == used || !IsLowSurrogate(LoadLe16(slot + 2 * (i + 1))))
                return Fail(Error::TextNotUtf16, name);
            ++i;
        }
    }
    text = plat::FromUtf16Le(slot, 2 * used);
    return {};
}

// Only 0 and 1 are accepted, because encoding writes a true flag as 1. Any other byte would not
// survive a round trip.
AssistantRecordStatus TakeFlag(uint8_t byte, const char* name, bool& flag) {
    if (byte > 1)
        return Fail(Error::FlagNotBoolean, name);
    flag = byte == 1;
    return {};
}

// Fills a zeroed block from the slots of one owner; texts first, then flags.
template <typename Owner, size_t T, size_t F>
AssistantRecordStatus PutSlots(const Owner& owner, const TextSlot<Owner> (&texts)[T],
                               const FlagSlot<Owner> (&flags)[F], uint8_t* block) {
    // On a text failure the block is left partly filled. Both callers build it in a local vector
    // that is then dropped.
    for (const auto& slot : texts) {
        AssistantRecordStatus status =
            PutText(owner.*slot.member, slot.name, slot.units, block + slot.offset);
        if (!status.Ok())
            return status;
    }
    for (const auto& slot : flags)
        block[slot.offset] = owner.*slot.member ? 1 : 0;
    return {};
}

template <typename Owner, size_t T, size_t F>
AssistantRecordStatus TakeSlots(const uint8_t* block, const TextSlot<Owner> (&texts)[T],
                                const FlagSlot<Owner> (&flags)[F], size_t reservedOffset,
                                Owner& owner) {
    // Fields are checked in table order, and the first failure is the one reported.
    for (const auto& slot : texts) {
        AssistantRecordStatus status =
            TakeText(block + slot.offset, slot.name, slot.units, owner.*slot.member);
        if (!status.Ok())
            return status;
    }
    for (const auto& slot : flags) {
        AssistantRecordStatus status = TakeFlag(block[slot.offset], slot.name, owner.*slot.member);
        if (!status.Ok())
            return status;
    }
    if (block[reservedOffset] != 0)
        return Fail(Error::ReservedNotZero, "reserved byte at " + std::to_string(reservedOffset));
    return {};
}

// The range 1..9 includes 6 and 9. They pass this check like any other code.
bool IsKnownCommand(uint32_t command) {
    return command >= kFirstAssistantCommand && command <= kLastAssistantCommand;
}

// The count is judged as a signed value. A stored word above 0x7FFFFFFF becomes negative through
// the cast in DecodeAssistantRecord and is refused here.
AssistantRecordStatus CheckIconCount(int32_t count) {
    if (count < 0)
        return Fail(Error::IconCountNegative, "icon count");
    if (count > kMaxAssistantIconEntries)
        return Fail(Error::IconCountTooLarge, "icon count");
    return {};
}

}  // namespace

std::string DescribeAssistantRecordStatus(const AssistantRecordStatus& status) {
    const std::string& f = status.field;
    // The field text is spliced into the sentence, for example "chFullName is too long for its
    // field".
    switch (status.error) {
        case Error::None:
            return "the assistant data is in order";
        case Error::WrongSize:
            return "the assistant data has the wrong size at the " + f;
        case Error::UnknownCommand:
            return "unknown assistant command in the " + f;
        case Error::CommandMismatch:
            return "the record names another command than the " + f + " in front of it";
        case Error::TextNotTerminated:
            return f + " does not end inside its field";
        case Error::TextNotZeroPadded:
            return f + " holds data after its terminating zero";
        case Error::TextNotUtf16:
            return f + " is not valid UTF-16 text";
        case Error::TextTooLong:
            return f + " is too long for its field";
        case Error::TextHoldsZero:
            return f + " holds a zero character";
        case Error::FlagNotBoolean:
            return f + " is neither 0 nor 1";
        case Error::ReservedNotZero:
            return "the " + f + " is not zero";
        case Error::IconCountNegative:
            return "the " + f + " is negative";
        case Error::IconCountTooLarge:
            return "the " + f + " is above " + std::to_string(kMaxAssistantIconEntries);
    }
    // Reached only for an error value outside the enum's listed cases.
    return "unknown assistant data error";
}

AssistantRecordStatus EncodeAssistantRecord(const AssistantRecord& record, int32_t iconCount,
                                            std::vector<uint8_t>& out) {
    // The command and the count are checked before anything is built, so out is untouched on any
    // failure.
    if (!IsKnownCommand(record.command))
        return Fail(Error::UnknownCommand, "record");
    AssistantRecordStatus status = CheckIconCount(iconCount);
    if (!status.Ok())
        return status;
    std::vector<uint8_t> block(kAssistantRecordSize, 0);
    // The record repeats the command code at its own offset 0. The decoder later compares it with
    // the code in front of the record.
    StoreLe32(block.data() + kRecordCommandOffset, record.command);
    status = PutSlots(record, kRecordTexts, kRecordFlags, block.data());
    if (!status.Ok())
        return status;
    StoreLe32(block.data() + kRecordIconCountOffset, uint32_t(iconCount));
    out.insert(out.end(), block.begin(), block.end());
    return {};
}

AssistantRecordStatus DecodeAssistantRecord(std::span<const uint8_t> bytes, AssistantRecord& record,
                                            int32_t& iconCount) {
    // Checking the size first means every fixed offset read below lies inside bytes.
    if (bytes.size() != kAssistantRecordSize)
        return Fail(Error::WrongSize, "record");
    AssistantRecord decoded;
    decoded.command = LoadLe32(bytes.data() + kRecordCommandOffset);
    if (!IsKnownCommand(decoded.command))
        return Fail(Error::UnknownCommand, "record");
    AssistantRecordStatus status =
        TakeSlots(bytes.data(), kRecordTexts, kRecordFlags, kRecordReservedOffset, decoded);
    if (!status.Ok())
        return status;
    // The stored word is cast to a signed value, which gives CheckIconCount its negative case.
    const int32_t count = int32_t(LoadLe32(bytes.data() + kRecordIconCountOffset));
    status = CheckIconCount(count);
    if (!status.Ok())
        return status;
    record = std::move(decoded);
    iconCount = count;
    return {};
}

AssistantRecordStatus EncodeAssistantIconEntry(const AssistantIconEntry& entry,
                                               std::vector<uint8_t>& out) {
    std::vector<uint8_t> block(kAssistantIconEntrySize, 0);
    AssistantRecordStatus status = PutSlots(entry, kEntryTexts, kEntryFlags, block.data());
    if (!status.Ok())
        return status;
    out.insert(out.end(), block.begin(), block.end());
    return {};
}

AssistantRecordStatus DecodeAssistantIconEntry(std::span<const uint8_t> bytes,
                                               AssistantIconEntry& entry) {
    if (bytes.size() != kAssistantIconEntrySize)
        return Fail(Error::WrongSize, "icon entry");
    AssistantIconEntry decoded;
    AssistantRecordStatus status =
        TakeSlots(bytes.data(), kEntryTexts, kEntryFlags, kEntryReservedOffset, decoded);
    if (!status.Ok())
        return status;
    entry = std::move(decoded);
    return {};
}

size_t AssistantMessageSize(uint32_t command, int32_t iconCount) {
    // Command 2 is only the 4-byte code. Any other command adds the record and one 654-byte block
    // per icon; a negative count adds none.
    if (command == kAssistantCommandWithoutRecord)
        return kAssistantCommandSize;
    return kAssistantCommandSize + kAssistantRecordSize +
           kAssistantIconEntrySize * size_t(iconCount < 0 ? 0 : iconCount);
}

AssistantRecordStatus EncodeAssistantMessage(const AssistantMessage& message,
                                             std::vector<uint8_t>& out) {
    if (!IsKnownCommand(message.command))
        return Fail(Error::UnknownCommand, "command code");
    std::vector<uint8_t> bytes;
    PutLe32(bytes, message.command);
    if (message.command != kAssistantCommandWithoutRecord) {
        // The record's own command must match the code written in front of it, as the decoder will
        // require.
        if (message.record.command != message.command)
            return Fail(Error::CommandMismatch, "command code");
        // The count is checked before the cast to int32, so the cast cannot wrap. A failing
        // entry's field gets its index in front, for example "icon entry 3 Exec".
        if (message.icons.size() > size_t(kMaxAssistantIconEntries))
            return Fail(Error::IconCountTooLarge, "icon count");
        AssistantRecordStatus status =
            EncodeAssistantRecord(message.record, int32_t(message.icons.size()), bytes);
        for (size_t i = 0; status.Ok() && i < message.icons.size(); ++i) {
            status = EncodeAssistantIconEntry(message.icons[i], bytes);
            if (!status.Ok())
                status.field = "icon entry " + std::to_string(i) + " " + status.field;
        }
        if (!status.Ok())
            return status;
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
}

AssistantRecordStatus DecodeAssistantMessage(std::span<const uint8_t> bytes,
                                             AssistantMessage& message) {
    // The order matters here. The code is read first, because it decides whether a record follows,
    // and the record is read before the total size, because only the record holds the icon count.
    if (bytes.size() < kAssistantCommandSize)
        return Fail(Error::WrongSize, "command code");
    AssistantMessage decoded;
    decoded.command = LoadLe32(bytes.data());
    if (!IsKnownCommand(decoded.command))
        return Fail(Error::UnknownCommand, "command code");
    if (decoded.command == kAssistantCommandWithoutRecord) {
        // Command 2 must be exactly 4 bytes long. Anything after the code is refused.
        if (bytes.size() != kAssistantCommandSize)
            return Fail(Error::WrongSize, "command code");
        message = std::move(decoded);
        return {};
    }
    // This guarantees the subspan below lies inside bytes.
    if (bytes.size() < kAssistantCommandSize + kAssistantRecordSize)
        return Fail(Error::WrongSize, "record");
    int32_t count = 0;
    AssistantRecordStatus status = DecodeAssistantRecord(
        bytes.subspan(kAssistantCommandSize, kAssistantRecordSize), decoded.record, count);
    if (!status.Ok())
        return status;
    if (decoded.record.command != decoded.command)
        return Fail(Error::CommandMismatch, "command code");
    // Exact equality also refuses trailing bytes. With 2 icons the message must be 4 + 5148 + 2 *
    // 654 = 6460 bytes, and its entries start at 5152 and 5806.
    if (bytes.size() != AssistantMessageSize(decoded.command, count))
        return Fail(Error::WrongSize, "icon entries");
    // The count is at most 1024 here, and the size check above ensures every entry's subspan is
    // inside bytes.
    decoded.icons.resize(size_t(count));
    size_t offset = kAssistantCommandSize + kAssistantRecordSize;
    for (int32_t i = 0; i < count; ++i, offset += kAssistantIconEntrySize) {
        status = DecodeAssistantIconEntry(bytes.subspan(offset, kAssistantIconEntrySize),
                                          decoded.icons[size_t(i)]);
        if (!status.Ok()) {
            status.field = "icon entry " + std::to_string(i) + " " + status.field;
            return status;
        }
    }
    message = std::move(decoded);
    return {};
}
