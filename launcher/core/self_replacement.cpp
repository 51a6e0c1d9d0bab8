#include "launcher/core/self_replacement.h"

#include <thread>
#include <vector>

#include "common/buffer.h"
#include "common/file.h"
#include "launcher/config/launcher_checksum.h"
#include "launcher/config/placeholders.h"
#include "launcher/net/url_components.h"
#include "launcher/update/launcher_own_files.h"
#include "platform/files/file.h"
#include "platform/files/replace_file.h"
#include "platform/resources.h"
#include "platform/text/system_error_text.h"

namespace fs = std::filesystem;

namespace {

// No launcher comes near this; a copy loop reading more would only fill the memory.
constexpr uint32_t kMaxLauncherBytes = 512u << 20;

std::string Escaped(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : value) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

unsigned LauncherMode(const fs::path& folder) {
    std::error_code failed;
    const fs::file_status status = fs::symlink_status(folder / kInstalledLauncherName, failed);
    if (failed || !fs::is_regular_file(status))
        return 0755;
    return unsigned(status.permissions()) & 0777;
}

}  // namespace

DistributorValues ReadDistributorValues() {
    DistributorValues values;
    values.language = PlaceholderString(ReadPlaceholder("LANGUAGE", 135));
    values.affiliateId = PlaceholderString(ReadPlaceholder("AFFILIATE_ID", 136));
    values.referrerId = PlaceholderString(ReadPlaceholder("REFERRER_ID", 137));
    values.promoCode = PlaceholderString(ReadPlaceholder("PROMOCODE", 138));
    return values;
}

std::string AddDistributorArguments(const std::string& path, const DistributorValues& values) {
    const std::pair<const char*, const std::string*> arguments[] = {
        {"LANG", &values.language},
        {"CAMPAIGNID", &values.affiliateId},
        {"REFERRED_BY", &values.referrerId},
        {"PROMOCODE", &values.promoCode},
    };
    // A fragment is never sent: the arguments go before it.
    const size_t hash = path.find('#');
    std::string out = path.substr(0, hash);
    bool hasQuery = out.find('?') != std::string::npos;
    for (const auto& [name, value] : arguments) {
        if (value->empty())
            continue;
        if (!hasQuery)
            out += '?';
        else if (out.back() != '?' && out.back() != '&')
            out += '&';
        hasQuery = true;
        out += std::string(name) + "=" + Escaped(*value);
    }
    return out;
}

bool LauncherDownloadPath(const std::string& announcedUrl, const std::string& updatePath,
                          const std::string& serverUrl, std::string& path, std::string& why) {
    if (announcedUrl.empty()) {
        path = updatePath + kInstalledLauncherName;
        return true;
    }
    if (announcedUrl.find("://") == std::string::npos) {
        path = announcedUrl.front() == '/' ? announcedUrl : updatePath + announcedUrl;
        return true;
    }
    NetEx::CUrlComponents announced;
    NetEx::CUrlComponents server;
    if (!announced.SetUrl(announcedUrl) || !server.SetUrl(serverUrl)) {
        why = "the launcher's address cannot be read: " + announcedUrl;
        return false;
    }
    if (announced.GetServerUrl() != server.GetServerUrl()) {
        why = "the launcher's address " + announced.GetUrlForLog() +
              " is not on the game's server " + server.GetUrlForLog();
        return false;
    }
    path = announced.GetObjectName();
    if (path.empty() || path.front() != '/')
        path = "/" + path;
    return true;
}

namespace {

template <typename Compute>
auto OverOwnResources(std::span<const uint8_t> data, Compute compute) {
    plat::ResourceDirectory directory;
    plat::ParseResourceTable(data, directory);  // without resources there are no slots to skip
    return compute(data, [&](const std::string& type, uint32_t id) -> std::optional<uint32_t> {
        const plat::ResourceEntry* entry = directory.Find(type, id);
        return entry ? std::optional<uint32_t>(entry->size) : std::nullopt;
    });
}

}  // namespace

uint32_t DownloadedLauncherChecksum(std::span<const uint8_t> data) {
    return OverOwnResources(data, ComputeLauncherChecksum);
}

Sha256Digest DownloadedLauncherDigest(std::span<const uint8_t> data) {
    return OverOwnResources(data, ComputeLauncherDigest);
}

bool WriteLauncherFile(const fs::path& folder, const std::string& name,
                       std::span<const uint8_t> data, std::string& error) {
    plat::FileReplacement replacement;
    if (!replacement.Begin(folder, name, error))
        return false;
    // Begin chooses the mode of the file it replaces; the launcher's own decides here.
    replacement.SetMode(LauncherMode(folder));
    return replacement.Write(data.data(), data.size(), error) && replacement.Commit(error);
}

bool CopyWithRetries(const CopyAttempt& attempt, const CopyRetryOptions& options) {
    for (int done = 1;; ++done) {
        std::string error;
        if (attempt(error))
            return true;
        if (options.log)
            options.log(" .. copy failed (" + error + "), waiting 0.25 second and try again");
        if (done >= options.attempts)
            return false;
        if (options.sleep)
            options.sleep(options.delay);
        else
            std::this_thread::sleep_for(options.delay);
    }
}

bool LauncherReplaceableHere(const fs::path& folder, std::string& why) {
    const fs::path target = folder / kInstalledLauncherName;
    std::error_code failed;
    if (!fs::is_regular_file(fs::symlink_status(target, failed)))
        return true;
    plat::FileHandle existing;
    if (existing.Open(target.string(), plat::FileOpen::ReadExistingNoLink) &&
        existing.IsOwnSoleFile())
        return true;
    why = target.string() + " belongs to another user or has another name";
    return false;
}

std::optional<plat::FileIdentity> InstalledLauncherIdentity(const fs::path& folder) {
    plat::FileHandle file;
    plat::FileIdentity identity;
    if (!file.Open((folder / kInstalledLauncherName).string(), plat::FileOpen::ReadExisting) ||
        !file.Identity(identity))
        return std::nullopt;
    return identity;
}

bool CopyLauncherOver(const fs::path& source, const fs::path& folder, std::string& error) {
    if (!LauncherReplaceableHere(folder, error))
        return false;
    CBuffer bytes;
    bool tooLarge = false;
    if (!ReadWholeFile(source.string(), bytes, kMaxLauncherBytes, &tooLarge)) {
        error = source.string() + (tooLarge ? ": too large" : ": cannot be read");
        return false;
    }
    const std::span<const uint8_t> data(bytes.GetData(), bytes.GetLength());
    return WriteLauncherFile(folder, kInstalledLauncherName, data, error);
}

bool FileHoldsBytes(const fs::path& file, std::span<const uint8_t> data) {
    plat::FileHandle handle;
    if (data.size() > kMaxLauncherBytes ||
        !handle.Open(file.string(), plat::FileOpen::ReadExistingNoLink) ||
        handle.Size() != int64_t(data.size()))
        return false;
    std::vector<uint8_t> held(data.size());
    size_t have = 0;
    while (have < held.size()) {
        uint32_t got = 0;
        if (!handle.Read(held.data() + have, uint32_t(held.size() - have), &got) || got == 0)
            return false;
        have += got;
    }
    return std::equal(held.begin(), held.end(), data.begin());
}

bool RemoveStaleCopy(const fs::path& folder, const fs::path& ownExecutable, bool* same) {
    if (same)
        *same = false;
    const fs::path copy = folder / "Launcher.tmp.exe";
    plat::FileHandle file;
    if (!file.Open(copy.string(), plat::FileOpen::ReadExistingNoLink) || !file.IsOwnSoleFile())
        return false;
    if (same) {
        CBuffer theirs;
        CBuffer ours;
        *same = ReadWholeFile(copy.string(), theirs, kMaxLauncherBytes) &&
                ReadWholeFile(ownExecutable.string(), ours, kMaxLauncherBytes) &&
                theirs.GetLength() == ours.GetLength() &&
                std::equal(theirs.GetData(), theirs.GetData() + theirs.GetLength(), ours.GetData());
    }
    file.Close();
    return plat::RemoveFileName(copy.string());
}
