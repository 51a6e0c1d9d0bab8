#include "common/file.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "common/buffer.h"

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

bool ReadWholeFile(const std::string& path, CBuffer& out) {
    CFile file;
    if (!file.OpenRead(path))
        return false;
    int64_t size = file.Handle().Size();
    if (size < 0 || uint64_t(size) > UINT32_MAX - uint64_t(out.GetLength()))
        return false;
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

std::string TemporaryNameFor(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    static thread_local std::mt19937_64 random{
        std::random_device{}() ^
        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%016llx%llu.tmp",
                  static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(counter++));
    return path + suffix;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const void* data, size_t size) {
    if (path.empty())
        return false;
    std::string temporary;
    CFile file;
    for (int attempt = 0; attempt < 16 && !file.IsOpen(); ++attempt) {
        temporary = TemporaryNameFor(path);
        file.CreateNew(temporary);
    }
    if (!file.IsOpen())
        return false;

    bool ok = true;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    while (ok && left > 0) {
        uint32_t chunk = left > (1u << 30) ? (1u << 30) : uint32_t(left);
        ok = file.Handle().Write(p, chunk);
        p += chunk;
        left -= chunk;
    }
    ok = ok && file.Handle().Flush();
    ok = file.Close() && ok;
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temporary, path, ec);
        ok = !ec;
    }
    if (!ok)
        std::filesystem::remove(temporary, ec);
    return ok;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
    return WriteFileAtomic(path, bytes.data(), bytes.size());
}
