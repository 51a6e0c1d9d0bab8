// Signed updates: with the publisher's keys configured, the manifest counts only once the
// signature served beside it verifies with one of them, its build is not older than the one
// installed here and it has not expired. A refusal is a failure of the server that served it, so
// the next server is tried, and the run ends with the reason when none serves a good one.
#include <charconv>

#include "common/buffer.h"
#include "launcher/config/placeholders.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/update_attempts.h"
#include "launcher/update/signed_manifest.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "platform/time/clock.h"

namespace {

constexpr const char* kArchivedManifestFile = "update.rxml";
constexpr uint32_t kManifestRefusedKind = 4;
// Where the last installed build is kept for the player, beside the one in the saved manifest.
constexpr const wchar_t kInstalledBuildValue[] = L"SignedBuild";

std::optional<uint64_t> WholeNumber(const std::wstring& text) {
    const std::string digits = plat::ToUtf8(text);
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

}  // namespace

void CLogic::ReadUpdateKeys() {
    const std::vector<std::string> texts =
        PlaceholderStringList(ReadPlaceholder("UPDATE_KEYS", 139));
    if (!ParseUpdateKeys(texts, parts_->updateKeys, parts_->updateKeysProblem))
        LogLine("Signed updates: " + parts_->updateKeysProblem + "; every update is refused");
    else if (!parts_->updateKeys.empty())
        LogLine("Signed updates: " + std::to_string(parts_->updateKeys.size()) +
                " publisher key(s)");
}

void CLogic::RequestManifestSignature(std::span<const uint8_t> served) {
    parts_->unsignedManifestBytes.assign(served.begin(), served.end());
    awaitingManifestSignature_ = true;
    const std::string path =
        parts_->values.updatePath + kArchivedManifestFile + kManifestSignatureSuffix;
    if (!parts_->downloader->DownloadUpdateXml(path))
        LogLine("Update manifest signature request could not be sent");
}

void CLogic::RefuseManifest(const std::string& problem) {
    LogLine("Update manifest refused: " + problem);
    // This server gets no more tries: what it serves stays the same.
    attempts_ = kAttemptsRunOut;
    OnNetworkError(kManifestRefusedKind, 0, 0, "The update manifest is refused: " + problem);
}

void CLogic::OnManifestSignatureReceived(CBuffer& data) {
    awaitingManifestSignature_ = false;
    const std::vector<uint8_t> served = std::move(parts_->unsignedManifestBytes);
    parts_->unsignedManifestBytes.clear();
    std::string problem = parts_->updateKeysProblem;
    if (problem.empty()) {
        const std::string_view signature(
            reinterpret_cast<const char*>(data.GetData()),
            data.GetLength() > kMaxSignatureFileBytes ? 0 : data.GetLength());
        problem = ManifestSignatureProblem(served, signature, parts_->updateKeys);
    }
    if (!problem.empty()) {
        RefuseManifest(problem);
        return;
    }
    LogLine("Update manifest signature verified");
    OpenManifest(served, true);
}

bool CLogic::AcceptManifestStamp(const std::string& xml) {
    ManifestStamp stamp;
    const std::string problem =
        ManifestStampProblem(xml, LastInstalledBuild(), plat::SystemTimeMs(), stamp);
    if (!problem.empty()) {
        RefuseManifest(problem);
        return false;
    }
    LogLine("Update manifest signed: build " + std::to_string(stamp.build));
    parts_->acceptedStamp = stamp;
    return true;
}

uint64_t CLogic::LastInstalledBuild() const {
    uint64_t last = 0;
    if (const std::optional<ManifestStamp> saved = ReadManifestStamp(parts_->previousManifest))
        last = saved->build;
    const std::optional<std::wstring> recorded = plat::RegGetString(
        plat::RegRoot::CurrentUser, plat::FromUtf8(parts_->config.regPath), kInstalledBuildValue);
    if (recorded)
        last = std::max(last, WholeNumber(*recorded).value_or(0));
    return last;
}

void CLogic::RecordInstalledBuild() {
    if (!parts_->acceptedStamp)
        return;
    const std::wstring key = plat::FromUtf8(parts_->config.regPath);
    const std::optional<std::wstring> recorded =
        plat::RegGetString(plat::RegRoot::CurrentUser, key, kInstalledBuildValue);
    if (recorded && WholeNumber(*recorded).value_or(0) >= parts_->acceptedStamp->build)
        return;
    if (!plat::RegCreateKey(plat::RegRoot::CurrentUser, key) ||
        !plat::RegSetString(plat::RegRoot::CurrentUser, key, kInstalledBuildValue,
                            std::to_wstring(parts_->acceptedStamp->build)))
        LogLine("The installed build could not be recorded in the player's settings");
}
