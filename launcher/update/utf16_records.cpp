/*
 * Turns a list of field widths into fixed-size UTF-16LE records: reading splits the file into
 * records and each record into fields. Writing builds every record in memory before replacing the
 * file, so a refused record leaves the old file as it was.
 */
#include "launcher/update/utf16_records.h"

#include <cerrno>
#include <numeric>

#include "common/buffer.h"
#include "common/file.h"
#include "platform/text/text.h"

namespace {

// Far above any real list, small enough to read in one piece.

std::wstring FieldText(const uint8_t* data, uint32_t units) {
    uint32_t used = 0;
    // A field ends at its first zero unit (both bytes zero) or at its full width when it holds
    // none.
    while (used < units && (data[2 * used] != 0 || data[2 * used + 1] != 0))
        ++used;
    return plat::FromUtf16Le(data, 2 * size_t(used));
}

}  // namespace

RecordFileState ReadUtf16Records(const std::string& path, const std::vector<uint32_t>& fieldUnits,
                                 std::vector<std::vector<std::wstring>>& records) {
    records.clear();
    // The record size is twice the sum of the widths: {64, 260} gives 648 bytes.
    const uint32_t recordBytes =
        2 * std::accumulate(fieldUnits.begin(), fieldUnits.end(), uint32_t(0));
    if (!FileExists(path))
        return RecordFileState::Read;
    CBuffer content;
    bool tooLarge = false;
    if (!ReadWholeFile(path, content, kMaxRecordFileBytes, &tooLarge))
        return tooLarge ? RecordFileState::TooLarge : RecordFileState::Unreadable;
    // A zero record size (no fields, or only zero widths) is refused before the modulo, which
    // would otherwise divide by zero.
    if (recordBytes == 0 || content.GetLength() % recordBytes != 0)
        return RecordFileState::Malformed;
    for (uint32_t offset = 0; offset < content.GetLength(); offset += recordBytes) {
        std::vector<std::wstring>& record = records.emplace_back();
        uint32_t field = offset;
        for (uint32_t units : fieldUnits) {
            record.push_back(FieldText(content.GetData() + field, units));
            field += 2 * units;
        }
    }
    return RecordFileState::Read;
}

bool WriteUtf16Records(const std::string& path, const std::vector<uint32_t>& fieldUnits,
                       const std::vector<std::vector<std::wstring>>& records) {
    std::string bytes;
    for (const auto& record : records) {
        if (record.size() != fieldUnits.size())
            return false;
        for (size_t i = 0; i < record.size(); ++i) {
            const std::vector<uint8_t> text = plat::ToUtf16Le(record[i]);
            // A 64-unit field takes at most 63 units of text, so 126 bytes plus at least one zero
            // unit of padding.
            if (text.size() / 2 >= fieldUnits[i])
                return false;
            bytes.append(text.begin(), text.end());
            bytes.append(2 * fieldUnits[i] - text.size(), '\0');
        }
    }
    return WriteFileAtomic(path, bytes);
}
