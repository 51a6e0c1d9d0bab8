#pragma once
// Files made of fixed-size records of zero-padded UTF-16LE text fields ("addpkg.dat",
// "applist.dat").
#include <cstdint>
#include <string>
#include <vector>

enum class RecordFileState {
    Read,       // every record was read (also: no file, which reads as empty)
    Malformed,  // the size is not a multiple of the record size, or the file is too large
    Unreadable  // the file exists but cannot be read
};

// Reads every record; each record is the fields one after another, fieldUnits[i] UTF-16 code units
// each, a field's text ending at its first zero unit. Records are left empty unless Read.
RecordFileState ReadUtf16Records(const std::string& path, const std::vector<uint32_t>& fieldUnits,
                                 std::vector<std::vector<std::wstring>>& records);
