#include "launcher/update/part_store.h"

#include <cstring>
#include <filesystem>

#include "common/buffer.h"
#include "common/crc32.h"
#include "common/file.h"
#include "platform/files/file.h"
#include "platform/files/replace_file.h"

namespace {

constexpr uint32_t kReadPiece = 64 * 1024;

// Size and CRC of an existing part file; zero when there is none or it cannot be read (the next
// part then starts it again from its beginning).
CPartStore::Info ReadHeld(const std::string& path) {
    CPartStore::Info info;
    if (!FileSizeAndCrc(path, info.length, info.checksum))
        return {};
    return info;
}

// Removes a part file from the part folder itself, as it was written: a link put in place of the
// folder's name since is not followed to a file of the same name elsewhere.
void RemovePartFile(const std::string& path) {
    const std::filesystem::path file(path);
    plat::FolderHandle folder;
    if (folder.Open(file.parent_path().string()))
        folder.RemoveFile(file.filename().string());
}

}  // namespace

bool CPartStore::Add(const std::string& path, CBuffer* part, uint32_t length) {
    auto found = entries_.find(path);
    if (found == entries_.end()) {
        Entry entry;
        entry.held = ReadHeld(path);
        found = entries_.emplace(path, entry).first;
    } else if (found->second.sealed) {
        return false;
    }
    if (length == 0 || !part)
        return true;
    // The part's block is ours from here on, as if taken over, and goes once it is on disk.
    CBuffer taken;
    taken.TakeOver(*part);
    return Append(path, found->second, taken, std::min(length, taken.GetLength()));
}

bool CPartStore::Append(const std::string& path, Entry& entry, const CBuffer& part,
                        uint32_t length) {
    namespace fs = std::filesystem;
    if (writerPath_ != path || !writer_.IsValid()) {
        CloseWriter();
        const fs::path file(path);
        // The part files live in one folder of the installation, made without following a link,
        // and are opened in that folder by its handle: a link swapped in for its name meanwhile
        // is never followed.
        if (!plat::MakeFoldersBelow(file.parent_path().parent_path(), file.parent_path().filename(),
                                    lastError_))
            return false;
        plat::FolderHandle folder;
        if (!folder.Open(file.parent_path().string()) ||
            !folder.OpenFile(file.filename().string(), plat::FileOpen::ReadWriteAlways, writer_)) {
            lastError_ =
                "cannot open the part file " + path + ": " + std::strerror(plat::LastSystemError());
            return false;
        }
        writerPath_ = path;
    }
    plat::FileHandle& out = writer_;
    // Written at the held length, so that bytes a failed write left behind are overwritten.
    if (!out.Seek(int64_t(entry.held.length)) || !out.Write(part.GetData(), length) ||
        !out.SetEndOfFile()) {
        lastError_ = "cannot write the part file " + path + ": " + std::strerror(out.LastError());
        // The part file keeps exactly the bytes held before.
        if (out.Seek(int64_t(entry.held.length)))
            out.SetEndOfFile();
        // The next part opens it again, its folder checked anew.
        CloseWriter();
        return false;
    }
    entry.held.checksum = Crc32Update(part.GetData(), length, entry.held.checksum);
    entry.held.length += length;
    entry.unsynced = true;
    return true;
}

bool CPartStore::Find(const std::string& path, Info& info) const {
    auto found = entries_.find(path);
    if (found == entries_.end())
        return false;
    info = found->second.held;
    return true;
}

void CPartStore::Reset(const std::string& path) {
    auto found = entries_.find(path);
    if (found == entries_.end())
        return;
    found->second.sealed = false;
    found->second.held = {};
    found->second.unsynced = false;
    CloseWriter(path);
    RemovePartFile(path);
}

void CPartStore::Seal(const std::string& path) {
    auto found = entries_.find(path);
    if (found == entries_.end())
        return;
    // Not synced here: a sealed file is unpacked and removed next, so its bytes need not reach
    // the disk; a stop before that syncs it with the others (Flush).
    found->second.sealed = true;
    CloseWriter(path);
}

void CPartStore::Consume(const std::string& path) {
    auto found = entries_.find(path);
    if (found == entries_.end())
        return;
    found->second.consumed = true;
    found->second.held = {};
    found->second.unsynced = false;
    CloseWriter(path);
    // Its bytes are installed: removed now, the part file's pages are dropped before the kernel
    // spends the disk on writing them, and the run's end has no pile of part files to remove.
    RemovePartFile(path);
}

bool CPartStore::Readable(const std::string& path, uint64_t& length) const {
    auto found = entries_.find(path);
    if (found == entries_.end() || found->second.consumed)
        return false;
    plat::FileHandle file;
    length = found->second.held.length;
    if (!file.Open(path, plat::FileOpen::ReadExisting))
        return length == 0;
    return file.Size() == int64_t(length);
}

bool CPartStore::ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) const {
    uint64_t length = 0;
    bytes.clear();
    if (!Readable(path, length))
        return false;
    bytes.resize(size_t(length));
    plat::FileHandle file;
    if (length == 0)
        return true;
    if (!file.Open(path, plat::FileOpen::ReadExisting))
        return false;
    uint64_t placed = 0;
    while (placed < length) {
        uint32_t got = 0;
        const auto step = uint32_t(std::min<uint64_t>(length - placed, kReadPiece));
        if (!file.Read(bytes.data() + placed, step, &got) || got == 0)
            return false;
        placed += got;
    }
    return true;
}

void CPartStore::Flush() {
    for (auto& [path, entry] : entries_) {
        if (entry.unsynced && !entry.consumed) {
            if (path == writerPath_ && writer_.IsValid())
                writer_.Flush();
            else
                Sync(path);
        }
        entry.unsynced = false;
    }
    // A stop leaves no part file open.
    CloseWriter();
}

void CPartStore::CloseWriter(const std::string& path) {
    if (!path.empty() && path != writerPath_)
        return;
    writer_.Close();
    writerPath_.clear();
}

void CPartStore::Sync(const std::string& path) {
    plat::FileHandle file;
    if (file.Open(path, plat::FileOpen::ReadExisting))
        file.Flush();
}
