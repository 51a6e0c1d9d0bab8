#pragma once
// The checker thread: compares the installation with the server's update manifest, decides
// whether a newer launcher exists and which packages must be downloaded, fills the download queue
// and, when allowed, removes what does not belong to the installation. It reports to the logic
// window with eWindowsMessage_CheckResult and pauses once the server information is read until the
// logic object lets it continue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "launcher/net/thread_base.h"
#include "launcher/update/digest_ahead.h"
#include "launcher/update/digest_memory.h"
#include "launcher/update/download_item.h"
#include "launcher/update/entry_writer.h"
#include "launcher/update/file_digest.h"
#include "launcher/update/installed_lists.h"
#include "launcher/update/launcher_own_files.h"
#include "launcher/update/manifest_records.h"
#include "launcher/update/package_choice.h"
#include "launcher/update/ranged_fetch.h"
#include "launcher/update/shared_text.h"
#include "launcher/update/update_manifest.h"
#include "launcher/update/verified_record.h"
#include "platform/threads/sync.h"
#include "window_system/window.h"

// lParam values of eWindowsMessage_CheckResult.
enum CheckResult : intptr_t {
    eCheckResult_Done = 0,         // the queue is filled
    eCheckResult_NewLauncher = 1,  // only the launcher is to be updated
    eCheckResult_ServerInfo = 2,   // the server manifest is read; Continue() is awaited
    eCheckResult_Failed = 3,       // a manifest is unreadable or the pause failed
};

// The logic object's download queue and the bytes it will fetch; the checker rewrites both under
// the lock while the logic object waits for the result.
struct CheckerQueue {
    plat::CriticalSection lock;
    CDownloadQueue items;
    uint64_t totalBytes = 0;
    // What the files of the queued packages take once written (the part files stay beside them
    // until the update is done).
    uint64_t unpackedBytes = 0;
};

// What a check needs to know about the running launcher to tell whether a newer one exists.
struct RunningLauncher {
    std::string version;
    std::string executablePath;
    // The launcher checksum of the executable; nullopt when it cannot be computed.
    std::function<std::optional<uint32_t>()> checksum;
};

// The running launcher as built: its version, its own file and the checksum of that file.
RunningLauncher ThisLauncher();

struct CheckerInputs {
    std::string installFolder;  // native path
    // The installed launcher's file name (never the installer's): always ignored, never cleaned.
    std::string launcherFileName = kInstalledLauncherName;
    std::string language;       // picks the application descriptions
    SharedText serverManifest;  // XML text, shared with its other holders
    std::string localManifest;  // XML text of the last installed manifest; may be empty
    plat::WindowHandle logicWindow = plat::kNoWindow;
};

class CCheckerThread : public NetEx::CThread {
public:
    CCheckerThread();
    ~CCheckerThread() override;

    // Verifies every file by size and CRC.
    void ConfigureFull(CheckerInputs inputs, std::shared_ptr<CheckerQueue> queue,
                       bool cleanupAllowed, bool additionalEnabled);
    // Trusts files whose local manifest entry equals the server's (never cleans up).
    void ConfigureFast(CheckerInputs inputs, std::shared_ptr<CheckerQueue> queue,
                       bool cleanupAllowed, bool additionalEnabled);
    // Examines only the given additional packages (a running client asked for them).
    void ConfigurePackagesOnly(const std::string& installFolder, SharedText serverManifest,
                               std::shared_ptr<CheckerQueue> queue,
                               const std::set<std::string>& selectedPackages,
                               plat::WindowHandle logicWindow);

    // The packages whose external applications are installed (kept by the logic object); files of
    // other external packages are not checked.
    void SetInstalledExternalPackages(std::set<std::string> packages);
    void SetRunningLauncher(RunningLauncher launcher);
    // What the run's earlier checks learned by reading files; this check adds to it.
    void SetDigestMemory(std::shared_ptr<CDigestMemory> memory);
    // Receives the check's log lines; by default they go to the launcher log.
    void SetLog(std::function<void(const std::string&)> log);
    // The server manifest's signature was checked: its digests are required and read.
    void RequireDigests(bool required) { requireDigests_ = required; }
    // After the check: the SHA-256 of every file of the signed server manifest, by its path.
    std::shared_ptr<const FileDigestMap> FileDigests() const;
    // With digests required and files to update, the check leaves the cleanup of the install
    // folder for this call, made once every package was verified and before anything is written:
    // a refused package then leaves the installation as it was. Once; after the check; any
    // thread; `stop` ends it early.
    void CleanUpDeferred(const std::atomic<bool>* stop);
    // Reads every file even where the installation's record of verified files vouches for it
    // (the record is written anew all the same).
    void SetVerifyAll(bool verifyAll) { verifyAll_ = verifyAll; }

    void Run() override;
    // Lets a check paused after eCheckResult_ServerInfo go on.
    void Continue();
    // The packages of the offered applications (ExternalApplications) the player chose while
    // the check waited; they replace the installed list's choice of those applications when the
    // check goes on, and the list's other packages (a client's downloads) stay selected; the chosen
    // applications count as installed. Any thread, before Continue.
    void SetChosenAdditionalPackages(std::set<std::string> packages);
    // The folder the player chose while the check waited: it is checked instead.
    void SetInstallFolder(std::string folder);
    // Asks the check to end; a paused check ends at once, a running one soon, without a result.
    void StopCheck();

    // The document of a finished check (wParam of eCheckResult_Done and eCheckResult_NewLauncher):
    // the server manifest text, whose version actions run after the update. False for a token
    // that does not belong to the last check.
    bool ResultDocument(uintptr_t token, std::string& serverManifest) const;

    // Results, valid after eCheckResult_Done or eCheckResult_NewLauncher.
    const std::wstring& RunBlocker() const { return runBlocker_; }
    bool UpToDate() const { return upToDate_; }
    bool NewLauncher() const { return newLauncher_; }
    const std::optional<LauncherInfo>& NewLauncherInfo() const { return server_.launcher; }
    // The server manifest's client version, valid from eCheckResult_ServerInfo on.
    const std::string& ServerClientVersion() const { return server_.clientVersion; }
    const std::vector<ExternalApplication>& ExternalApplications() const {
        return server_.externalApplications;
    }
    const std::vector<InternalApplication>& InternalApplications() const {
        return server_.internalApplications;
    }
    const std::vector<AppListRecord>& AppList() const { return appList_; }
    const std::set<std::string>& SelectedAdditionalPackages() const { return selected_; }
    // Valid until the next check is configured: the names point into the server's manifest.
    const std::vector<FileToUpdate>& FilesToUpdate() const { return filesToUpdate_; }
    const std::set<std::string>& NeededPackages() const { return neededPackages_; }
    const std::vector<ManifestIncrement>& Increments() const { return server_.increments; }
    // The needed packages whose changed files may be fetched alone (see ranged_fetch.h).
    const std::vector<RangedPackagePlan>& RangedPlans() const { return rangedPlans_; }
    // The server manifest reduced to what runs after the update (its ACTIONS), as a document.
    std::string ActionsDocument() const { return "<update>" + server_.actions + "</update>"; }

private:
    void Configure(CheckerInputs inputs, std::shared_ptr<CheckerQueue> queue);
    void Post(uintptr_t wParam, intptr_t lParam) const;
    void Log(const std::string& line) const;
    bool Stopped() const { return stop_.load(); }

    // The installed manifest parsed beside the server's (see StartLocalReading).
    struct LocalReading {
        std::thread thread;
        bool ok = false;
        UpdateManifest manifest;
        std::vector<std::string> log;  // its lines, written when the reading is taken
        ~LocalReading() {
            if (thread.joinable())
                thread.join();
        }
    };
    // Starts parsing the installed manifest when it cannot be the server's text: the two readings
    // share nothing, and an update would otherwise wait for one after the other.
    void StartLocalReading(LocalReading& reading) const;
    ManifestReadOptions LocalReadOptions() const;
    void ReadLocalManifest(LocalReading& early);
    // Whether the installed manifest lists the server's file at `at` with the same content.
    bool LocalShares(size_t at) const { return at < localShares_.size() && localShares_[at]; }
    bool HasLocalFiles() const;
    bool ReadServerManifest();
    bool Pause();
    bool HasNewerLauncher() const;
    void VerifyFiles();
    bool FastRunCheck();
    void CleanUp(const std::atomic<bool>* stop);
    // Size and CRC of a file, read at most once per check.
    // A file of a signed manifest is read for its SHA-256 (see ExpectedContent).
    FileDigest DigestOf(const std::string& nativePath, const ManifestFile& file);
    // Counts a digest read; false for one cut short by a stop, which is no answer.
    bool Count(const FileDigest& digest);
    // The index among the files read ahead for the server's entries of the file at `native`.
    std::optional<size_t> ReadAhead(const std::string& native) const;
    // The record of verified files: loaded for the installed build before the files are looked
    // at, and written for the checked build once they were found right.
    void LoadRecord();
    void SaveRecord();
    // What only the check itself needs goes once the check is done: the logic object keeps the
    // checker for its results for as long as the update runs.
    void ReleaseCheckData();
    // Lets the record vouch for the content of the file at `native` (right or wrong for the
    // manifest) when it was recorded settled; whether it vouches for the content `file` asks for.
    // The entry, when admitted, goes to `admitted`.
    bool Admit(const std::string& native, const ManifestFile& file,
               const CVerifiedRecord::Entry** admitted = nullptr);
    // The file at `native` matched its manifest entry: it goes into the next record when the
    // memory kept it (read while settled, or vouched for).
    void Confirm(const std::string& native, const FileDigest& digest);

    CheckerInputs inputs_;
    std::shared_ptr<CheckerQueue> queue_;
    RunningLauncher launcher_;
    std::function<void(const std::string&)> log_;
    bool trustLocal_ = false;
    bool requireDigests_ = false;
    bool packagesOnly_ = false;
    bool additionalEnabled_ = false;
    bool cleanupAllowed_ = false;
    bool verifyAll_ = false;
    std::atomic<bool> cleanupDeferred_{false};

    mutable plat::CriticalSection lock_;
    std::optional<std::set<std::string>> chosen_;  // under lock_
    std::optional<std::string> chosenFolder_;      // under lock_
    std::atomic<bool> stop_{false};
    plat::Event continue_{true, false};

    UpdateManifest server_;
    // The installed manifest, read for the additional packages selected before the check (not
    // those the player chose while it waited). Its files of external packages do not count; of
    // the others local_.files keeps only those the server's manifest does not list with the same
    // content, which are marked in localShares_ (by their index in server_.files) instead: the two
    // manifests of an update mostly agree, and a large game's files are not held twice.
    UpdateManifest local_;
    std::vector<bool> localShares_;
    std::set<std::string> localSelection_;
    std::set<std::string> selected_;
    std::set<std::string> installedExternal_;
    std::vector<AppListRecord> appList_;
    std::vector<FileToUpdate> filesToUpdate_;
    std::set<std::string> neededPackages_;
    std::vector<RangedPackagePlan> rangedPlans_;
    // The files read ahead for the server's entries, their paths in order, while the check
    // runs; digests_ keeps only what the check read besides.
    CDigestAhead* ahead_ = nullptr;
    std::vector<uint32_t> aheadByPath_;
    // While the check runs: the server's files (by index) read and found right.
    std::vector<bool> foundRight_;
    std::unordered_map<std::string, FileDigest> digests_;
    std::shared_ptr<CDigestMemory> memory_;
    CVerifiedRecord record_;
    bool recordLent_ = false;
    bool recordThisBoot_ = false;  // the lent record was written since the system started
    // The files this check read and found right, by their numbers in the memory and the CRC-32
    // they were found right with; the record's own entries it found right are marked in it. The
    // record the check writes is made of both.
    struct ConfirmedKept {
        uint32_t number = 0;
        uint32_t crc = 0;
    };
    std::vector<ConfirmedKept> confirmedKept_;
    // The build the installed manifest describes, taken before its text is let go.
    std::optional<VerifiedBuild> localBuild_;
    uint64_t filesRead_ = 0;
    uint64_t bytesRead_ = 0;
    uint64_t filesRecalled_ = 0;
    std::wstring runBlocker_;
    bool upToDate_ = false;
    bool newLauncher_ = false;
    uintptr_t checkNumber_ = 0;
};
