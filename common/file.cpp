#include "common/file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "common/buffer.h"
#include "platform/process.h"

CFile::~CFile() {
    Close();
}

bool CFile::OpenRead(const std::string& path) {
    return handle_.Open(path, plat::FileOpen::ReadExisting);
}

bool CFile::CreateWrite(const std::string& path) {
    return handle_.Open(path, plat::FileOpen::WriteAlways);
}

bool CFile::OpenAlways(const std::string& path) {
    return handle_.Open(path, plat::FileOpen::ReadWriteAlways);
}

bool CFile::CreateNew(const std::string& path) {
    return handle_.Open(path, plat::FileOpen::CreateNew);
}

bool CFile::Close() {
    return handle_.Close();
}

bool FileExists(const std::string& path) {
    CFile file;
    return file.OpenRead(path);
}

bool ReadWholeFile(const std::string& path, CBuffer& out, uint32_t maxSize, bool* tooLarge) {
    if (tooLarge)
        *tooLarge = false;
    CFile file;
    if (!file.OpenRead(path))
        return false;
    int64_t size = file.Handle().Size();
    if (size < 0 || uint64_t(size) > UINT32_MAX - uint64_t(out.GetLength()))
        return false;
    auto refuseTooLarge = [&] {
        if (tooLarge)
            *tooLarge = true;
        return false;
    };
    if (uint64_t(size) > maxSize)
        return refuseTooLarge();
    // Read into a buffer of our own so that a failure leaves the caller's bytes as they were.
    CBuffer content;
    if (size > 0 && !content.SetCapacity(uint32_t(size)))
        return false;
    // Read to the end rather than trusting the size: the file may change while we read.
    for (;;) {
        if (content.GetFree() == 0 && !content.EnsureFree(64 * 1024))
            return false;
        uint32_t chunk = content.GetFree();
        uint8_t* at = content.GetWritePtr(chunk);
        uint32_t got = 0;
        if (!at || !file.Handle().Read(at, chunk, &got))
            return false;
        if (got == 0)
            break;
        content.Commit(got);
        if (content.GetLength() > maxSize)
            return refuseTooLarge();  // it grew while we read
    }
    if (out.GetLength() == 0) {
        out.TakeOver(content);
        return true;
    }
    if (content.GetLength() == 0)
        return true;
    return out.Append(content.GetData(), content.GetLength()) == content.GetLength();
}

namespace {

// "<path>.<pid>.<16 hex digits>.tmp": the pid tells a later start whether the writer still runs.
std::string TemporaryNameFor(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    static thread_local std::mt19937_64 random{
        std::random_device{}() ^
        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d.%016llx.tmp", plat::OwnProcessId(),
                  static_cast<unsigned long long>(random() + counter++));
    return path + suffix;
}

// The writer's pid of a temporary name of `fileName`, or 0 when `name` is not one.
int TemporaryOwner(const std::string& name, const std::string& fileName) {
    constexpr size_t kRandomDigits = 16;
    const std::string end = ".tmp";
    if (name.size() < fileName.size() + 2 + 1 + 1 + kRandomDigits + end.size() ||
        name.compare(0, fileName.size(), fileName) != 0 || name[fileName.size()] != '.' ||
        !name.ends_with(end))
        return 0;
    const size_t randomAt = name.size() - end.size() - kRandomDigits;
    if (name[randomAt - 1] != '.' ||
        !std::all_of(name.begin() + long(randomAt), name.end() - long(end.size()),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return 0;
    const std::string digits = name.substr(fileName.size() + 1, randomAt - 1 - fileName.size() - 1);
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::stoi(digits);
}

void SplitPath(const std::string& path, std::string& folder, std::string& fileName) {
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    fileName = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const void* data, size_t size,
                     AtomicWriteError* why) {
    auto fail = [&](AtomicWriteError error) {
        if (why)
            *why = error;
        return false;
    };
    if (why)
        *why = AtomicWriteError::None;
    std::string folder, fileName;
    SplitPath(path, folder, fileName);
    if (fileName.empty())
        return fail(AtomicWriteError::CannotCreate);
    std::string temporary;
    CFile file;
    for (int attempt = 0; attempt < 16 && !file.IsOpen(); ++attempt) {
        temporary = TemporaryNameFor(path);
        if (!file.CreateNew(temporary) && file.Handle().LastError() != EEXIST)
            break;
    }
    if (!file.IsOpen())
        return fail(AtomicWriteError::CannotCreate);

    bool ok = true;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    while (ok && left > 0) {
        uint32_t chunk = left > (1u << 30) ? (1u << 30) : uint32_t(left);
        ok = file.Handle().Write(p, chunk);
        p += chunk;
        left -= chunk;
    }
    ok = ok && file.Handle().TakePermissionsOf(path) && file.Handle().Flush();
    ok = file.Close() && ok;
    ok = ok && plat::ReplaceFileByRename(temporary, path);
    if (!ok) {
        plat::RemoveFileName(temporary);
        return fail(AtomicWriteError::WriteFailed);
    }
    // The rename is done; a folder that cannot be synced keeps the new content all the same.
    plat::SyncFolder(folder);
    return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, AtomicWriteError* why) {
    return WriteFileAtomic(path, bytes.data(), bytes.size(), why);
}

int RemoveStaleTemporaries(const std::string& path) {
    std::string folder, fileName;
    SplitPath(path, folder, fileName);
    if (fileName.empty())
        return 0;
    namespace fs = std::filesystem;
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const int owner = TemporaryOwner(name, fileName);
        if (owner <= 0 || owner == plat::OwnProcessId() || plat::IsProcessRunning(owner))
            continue;
        if (plat::RemoveFileName(folder + name))
            ++removed;
    }
    return removed;
}
