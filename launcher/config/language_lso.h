#pragma once
// The ".lso" string-table format (little-endian): count, reserved 0, then count entries of a
// 4-byte length and that many UTF-8 bytes. Also the editable text form the tables are kept in:
// one "<id><TAB><text>" line per entry, ids from 0 without gaps, "\n", "\t" and "\\" escaped;
// empty lines and lines starting with '#' are ignored.
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> EncodeLso(const std::vector<std::string>& entries);

// Parses a whole table; false with a reason on any damage.
bool DecodeLso(const uint8_t* data, size_t size, std::vector<std::string>& entries,
               std::string* error);

bool ParseLsoSource(const std::string& text, std::vector<std::string>& entries, std::string* error);
std::string FormatLsoSource(const std::vector<std::string>& entries);
