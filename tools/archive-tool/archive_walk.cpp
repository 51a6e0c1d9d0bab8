#include "tools/archive-tool/archive_walk.h"

#include <cstring>

#include "common/archive/rar_file.h"
#include "common/archive/zip_file.h"

namespace {

bool IsRar(const std::vector<uint8_t>& archive) {
    return archive.size() > 3 && std::memcmp(archive.data(), "Rar!", 4) == 0;
}

WalkResult WalkRar(const std::vector<uint8_t>& archive,
                   const std::function<bool(const ToolEntry&, std::string&)>& visit,
                   std::string& error) {
    CRarFile rar;
    auto fail = [&]() {
        error = rar.GetLastErrorText();
        return IsRarRefusal(rar.GetLastError()) ? WalkResult::kRefused : WalkResult::kDamaged;
    };
    if (!rar.Open(new CSimpleMemReadStream(archive.data(), static_cast<int32_t>(archive.size())))) {
        return fail();
    }
    for (;;) {
        if (!rar.ExtractNext())
            return fail();
        const std::string& name = rar.GetCurrentName();
        if (name.empty())
            return WalkResult::kOk;
        ToolEntry entry;
        entry.name = name;
        entry.isFolder = name.back() == '\\';
        entry.data = rar.GetCurrentData().GetData();
        entry.size = rar.GetCurrentData().GetLength();
        if (!visit(entry, error))
            return WalkResult::kDamaged;
    }
}

WalkResult WalkZip(const std::vector<uint8_t>& archive,
                   const std::function<bool(const ToolEntry&, std::string&)>& visit,
                   std::string& error) {
    CZipFile zip;
    char status[64];
    const uint32_t opened =
        zip.Open(new CSimpleMemReadStream(archive.data(), static_cast<int32_t>(archive.size())));
    if (opened != zipstatus::kOk) {
        std::snprintf(status, sizeof(status), "not a readable ZIP archive (status 0x%08x)", opened);
        error = status;
        return WalkResult::kDamaged;
    }
    for (int32_t index = 0; index < zip.GetEntryCount(); ++index) {
        ToolEntry entry;
        entry.name = zip.GetEntryName(index);
        entry.isFolder =
            !entry.name.empty() && (entry.name.back() == '\\' || entry.name.back() == '/');
        std::vector<uint8_t> bytes;
        if (!entry.isFolder) {
            const uint32_t extracted = zip.ExtractEntry(index, bytes);
            if (extracted != zipstatus::kOk) {
                std::snprintf(status, sizeof(status), " (status 0x%08x)", extracted);
                error = "cannot extract " + entry.name + status;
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

WalkResult WalkArchive(const std::vector<uint8_t>& archive,
                       const std::function<bool(const ToolEntry&, std::string&)>& visit,
                       std::string& error) {
    return IsRar(archive) ? WalkRar(archive, visit, error) : WalkZip(archive, visit, error);
}
