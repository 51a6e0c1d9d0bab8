// The download of the queued packages: one request per item from the bytes it already holds, the
// parts handed to the unpacker, complete items checked and queued for unpacking.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include <tinyxml2.h>

#include "common/buffer.h"
#include "common/log.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "launcher/core/update_attempts.h"
#include "launcher/net/httx_transport.h"
#include "launcher/net/open_settings.h"
#include "launcher/net/request_httx.h"
#include "launcher/update/part_file_name.h"
#include "platform/text/text.h"

namespace {

constexpr int kStringChecksumFailed = 40;
// What an answer must bring to give its server its tries back: as much as the receive floor asks
// of one of its windows.
constexpr uint64_t kProgressThatRenewsTries =
    uint64_t(NetEx::kMinReceiveBytesPerSecond) * NetEx::kReceiveRateWindowMs / 1000;

std::string ServerPath(const std::string& updatePath, const std::string& name) {
    std::string path = updatePath + name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

}  // namespace

std::string CLogic::PartFileOf(const CDownloadItem& item) const {
    std::string launcherVersion;
    if (parts_->checker && parts_->checker->NewLauncherInfo())
        launcherVersion = parts_->checker->NewLauncherInfo()->version;
    return PartFileName(plat::ToUtf8(installFolder_), item, launcherVersion);
}

bool CLogic::UnpackerStoppedFirst() {
    if (!parts_->unpacker->IsStopped())
        return false;
    // Its own failure (or the shutdown) ends the download; that result says what went wrong.
    LogLine("Unpacker stopped: the download waits for its result");
    return true;
}

bool CLogic::AddUnpackTask(CDownloadItem& item, const std::string& partFile, bool fromTemporaryFile,
                           bool wrong) {
    LogLine("Add task for unpacker: " + item.name);
    LogLine(std::string("  .. from ") + (fromTemporaryFile ? "tmp" : "received") +
            " file: " + partFile);
    CUnpackerThread& unpacker = *parts_->unpacker;
    if (wrong) {
        LogLine("    .. warning: crc or size is not correct, file will be added to download queue");
        unpacker.ResetFilePart(partFile);
        item.present = 0;
        item.remaining = item.size;
        ++parts_->wrongArrivals[item.name];
        return false;
    }
    unpacker.SealFilePart(partFile);
    unpacker.AddPackageTask(partFile, item.sha256);
    parts_->counters.unpackTotalBytes = SaturatingAdd(parts_->counters.unpackTotalBytes, item.size);
    return true;
}

bool CLogic::WrongTooOften(const CDownloadItem& item) {
    const int arrivals = parts_->wrongArrivals[item.name];
    if (!AttemptsRanOut(arrivals))
        return false;
    LogLine("  .. " + item.name + " arrived wrong " + std::to_string(arrivals) +
            " times, the download ends");
    ShowMessageBoxText(LanguageString(kStringChecksumFailed) + L": " + plat::FromUtf8(item.name));
    return true;
}

void CLogic::RequestNextItem() {
    if (closing_ || !parts_->unpacker || !NetworkStarted("File request"))
        return;
    if (downloadPaused_) {
        // Resuming asks for the item again from the bytes it holds.
        LogLine("Download paused");
        fileRequestHeld_ = true;
        return;
    }
    CheckerQueue& queue = *parts_->queue;
    CUnpackerThread& unpacker = *parts_->unpacker;
    for (;;) {
        CDownloadItem item;
        {
            plat::CriticalSectionLock hold(queue.lock);
            if (queue.items.empty())
                break;
            item = queue.items.front();
        }
        if (item.size == 0) {
            // No archive has zero bytes: the publication on the server is broken, and no retry
            // can mend it.
            LogLine("Package without bytes: " + item.name);
            ShowMessageBoxText(
                L"The server lists the package " + plat::FromUtf8(item.name) +
                L" with a size of 0 bytes, which no package has: the game's "
                L"publication on the server is broken. Tell the game's distributor.");
            return;
        }
        const std::string partFile = PartFileOf(item);
        // Registers the part file with what an earlier run left in it.
        if (!unpacker.addFilePart(partFile, nullptr, 0)) {
            if (UnpackerStoppedFirst())
                return;
            LogLine("Part file cannot be used: " + partFile + ": " + unpacker.PartStoreError());
            ShowMessageBox(19);
            return;
        }
        uint64_t held = 0;
        uint32_t checksum = 0;
        unpacker.GetFilePartInfo(partFile, held, checksum);
        bool complete = false;
        if (held == item.size && IsNewLauncherItem(item)) {
            OnNewFileComplete(partFile);
            return;
        }
        if (held >= item.size) {
            const bool wrong = held != item.size || checksum != item.checksum;
            complete = AddUnpackTask(item, partFile, true, wrong);
            if (wrong && WrongTooOften(item))
                return;
        } else {
            item.present = held;
            item.remaining = item.size - held;
        }
        {
            plat::CriticalSectionLock hold(queue.lock);
            if (complete)
                queue.items.pop_front();
            else if (!queue.items.empty())
                queue.items.front() = item;
        }
        if (complete)
            continue;
        if (item.size > std::numeric_limits<uint32_t>::max()) {
            LogLine("Package too large for one request: " + item.name);
            ShowMessageBox(19);
            return;
        }
        parts_->currentBytes = 0;
        parts_->partStream = std::make_shared<PartStream>(parts_->unpacker, partFile);
        // The launcher's own address carries the distributor's arguments.
        const std::string path = IsNewLauncherItem(item)
                                     ? parts_->newLauncherPath
                                     : ServerPath(parts_->values.updatePath, item.name);
        if (!parts_->downloader->DownloadUpdate(path, static_cast<uint32_t>(item.present),
                                                static_cast<uint32_t>(item.remaining),
                                                StreamPartsTo(parts_->partStream)))
            LogLine("File request could not be sent: " + item.name);
        return;
    }
    // Every item is with the unpacker: its result message ends the download.
    unpacker.FinishTasks();
}

bool CLogic::StartRangedFetch() {
    // A download the client ordered only keeps its packages for later.
    if (runMode_ == rmDownload || silentDownloadActive_ || !parts_->checker ||
        !parts_->downloader || parts_->rangedFetch)
        return false;
    std::vector<RangedPackagePlan> plans;
    {
        plat::CriticalSectionLock hold(parts_->queue->lock);
        for (const RangedPackagePlan& plan : parts_->checker->RangedPlans()) {
            // A package partly downloaded in an earlier run is resumed whole.
            for (const CDownloadItem& item : parts_->queue->items) {
                std::error_code ignored;
                if (item.name == plan.package && item.size == plan.size &&
                    !std::filesystem::exists(PartFileOf(item), ignored))
                    plans.push_back(plan);
            }
        }
    }
    if (plans.empty())
        return false;
    // A signed update writes nothing before every package was checked: by range only when every
    // queued item can come by range, and then all or nothing.
    const bool signedUpdate = !parts_->updateKeys.empty();
    {
        plat::CriticalSectionLock hold(parts_->queue->lock);
        if (signedUpdate && plans.size() != parts_->queue->items.size())
            return false;
    }
    const tinyxml2::XMLElement* root = parts_->config.LauncherRoot();
    const tinyxml2::XMLElement* common = root ? root->FirstChildElement("common") : nullptr;
    const plat::HttpEngineSettings settings =
        NetEx::EngineSettingsOf(NetEx::MakeLauncherOpenSettings(common, env_.Folder()));
    auto urlOf = [server = parts_->downloader->GetServerUrl(),
                  updatePath = parts_->values.updatePath,
                  tag = parts_->downloader->GetVersionTag()](const std::string& name) {
        std::string url = server;
        while (!url.empty() && url.back() == '/')
            url.pop_back();
        std::string path = ServerPath(updatePath, name);
        if (path.empty() || path.front() != '/')
            path.insert(0, "/");
        return url + path + (tag.empty() ? "" : "?" + tag);
    };
    RangedWriteOptions options;
    options.installFolder = plat::ToUtf8(installFolder_);
    options.scratchFolder = options.installFolder + "/tmp";
    options.maxBytesPerSecond = parts_->downloader->GetSpeedLimit();
    // Each file is checked against the signed manifest's SHA-256 as it is written: the package's
    // own digest cannot be checked on some of its bytes.
    if (signedUpdate)
        options.digests = parts_->checker->FileDigests();
    LogLine("Fetching the changed files of " + std::to_string(plans.size()) +
            " package(s) by range");
    auto fetch =
        std::make_shared<CRangedFetchThread>(std::move(plans), settings, urlOf, options, dialog_,
                                             eWindowsMessage_RangedFetchDone, signedUpdate);
    if (!fetch->Start()) {
        LogLine("Ranged fetch thread could not start");
        return false;
    }
    parts_->rangedFetch = std::move(fetch);
    return true;
}

void CLogic::OnRangedFetchDone() {
    std::shared_ptr<CRangedFetchThread> fetch = std::move(parts_->rangedFetch);
    if (!fetch)
        return;
    fetch->Stop(plat::kInfinite);  // it posted as its last step
    uint64_t fetched = 0;
    for (const CRangedFetchThread::Result& result : fetch->Results()) {
        fetched += result.bytesReceived;
        if (!result.outcome.done) {
            LogLine("Ranged fetch of " + result.package + " gave up (" + result.outcome.why +
                    "), " + std::to_string(result.bytesReceived) +
                    " bytes: the whole package follows");
            continue;
        }
        LogLine("Ranged fetch of " + result.package + ": " +
                std::to_string(result.outcome.filesWritten) + " file(s) from " +
                std::to_string(result.bytesReceived) + " bytes");
        plat::CriticalSectionLock hold(parts_->queue->lock);
        CDownloadQueue& items = parts_->queue->items;
        for (auto item = items.begin(); item != items.end(); ++item) {
            if (item->name == result.package) {
                parts_->queue->totalBytes -= std::min(parts_->queue->totalBytes, item->size);
                items.erase(item);
                break;
            }
        }
        parts_->counters.totalBytes = parts_->queue->totalBytes;
    }
    LogLine("Ranged fetch: " + std::to_string(fetched) + " bytes downloaded");
    if (closing_)
        return;
    UpdateProgress(0);
    RequestNextItem();
}

void CLogic::OnFilePartReceived(CBuffer& data, bool error) {
    parts_->urls.SaveFile(false);
    // The pieces of the part that arrived before its last one are in the part store already.
    const std::shared_ptr<PartStream> stream = std::move(parts_->partStream);
    const uint64_t stored = stream ? stream->stored.load() : 0;
    const bool refused = stream && stream->refused;
    if (data.GetLength() == 0 && stored == 0 && !refused) {
        if (!error) {
            LogLine("fireFilePartReceived() : buf empty (zero size)");
            RequestNextItem();
        } else {
            LogLine("fireFilePartReceived() : buf empty");
        }
        return;
    }
    CheckerQueue& queue = *parts_->queue;
    CDownloadItem item;
    {
        plat::CriticalSectionLock hold(queue.lock);
        if (queue.items.empty()) {
            LogLine("fireFilePartReceived() : queue empty");
            return;
        }
        item = queue.items.front();
    }
    const std::string partFile = PartFileOf(item);
    const uint64_t size = stored + data.GetLength();
    LogLine("filePartReceived: file: " + item.name + " (part size: " + std::to_string(size) + ")");
    if (!parts_->unpacker) {
        LogLine("fireFilePartReceived() : no unpacker");
        return;
    }
    CUnpackerThread& unpacker = *parts_->unpacker;
    if (refused || !unpacker.addFilePart(partFile, &data, data.GetLength())) {
        LogLine("fireFilePartReceived() : addFilePart false");
        if (UnpackerStoppedFirst())
            return;
        LogLine("Part store: " + unpacker.PartStoreError());
        ShowMessageBox(19);
        return;
    }
    parts_->currentBytes = 0;
    uint64_t held = 0;
    uint32_t checksum = 0;
    unpacker.GetFilePartInfo(partFile, held, checksum);
    // Only bytes that bring the item well nearer its end give the server its tries back: a server
    // that sends more than the file, the same bytes again and again, or a few bytes an answer (each
    // answer too short for the receive floor to judge) runs out of them.
    const bool advanced = held > item.present && held <= item.size &&
                          (held == item.size || held - item.present >= kProgressThatRenewsTries);
    if (advanced)
        attempts_ = 0;
    const uint64_t gained = held > item.present ? held - item.present : 0;
    item.present = held;
    item.remaining = held < item.size ? item.size - held : 0;
    if (error) {
        LogLine("fireFilePartReceived() : bError");
        plat::CriticalSectionLock hold(queue.lock);
        if (!queue.items.empty())
            queue.items.front() = item;
        return;
    }
    if (held < item.size && !advanced) {
        // An answer that ended early without an error, with too little to count as progress: a
        // try like any failed one, repeated after a second, then the next server.
        const std::string line = "the server stopped sending " + item.name + " after " +
                                 std::to_string(gained) + " bytes";
        LogLine("fireFilePartReceived() : " + line);
        {
            plat::CriticalSectionLock hold(queue.lock);
            if (!queue.items.empty())
                queue.items.front() = item;
        }
        OnNetworkError(eDownloadKind_FilePart, 0, 0, line);
        return;
    }
    bool done = false;
    bool wrong = false;
    if (held == item.size && IsNewLauncherItem(item)) {
        // Its launcher checksum, not the part's CRC, decides.
        OnNewFileComplete(partFile);
        return;
    }
    if (held >= item.size) {
        wrong = held != item.size || checksum != item.checksum;
        done = AddUnpackTask(item, partFile, false, wrong);
        if (wrong && WrongTooOften(item))
            return;
    }
    {
        plat::CriticalSectionLock hold(queue.lock);
        if (!queue.items.empty())
            queue.items.pop_front();
        // A wrong file is fetched again after the others, so that one bad package does not keep
        // the rest from being installed.
        if (wrong)
            queue.items.push_back(item);
        else if (!done)
            queue.items.push_front(item);
    }
    UpdateProgress(0);
    // The rest of a short answer, the next item, or the end of the download.
    RequestNextItem();
}
