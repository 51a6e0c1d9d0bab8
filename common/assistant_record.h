#pragma once
// The data the launcher hands its elevated assistant with a command: the fixed 5148-byte record
// and the 654-byte icon entries that follow it. Numbers are little-endian; texts are UTF-16LE,
// each ending in a zero unit inside its slot with zeros after it. Both programs use this one
// codec. The assistant runs as root and takes every byte as hostile: decoding checks everything
// before any field is used, and a record that decodes re-encodes to exactly the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr size_t kAssistantRecordSize = 5148;
constexpr size_t kAssistantIconEntrySize = 654;
constexpr size_t kAssistantCommandSize = 4;
// A policy cap, not a limit of the layout: one entry per shortcut of the game and its additional
// applications, far below this. It bounds what the root side reads (about 650 KiB).
constexpr int32_t kMaxAssistantIconEntries = 1024;

// The command codes that may stand in front of a payload; 6 tags progress reports and 9 is the
// cancel request, both read like any other code and then not carried out.
constexpr uint32_t kFirstAssistantCommand = 1;
constexpr uint32_t kLastAssistantCommand = 9;
// The only command sent without a record.
constexpr uint32_t kAssistantCommandWithoutRecord = 2;

// The longest texts of the record that a launcher's configuration chooses, in UTF-16 units
// without the terminating zero: a longer one cannot reach the assistant at all.
constexpr size_t kMaxRecordInstallFolderUnits = 260;
constexpr size_t kMaxRecordShortNameUnits = 32;
constexpr size_t kMaxRecordFullNameUnits = 64;
constexpr size_t kMaxRecordRegPathUnits = 260;
constexpr size_t kMaxRecordTempUnits = 516;

struct AssistantRecord {
    uint32_t command = 0;
    std::wstring installFolder;  // chInstallFolder, 261 units
    std::wstring userName;       // chUserName, 257 units
    std::wstring shortName;      // chShortName, 33 units
    std::wstring fullName;       // chFullName, 65 units
    std::wstring iconName;       // chIconName, 65 units
    std::wstring regPath;        // chRegPath, 261 units
    std::wstring helpLink;       // chHelpLink, 261 units
    std::wstring urlInfoAbout;   // chUrlInfoAbout, 261 units
    std::wstring urlUpdateInfo;  // chUrlUpdateInfo, 261 units
    std::wstring desktopFolder;  // chLnkDesctopIcon, 261 units
    std::wstring launcherName;   // chLauncherName, 65 units
    std::wstring temp;           // chTemp, 517 units
    bool iconPrograms = false;
    bool iconProgramsFolder = false;
    bool iconStartMenu = false;

    bool operator==(const AssistantRecord&) const = default;
};

struct AssistantIconEntry {
    std::wstring name;  // 65 units: the shortcut's name
    std::wstring exec;  // 261 units: the program inside the install folder it starts
    bool add = false;   // Add (1) or Del (0)

    bool operator==(const AssistantIconEntry&) const = default;
};

// One command as it crosses the pipe: the code, then (except for the one command without a record)
// the record and as many icon entries as the record's count says.
struct AssistantMessage {
    uint32_t command = 0;
    AssistantRecord record;
    std::vector<AssistantIconEntry> icons;

    bool operator==(const AssistantMessage&) const = default;
};

enum class AssistantRecordError {
    None,
    WrongSize,          // the bytes are not exactly as long as the layout demands
    UnknownCommand,     // a command code outside 1..9
    CommandMismatch,    // the record names another command than the code in front of it
    TextNotTerminated,  // no zero unit inside the text's slot
    TextNotZeroPadded,  // something other than zeros after the terminating zero
    TextNotUtf16,       // a surrogate without its partner
    TextTooLong,        // (encoding) the text and its terminator do not fit the slot
    TextHoldsZero,      // (encoding) a zero character would cut the text short
    FlagNotBoolean,     // a one-byte flag other than 0 or 1
    ReservedNotZero,    // a reserved byte that is not zero
    IconCountNegative,
    IconCountTooLarge,  // above kMaxAssistantIconEntries
};

struct AssistantRecordStatus {
    AssistantRecordError error = AssistantRecordError::None;
    // The field concerned, in the record's own names ("chInstallFolder", "bIconPrograms", ...).
    std::string field;

    bool Ok() const { return error == AssistantRecordError::None; }
};

// A sentence for the log and for error boxes, naming the field.
std::string DescribeAssistantRecordStatus(const AssistantRecordStatus& status);

// Appends exactly kAssistantRecordSize bytes, or nothing on failure.
AssistantRecordStatus EncodeAssistantRecord(const AssistantRecord& record, int32_t iconCount,
                                            std::vector<uint8_t>& out);
// bytes must be exactly kAssistantRecordSize long. record and iconCount are set only on success.
AssistantRecordStatus DecodeAssistantRecord(std::span<const uint8_t> bytes, AssistantRecord& record,
                                            int32_t& iconCount);

// Appends exactly kAssistantIconEntrySize bytes, or nothing on failure.
AssistantRecordStatus EncodeAssistantIconEntry(const AssistantIconEntry& entry,
                                               std::vector<uint8_t>& out);
AssistantRecordStatus DecodeAssistantIconEntry(std::span<const uint8_t> bytes,
                                               AssistantIconEntry& entry);

// The number of bytes of a whole message with that many icon entries.
size_t AssistantMessageSize(uint32_t command, int32_t iconCount);
// Appends the whole message (the record's count is the number of icons), or nothing on failure.
AssistantRecordStatus EncodeAssistantMessage(const AssistantMessage& message,
                                             std::vector<uint8_t>& out);
// bytes must be exactly one whole message. message is set only on success.
AssistantRecordStatus DecodeAssistantMessage(std::span<const uint8_t> bytes,
                                             AssistantMessage& message);
