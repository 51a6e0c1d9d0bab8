#include "launcher/update/manifest_archive.h"

#include <cstring>
#include <limits>
#include <vector>

#include "common/archive/rar_file.h"
#include "common/archive/read_stream.h"
#include "common/archive/zip_file.h"

namespace {

std::string TooLarge(uint64_t maxBytes) {
    return "the manifest is larger than " + std::to_string(maxBytes) + " bytes";
}

bool FromRar(std::span<const uint8_t> answer, uint64_t maxBytes, std::string& xml,
             std::string& why) {
    CRarFile rar;
    if (!rar.Open(new CMemViewReadStream(answer.data(), int32_t(answer.size())))) {
        why = "the RAR archive cannot be opened: " + rar.GetLastErrorText();
        return false;
    }
    // Every member on the way is unpacked, so the bound holds for each of them.
    rar.SetMaxEntrySize(maxBytes);
    const CBuffer* member = rar.FindFile(kManifestMember);
    if (!member && rar.GetLastError() == RarError::kTooLarge) {
        why = TooLarge(maxBytes) + ": " + rar.GetLastErrorText();
        return false;
    }
    if (!member) {
        const bool damaged = rar.GetLastError() != RarError::kNone;
        why = damaged ? "the RAR archive is damaged: " + rar.GetLastErrorText()
                      : std::string("the RAR archive holds no \"") + kManifestMember + "\"";
        return false;
    }
    xml.assign(reinterpret_cast<const char*>(member->GetData()), member->GetLength());
    return true;
}

bool FromZip(std::span<const uint8_t> answer, uint64_t maxBytes, std::string& xml,
             std::string& why) {
    CZipFile zip;
    if (zip.Open(new CMemViewReadStream(answer.data(), int32_t(answer.size()))) != zipstatus::kOk) {
        why = "the ZIP archive cannot be opened: " + zip.GetOpenErrorText();
        return false;
    }
    int32_t index = -1;
    if (zip.FindEntry(kManifestMember, &index) != zipstatus::kOk) {
        why = std::string("the ZIP archive holds no \"") + kManifestMember + "\"";
        return false;
    }
    // The declared size is checked against the data when it is unpacked.
    if (zip.GetEntrySize(index) > maxBytes) {
        why = TooLarge(maxBytes);
        return false;
    }
    std::vector<uint8_t> bytes;
    if (zip.ExtractEntry(index, bytes) != zipstatus::kOk) {
        why = std::string("the ZIP member \"") + kManifestMember + "\" is damaged";
        return false;
    }
    xml.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

bool ExtractManifestXml(std::span<const uint8_t> answer, bool archived, std::string& xml,
                        std::string& why, uint64_t maxBytes) {
    xml.clear();
    if (!archived && answer.size() > maxBytes) {
        why = TooLarge(maxBytes);
        return false;
    }
    if (!archived) {
        xml.assign(answer.begin(), answer.end());
        return true;
    }
    if (answer.size() > size_t(std::numeric_limits<int32_t>::max())) {
        why = "the archive is larger than 2 GiB";
        return false;
    }
    if (answer.size() > 3 && std::memcmp(answer.data(), "Rar!", 4) == 0)
        return FromRar(answer, maxBytes, xml, why);
    return FromZip(answer, maxBytes, xml, why);
}
