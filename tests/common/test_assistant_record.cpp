/*
 * Checks the binary codec for assistant records against byte layouts that the tests write out for
 * themselves. A record is a fixed 5148-byte block. An icon entry is 654 bytes. A message is a
 * 4-byte command code, optionally followed by a record and then the record's icon entries. The
 * tables below give each field's offset and slot size, and pointers to members let one loop set or
 * read every text. The tests compare encoded bytes against these tables, round-trip records and
 * messages, and corrupt one spot of valid bytes at a time, expecting a named error and field. A
 * failed encode is expected to leave its output vector empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/assistant_record.h"

namespace {

using Error = AssistantRecordError;

// The layout written out independently of the codec: field, byte offset, slot size in UTF-16
// units (terminator included), and the member it carries.
template <typename Owner>
struct TextField {
    // The name the codec reports in a status's field when this slot is at fault, and that its
    // description text must contain.
    const char* name;
    // Byte offset of the slot's first unit, measured from the start of the record or of the icon
    // entry.
    size_t offset;
    // Each unit is two bytes, so a slot spans 2 * units bytes and holds at most units - 1
    // characters' worth of UTF-16 before its terminator.
    size_t units;
    // Pointer to member, so the same loop can fill or read each text of a record or entry by table
    // row.
    std::wstring Owner::*member;
};

// The slots are contiguous. chInstallFolder spans 261 * 2 = 522 bytes from 4, ending at 526 where
// chUserName begins. The chain continues to chTemp, which ends at 4106 + 1034 = 5140, where the
// flags start.
const TextField<AssistantRecord> kTextFields[] = {
    {"chInstallFolder", 4, 261, &AssistantRecord::installFolder},
    {"chUserName", 526, 257, &AssistantRecord::userName},
    {"chShortName", 1040, 33, &AssistantRecord::shortName},
    {"chFullName", 1106, 65, &AssistantRecord::fullName},
    {"chIconName", 1236, 65, &AssistantRecord::iconName},
    {"chRegPath", 1366, 261, &AssistantRecord::regPath},
    {"chHelpLink", 1888, 261, &AssistantRecord::helpLink},
    {"chUrlInfoAbout", 2410, 261, &AssistantRecord::urlInfoAbout},
    {"chUrlUpdateInfo", 2932, 261, &AssistantRecord::urlUpdateInfo},
    {"chLnkDesctopIcon", 3454, 261, &AssistantRecord::desktopFolder},
    {"chLauncherName", 3976, 65, &AssistantRecord::launcherName},
    {"chTemp", 4106, 517, &AssistantRecord::temp},
};

// A one-byte boolean in the record; the decoder accepts only 0 or 1 there.
struct FlagField {
    const char* name;
    size_t offset;
    bool AssistantRecord::*member;
};

// Bytes 5140 to 5142 hold the flags. Byte 5143 is reserved and must be zero. Bytes 5144 to 5147
// hold the icon count as a little-endian 32-bit value, for 5148 bytes in all.
const FlagField kFlagFields[] = {
    {"bIconPrograms", 5140, &AssistantRecord::iconPrograms},
    {"bIconProgramsFolder", 5141, &AssistantRecord::iconProgramsFolder},
    {"bIconStartMenu", 5142, &AssistantRecord::iconStartMenu},
};

// Name spans bytes 0 to 130 and Exec spans 130 to 652. The Action flag sits at 652 and a reserved
// zero byte at 653, giving the 654-byte entry.
const TextField<AssistantIconEntry> kEntryFields[] = {
    {"Name", 0, 65, &AssistantIconEntry::name},
    {"Exec", 130, 261, &AssistantIconEntry::exec},
};

// Reads a little-endian unit, low byte first; at() throws instead of reading past a short buffer.
uint16_t UnitAt(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint16_t(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

// Writes the low byte first, matching UnitAt.
void SetUnit(std::vector<uint8_t>& bytes, size_t offset, uint16_t unit) {
    bytes.at(offset) = uint8_t(unit);
    bytes.at(offset + 1) = uint8_t(unit >> 8);
}

// Each byte is widened to 32 bits before shifting, so a top byte of 0x80 or more does not overflow
// a promoted int.
uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t(bytes.at(offset)) | uint32_t(bytes.at(offset + 1)) << 8 |
           uint32_t(bytes.at(offset + 2)) << 16 | uint32_t(bytes.at(offset + 3)) << 24;
}

// All texts are ASCII and shorter than their slots, so each leaves zero padding.
// iconProgramsFolder stays false, so the flag bytes mix 1 and 0.
AssistantRecord SampleRecord(uint32_t command = 1) {
    AssistantRecord record;
    record.command = command;
    record.installFolder = L"/opt/Demo Game";
    record.userName = L"host\\alice";
    record.shortName = L"demo";
    record.fullName = L"Demo Game";
    record.iconName = L"Demo Icon";
    record.regPath = L"Software\\DemoGames\\Demo";
    record.helpLink = L"http://updates.example/help";
    record.urlInfoAbout = L"http://updates.example/about";
    record.urlUpdateInfo = L"empty";
    record.desktopFolder = L"/home/alice/Desktop";
    record.launcherName = L"Launcher.exe";
    record.temp = L"/opt/Demo Game/game.exe";
    record.iconPrograms = true;
    record.iconStartMenu = true;
    return record;
}

// A helper returning a value cannot use ASSERT, so a failed encode is recorded and whatever was
// written is still returned.
std::vector<uint8_t> Encoded(const AssistantRecord& record, int32_t count) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodeAssistantRecord(record, count, bytes).Ok());
    return bytes;
}

// Only the status matters here, which lets it serve as the decode callback for the
// unterminated-text checks.
AssistantRecordStatus DecodeRecord(const std::vector<uint8_t>& bytes) {
    AssistantRecord record;
    int32_t count = 0;
    return DecodeAssistantRecord(bytes, record, count);
}

AssistantRecordStatus DecodeEntry(const std::vector<uint8_t>& bytes) {
    AssistantIconEntry entry;
    return DecodeAssistantIconEntry(bytes, entry);
}

// Every text filled to the last unit its slot holds, each with a letter of its own: any slot of
// the wrong offset or size shows as a wrong letter or a missing terminator somewhere.
TEST(AssistantRecordLayout, EveryFieldFillsExactlyItsSlot) {
    AssistantRecord record;
    record.command = 5;
    // Row i gets the letter 'A' + i, so chInstallFolder is all 'A' and chTemp, the twelfth row, is
    // all 'L'. Each text is one unit short of its slot, leaving exactly the terminator.
    for (size_t i = 0; i < std::size(kTextFields); ++i)
        record.*kTextFields[i].member = std::wstring(kTextFields[i].units - 1, wchar_t(L'A' + i));
    // Only the middle flag is set, so a flag written one byte off would show as a misplaced 1.
    record.iconProgramsFolder = true;
    const std::vector<uint8_t> bytes = Encoded(record, 7);
    // 4 bytes of command, text slots up to 5140, three flags, one reserved byte and a 4-byte count
    // make 5148.
    ASSERT_EQ(bytes.size(), 5148u);

    EXPECT_EQ(Le32At(bytes, 0), 5u);
    for (size_t i = 0; i < std::size(kTextFields); ++i) {
        const TextField<AssistantRecord>& field = kTextFields[i];
        SCOPED_TRACE(field.name);
        for (size_t unit = 0; unit + 1 < field.units; ++unit)
            ASSERT_EQ(UnitAt(bytes, field.offset + 2 * unit), L'A' + i) << "unit " << unit;
        // The slot's last unit must be the terminator even when the text fills everything before
        // it.
        EXPECT_EQ(UnitAt(bytes, field.offset + 2 * (field.units - 1)), 0);
    }
    EXPECT_EQ(bytes[5140], 0);
    EXPECT_EQ(bytes[5141], 1);
    EXPECT_EQ(bytes[5142], 0);
    EXPECT_EQ(bytes[5143], 0);
    // The icon count passed to the encoder is stored as given.
    EXPECT_EQ(Le32At(bytes, 5144), 7u);
}

TEST(AssistantRecordLayout, ShortTextsStartAtTheirOffsetsAndAreZeroPadded) {
    const AssistantRecord record = SampleRecord(8);
    const std::vector<uint8_t> bytes = Encoded(record, 0);
    ASSERT_EQ(bytes.size(), 5148u);
    EXPECT_EQ(Le32At(bytes, 0), 8u);
    for (const TextField<AssistantRecord>& field : kTextFields) {
        SCOPED_TRACE(field.name);
        const std::wstring& text = record.*field.member;  // plain ASCII: one unit per character
        for (size_t unit = 0; unit < field.units; ++unit) {
            // Past the text both the terminator and the rest of the slot must be zero. For
            // example, chInstallFolder has 14 characters, so units 14 through 260 are all 0.
            const uint16_t expected = unit < text.size() ? uint16_t(text[unit]) : 0;
            ASSERT_EQ(UnitAt(bytes, field.offset + 2 * unit), expected) << "unit " << unit;
        }
    }
    for (const FlagField& flag : kFlagFields)
        EXPECT_EQ(bytes[flag.offset], record.*flag.member ? 1 : 0) << flag.name;
}

TEST(AssistantRecordLayout, IconEntryFieldsAtTheirOffsets) {
    // 64 and 260 characters fill Name and Exec to capacity, with add set.
    AssistantIconEntry entry{std::wstring(64, L'N'), std::wstring(260, L'E'), true};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeAssistantIconEntry(entry, bytes).Ok());
    // 130 + 522 + 2 = 654.
    ASSERT_EQ(bytes.size(), 654u);
    for (size_t unit = 0; unit < 64; ++unit)
        ASSERT_EQ(UnitAt(bytes, 2 * unit), L'N') << unit;
    // Name's terminator is unit 64, at byte 128, just before Exec begins at 130.
    EXPECT_EQ(UnitAt(bytes, 128), 0);
    for (size_t unit = 0; unit < 260; ++unit)
        ASSERT_EQ(UnitAt(bytes, 130 + 2 * unit), L'E') << unit;
    // Exec's terminator is at 130 + 2 * 260 = 650.
    EXPECT_EQ(UnitAt(bytes, 650), 0);
    EXPECT_EQ(bytes[652], 1);
    EXPECT_EQ(bytes[653], 0);

    // Clearing add must turn the Action byte to 0 rather than leave it unchanged.
    entry.add = false;
    bytes.clear();
    ASSERT_TRUE(EncodeAssistantIconEntry(entry, bytes).Ok());
    EXPECT_EQ(bytes[652], 0);
}

TEST(AssistantRecordLayout, NonAsciiTextIsUtf16LittleEndianWithSurrogatePairs) {
    AssistantRecord record = SampleRecord();
    record.fullName = L"\u00e9\u6e38\U0001F3AE";  // e-acute, a CJK character, a game controller
    const std::vector<uint8_t> bytes = Encoded(record, 0);
    // The wide string holds code points, and the encoder splits U+1F3AE into a pair. 0x1F3AE -
    // 0x10000 = 0xF3AE; its top ten bits 0x3C give 0xD800 + 0x3C = 0xD83C, and its low ten bits
    // 0x3AE give 0xDC00 + 0x3AE = 0xDFAE. Each other character is one unit.
    const uint16_t expected[] = {0x00E9, 0x6E38, 0xD83C, 0xDFAE, 0};
    for (size_t unit = 0; unit < std::size(expected); ++unit)
        EXPECT_EQ(UnitAt(bytes, 1106 + 2 * unit), expected[unit]) << unit;
}

TEST(AssistantRecordCodec, RecordsRoundTrip) {
    AssistantRecord full;
    full.command = 3;
    for (size_t i = 0; i < std::size(kTextFields); ++i)
        full.*kTextFields[i].member = std::wstring(kTextFields[i].units - 1, wchar_t(L'a' + i));
    full.iconPrograms = full.iconProgramsFolder = full.iconStartMenu = true;
    AssistantRecord wide = SampleRecord(4);
    // A pair that ends exactly at the last unit before the terminator.
    wide.shortName = std::wstring(30, L'x') + L"\U0001F3AE";
    wide.iconName = L"\u00e9\u6e38";
    AssistantRecord empty;
    // Every text is empty and every flag false; command 9 is accepted, while 10 is refused further
    // down.
    empty.command = 9;

    const struct {
        const char* what;
        AssistantRecord record;
        int32_t count;
    } cases[] = {
        {"sample", SampleRecord(), 2},
        {"every text at its longest", full, 1024},
        {"non-ASCII", wide, 0},
        {"empty texts and flags", empty, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = Encoded(c.record, c.count);
        AssistantRecord decoded;
        // Starting at -1 shows whether the decoder actually wrote the count.
        int32_t count = -1;
        const AssistantRecordStatus status = DecodeAssistantRecord(bytes, decoded, count);
        ASSERT_TRUE(status.Ok()) << DescribeAssistantRecordStatus(status);
        EXPECT_EQ(decoded, c.record);
        EXPECT_EQ(count, c.count);
    }
}

TEST(AssistantRecordCodec, MessagesRoundTripWithTheirExactSize) {
    AssistantMessage install{1, SampleRecord(1), {}};
    install.icons = {{L"Old Tool", L"tools/old.exe", false},
                     {L"Demo Icon", L"Launcher.exe", true},
                     {L"\u6e38", std::wstring(260, L'e'), true}};
    const AssistantMessage noIcons{5, SampleRecord(5), {}};
    // Command 2 carries no record, so its message is the 4-byte code alone.
    const AssistantMessage kb{2, {}, {}};

    for (const AssistantMessage& message : {install, noIcons, kb}) {
        SCOPED_TRACE(message.command);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeAssistantMessage(message, bytes).Ok());
        // The size is 4 bytes of code, plus 5148 when the command carries a record, plus 654 per
        // icon entry.
        EXPECT_EQ(bytes.size(),
                  AssistantMessageSize(message.command, int32_t(message.icons.size())));
        EXPECT_EQ(Le32At(bytes, 0), message.command);
        AssistantMessage decoded;
        const AssistantRecordStatus status = DecodeAssistantMessage(bytes, decoded);
        ASSERT_TRUE(status.Ok()) << DescribeAssistantRecordStatus(status);
        EXPECT_EQ(decoded, message);
    }
    EXPECT_EQ(AssistantMessageSize(2, 0), 4u);
    EXPECT_EQ(AssistantMessageSize(1, 0), 4u + 5148u);
    // Three entries give 4 + 5148 + 1962 = 7114 bytes.
    EXPECT_EQ(AssistantMessageSize(1, 3), 4u + 5148u + 3u * 654u);
}

// Fills each text slot of valid bytes with letters to its end; decoding must name that field.
template <typename Owner, size_t N, typename Decode>
void ExpectEachUnterminatedTextRefused(const std::vector<uint8_t>& valid,
                                       const TextField<Owner> (&fields)[N], Decode decode) {
    for (const TextField<Owner>& field : fields) {
        SCOPED_TRACE(field.name);
        std::vector<uint8_t> bytes = valid;
        // Every unit, including the one that held the terminator, is overwritten, so no zero
        // remains anywhere in the slot.
        for (size_t unit = 0; unit < field.units; ++unit)
            SetUnit(bytes, field.offset + 2 * unit, 'A');
        const AssistantRecordStatus status = decode(bytes);
        EXPECT_EQ(status.error, Error::TextNotTerminated);
        EXPECT_EQ(status.field, field.name);
        // The readable description must carry the field name as well as the status.
        EXPECT_NE(DescribeAssistantRecordStatus(status).find(field.name), std::string::npos);
    }
}

TEST(AssistantRecordCodec, EachTextWithoutTerminatorIsRefusedByName) {
    ExpectEachUnterminatedTextRefused(Encoded(SampleRecord(), 0), kTextFields, DecodeRecord);
    std::vector<uint8_t> entry;
    ASSERT_TRUE(EncodeAssistantIconEntry({L"n", L"e", true}, entry).Ok());
    ExpectEachUnterminatedTextRefused(entry, kEntryFields, DecodeEntry);
}

TEST(AssistantRecordCodec, TextFlawsInsideTheSlotAreRefused) {
    const std::vector<uint8_t> valid = Encoded(SampleRecord(), 0);
    // Each case below changes one unit of this slot and expects the error to name it.
    const size_t folder = 4;  // chInstallFolder: "/opt/Demo Game" is 14 units
    const struct {
        const char* what;
        size_t unit;
        uint16_t value;
        Error expected;
    } cases[] = {
        {"data after the terminator", 20, 'x', Error::TextNotZeroPadded},
        {"data in the slot's last unit", 260, 'x', Error::TextNotZeroPadded},
        {"a lone low surrogate", 2, 0xDC00, Error::TextNotUtf16},
        {"a high surrogate before a plain unit", 2, 0xD800, Error::TextNotUtf16},
        {"a high surrogate before the terminator", 13, 0xD83C, Error::TextNotUtf16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = valid;
        SetUnit(bytes, folder + 2 * c.unit, c.value);
        const AssistantRecordStatus status = DecodeRecord(bytes);
        EXPECT_EQ(status.error, c.expected);
        EXPECT_EQ(status.field, "chInstallFolder");
    }
}

TEST(AssistantRecordCodec, NumbersOutOfRangeAreRefused) {
    const std::vector<uint8_t> valid = Encoded(SampleRecord(), 0);
    // Each case starts from a fresh copy of the valid bytes, so it carries exactly one fault.
    auto withByte = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> bytes = valid;
        bytes.at(offset) = value;
        return bytes;
    };
    auto withLe32 = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> bytes = valid;
        for (int i = 0; i < 4; ++i)
            bytes.at(offset + size_t(i)) = uint8_t(value >> (8 * i));
        return bytes;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        Error expected;
    } cases[] = {
        {"command 0", withLe32(0, 0), Error::UnknownCommand},
        {"command 10", withLe32(0, 10), Error::UnknownCommand},
        {"command with a high byte", withLe32(0, 0x01000001), Error::UnknownCommand},
        {"bIconPrograms 2", withByte(5140, 2), Error::FlagNotBoolean},
        {"bIconProgramsFolder 0xFF", withByte(5141, 0xFF), Error::FlagNotBoolean},
        {"bIconStartMenu 0x80", withByte(5142, 0x80), Error::FlagNotBoolean},
        {"reserved byte", withByte(5143, 1), Error::ReservedNotZero},
        {"icon count -1", withLe32(5144, 0xFFFFFFFF), Error::IconCountNegative},
        {"icon count INT_MIN", withLe32(5144, 0x80000000), Error::IconCountNegative},
        {"icon count above the cap", withLe32(5144, 1025), Error::IconCountTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeRecord(c.bytes).error, c.expected);
    }

    std::vector<uint8_t> entry;
    ASSERT_TRUE(EncodeAssistantIconEntry({L"n", L"e", true}, entry).Ok());
    std::vector<uint8_t> action = entry;
    // Entry bytes 652 and 653 follow the same rules as the record's flags and reserved byte.
    action[652] = 2;
    EXPECT_EQ(DecodeEntry(action).error, Error::FlagNotBoolean);
    std::vector<uint8_t> reserved = entry;
    reserved[653] = 1;
    EXPECT_EQ(DecodeEntry(reserved).error, Error::ReservedNotZero);
}

TEST(AssistantRecordCodec, WrongSizesAreRefused) {
    const std::vector<uint8_t> record = Encoded(SampleRecord(), 0);
    // A record must be exactly 5148 bytes; one byte short or one byte over are both refused.
    for (size_t size : {size_t(0), size_t(5147), size_t(5149)}) {
        std::vector<uint8_t> bytes = record;
        bytes.resize(size);
        EXPECT_EQ(DecodeRecord(bytes).error, Error::WrongSize) << size;
    }
    std::vector<uint8_t> entry;
    ASSERT_TRUE(EncodeAssistantIconEntry({L"n", L"e", true}, entry).Ok());
    for (size_t size : {size_t(0), size_t(653), size_t(655)}) {
        std::vector<uint8_t> bytes = entry;
        bytes.resize(size);
        EXPECT_EQ(DecodeEntry(bytes).error, Error::WrongSize) << size;
    }

    // This message is 4 + 5148 + 2 * 654 = 6460 bytes long.
    AssistantMessage two{1, SampleRecord(1), {{L"a", L"a.exe", true}, {L"b", L"b.exe", false}}};
    std::vector<uint8_t> message;
    ASSERT_TRUE(EncodeAssistantMessage(two, message).Ok());
    auto resized = [&](size_t size) {
        std::vector<uint8_t> bytes = message;
        bytes.resize(size);
        return bytes;
    };
    std::vector<uint8_t> kb;
    ASSERT_TRUE(EncodeAssistantMessage({2, {}, {}}, kb).Ok());
    std::vector<uint8_t> kbWithTail = kb;
    kbWithTail.push_back(0);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string field;
    } cases[] = {
        {"part of a command code", resized(3), "command code"},
        {"command code alone for a command with a record", resized(4), "record"},
        {"record cut short", resized(4 + 5000), "record"},
        {"one icon entry of two", resized(4 + 5148 + 654), "icon entries"},
        {"second entry cut short", resized(message.size() - 1), "icon entries"},
        {"a byte too many", resized(message.size() + 1), "icon entries"},
        {"a record after the command without one", kbWithTail, "command code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AssistantMessage decoded;
        const AssistantRecordStatus status = DecodeAssistantMessage(c.bytes, decoded);
        EXPECT_EQ(status.error, Error::WrongSize);
        EXPECT_EQ(status.field, c.field);
    }
}

TEST(AssistantRecordCodec, MessageFaultsNameTheirPlace) {
    AssistantMessage two{3, SampleRecord(3), {{L"a", L"a.exe", true}, {L"b", L"b.exe", false}}};
    std::vector<uint8_t> valid;
    ASSERT_TRUE(EncodeAssistantMessage(two, valid).Ok());

    std::vector<uint8_t> mismatch = valid;
    // The message code now says 5 while the embedded record still says 3, which the decoder must
    // catch.
    mismatch[0] = 5;  // the record still says 3
    std::vector<uint8_t> unknown = valid;
    unknown[0] = 0;
    std::vector<uint8_t> secondEntry = valid;
    // This offset is the Action byte of the second entry, and the reported field counts entries
    // from 0.
    secondEntry[4 + 5148 + 654 + 652] = 7;
    std::vector<uint8_t> recordText = valid;
    // The user name is ten units with its terminator at unit 10, so unit 12 is padding.
    SetUnit(recordText, 4 + 526 + 2 * 12, 'x');  // after "host\alice"

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        Error error;
        std::string field;
    } cases[] = {
        {"record for another command", mismatch, Error::CommandMismatch, "command code"},
        {"command 0", unknown, Error::UnknownCommand, "command code"},
        {"bad Action in the second entry", secondEntry, Error::FlagNotBoolean,
         "icon entry 1 Action"},
        {"padding in the record", recordText, Error::TextNotZeroPadded, "chUserName"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AssistantMessage decoded;
        const AssistantRecordStatus status = DecodeAssistantMessage(c.bytes, decoded);
        EXPECT_EQ(status.error, c.error);
        EXPECT_EQ(status.field, c.field);
    }
}

TEST(AssistantRecordCodec, EncodingRefusesTextsThatDoNotFit) {
    for (const TextField<AssistantRecord>& field : kTextFields) {
        SCOPED_TRACE(field.name);
        AssistantRecord record = SampleRecord();
        // units - 1 characters is the longest text that still fits.
        record.*field.member = std::wstring(field.units - 1, L'x');
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(EncodeAssistantRecord(record, 0, bytes).Ok());

        record.*field.member = std::wstring(field.units, L'x');
        bytes.clear();
        const AssistantRecordStatus status = EncodeAssistantRecord(record, 0, bytes);
        EXPECT_EQ(status.error, Error::TextTooLong);
        EXPECT_EQ(status.field, field.name);
        // A refused encode writes nothing to its output.
        EXPECT_TRUE(bytes.empty());

        // A character beyond the basic plane takes two units.
        record.*field.member = std::wstring(field.units - 2, L'x') + L"\U0001F3AE";
        EXPECT_EQ(EncodeAssistantRecord(record, 0, bytes).error, Error::TextTooLong);
    }

    const struct {
        const char* what;
        std::wstring text;
        Error expected;
    } cases[] = {
        {"a zero character", std::wstring(L"/opt/a\0/b", 9), Error::TextHoldsZero},
        {"a lone surrogate", std::wstring(1, wchar_t(0xD800)), Error::TextNotUtf16},
        {"a surrogate pair as two characters", std::wstring{wchar_t(0xD83C), wchar_t(0xDFAE)},
         Error::TextNotUtf16},
        {"beyond Unicode", std::wstring(1, wchar_t(0x110000)), Error::TextNotUtf16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AssistantRecord record = SampleRecord();
        record.installFolder = c.text;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(EncodeAssistantRecord(record, 0, bytes).error, c.expected);
        // The same bad text in an entry's Exec field must be refused with the same error.
        AssistantIconEntry entry{L"n", c.text, true};
        EXPECT_EQ(EncodeAssistantIconEntry(entry, bytes).error, c.expected);
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(AssistantRecordCodec, EncodingRefusesCountsAndCommandsOutOfRange) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(EncodeAssistantRecord(SampleRecord(), -1, bytes).error, Error::IconCountNegative);
    EXPECT_EQ(EncodeAssistantRecord(SampleRecord(), 1025, bytes).error, Error::IconCountTooLarge);
    // SampleRecord(0) gives command 0, which is unknown.
    EXPECT_EQ(EncodeAssistantRecord(SampleRecord(0), 0, bytes).error, Error::UnknownCommand);
    AssistantMessage many{1, SampleRecord(1), {}};
    many.icons.resize(1025);
    EXPECT_EQ(EncodeAssistantMessage(many, bytes).error, Error::IconCountTooLarge);
    // The message command 1 disagrees with the record's command 3.
    EXPECT_EQ(EncodeAssistantMessage({1, SampleRecord(3), {}}, bytes).error,
              Error::CommandMismatch);
    // The vector is shared by every failed encode above, so it must still be empty.
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
