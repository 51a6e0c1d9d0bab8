// The downloader's notifications, in the order of its interface.
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "common/buffer.h"
#include "common/log.h"
#include "launcher/core/license_text.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "platform/text/text.h"

namespace {

// The received bytes as text; a zero byte ends it, as it ends the document for the parsers.
std::string BufferText(const CBuffer& data) {
    const char* bytes = reinterpret_cast<const char*>(data.GetData());
    return bytes ? std::string(bytes, data.GetLength()) : std::string();
}

constexpr const char* kNoLicenseText = "the server's license answer holds no license text";

}  // namespace

bool CLogic::fireCudReceived(CBuffer& data) {
    const std::string text = BufferText(data);
    CUrlSelector& urls = parts_->urls;
    urls.MergeReceivedData(text.c_str());
    urls.SaveFile(false);
    if (urls.SelectServerURL()) {
        RetryFailedRequest();
        return true;
    }
    TryNextDataUpdateUrl();
    return false;
}

bool CLogic::fireKbProgress(int64_t received, int64_t total) {
    char line[96];
    std::snprintf(line, sizeof(line), "KB file part received: %" PRId64 " of %" PRId64, received,
                  total);
    LogLine(line);
    OnKbProgress(received, total);
    return true;
}

bool CLogic::fireKbReceived(CBuffer& data) {
    SaveAndInstallKb(data);
    return true;
}

bool CLogic::fireLicenseReceived(CBuffer& data) {
    LogLine("License received");
    parts_->urls.AcceptCustomURL();
    const std::optional<std::string> text = LicenseTextFromDocument(BufferText(data));
    if (!text) {
        // A login page of a public network or a broken server: another try, then another server.
        LogLine("License document unreadable: no LICENSE text");
        OnNetworkError(eDownloadKind_License, 0, 0, kNoLicenseText);
        return false;
    }
    licenseText_ = plat::FromUtf8(*text);
    OnLicenseReceived();
    return true;
}

bool CLogic::fireUpdateXmlReceived(CBuffer& data) {
    // A custom server that answers becomes one of the player's servers.
    parts_->urls.AcceptCustomURL();
    OnManifestReceived(data);
    return true;
}

bool CLogic::fireFilePartReceived(CBuffer& data, bool error) {
    OnFilePartReceived(data, error);
    return true;
}

bool CLogic::fireLauncherReceived(CBuffer& data) {
    OnLauncherReceived(data);
    return true;
}

bool CLogic::fireDownloadProgress(uint32_t bytes, bool continuing) {
    AddDownloadProgress(bytes, continuing);
    return true;
}

bool CLogic::fireEndRequest() {
    if (parts_->urls.IsInitialized())
        parts_->urls.SaveFile(true);
    Exit();
    return true;
}

bool CLogic::fireNetError(uint32_t kind, uint32_t error, uint32_t status, const std::string& text) {
    OnNetworkError(kind, error, status, text);
    return true;
}
