#pragma once
// Files made of fixed-size records of zero-padded UTF-16LE text fields ("addpkg.dat",
// "applist.dat").
#include <cstdint>
#include <string>
#include <vector>

// The largest record file read: far above any list of ours, so a larger one is not ours.
inline constexpr uint32_t kMaxRecordFileBytes = 4u << 20;

enum class RecordFileState {
    Read,       // every record was read (also: no file, which reads as empty)
    Malformed,  // the size is not a multiple of the record size
    TooLarge,   // larger than any such file of ours (kMaxRecordFileBytes)
    Unreadable  // the file exists but cannot be read
};

// Reads every record; each record is the fields one after another, fieldUnits[i] UTF-16 code units
// each, a field's text ending at its first zero unit. Records are left empty unless Read.
RecordFileState ReadUtf16Records(const std::string& path, const std::vector<uint32_t>& fieldUnits,
                                 std::vector<std::vector<std::wstring>>& records);

// Replaces the file with the records (atomically). Each field is zero-padded to its units and
// keeps at least one zero unit; false, and nothing written, when a field is too long for that or
// a record has the wrong number of fields.
bool WriteUtf16Records(const std::string& path, const std::vector<uint32_t>& fieldUnits,
                       const std::vector<std::vector<std::wstring>>& records);
