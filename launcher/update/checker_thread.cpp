#include "launcher/update/checker_thread.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <system_error>
#include <thread>

#include "common/log.h"
#include "launcher/config/launcher_checksum.h"
#include "launcher/core/private_messages.h"
#include "launcher/update/digest_ahead.h"
#include "launcher/update/digest_memory.h"
#include "launcher/update/install_cleanup.h"
#include "launcher/update/install_path_resolver.h"
#include "launcher/update/launcher_own_files.h"
#include "launcher/update/manifest_ignores.h"
#include "launcher/update/update_manifest.h"
#include "platform/files/file.h"
#include "platform/process/freed_memory.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "window_system/message.h"

#ifndef LAUNCHER_VERSION
#define LAUNCHER_VERSION "0.0.0.0"
#endif

namespace {

// The interface stays responsive: the checker gives up the processor after this many files.
constexpr int kFilesPerYield = 9;

// From this many files of the server's manifest on, their paths are resolved on two threads
// when a record may spare reading them.
constexpr size_t kFilesForTwoResolvers = 4096;

void YieldEvery(int& counter) {
    if (++counter % kFilesPerYield == 0)
        std::this_thread::yield();
}

// Up to and including the second dot; empty when there are fewer than two dots.
std::string MajorMinorPrefix(const std::string& version) {
    const size_t first = version.find('.');
    const size_t second = first == std::string::npos ? first : version.find('.', first + 1);
    return second == std::string::npos ? std::string() : version.substr(0, second + 1);
}

bool SameContent(const ManifestFile& a, const ManifestFile& b) {
    return a.crc == b.crc && a.size == b.size;
}

}  // namespace

RunningLauncher ThisLauncher() {
    RunningLauncher launcher;
    launcher.version = LAUNCHER_VERSION;
    launcher.executablePath = plat::OwnExecutablePath().string();
    launcher.checksum = []() -> std::optional<uint32_t> {
        const LauncherChecksumResult result = LauncherChecksum(nullptr);
        if (result.error != 0)
            return std::nullopt;
        return result.checksum;
    };
    return launcher;
}

CCheckerThread::CCheckerThread() : NetEx::CThread("checker"), launcher_(ThisLauncher()) {}

CCheckerThread::~CCheckerThread() {
    StopCheck();
    Stop(plat::kInfinite);
    if (recordLent_ && memory_)
        memory_->Lend(nullptr, std::string());
}

void CCheckerThread::Configure(CheckerInputs inputs, std::shared_ptr<CheckerQueue> queue) {
    plat::CriticalSectionLock guard(lock_);
    inputs_ = std::move(inputs);
    // One spelling of every path, so that a file met twice is known as the same one.
    while (inputs_.installFolder.size() > 1 && inputs_.installFolder.back() == '/')
        inputs_.installFolder.pop_back();
    queue_ = std::move(queue);
    // Cleared here rather than when the thread starts, so that a stop requested between the start
    // and the first step is not lost.
    stop_ = false;
    continue_.Reset();
    server_ = UpdateManifest();
    local_ = UpdateManifest();
    std::vector<bool>().swap(localShares_);
    localSelection_.clear();
    selected_.clear();
    appList_.clear();
    filesToUpdate_.clear();
    rangedPlans_.clear();
    neededPackages_.clear();
    cleanupDeferred_ = false;
    digests_.clear();
    record_ = CVerifiedRecord();
    std::vector<ConfirmedKept>().swap(confirmedKept_);
    localBuild_.reset();
    filesRead_ = 0;
    bytesRead_ = 0;
    filesRecalled_ = 0;
    runBlocker_.clear();
    upToDate_ = false;
    newLauncher_ = false;
    ++checkNumber_;
}

void CCheckerThread::ConfigureFull(CheckerInputs inputs, std::shared_ptr<CheckerQueue> queue,
                                   bool cleanupAllowed, bool additionalEnabled) {
    Configure(std::move(inputs), std::move(queue));
    trustLocal_ = false;
    packagesOnly_ = false;
    cleanupAllowed_ = cleanupAllowed;
    additionalEnabled_ = additionalEnabled;
}

void CCheckerThread::ConfigureFast(CheckerInputs inputs, std::shared_ptr<CheckerQueue> queue,
                                   bool cleanupAllowed, bool /*additionalEnabled*/) {
    Configure(std::move(inputs), std::move(queue));
    trustLocal_ = true;
    packagesOnly_ = false;
    cleanupAllowed_ = cleanupAllowed;
    additionalEnabled_ = true;
}

void CCheckerThread::ConfigurePackagesOnly(const std::string& installFolder,
                                           SharedText serverManifest,
                                           std::shared_ptr<CheckerQueue> queue,
                                           const std::set<std::string>& selectedPackages,
                                           plat::WindowHandle logicWindow) {
    CheckerInputs inputs;
    inputs.installFolder = installFolder;
    inputs.launcherFileName = inputs_.launcherFileName;
    inputs.language = inputs_.language;
    inputs.serverManifest = std::move(serverManifest);
    inputs.logicWindow = logicWindow;
    Configure(std::move(inputs), std::move(queue));
    selected_ = selectedPackages;
    trustLocal_ = false;
    packagesOnly_ = true;
    cleanupAllowed_ = false;
    additionalEnabled_ = false;
}

void CCheckerThread::SetInstalledExternalPackages(std::set<std::string> packages) {
    installedExternal_ = std::move(packages);
}

void CCheckerThread::SetRunningLauncher(RunningLauncher launcher) {
    launcher_ = std::move(launcher);
}

void CCheckerThread::SetDigestMemory(std::shared_ptr<CDigestMemory> memory) {
    memory_ = std::move(memory);
}

void CCheckerThread::SetLog(std::function<void(const std::string&)> log) {
    log_ = std::move(log);
}

void CCheckerThread::Continue() {
    plat::CriticalSectionLock guard(lock_);
    continue_.Set();
}

void CCheckerThread::SetInstallFolder(std::string folder) {
    plat::CriticalSectionLock guard(lock_);
    chosenFolder_ = std::move(folder);
}

void CCheckerThread::SetChosenAdditionalPackages(std::set<std::string> packages) {
    plat::CriticalSectionLock guard(lock_);
    chosen_ = std::move(packages);
}

void CCheckerThread::StopCheck() {
    plat::CriticalSectionLock guard(lock_);
    stop_ = true;
    continue_.Set();
}

bool CCheckerThread::ResultDocument(uintptr_t token, std::string& serverManifest) const {
    plat::CriticalSectionLock guard(lock_);
    if (token == 0 || token != checkNumber_)
        return false;
    serverManifest = inputs_.serverManifest.str();
    return true;
}

void CCheckerThread::Post(uintptr_t wParam, intptr_t lParam) const {
    if (!plat::PostMessage(inputs_.logicWindow, eWindowsMessage_CheckResult, wParam, lParam))
        Log("Checker: the result " + std::to_string(lParam) + " found no window");
}

void CCheckerThread::Log(const std::string& line) const {
    if (log_)
        log_(line);
    else if (g_pLog)
        g_pLog->WriteLine(line);
}

void CCheckerThread::Run() {
    std::string why;
    if (!packagesOnly_ && additionalEnabled_ &&
        !LoadAdditionalPackages(inputs_.installFolder, selected_, &why)) {
        // Without the list the files of the chosen extra packages look like strangers: they are
        // kept, and the player is told what to do.
        cleanupAllowed_ = false;
        Log(std::string("Checker: \"") + kAddPkgFileName + "\" is not usable (" + why +
            "); no additional packages are selected and nothing is cleaned up. Remove or repair "
            "the file, then choose the extra packages again");
    }
    // The installed manifest is read for the packages selected now, once the server's files are
    // known for good (the player may choose others first).
    localSelection_ = selected_;
    LocalReading localReading;
    StartLocalReading(localReading);
    if (!ReadServerManifest()) {
        Post(0, eCheckResult_Failed);
        return;
    }
    if (Stopped() || !Pause())
        return;
    std::optional<std::set<std::string>> chosen;
    {
        plat::CriticalSectionLock guard(lock_);
        chosen.swap(chosen_);
        if (chosenFolder_)
            inputs_.installFolder = std::move(*chosenFolder_);
        chosenFolder_.reset();
    }
    if (chosen) {
        // The player chose among the applications only: what the installed list selected
        // besides them stays, or the cleanup would take the files of a client's downloads.
        std::set<std::string> next = selected_;
        for (const ExternalApplication& app : server_.externalApplications)
            next.erase(app.packageFile);
        next.insert(chosen->begin(), chosen->end());
        chosen = std::move(next);
        // The applications the player chose are installed with this run.
        installedExternal_.insert(chosen->begin(), chosen->end());
    }
    if (chosen && *chosen != selected_) {
        // The player's choice decides which packages the server's manifest brings.
        selected_ = std::move(*chosen);
        if (!ReadServerManifest()) {
            Post(0, eCheckResult_Failed);
            return;
        }
    }
    ReadLocalManifest(localReading);
    // The installed manifest is read once: its text is needed no more than its build.
    if (!inputs_.localManifest.empty())
        localBuild_ = BuildOfManifest(local_.clientVersion, inputs_.localManifest, requireDigests_);
    std::string().swap(inputs_.localManifest);
    appList_ = LoadAppList(inputs_.installFolder);
    newLauncher_ = HasNewerLauncher();
    if (newLauncher_ && !packagesOnly_) {
        runBlocker_ = L"run blocker: [new launcher available]";
        Post(checkNumber_, eCheckResult_NewLauncher);
        return;
    }
    if (!inputs_.launcherFileName.empty())
        server_.exactIgnores.insert(plat::AsciiLower(inputs_.launcherFileName));
    if (!packagesOnly_)
        LoadRecord();
    VerifyFiles();
    if (recordLent_) {
        memory_->Lend(nullptr, std::string());
        recordLent_ = false;
    }
    Log("Checker: " + std::to_string(filesRead_) + " files read (" + std::to_string(bytesRead_) +
        " bytes), " + std::to_string(filesRecalled_) + " known unchanged");
    if (Stopped())
        return;
    if (!packagesOnly_)
        SaveRecord();
    if (!trustLocal_ && cleanupAllowed_ && !packagesOnly_) {
        if (requireDigests_ && !filesToUpdate_.empty()) {
            Log("Cleanup waits until the packages are verified");
            cleanupDeferred_ = true;
        } else {
            CleanUp(&stop_);
        }
    }
    ReleaseCheckData();
    if (Stopped())
        return;
    Post(checkNumber_, eCheckResult_Done);
    StopCheck();
}

void CCheckerThread::ReleaseCheckData() {
    // A cleanup left for later works from the server's files (it is left only when files are to
    // be updated), never from the installed manifest's.
    local_ = UpdateManifest();
    std::vector<bool>().swap(localShares_);
    std::unordered_map<std::string, FileDigest>().swap(digests_);
    record_ = CVerifiedRecord();
    std::vector<ConfirmedKept>().swap(confirmedKept_);
    // The downloads and the unpacking come next: what the check held should not count under them.
    plat::ReturnFreedMemory();
}

ManifestReadOptions CCheckerThread::LocalReadOptions() const {
    ManifestReadOptions options;
    options.language = inputs_.language;
    options.selectedAdditional = localSelection_;
    // No stop request: a reading cut short would leave the installed files unlisted, and the
    // cleanup would take them for strangers.
    return options;
}

void CCheckerThread::StartLocalReading(LocalReading& reading) const {
    if (packagesOnly_ || inputs_.localManifest.empty() ||
        inputs_.localManifest == inputs_.serverManifest.str())
        return;
    ManifestReadOptions options = LocalReadOptions();
    options.log = [&reading](const std::string& line) { reading.log.push_back(line); };
    // The text stays untouched until the reading is taken.
    try {
        reading.thread =
            std::thread([&text = inputs_.localManifest, &reading, options = std::move(options)] {
                reading.ok = ReadUpdateManifest(text, options, reading.manifest);
            });
    } catch (const std::system_error&) {
        // No thread to be had: the manifest is read in its turn, after the server's.
    }
}

void CCheckerThread::ReadLocalManifest(LocalReading& early) {
    // An installation that is up to date has the server's very text as its manifest, read for
    // the same packages: its files are the server's, and it is not read again (of the installed
    // manifest only its build and its files are used).
    const bool same = !packagesOnly_ && localSelection_ == selected_ &&
                      !inputs_.localManifest.empty() &&
                      inputs_.localManifest == inputs_.serverManifest.str();
    local_ = UpdateManifest();
    localShares_.assign(server_.files.size(), false);
    if (same) {
        local_.modification = server_.modification;
        local_.clientVersion = server_.clientVersion;
        // The files of external applications count only through the server's manifest.
        for (size_t at = 0; at < server_.files.size(); ++at)
            localShares_[at] = server_.files[at].second.packageType != PackageType::External;
        return;
    }
    bool read = false;
    if (early.thread.joinable()) {
        early.thread.join();
        for (const std::string& line : early.log)
            Log("Local manifest: " + line);
        local_ = std::move(early.manifest);
        read = early.ok;
    } else if (!inputs_.localManifest.empty()) {
        ManifestReadOptions options = LocalReadOptions();
        options.log = [this](const std::string& line) { Log("Local manifest: " + line); };
        read = ReadUpdateManifest(inputs_.localManifest, options, local_);
    }
    if (!read) {
        local_ = UpdateManifest();
        std::vector<bool>().swap(localShares_);
        trustLocal_ = false;
        return;
    }
    // A file the server lists with the same content is marked there rather than kept twice.
    local_.files.EraseIf([this](const auto& entry) {
        if (entry.second.packageType == PackageType::External)
            return true;
        const size_t at = server_.files.IndexOf(entry.first);
        if (at == server_.files.size() || !SameContent(server_.files[at].second, entry.second))
            return false;
        localShares_[at] = true;
        return true;
    });
    local_.files.Compact();
}

bool CCheckerThread::HasLocalFiles() const {
    return !local_.files.empty() ||
           std::find(localShares_.begin(), localShares_.end(), true) != localShares_.end();
}

bool CCheckerThread::ReadServerManifest() {
    ManifestReadOptions options;
    options.language = inputs_.language;
    options.selectedAdditional = selected_;
    // Only the selected additional packages are examined for a running client.
    options.fastCheck = packagesOnly_;
    options.stop = &stop_;
    options.log = log_;
    options.requireDigests = requireDigests_;
    if (inputs_.serverManifest.empty()) {
        Log("Checker: the server manifest is empty");
        return false;
    }
    return ReadUpdateManifest(inputs_.serverManifest.str(), options, server_);
}

bool CCheckerThread::Pause() {
    // Without a window to hear it nobody would ever let the check continue.
    if (!plat::PostMessage(inputs_.logicWindow, eWindowsMessage_CheckResult, 0,
                           eCheckResult_ServerInfo)) {
        Log("Checker: no window takes the server information; the check ends");
        return false;
    }
    if (!continue_.Wait(plat::kInfinite)) {
        Post(0, eCheckResult_Failed);
        return false;
    }
    return !Stopped();
}

bool CCheckerThread::HasNewerLauncher() const {
    if (!server_.launcher)
        return false;
    const LauncherInfo& wanted = *server_.launcher;
    if (wanted.version != launcher_.version)
        return true;
    plat::FileHandle executable;
    if (!executable.Open(launcher_.executablePath, plat::FileOpen::ReadExisting))
        return false;
    if (executable.Size() < 0 || uint64_t(executable.Size()) != wanted.size)
        return true;
    if (!wanted.crc)
        return false;
    const std::optional<uint32_t> checksum =
        launcher_.checksum ? launcher_.checksum() : std::nullopt;
    return !checksum || *checksum != *wanted.crc;
}

namespace {

// A file read for a signed manifest must have its SHA-256 as well: its CRC-32 alone is made to
// match in moments. One known unchanged since a check found it right counts by that check.
bool SameSha256(const FileDigest& digest, const ManifestFile& file) {
    if (!file.sha256 || digest.recalled)
        return true;
    return digest.sha256 && *digest.sha256 == *file.sha256;
}

}  // namespace

std::shared_ptr<const FileDigestMap> CCheckerThread::FileDigests() const {
    auto digests = std::make_shared<FileDigestMap>();
    for (const auto& [path, file] : server_.files)
        if (file.sha256)
            digests->emplace(path, *file.sha256);
    return digests;
}

FileDigest CCheckerThread::DigestOf(const std::string& nativePath, const ManifestFile& file) {
    auto found = digests_.find(nativePath);
    if (found != digests_.end())
        return found->second;
    if (const std::optional<size_t> ahead = ReadAhead(nativePath)) {
        const FileDigest digest = ahead_->Take(*ahead);
        if (digest.read || digest.error != 0)
            return digest;
    }
    std::optional<ExpectedContent> expected;
    if (requireDigests_ && file.sha256)
        expected = ExpectedContent{file.crc, *file.sha256};
    const FileDigest digest =
        ReadFileDigest(nativePath, &stop_, memory_.get(), expected ? &*expected : nullptr);
    if (Count(digest))
        digests_[nativePath] = digest;
    return digest;
}

bool CCheckerThread::Count(const FileDigest& digest) {
    if (!digest.read && digest.error == 0)
        return false;
    if (digest.recalled) {
        ++filesRecalled_;
    } else if (digest.read) {
        ++filesRead_;
        bytesRead_ += digest.size;
    }
    return true;
}

std::optional<size_t> CCheckerThread::ReadAhead(const std::string& native) const {
    if (!ahead_)
        return std::nullopt;
    const auto found = std::lower_bound(
        aheadByPath_.begin(), aheadByPath_.end(), native,
        [this](uint32_t at, const std::string& key) { return ahead_->ComparePath(at, key) < 0; });
    if (found == aheadByPath_.end() || ahead_->ComparePath(*found, native) != 0)
        return std::nullopt;
    return *found;
}

void CCheckerThread::LoadRecord() {
    if (!memory_)
        return;
    if (verifyAll_) {
        Log("Checker: full verification asked for; every file is read");
        return;
    }
    std::string why;
    if (!record_.Load(inputs_.installFolder, why)) {
        Log(std::string("Checker: ") + kVerifiedFileName + " " + why + "; every file is read");
        return;
    }
    // The record speaks for the installed build only: after a build that was not saved, or a
    // manifest changed by hand, nothing in it is trusted.
    if (!localBuild_ || !(record_.Build() == *localBuild_)) {
        Log(std::string("Checker: ") + kVerifiedFileName +
            (!localBuild_ ? " is not used without an installed manifest"
                          : " was written for another build") +
            "; every file is read");
        record_ = CVerifiedRecord();
        return;
    }
    Log(std::string("Checker: ") + kVerifiedFileName + " records " +
        std::to_string(record_.Size()) + " files");
    memory_->Lend(&record_, inputs_.installFolder);
    recordLent_ = true;
    recordThisBoot_ = record_.WrittenThisBoot();
    if (!recordThisBoot_)
        Log(std::string("Checker: ") + kVerifiedFileName +
            " was written before the system last started; files changed shortly before it are "
            "read");
}

bool CCheckerThread::Admit(const std::string& native, const ManifestFile& file,
                           const CVerifiedRecord::Entry** admitted) {
    const std::string& folder = inputs_.installFolder;
    if (!recordLent_ || native.size() <= folder.size() + 1 || !native.starts_with(folder) ||
        native[folder.size()] != '/')
        return false;
    CVerifiedRecord::Entry* entry =
        record_.Find(std::string_view(native).substr(inputs_.installFolder.size() + 1));
    if (!entry)
        return false;
    // Settled well before the record was taken: a change in the same tick of the file system's
    // clock as the recording would not show in the identity. The recorded content then answers
    // whatever the manifest asks: a file recorded with other content is known to be wrong
    // without reading it (a new build's changed files are fetched, not read first). After a
    // restart of the system, only files written to disk surely before the record count: the
    // data of a file written shortly before may have been lost with the page cache.
    const int64_t settledBefore =
        record_.WrittenNs() - (recordThisBoot_ ? kSettledNs : kWrittenBackNs);
    entry->admitted =
        entry->identity.changedNs < settledBefore && entry->identity.modifiedNs < settledBefore;
    if (admitted && entry->admitted)
        *admitted = entry;
    return entry->admitted && entry->crc == file.crc && entry->identity.size == file.size;
}

void CCheckerThread::Confirm(const std::string& native, const FileDigest& digest) {
    const std::string prefix = inputs_.installFolder + "/";
    if (!memory_ || inputs_.installFolder.empty() || !native.starts_with(prefix))
        return;
    const std::optional<CDigestMemory::Known> known = memory_->Lookup(native);
    // A record of a signed build vouches for SHA-256 checks: a file the fast check took by its
    // CRC-32 alone stays out of it, and the next full check reads it.
    if (!known || known->crc != digest.crc || known->size != digest.size ||
        (requireDigests_ && !known->byContent))
        return;
    // Marked or numbered, not copied: the memory and the record hold the files already.
    if (known->recorded)
        record_.MarkConfirmed(*known->recorded);
    else
        confirmedKept_.push_back({known->number, digest.crc});
}

void CCheckerThread::SaveRecord() {
    if (!memory_ || inputs_.installFolder.empty())
        return;
    CVerifiedRecord next;
    next.SetBuild(
        BuildOfManifest(server_.clientVersion, inputs_.serverManifest.str(), requireDigests_));
    // The files read in this check as the memory still knows them, with the content they were
    // found right with: sized first, so that the record is made without growing.
    const std::string prefix = inputs_.installFolder + "/";
    std::string path;
    const auto eachKept = [&](const auto& take) {
        for (const ConfirmedKept& confirmed : confirmedKept_) {
            const std::optional<CDigestMemory::Known> known = memory_->Kept(confirmed.number, path);
            if (known && known->crc == confirmed.crc && path.size() > prefix.size() &&
                path.starts_with(prefix))
                take(std::string_view(path).substr(prefix.size()), *known);
        }
    };
    size_t count = 0;
    size_t pathBytes = 0;
    eachKept([&](std::string_view relative, const CDigestMemory::Known&) {
        ++count;
        pathBytes += relative.size();
    });
    next.Reserve(count, pathBytes);
    eachKept([&](std::string_view relative, const CDigestMemory::Known& known) {
        next.Add(relative, known.identity, known.crc);
    });
    std::vector<ConfirmedKept>().swap(confirmedKept_);
    next.Finish();
    // An unchanged record keeps its file and its moment; one of an earlier boot is written again
    // even unchanged, so that the files read again in this boot are trusted until the next one.
    if (next.MergeConfirmed(record_, record_.Size() > 0 && !recordThisBoot_))
        return;
    std::string why;
    if (!next.Save(inputs_.installFolder, why))
        Log(std::string("Checker: ") + kVerifiedFileName + " not written: " + why);
}

void CCheckerThread::VerifyFiles() {
    // First the files to examine, in the manifest's order; then their digests, read ahead on
    // helper threads and taken in that same order.
    struct Examined {
        uint32_t file = 0;     // its index in the server's files
        bool present = false;  // a file is there, at reads[read]
        uint32_t read = 0;     // its index among the files read ahead
    };
    struct Examination {
        std::vector<Examined> examined;
        PathList reads;
        std::vector<std::optional<ExpectedContent>> expected;
        // For each file read, the entry of the record that may vouch for it (or null).
        std::vector<const CVerifiedRecord::Entry*> recorded;
        // The files present that the record does not vouch for: the next record takes them in.
        size_t unvouched = 0;
    };
    // The record's entries are handed to the helpers that read ahead only where they are what
    // the check asks for: a record of CRC-32 checks vouches for nothing once SHA-256 is asked.
    const bool handRecord = recordLent_ && (!requireDigests_ || record_.Build().contentDigests);
    const std::set<std::string> ownNames = LauncherOwnNames(inputs_.launcherFileName);
    // Examines the server's files [from, to), sized for `room` of them: a path on disk is as long
    // as the manifest's below the folder. Only reads what it shares: it may run beside itself.
    const auto examine = [&](size_t from, size_t to, size_t room, Examination& out) {
        // The folder listings go as soon as every path is resolved: the fast run check below lists
        // the folders again, and two sets of them would be held at once.
        CInstallPathResolver resolver(inputs_.installFolder);
        resolver.ForgetFoldersLeft();
        size_t pathBytes = 0;
        for (size_t index = from; index < from + room; ++index)
            pathBytes += server_.files[index].first.size();
        out.reads = PathList(inputs_.installFolder + "/");
        out.reads.Reserve(room, pathBytes);
        out.examined.reserve(room);
        if (handRecord)
            out.recorded.reserve(room);
        for (size_t index = from; index < to; ++index) {
            const auto [pathText, file] = server_.files[index];
            const std::string path(pathText);
            if (file.packageType == PackageType::External &&
                !installedExternal_.contains(server_.PackageFile(file)))
                continue;
            // The launcher's own files are never a package's to write, so never fetched for one: a
            // manifest that lists one would otherwise have it downloaded again on every run.
            if (IsLauncherOwnPath(path, ownNames))
                continue;
            // Files the manifest tells the launcher to leave alone are not checked either.
            if (IsIgnoredPath(path, server_.exactIgnores, server_.patternIgnores))
                continue;
            if (trustLocal_ && LocalShares(index))
                continue;
            const ResolvedPath resolved = resolver.Resolve(path);
            Examined entry{uint32_t(index), false, uint32_t(out.reads.size())};
            if (resolved.state == ResolvedState::File) {
                entry.present = true;
                const CVerifiedRecord::Entry* admitted = nullptr;
                if (!Admit(resolved.native, file, &admitted))
                    ++out.unvouched;
                out.reads.Add(resolved.native);
                if (handRecord)
                    out.recorded.push_back(admitted);
                if (requireDigests_ && file.sha256) {
                    out.expected.resize(out.reads.size());
                    out.expected.back() = ExpectedContent{file.crc, *file.sha256};
                }
            }
            out.examined.push_back(entry);
        }
    };
    // With a record, a large game's paths are resolved in two halves at once, each listing its
    // own folders: the listings and lookups are most of a start that reads no file. Without
    // one, reading the files takes the time, and the halves' second list of paths is not
    // worth its memory.
    Examination all;
    const size_t files = server_.files.size();
    if (recordLent_ && files >= kFilesForTwoResolvers && CDigestAhead::DefaultThreads() >= 2) {
        const size_t half = files / 2;
        Examination second;
        std::thread other([&] { examine(half, files, files - half, second); });
        examine(0, half, files, all);
        other.join();
        const uint32_t firstReads = uint32_t(all.reads.size());
        for (Examined entry : second.examined) {
            entry.read += firstReads;
            all.examined.push_back(entry);
        }
        std::vector<Examined>().swap(second.examined);
        all.reads.Append(second.reads);
        second.reads = PathList();
        if (!second.expected.empty()) {
            all.expected.resize(firstReads);
            std::move(second.expected.begin(), second.expected.end(),
                      std::back_inserter(all.expected));
        }
        all.recorded.insert(all.recorded.end(), second.recorded.begin(), second.recorded.end());
        std::vector<const CVerifiedRecord::Entry*>().swap(second.recorded);
        all.unvouched += second.unvouched;
    } else {
        examine(0, files, files, all);
    }
    std::vector<Examined>& examined = all.examined;
    PathList& reads = all.reads;
    std::vector<std::optional<ExpectedContent>>& expected = all.expected;
    const size_t unvouched = all.unvouched;
    if (memory_) {
        memory_->SetFolder(inputs_.installFolder + "/");
        // Those the record vouched for stay in it.
        confirmedKept_.reserve(unvouched);
    }
    bool runnable = false;
    foundRight_.assign(server_.files.size(), false);
    {
        CDigestAhead ahead(std::move(reads), &stop_, CDigestAhead::DefaultThreads(), memory_.get(),
                           std::move(expected), std::move(all.recorded));
        int counter = 0;
        // The files to update are kept by their place in `examined` first: on a fresh install
        // they are every file, and the array of their names grown step by step would hold an old
        // and a new copy at once.
        std::vector<uint32_t> wrong;
        for (const Examined& entry : examined) {
            if (Stopped())
                break;
            YieldEvery(counter);
            bool good = false;
            if (entry.present) {
                const FileDigest digest = ahead.Take(entry.read);
                Count(digest);
                const ManifestFile file = server_.files[entry.file].second;
                good = digest.read && digest.crc == file.crc && digest.size == file.size &&
                       SameSha256(digest, file);
                if (good) {
                    if (digest.byRecord)
                        record_.MarkConfirmed(*ahead.Recorded(entry.read));
                    else
                        Confirm(ahead.Path(entry.read), digest);
                    foundRight_[entry.file] = true;
                }
            }
            if (!good)
                wrong.push_back(uint32_t(&entry - examined.data()));
        }
        filesToUpdate_.reserve(wrong.size());
        for (const uint32_t at : wrong) {
            const auto [path, file] = server_.files[examined[at].file];
            filesToUpdate_.push_back({path, server_.PackageFile(file)});
        }
        std::vector<uint32_t>().swap(wrong);
        std::vector<Examined>().swap(examined);
        if (Stopped())
            return;
        // The fast run check below finds what was read here by its path.
        aheadByPath_.reserve(ahead.Size());
        for (uint32_t at = 0; at < ahead.Size(); ++at)
            aheadByPath_.push_back(at);
        // In the manifest's order, which is most often the order of the paths on disk too.
        const auto less = [&](uint32_t a, uint32_t b) { return ahead.PathLess(a, b); };
        if (!std::is_sorted(aheadByPath_.begin(), aheadByPath_.end(), less))
            std::sort(aheadByPath_.begin(), aheadByPath_.end(), less);
        ahead_ = &ahead;
        runnable = FastRunCheck();
        ahead_ = nullptr;
        std::vector<uint32_t>().swap(aheadByPath_);
        std::vector<bool>().swap(foundRight_);
    }
    if (Stopped())
        return;

    if (runnable) {
        if (newLauncher_)
            runBlocker_ = L"run blocker: [new launcher]";
        else if (trustLocal_)
            runBlocker_ = L"run blocker: [cmd - fast check]";
        upToDate_ = !newLauncher_ && !trustLocal_ && filesToUpdate_.empty();
    } else {
        upToDate_ = false;
    }
    if (Stopped())
        return;

    neededPackages_ = ChoosePackages(filesToUpdate_, server_.packages, server_.increments);
    rangedPlans_ = PlanRangedPackages(filesToUpdate_, neededPackages_, server_);
    plat::CriticalSectionLock guard(queue_->lock);
    queue_->totalBytes = FillDownloadQueue(neededPackages_, server_.packages, queue_->items);
    queue_->unpackedBytes = UnpackedBytes(neededPackages_, server_);
}

bool CCheckerThread::FastRunCheck() {
    if (!HasLocalFiles())
        return false;
    if (local_.modification != server_.modification) {
        runBlocker_ = L"run blocker: [modification changed]";
        return false;
    }
    const std::string prefix = MajorMinorPrefix(server_.clientVersion);
    if (prefix.empty() || prefix != MajorMinorPrefix(local_.clientVersion)) {
        runBlocker_ = L"run blocker: [client version changed]";
        return false;
    }
    CInstallPathResolver resolver(inputs_.installFolder);
    resolver.ForgetFoldersLeft();
    const std::set<std::string> ownNames = LauncherOwnNames(inputs_.launcherFileName);
    int counter = 0;
    enum Verdict { kGoOn, kStopped, kNotRunnable };
    const auto check = [&](std::string_view pathText, const ManifestFile& file,
                           bool foundRight) -> Verdict {
        if (Stopped())
            return kStopped;
        const std::string path(pathText);
        if (IsLauncherOwnPath(path, ownNames))
            return kGoOn;
        YieldEvery(counter);
        // Found right above for the server's entry of the same content, and taken into the next
        // record then: neither resolved nor looked up again, so that the folders are not listed
        // a second time for a game that did not change.
        if (foundRight)
            return kGoOn;
        const ResolvedPath resolved = resolver.Resolve(path);
        const std::string native =
            resolved.native.empty() ? inputs_.installFolder + "/" + path : resolved.native;
        // A file the server's entries were checked against is in the next record already when
        // it was right.
        const bool examined = ReadAhead(native) || digests_.contains(native);
        if (!examined)
            Admit(native, file);
        const FileDigest digest = DigestOf(native, file);
        if (Stopped())
            return kStopped;
        if (!digest.read) {
            runBlocker_ = plat::FromUtf8("run blocker: [can't open file (GetLastError() = " +
                                         std::to_string(digest.error) + ") ], file = " + native);
            return kNotRunnable;
        }
        if (digest.crc != file.crc || digest.size != file.size || !SameSha256(digest, file)) {
            runBlocker_ = plat::FromUtf8("run blocker: [crc mismatch], file = " + native);
            return kNotRunnable;
        }
        if (!examined)
            Confirm(native, digest);
        return kGoOn;
    };
    // The installed manifest's files in their order: those it shares with the server's, as it
    // has them (without a digest), and its own among them.
    size_t own = 0;
    for (size_t at = 0; at <= server_.files.size(); ++at) {
        const bool last = at == server_.files.size();
        if (!last && !LocalShares(at))
            continue;
        const std::optional<ManifestFiles::value_type> shared =
            last ? std::nullopt : std::optional(server_.files[at]);
        for (; own < local_.files.size() && (last || local_.files[own].first < shared->first);
             ++own) {
            const auto [path, file] = local_.files[own];
            if (const Verdict verdict = check(path, file, false); verdict != kGoOn)
                return verdict == kStopped;
        }
        if (last)
            break;
        ManifestFile file = shared->second;
        file.sha256.reset();
        const bool foundRight = at < foundRight_.size() && foundRight_[at];
        if (const Verdict verdict = check(shared->first, file, foundRight); verdict != kGoOn)
            return verdict == kStopped;
    }
    return true;
}

void CCheckerThread::CleanUpDeferred(const std::atomic<bool>* stop) {
    if (cleanupDeferred_.exchange(false))
        CleanUp(stop);
}

void CCheckerThread::CleanUp(const std::atomic<bool>* stop) {
    std::string why;
    if (upToDate_ ? !HasLocalFiles() : server_.files.empty()) {
        Log("Cleanup skipped: the manifest lists no files");
        return;
    }
    if (!MayCleanInstallFolder(inputs_.installFolder, inputs_.launcherFileName, why)) {
        Log("Cleanup skipped: " + why);
        return;
    }
    CleanupRules rules;
    rules.files = &server_.files;
    if (upToDate_) {
        rules.listedWhere = &localShares_;
        rules.moreFiles = &local_.files;
    }
    rules.exactIgnores = &server_.exactIgnores;
    rules.patternIgnores = &server_.patternIgnores;
    rules.ownNames = LauncherOwnNames(inputs_.launcherFileName);
    CleanInstallFolder(inputs_.installFolder, rules, stop,
                       [this](const std::string& line) { Log(line); });
}
