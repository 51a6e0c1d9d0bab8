#include "launcher/update/unpacker_thread.h"

#include <thread>

#include "common/buffer.h"
#include "launcher/core/private_messages.h"
#include "window_system/message.h"

CUnpackerThread::CUnpackerThread() : NetEx::CThread(std::string()) {}

CUnpackerThread::~CUnpackerThread() {
    {
        plat::CriticalSectionLock hold(lock_);
        stop_ = true;
    }
    wake_.Set();
    Stop(plat::kInfinite);
}

void CUnpackerThread::ConfigureUnpacker(const std::string& installFolder,
                                        plat::WindowHandle logicWindow, bool tolerateWriteFailures,
                                        bool applyAsAdded) {
    plat::CriticalSectionLock hold(lock_);
    installFolder_ = installFolder;
    stop_ = false;
    finishRequested_ = false;
    unpackedTotal_ = 0;
    tolerateWriteFailures_ = tolerateWriteFailures;
    applyAsAdded_ = applyAsAdded;
    logicWindow_ = logicWindow;
}

void CUnpackerThread::SetFileDigests(std::shared_ptr<const FileDigestMap> digests) {
    plat::CriticalSectionLock hold(lock_);
    fileDigests_ = std::move(digests);
}

void CUnpackerThread::SetLog(std::function<void(const std::string&)> log) {
    log_ = std::move(log);
}

bool CUnpackerThread::Stopped() {
    plat::CriticalSectionLock hold(lock_);
    return stop_;
}

void CUnpackerThread::SetCurrentName(const std::string& name) {
    plat::CriticalSectionLock hold(lock_);
    currentName_ = name;
}

void CUnpackerThread::Post(uint32_t message, intptr_t lParam) {
    plat::PostMessage(logicWindow_, message, 0, lParam);
}

bool CUnpackerThread::addFilePart(const std::string& path, CBuffer* part, uint32_t length) {
    plat::CriticalSectionLock hold(lock_);
    if (stop_)
        return false;
    return parts_.Add(path, part, length);
}

bool CUnpackerThread::GetFilePartInfo(const std::string& path, uint64_t& length,
                                      uint32_t& checksum) {
    plat::CriticalSectionLock hold(lock_);
    CPartStore::Info info;
    if (!parts_.Find(path, info))
        return false;
    length = info.length;
    checksum = info.checksum;
    return true;
}

void CUnpackerThread::ResetFilePart(const std::string& path) {
    plat::CriticalSectionLock hold(lock_);
    parts_.Reset(path);
}

void CUnpackerThread::SealFilePart(const std::string& path) {
    plat::CriticalSectionLock hold(lock_);
    parts_.Seal(path);
}

bool CUnpackerThread::ReadFilePart(const std::string& path, std::vector<uint8_t>& bytes) {
    plat::CriticalSectionLock hold(lock_);
    return parts_.ReadWhole(path, bytes);
}

void CUnpackerThread::FlushFileParts() {
    plat::CriticalSectionLock hold(lock_);
    parts_.Flush();
}

bool CUnpackerThread::IsStopped() {
    plat::CriticalSectionLock hold(lock_);
    return stop_;
}

std::string CUnpackerThread::PartStoreError() {
    plat::CriticalSectionLock hold(lock_);
    return parts_.LastError();
}

void CUnpackerThread::AddTask(Task task) {
    plat::CriticalSectionLock hold(lock_);
    if (stop_)
        return;
    tasks_.push_back(std::move(task));
    // Before everything is verified, a package that arrived is checked while the others still
    // download; nothing is written until the last one was.
    if (applyAsAdded_)
        wake_.Set();
}

void CUnpackerThread::AddPackageTask(const std::string& path,
                                     const std::optional<Sha256Digest>& sha256) {
    AddTask({path, std::string(), true, sha256});
}

void CUnpackerThread::AddFileTask(const std::string& path, const std::string& target) {
    AddTask({path, target, false, std::nullopt});
}

void CUnpackerThread::FinishTasks() {
    plat::CriticalSectionLock hold(lock_);
    finishRequested_ = true;
    // Kept tasks stay kept: the part files hold their bytes, and they are applied when the silent
    // download ends in this run, or from the part files at the next start.
    wake_.Set();
}

void CUnpackerThread::setUnpack() {
    plat::CriticalSectionLock hold(lock_);
    if (applyAsAdded_)
        return;
    applyAsAdded_ = true;
    // The download ended while the files were kept: once they are applied, the result says so
    // again.
    if (finishedWhileKept_)
        finishRequested_ = true;
    finishedWhileKept_ = false;
    wake_.Set();
}

void CUnpackerThread::AbortUnpack() {
    aborting_ = true;
    {
        plat::CriticalSectionLock hold(lock_);
        stop_ = true;
        parts_.Flush();
    }
    wake_.Set();
    Stop(1000);
}

void CUnpackerThread::ReportUnpackError(const std::string& text, uint32_t code, intptr_t result,
                                        bool stopEverything, const std::string& detail) {
    if (stopEverything) {
        plat::CriticalSectionLock hold(lock_);
        stop_ = true;
        parts_.Flush();
    }
    if (stopEverything)
        wake_.Set();
    {
        plat::CriticalSectionLock hold(lock_);
        errorText_ = text;
        errorCode_ = code;
        errorDetail_ = detail;
    }
    Post(eWindowsMessage_UnpackResult, result);
}

void CUnpackerThread::Run() {
    for (;;) {
        if (!wake_.Wait(plat::kInfinite) || Stopped())
            return;
        bool verify = false;
        bool verifyArrived = false;
        {
            plat::CriticalSectionLock hold(lock_);
            verify = verifyAllFirst_ && finishRequested_ && applyAsAdded_;
            verifyArrived = verifyAllFirst_ && !finishRequested_ && applyAsAdded_;
        }
        if ((verify || verifyArrived) && !VerifyQueuedPackages())
            return;
        if (verify && beforeWriting_) {
            const auto work = std::move(beforeWriting_);
            beforeWriting_ = nullptr;
            work(&aborting_);
        }
        for (;;) {
            Task task;
            {
                plat::CriticalSectionLock hold(lock_);
                // With every package to be verified first, only a round that verified them all
                // and ran the work before writing writes: a finish that arrived during this round,
                // or a package queued since, waits for the next one.
                if (tasks_.empty() || !applyAsAdded_ ||
                    (verifyAllFirst_ && (!verify || UnverifiedQueued())))
                    break;
                // The task stays queued while it runs.
                task = tasks_.front();
            }
            if (!ProcessTask(task))
                return;
            {
                plat::CriticalSectionLock hold(lock_);
                if (!tasks_.empty())
                    tasks_.pop_front();
            }
            std::this_thread::yield();
        }
        plat::CriticalSectionLock hold(lock_);
        // A task added since the list was last seen empty must not wait for the next wake.
        if (stop_ || (!tasks_.empty() && applyAsAdded_ &&
                      (!verifyAllFirst_ || finishRequested_ || UnverifiedQueued())))
            continue;
        if (finishRequested_) {
            finishedWhileKept_ = !applyAsAdded_ && !tasks_.empty();
            errorText_.clear();
            errorDetail_.clear();
            errorCode_ = 0;
            finishRequested_ = false;
            writeBehind_.Release();
            secondWriteBehind_.Release();
            Post(eWindowsMessage_UnpackResult, kUnpackDone);
        } else {
            wake_.Reset();
        }
    }
}
