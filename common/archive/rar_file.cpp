/*
 * Extracts entries one at a time from a RAR archive given as a stream that this object takes over.
 * Open chooses how to reach the bytes: the stream's own memory, its file path, or a full copy. It
 * then starts the block walker over them. Each ExtractNext or ExtractNextTo takes the walker's
 * next file block and unpacks it into currentData_, into a view over stored bytes, or into a
 * caller's sink. Compressed entries go through a CRarDecoder made on first need and kept, so solid
 * archives decode in order. A failure sets failed_, and every later step returns false until the
 * next Open.
 */
#include "common/archive/rar_file.h"

#include <algorithm>
#include <cstring>

#include "common/archive/entry_mode.h"
#include "common/archive/rar_decoder.h"
#include "common/crc32.h"

namespace {

// Reserved up front for an entry; a larger one grows as its bytes are really produced.
constexpr uint64_t kMaxReserve = 64u << 20;
// Stored bytes are read and checked in pieces of this size.
constexpr uint64_t kPiece = 64u << 10;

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

// The size comes from seeking to the end. When neither the stream's memory nor a path is
// available, the whole stream is copied into bytes_. With a path, archive_ stays null, and the
// walker and stored entries read through ReadAt instead.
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
    archivePath_ = stream_->FilePath();
    if (!archivePath_.empty()) {
        archiveSize_ = static_cast<size_t>(streamSize_);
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

// The stream is owned from here on, even when opening fails, and Close later closes it.
bool CRarFile::Open(ISimpleReadStream* stream) {
    Close();
    failed_ = false;
    if (!stream)
        return Fail(RarError::kNotOpen, "no stream");
    stream_.reset(stream);
    if (!ReadStreamBytes())
        return Fail(RarError::kDamaged, "the archive cannot be read");
    const bool started =
        archive_ ? walker_.Start(archive_, archiveSize_)
                 : walker_.Start([this](size_t offset, uint8_t* out,
                                        size_t size) { return ReadAt(offset, out, size); },
                                 archiveSize_);
    if (!started) {
        return Fail(walker_.Error(), walker_.ErrorText());
    }
    entryCount_ = walker_.EntryCount();
    // Close left kNotOpen behind; a successful open clears it.
    lastError_ = RarError::kNone;
    lastErrorText_.clear();
    return true;
}

bool CRarFile::ReadAt(size_t offset, uint8_t* out, size_t size) {
    if (archive_) {
        std::memcpy(out, archive_ + offset, size);
        return true;
    }
    // The stream interface takes 32-bit signed offsets and sizes, so larger ones are refused
    // rather than truncated.
    return offset <= INT32_MAX && size <= INT32_MAX &&
           stream_->Seek(static_cast<int32_t>(offset), kSeekFromStart) &&
           stream_->Read(out, static_cast<int32_t>(size));
}

bool CRarFile::ExtractNext() {
    return Step(nullptr);
}

bool CRarFile::ExtractNextTo(const ByteSink& sink) {
    return Step(&sink);
}

bool CRarFile::Step(const ByteSink* sink) {
    if (!stream_)
        return Fail(RarError::kNotOpen, "no archive is open");
    if (failed_)
        return false;
    // The current fields are cleared before the end check, so each call after the end reports an
    // empty name. FindFile depends on that, and the walker never yields an entry without a name.
    currentName_.clear();
    currentSize_ = 0;
    currentCrc_ = 0;
    currentMode_ = entrymode::kDefaultFileMode;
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
    return Unpack(entry, sink);
}

bool CRarFile::Unpack(const RarEntryHeader& entry, const ByteSink* sink) {
    // A folder yields its name with no size, data or mode.
    if (entry.IsFolder())
        return true;
    // Size, CRC and mode are recorded before the refusal checks, so they are set even when the
    // entry is refused.
    currentSize_ = entry.unpackedSize;
    currentCrc_ = entry.crc;
    currentMode_ = entrymode::FromRar(entry.hostOs, entry.attributes);
    if (entry.IsEncrypted())
        return Fail(RarError::kEncrypted, "entry is encrypted: " + entry.name);
    if (entry.IsSplit()) {
        return Fail(RarError::kMultiVolume, "entry is split across volumes: " + entry.name);
    }
    // The size limit guards memory only; bytes streamed to a sink have no limit.
    if (!sink && entry.unpackedSize > maxEntrySize_) {
        return Fail(RarError::kTooLarge, "entry is too large to unpack in memory: " + entry.name);
    }
    if (entry.IsStored() && entry.packedSize != entry.unpackedSize) {
        return Fail(RarError::kDamaged, "stored entry with inconsistent sizes: " + entry.name);
    }
    // A stored entry is served in place only with the archive in memory, only when storedInPlace_
    // is set, and only without a sink. It is then checked by CRC and never copied.
    if (entry.IsStored() && archive_ && storedInPlace_ && !sink) {
        // The walker has checked that the packed bytes lie inside the archive.
        const std::span<const uint8_t> stored(archive_ + entry.dataOffset,
                                              static_cast<size_t>(entry.packedSize));
        if (Crc32(stored.data(), stored.size()) != entry.crc)
            return Fail(RarError::kCrcMismatch, "CRC check failed: " + entry.name);
        storedView_ = stored;
        return true;
    }
    const ByteSink toMemory = [this, &entry](const uint8_t* data, size_t size) {
        const uint64_t length = currentData_.GetLength();
        if (currentData_.GetFree() < size) {
            // Double up to the declared size so a large entry grows a few times, not per piece.
            const uint64_t wanted = std::min<uint64_t>(
                std::max<uint64_t>(length + size, uint64_t(currentData_.GetCapacity()) * 2),
                std::max<uint64_t>(entry.unpackedSize, length + size));
            if (!currentData_.SetCapacity(static_cast<uint32_t>(wanted)))
                return false;
        }
        return currentData_.Append(data, static_cast<uint32_t>(size)) == size;
    };
    // Reserves at most 64 MiB up front, so a header declaring a huge size cannot claim that memory
    // before any bytes exist.
    if (!sink &&
        !currentData_.SetCapacity(static_cast<uint32_t>(std::min(entry.unpackedSize, kMaxReserve))))
        return Fail(RarError::kTooLarge, "out of memory");
    uint32_t crc = 0;
    const bool ok = entry.IsStored() ? UnpackStored(entry, sink ? *sink : toMemory, crc)
                                     : DecodeCompressed(entry, sink ? *sink : toMemory, crc);
    if (!ok)
        return false;
    // Both paths accumulate the CRC of the bytes they handed on, so the check covers what the sink
    // actually received.
    if (crc != entry.crc)
        return Fail(RarError::kCrcMismatch, "CRC check failed: " + entry.name);
    return true;
}

bool CRarFile::UnpackStored(const RarEntryHeader& entry, const ByteSink& sink, uint32_t& crc) {
    // The walker has checked that the packed bytes lie inside the archive.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(entry.packedSize, kPiece)));
    for (uint64_t done = 0; done < entry.packedSize;) {
        const auto step = static_cast<size_t>(std::min<uint64_t>(entry.packedSize - done, kPiece));
        if (!ReadAt(entry.dataOffset + static_cast<size_t>(done), piece.data(), step))
            return Fail(RarError::kDamaged, "the archive cannot be read: " + entry.name);
        // The CRC is updated before the sink sees the piece, so a refused piece still ends the
        // loop with a failure, not a mismatch.
        crc = Crc32Update(piece.data(), step, crc);
        if (!sink(piece.data(), step))
            return Fail(RarError::kAborted, "the bytes of " + entry.name + " were refused");
        done += step;
    }
    return true;
}

bool CRarFile::DecodeCompressed(const RarEntryHeader& entry, const ByteSink& sink, uint32_t& crc) {
    const size_t marker = walker_.MarkerOffset();
    // The decoder is kept across entries because solid archives carry its state from one entry to
    // the next.
    if (!decoder_) {
        // The decoder reads a file from its start, where a package has its marker.
        if (!archive_ && marker != 0)
            return Fail(RarError::kDecodeFailed,
                        "a compressed entry behind a self-extracting module: " + entry.name);
        // The decoder counts offsets from the marker, so entry offsets are shifted by it below.
        decoder_ = archive_
                       ? std::make_unique<CRarDecoder>(archive_ + marker, archiveSize_ - marker)
                       : std::make_unique<CRarDecoder>(archivePath_);
    }
    std::string error;
    bool refused = false;
    const ByteSink checked = [&](const uint8_t* data, size_t size) {
        crc = Crc32Update(data, size, crc);
        return sink(data, size);
    };
    // headerOffset is at least the marker offset because every block lies after the marker.
    if (!decoder_->Decode(entry.headerOffset - marker, entry.unpackedSize, checked, error,
                          &refused)) {
        // A refusal by the sink is reported as kAborted, apart from failures inside the decoder.
        return Fail(refused ? RarError::kAborted : RarError::kDecodeFailed,
                    entry.name + ": " + error);
    }
    return true;
}

// Extracts each entry into memory until the name matches, so entries before it are consumed and
// cannot be revisited without reopening. Folder names carry a trailing backslash. An end or a
// failure returns null.
CBuffer* CRarFile::FindFile(const std::string& name) {
    while (ExtractNext() && !currentName_.empty()) {
        if (currentName_ == name)
            return &currentData_;
    }
    return nullptr;
}

void CRarFile::Close() {
    // Reset first: the decoder may point into bytes_ or the stream's memory, which are released
    // below. failed_ is left as it is, and Open clears it.
    decoder_.reset();
    if (stream_)
        stream_->Close();
    stream_.reset();
    streamSize_ = 0;
    entryCount_ = 0;
    bytes_.clear();
    bytes_.shrink_to_fit();
    archivePath_.clear();
    currentSize_ = 0;
    currentCrc_ = 0;
    archive_ = nullptr;
    archiveSize_ = 0;
    storedView_ = {};
    currentName_.clear();
    currentData_.Release();
    ended_ = false;
    lastError_ = RarError::kNotOpen;
    lastErrorText_ = "no archive is open";
}
