/*
 * Reads and writes two record files in the install folder through the fixed-width UTF-16 record
 * reader: a list of additional package names, and an application list of name and path pairs. The
 * packages list is only ever merged into, and is written sorted and without duplicates. The
 * application list is rewritten whole, or removed when nothing is left in it.
 */
#include "launcher/update/installed_lists.h"

#include <set>

#include "launcher/update/utf16_records.h"
#include "platform/files/file.h"
#include "platform/text/text.h"

namespace {

// One name of at most 63 characters and its zero padding: 128 bytes.
const std::vector<uint32_t> kAddPkgFields = {64};
// A name of 65 units, then a path of 261 units: 652 bytes.
const std::vector<uint32_t> kAppListFields = {65, 261};

// The longest start of the text that takes at most `units` UTF-16 code units.
std::wstring CutToUtf16Units(const std::wstring& text, size_t units) {
    // wchar_t values above 0xFFFF take two units, and a character that would overrun the budget
    // ends the text, so a pair is never split. With 3 units, "ab" followed by one such character
    // gives "ab".
    size_t used = 0, end = 0;
    while (end < text.size()) {
        const size_t width = uint32_t(text[end]) > 0xFFFF ? 2 : 1;
        if (used + width > units)
            break;
        used += width;
        ++end;
    }
    return text.substr(0, end);
}

std::string InFolder(const std::string& folder, const char* name) {
    return folder + "/" + name;
}

}  // namespace

// Read has no problem and gives empty text, and any state outside the named ones reads as
// unreadable. The size is shown in whole MiB, rounded down.
std::string RecordFileProblem(RecordFileState state) {
    switch (state) {
        case RecordFileState::Read:
            return {};
        case RecordFileState::Malformed:
            return "it is not a whole number of records";
        case RecordFileState::TooLarge:
            return "it is larger than " + std::to_string(kMaxRecordFileBytes >> 20) + " MiB";
        case RecordFileState::Unreadable:
            break;
    }
    return "it cannot be read";
}

bool LoadAdditionalPackages(const std::string& installFolder, std::set<std::string>& names,
                            std::string* why) {
    // The names are cleared first, so a failure leaves none; empty records are skipped.
    names.clear();
    std::vector<std::vector<std::wstring>> records;
    const RecordFileState state =
        ReadUtf16Records(InFolder(installFolder, kAddPkgFileName), kAddPkgFields, records);
    if (state != RecordFileState::Read) {
        if (why)
            *why = RecordFileProblem(state);
        return false;
    }
    for (const auto& record : records)
        if (!record[0].empty())
            names.insert(plat::ToUtf8(record[0]));
    return true;
}

bool AddAdditionalPackages(const std::string& installFolder, const std::set<std::string>& names,
                           std::string& why) {
    const std::string path = InFolder(installFolder, kAddPkgFileName);
    std::vector<std::vector<std::wstring>> records;
    const RecordFileState state = ReadUtf16Records(path, kAddPkgFields, records);
    // Nothing is written unless the present file reads whole, so an unreadable file is never
    // overwritten with fewer names.
    if (state != RecordFileState::Read) {
        why = RecordFileProblem(state);
        return false;
    }
    std::set<std::wstring> all;
    for (const auto& record : records)
        if (!record[0].empty())
            all.insert(record[0]);
    for (const std::string& name : names) {
        const std::wstring wide = plat::FromUtf8(name);
        // A field of 64 units keeps one unit for the zero ending, so 63 units is the longest name.
        // Longer names are listed in why, while the rest are still written and true is returned.
        if (plat::Utf16Length(wide) >= kAddPkgFields[0]) {
            why += (why.empty() ? "too long to keep: " : ", ") + name;
            continue;
        }
        all.insert(wide);
    }
    records.clear();
    // The set yields the records sorted and free of duplicates.
    for (const std::wstring& name : all)
        records.push_back({name});
    if (!WriteUtf16Records(path, kAddPkgFields, records)) {
        why = "it cannot be written";
        return false;
    }
    return true;
}

std::vector<AppListRecord> LoadAppList(const std::string& installFolder) {
    const std::string path = InFolder(installFolder, kAppListFileName);
    std::vector<std::vector<std::wstring>> records;
    // A file that is not a whole number of records is removed, so the next save starts it afresh;
    // other failures leave the file in place.
    if (ReadUtf16Records(path, kAppListFields, records) == RecordFileState::Malformed)
        plat::RemoveFileName(path);
    std::vector<AppListRecord> list;
    for (auto& record : records)
        list.push_back({std::move(record[0]), std::move(record[1])});
    return list;
}

bool SaveAppList(const std::string& installFolder, const std::vector<AppListRecord>& records) {
    const std::string path = InFolder(installFolder, kAppListFileName);
    std::vector<std::vector<std::wstring>> rows;
    std::set<std::wstring> paths;
    for (const AppListRecord& record : records) {
        // The first record for a path wins and later ones with the same path are dropped; the
        // order is otherwise kept.
        if (!paths.insert(record.path).second)
            continue;
        // One unit of each field is left for the zero ending, so names keep up to 64 units and
        // paths up to 260.
        rows.push_back({CutToUtf16Units(record.name, kAppListFields[0] - 1),
                        CutToUtf16Units(record.path, kAppListFields[1] - 1)});
    }
    // An empty list removes the file instead of writing one with no records.
    if (rows.empty())
        return plat::RemoveFileName(path);
    return WriteUtf16Records(path, kAppListFields, rows);
}
