// The network transport and the downloader: started once the launcher may work, stopped within
// their limits at the end.
#include <tinyxml2.h>

#include "common/log.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/net/open_settings.h"
#include "platform/text/text.h"
#include "platform/threads/thread.h"

namespace {

constexpr uint32_t kNetworkLimitMs = 5000;
constexpr const char* kLogicThreadName = "CLogic thread";

}  // namespace

void CLogic::InitNetwork() {
    if (networkInitialized_)
        return;
    auto transport = std::make_unique<NetEx::CNetTransport>();
    const tinyxml2::XMLElement* root = parts_->config.LauncherRoot();
    const tinyxml2::XMLElement* common = root ? root->FirstChildElement("common") : nullptr;
    if (!transport->Start(kNetworkLimitMs) ||
        !transport->Open(NetEx::MakeLauncherOpenSettings(common, env_.Folder()))) {
        LogLine("Net transport initialization failed");
        transport->Quit();
        if (!transport->Stop(kNetworkLimitMs))
            transport.release();  // its thread still runs and must find it alive
        return;
    }
    LogLine("Net transport successfully initialized");
    if (parts_->config.logHTTP) {
        // Plain files in the launcher's folder.
        auto settings = std::make_unique<NetEx::CNetLogSettings>();
        settings->enabled = true;
        settings->folder = env_.Folder() + "/";
        transport->SetLogSettings(std::move(settings));
    }
    auto downloader = std::make_unique<CDownloader>();
    downloader->SetName(kLogicThreadName);
    downloader->SetLog(log_);
    downloader->SetNotify(this);
    downloader->SetTransport(transport.get());
    downloader->SetSpeedLimit(ReadDownloadSpeedLimit(plat::FromUtf8(parts_->config.regPath)));
    plat::SetCurrentThreadName(kLogicThreadName);
    LogLine("Downloader successfully initialized");
    downloader->SetServerUrl(parts_->urls.GetSelectedURL());
    // The license is asked for in the language the player chose.
    downloader->SetLanguage(parts_->chosenLanguage);
    parts_->transport = std::move(transport);
    parts_->downloader = std::move(downloader);
    networkInitialized_ = true;
}

void CLogic::ShutdownNetwork() {
    if (!networkInitialized_)
        return;
    LogLine("Downloader uninit .. ", false);
    const bool downloaderStopped = parts_->downloader->Shutdown(kNetworkLimitMs);
    parts_->downloader->SetTransport(nullptr);
    LogLine(downloaderStopped ? "OK" : "timed out");
    // Still registered: the transport thread may yet call it, so it must outlive this object.
    if (!downloaderStopped)
        parts_->downloader.release();
    LogLine("Net transport shutdown .. ", false);
    parts_->transport->Quit();
    const bool transportStopped = parts_->transport->Stop(kNetworkLimitMs);
    LogLine(transportStopped ? "OK" : "timed out");
    if (transportStopped)
        parts_->transport.reset();
    else
        parts_->transport.release();  // abandoned with its thread, which may still touch it
    networkInitialized_ = false;
}
