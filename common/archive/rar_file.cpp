#include "common/archive/rar_file.h"

#include <algorithm>

#include "common/archive/rar_decoder.h"
#include "common/crc32.h"

namespace {

// Reserved up front for an entry; a larger one grows as its bytes are really produced.
constexpr uint64_t kMaxReserve = 64u << 20;

}  // namespace

CRarFile::CRarFile() = default;

CRarFile::~CRarFile() {
    Close();
}

bool CRarFile::Fail(RarError error, std::string text) {
    lastError_ = error;
    lastErrorText_ = std::move(text);
    failed_ = true;
    return false;
}

bool CRarFile::ReadStreamBytes() {
    if (!stream_->Seek(0, kSeekFromEnd))
        return false;
    streamSize_ = stream_->Tell();
    if (streamSize_ < 0 || !stream_->Seek(0, kSeekFromStart))
        return false;
    // A stream that already holds the bytes is read in place: no second copy of the archive.
    const std::span<const uint8_t> contents = stream_->Contents();
    if (!contents.empty() && contents.size() == static_cast<size_t>(streamSize_)) {
        archive_ = contents.data();
        archiveSize_ = contents.size();
        return true;
    }
    bytes_.resize(static_cast<size_t>(streamSize_));
    if (streamSize_ != 0 && !stream_->Read(bytes_.data(), streamSize_))
        return false;
    archive_ = bytes_.data();
    archiveSize_ = bytes_.size();
    return true;
}

std::span<const uint8_t> CRarFile::GetCurrentBytes() const {
    if (!storedView_.empty())
        return storedView_;
    return {currentData_.GetData(), currentData_.GetLength()};
}

bool CRarFile::Open(ISimpleReadStream* stream) {
    Close();
    failed_ = false;
    if (!stream)
        return Fail(RarError::kNotOpen, "no stream");
    stream_.reset(stream);
    if (!ReadStreamBytes())
        return Fail(RarError::kDamaged, "the archive cannot be read");
    if (!walker_.Start(archive_, archiveSize_)) {
        return Fail(walker_.Error(), walker_.ErrorText());
    }
    entryCount_ = walker_.EntryCount();
    lastError_ = RarError::kNone;
    lastErrorText_.clear();
    return true;
}

bool CRarFile::ExtractNext() {
    if (!stream_)
        return Fail(RarError::kNotOpen, "no archive is open");
    if (failed_)
        return false;
    currentName_.clear();
    currentData_.Clear();
    storedView_ = {};
    if (ended_)
        return true;

    RarEntryHeader entry;
    switch (walker_.Next(entry)) {
        case CRarBlockWalker::Step::kEnd:
            ended_ = true;
            return true;
        case CRarBlockWalker::Step::kFailed:
            return Fail(walker_.Error(), walker_.ErrorText());
        case CRarBlockWalker::Step::kEntry:
            break;
    }
    currentName_ = entry.name;
    return Unpack(entry);
}

bool CRarFile::Unpack(const RarEntryHeader& entry) {
    if (entry.IsFolder())
        return true;
    if (entry.IsEncrypted())
        return Fail(RarError::kEncrypted, "entry is encrypted: " + entry.name);
    if (entry.IsSplit()) {
        return Fail(RarError::kMultiVolume, "entry is split across volumes: " + entry.name);
    }
    if (entry.unpackedSize > maxEntrySize_) {
        return Fail(RarError::kTooLarge, "entry is too large to unpack in memory: " + entry.name);
    }
    if (entry.IsStored() && entry.packedSize != entry.unpackedSize) {
        return Fail(RarError::kDamaged, "stored entry with inconsistent sizes: " + entry.name);
    }
    if (entry.IsStored()) {
        // The walker has checked that the packed bytes lie inside the archive.
        const std::span<const uint8_t> stored(archive_ + entry.dataOffset,
                                              static_cast<size_t>(entry.packedSize));
        if (Crc32(stored.data(), stored.size()) != entry.crc)
            return Fail(RarError::kCrcMismatch, "CRC check failed: " + entry.name);
        if (storedInPlace_) {
            storedView_ = stored;
            return true;
        }
        const auto size = static_cast<uint32_t>(stored.size());
        if (!currentData_.SetCapacity(size) ||
            (size != 0 && currentData_.Append(stored.data(), size) != size))
            return Fail(RarError::kTooLarge, "out of memory");
        return true;
    }
    const auto reserve = static_cast<uint32_t>(std::min(entry.unpackedSize, kMaxReserve));
    if (!currentData_.SetCapacity(reserve))
        return Fail(RarError::kTooLarge, "out of memory");
    if (!DecodeCompressed(entry))
        return false;
    if (Crc32(currentData_.GetData(), currentData_.GetLength()) != entry.crc) {
        return Fail(RarError::kCrcMismatch, "CRC check failed: " + entry.name);
    }
    return true;
}

bool CRarFile::DecodeCompressed(const RarEntryHeader& entry) {
    const size_t marker = walker_.MarkerOffset();
    if (!decoder_)
        decoder_ = std::make_unique<CRarDecoder>(archive_ + marker, archiveSize_ - marker);
    std::string error;
    if (!decoder_->Decode(entry.headerOffset - marker, entry.unpackedSize, currentData_, error)) {
        return Fail(RarError::kDecodeFailed, entry.name + ": " + error);
    }
    return true;
}

CBuffer* CRarFile::FindFile(const std::string& name) {
    while (ExtractNext() && !currentName_.empty()) {
        if (currentName_ == name)
            return &currentData_;
    }
    return nullptr;
}

void CRarFile::Close() {
    decoder_.reset();
    if (stream_)
        stream_->Close();
    stream_.reset();
    streamSize_ = 0;
    entryCount_ = 0;
    bytes_.clear();
    bytes_.shrink_to_fit();
    archive_ = nullptr;
    archiveSize_ = 0;
    storedView_ = {};
    currentName_.clear();
    currentData_.Release();
    ended_ = false;
    lastError_ = RarError::kNotOpen;
    lastErrorText_ = "no archive is open";
}
