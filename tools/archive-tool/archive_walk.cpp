/*
 * Walks the entries of a RAR or ZIP archive held in memory and hands each to a visitor, reporting
 * kOk, kRefused for what the readers decline, or kDamaged with text in `error`. Data that starts
 * with "Rar!" goes to the RAR reader alone; anything else is tried as ZIP first and, when that
 * does not open, as RAR. Each entry carries its name, a folder flag and a pointer and size for its
 * bytes. A visitor that returns false stops the walk as kDamaged with whatever error it set.
 */
#include "tools/archive-tool/archive_walk.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "common/archive/rar_file.h"
#include "common/archive/zip_file.h"

namespace {

using Visit = std::function<bool(const ToolEntry&, std::string&)>;

bool StartsAsRar(std::span<const uint8_t> archive) {
    // Four bytes must be there before the comparison.
    return archive.size() > 3 && std::memcmp(archive.data(), "Rar!", 4) == 0;
}

ISimpleReadStream* ViewOf(std::span<const uint8_t> archive) {
    return new CMemViewReadStream(archive.data(), static_cast<int32_t>(archive.size()));
}

// nullopt when the data holds no RAR marker at all (not a RAR archive, so not this reader's
// failure to report).
std::optional<WalkResult> WalkRar(std::span<const uint8_t> archive, const Visit& visit,
                                  std::string& error) {
    CRarFile rar;
    rar.ServeStoredEntriesInPlace(true);
    // Failures the RAR reader marks as refusals become kRefused; any other failure is damage.
    auto fail = [&]() {
        error = rar.GetLastErrorText();
        return IsRarRefusal(rar.GetLastError()) ? WalkResult::kRefused : WalkResult::kDamaged;
    };
    if (!rar.Open(ViewOf(archive))) {
        if (rar.GetLastError() == RarError::kNoMarker)
            return std::nullopt;
        return fail();
    }
    for (;;) {
        // Each call moves to the next entry; an empty name afterwards marks the end of the
        // archive.
        if (!rar.ExtractNext())
            return fail();
        const std::string& name = rar.GetCurrentName();
        if (name.empty())
            return WalkResult::kOk;
        ToolEntry entry;
        entry.name = name;
        // Only a trailing backslash marks a RAR folder here, while ZIP names below also accept a
        // slash.
        entry.isFolder = name.back() == '\\';
        const std::span<const uint8_t> bytes = rar.GetCurrentBytes();
        entry.data = bytes.data();
        entry.size = bytes.size();
        if (!visit(entry, error))
            return WalkResult::kDamaged;
    }
}

WalkResult WalkZipEntries(CZipFile& zip, const Visit& visit, std::string& error) {
    char status[64];
    for (int32_t index = 0; index < zip.GetEntryCount(); ++index) {
        ToolEntry entry;
        entry.name = zip.GetEntryName(index);
        entry.isFolder =
            !entry.name.empty() && (entry.name.back() == '\\' || entry.name.back() == '/');
        // `bytes` lives for this iteration only, so entry.data is valid during the visit and not
        // after it; folders leave it empty with size 0.
        std::vector<uint8_t> bytes;
        if (!entry.isFolder) {
            const uint32_t extracted = zip.ExtractEntry(index, bytes);
            if (extracted != zipstatus::kOk) {
                std::snprintf(status, sizeof(status), " (status 0x%08x)", extracted);
                error = "cannot extract " + entry.name + status;
                // An unsupported method is a refusal; any other status means damage.
                return extracted == zipstatus::kBadMethod ? WalkResult::kRefused
                                                          : WalkResult::kDamaged;
            }
        }
        entry.data = bytes.data();
        entry.size = bytes.size();
        if (!visit(entry, error))
            return WalkResult::kDamaged;
    }
    return WalkResult::kOk;
}

}  // namespace

WalkResult WalkArchive(std::span<const uint8_t> archive, const Visit& visit, std::string& error) {
    if (StartsAsRar(archive)) {
        if (std::optional<WalkResult> rar = WalkRar(archive, visit, error))
            return *rar;
        error = "starts with \"Rar!\" but holds no RAR marker";
        return WalkResult::kDamaged;
    }
    CZipFile zip;
    const uint32_t opened = zip.Open(ViewOf(archive));
    if (opened == zipstatus::kOk)
        return WalkZipEntries(zip, visit, error);
    // ZIP did not open, so the data may still be a RAR archive that the RAR reader can find.
    if (std::optional<WalkResult> rar = WalkRar(archive, visit, error))
        return *rar;
    char status[32];
    std::snprintf(status, sizeof(status), "status 0x%08x", opened);
    // With an end record the data is a ZIP archive, only a damaged one.
    error =
        (opened == zipstatus::kNoEndRecord ? "neither a RAR archive nor a readable ZIP archive ("
                                           : "damaged ZIP archive (") +
        zip.GetOpenErrorText() + ", " + status + ")";
    return WalkResult::kDamaged;
}
