#include "tools/publisher/package_sink.h"

#include <zlib.h>

#include <system_error>

#include "common/crc32.h"
#include "platform/files/replace_file.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;

PackageSink::~PackageSink() {
    if (!temporary_.empty() && !committed_) {
        file_.Close();
        plat::RemoveFileName(temporary_.string());
    }
}

bool PackageSink::Fail(const std::string& what) {
    error_ = what;
    return false;
}

bool PackageSink::Create(const fs::path& target, std::string& error) {
    target_ = target;
    static uint64_t unique = 0;
    temporary_ = target.parent_path() / plat::ReplaceTemporaryName(target.filename().string(),
                                                                   plat::OwnProcessId(), ++unique);
    if (!file_.Open(temporary_.string(), plat::FileOpen::CreateNew)) {
        error = target.string() + ": cannot create a temporary file beside it: " +
                std::generic_category().message(plat::LastSystemError());
        temporary_.clear();
        return false;
    }
    return true;
}

bool PackageSink::RawWrite(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const uint32_t piece = size > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(size);
        if (!file_.Write(bytes, piece))
            return Fail(temporary_.string() +
                        ": cannot write: " + std::generic_category().message(file_.LastError()));
        bytes += piece;
        size -= piece;
        position_ += piece;
    }
    return true;
}

bool PackageSink::Write(const void* data, size_t size) {
    if (!RawWrite(data, size))
        return false;
    crc_ = Crc32Update(data, size, crc_);
    return true;
}

bool PackageSink::BeginEntry(const std::vector<uint8_t>& header) {
    entryStart_ = position_;
    if (!RawWrite(header.data(), header.size()))
        return false;
    entryDataStart_ = position_;
    entryDataCrc_ = 0;
    inEntry_ = true;
    return true;
}

bool PackageSink::WriteEntryData(const void* data, size_t size) {
    if (!RawWrite(data, size))
        return false;
    entryDataCrc_ = Crc32Update(data, size, entryDataCrc_);
    return true;
}

bool PackageSink::RestartEntryData() {
    if (!file_.Seek(static_cast<int64_t>(entryDataStart_)) || !file_.SetEndOfFile())
        return Fail(temporary_.string() +
                    ": cannot rewind: " + std::generic_category().message(file_.LastError()));
    position_ = entryDataStart_;
    entryDataCrc_ = 0;
    return true;
}

bool PackageSink::EndEntry(const std::vector<uint8_t>& finalHeader) {
    const uint64_t end = position_;
    if (!inEntry_ || entryStart_ + finalHeader.size() != entryDataStart_)
        return Fail(temporary_.string() + ": an entry header changed its length");
    if (!file_.Seek(static_cast<int64_t>(entryStart_)) ||
        !file_.Write(finalHeader.data(), static_cast<uint32_t>(finalHeader.size())) ||
        !file_.Seek(static_cast<int64_t>(end)))
        return Fail(temporary_.string() + ": cannot complete an entry header: " +
                    std::generic_category().message(file_.LastError()));
    // The file's CRC continues over the final header and then the data, pieces whose CRCs are
    // known apart: combining them avoids reading the package back.
    crc_ = Crc32Update(finalHeader.data(), finalHeader.size(), crc_);
    crc_ = static_cast<uint32_t>(
        crc32_combine(crc_, entryDataCrc_, static_cast<z_off_t>(end - entryDataStart_)));
    inEntry_ = false;
    return true;
}

bool PackageSink::Commit(uint32_t& crc, uint64_t& size) {
    if (inEntry_)
        return Fail(temporary_.string() + ": an entry was left open");
    if (!file_.Flush() || !file_.Close())
        return Fail(temporary_.string() +
                    ": cannot write: " + std::generic_category().message(file_.LastError()));
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec)
        return Fail(target_.string() +
                    ": cannot move the finished package into place: " + ec.message());
    committed_ = true;
    crc = crc_;
    size = position_;
    return true;
}
