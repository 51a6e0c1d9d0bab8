/*
 * Reads a ZIP archive from a stream. Open reads the end record from the last 22 bytes and the
 * central directory just before it, checks that they agree, and keeps each entry's name ('/'
 * turned into '\\'), sizes, CRC, local offset and mode. It also builds a name-to-index map.
 * Entries can then be read in any order: ExtractEntryTo walks the local header and passes stored
 * or inflated data to a sink in 64 KiB pieces, checking size and CRC at the end. Any failure in
 * Open goes through Fail, which closes the stream and drops all entries.
 */
#include "common/archive/zip_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "common/archive/entry_mode.h"
#include "common/archive/zip_format.h"
#include "common/crc32.h"

namespace {

using namespace zipfmt;

uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint32_t kPiece = 64 * 1024;

}  // namespace

CZipFile::~CZipFile() {
    Close();
}

void CZipFile::Close() {
    if (stream_)
        stream_->Close();
    stream_.reset();
    streamSize_ = 0;
    count_ = 0;
    entries_.clear();
    names_.clear();
    firstLinkName_.clear();
}

// Closing first drops the stream and every entry, so a failed Open leaves nothing half-read. Only
// the error text remains.
uint32_t CZipFile::Fail(uint32_t status, std::string why) {
    Close();
    openError_ = std::move(why);
    return status;
}

// Refuses a read that would pass the size measured by Open. Afterwards it compares positions,
// since a memory stream reports success with zeros in place of missing bytes.
bool CZipFile::ReadExact(uint8_t* buffer, uint32_t length) {
    if (length == 0)
        return true;
    if (length > uint32_t(INT32_MAX))
        return false;
    int32_t before = stream_->Tell();
    if (before < 0 || int64_t(before) + length > streamSize_)
        return false;
    // A memory stream pads a short read with zeros, so the position tells what really arrived.
    if (!stream_->Read(buffer, int32_t(length)))
        return false;
    return int64_t(stream_->Tell()) - before == int64_t(length);
}

uint32_t CZipFile::Open(ISimpleReadStream* stream) {
    Close();
    openError_.clear();
    if (!stream) {
        openError_ = "no stream";
        return zipstatus::kInvalidArg;
    }
    stream_.reset(stream);

    // Seeking to the end lets Tell report the stream's size.
    if (!stream_->Seek(0, kSeekFromEnd))
        return Fail(zipstatus::kNoEndRecord, "the data cannot be read");
    streamSize_ = stream_->Tell();
    if (streamSize_ < int32_t(kEndRecordSize) ||
        !stream_->Seek(-int32_t(kEndRecordSize), kSeekFromEnd))
        return Fail(zipstatus::kNoEndRecord, "too short for a ZIP end record");
    const int32_t endRecordPosition = stream_->Tell();
    uint8_t end[kEndRecordSize];
    if (!ReadExact(end, kEndRecordSize) || Le32(end) != kEndRecordSignature)
        return Fail(zipstatus::kNoEndRecord, "no ZIP end record in the last 22 bytes");

    // An archive spread over several disks (or a damaged end record) says so here; the counts
    // must agree, or entries would silently go missing.
    const uint32_t entryCount = Le16(end + 8);
    if (Le16(end + 4) != 0 || Le16(end + 6) != 0 || Le16(end + 10) != entryCount)
        return Fail(zipstatus::kBadData,
                    "the end record's disk numbers or entry counts disagree (a spanned or "
                    "damaged archive)");
    const uint32_t directorySize = Le32(end + 12);
    // The directory is placed directly before the end record, at its position minus directorySize;
    // the offset stored in the end record is never read. A size larger than that position would
    // make the start negative.
    if (directorySize > uint32_t(endRecordPosition))
        return Fail(zipstatus::kBadData, "the central directory is larger than the archive");
    // Every record needs its fixed part, so a count that cannot fit is damage, not an allocation.
    if (uint64_t(entryCount) * kCentralFixedSize > directorySize)
        return Fail(zipstatus::kBadData, "the end record counts " + std::to_string(entryCount) +
                                             " entries, more than the central directory holds");
    if (!stream_->Seek(endRecordPosition - int32_t(directorySize), kSeekFromStart))
        return Fail(zipstatus::kBadData, "the central directory cannot be reached");
    std::vector<uint8_t> directory(directorySize);
    if (!ReadExact(directory.data(), directorySize))
        return Fail(zipstatus::kBadData, "the central directory cannot be read");

    std::vector<Entry> entries;
    entries.reserve(entryCount);
    size_t position = 0;
    for (uint32_t i = 0; i < entryCount; ++i) {
        const std::string which = "central directory record " + std::to_string(i + 1) + " of " +
                                  std::to_string(entryCount);
        // The signature and the fixed part must fit before any length inside the record is read.
        if (directorySize - position < kCentralFixedSize ||
            Le32(directory.data() + position) != kCentralSignature)
            return Fail(zipstatus::kBadData,
                        which +
                            " is missing: the end record counts more entries than the "
                            "central directory holds");
        const uint8_t* record = directory.data() + position;
        const size_t nameLength = Le16(record + 28);
        // A record spans its fixed part, the name, the extra field and the comment, whose lengths
        // are the 16-bit values at offsets 28, 30 and 32.
        const size_t recordSize =
            kCentralFixedSize + nameLength + Le16(record + 30) + Le16(record + 32);
        if (recordSize > directorySize - position)
            return Fail(zipstatus::kBadData, which + " runs past the central directory");
        // Names of any length are kept: whether the file system can hold one is decided where
        // an entry is written.
        Entry entry;
        entry.name.assign(reinterpret_cast<const char*>(record + kCentralFixedSize), nameLength);
        for (char& c : entry.name)
            if (c == '/')
                c = '\\';
        entry.crc = Le32(record + 16);
        entry.compressedSize = Le32(record + 20);
        entry.uncompressedSize = Le32(record + 24);
        entry.localHeaderOffset = Le32(record + 42);
        entry.mode = entrymode::FromZip(Le16(record + 4), Le32(record + 38));
        if (firstLinkName_.empty() && entrymode::IsZipLink(Le16(record + 4), Le32(record + 38)))
            firstLinkName_ = entry.name;
        entries.push_back(std::move(entry));
        position += recordSize;
    }
    // Leftover bytes after the counted records are damage too, so count and directory must match
    // exactly.
    if (position != directorySize)
        return Fail(zipstatus::kBadData, "the central directory holds more than the " +
                                             std::to_string(entryCount) +
                                             " entries the end record counts");

    entries_ = std::move(entries);
    count_ = int32_t(entries_.size());
    // Built only after every record has passed. With duplicate names the later index overwrites
    // the earlier, so a lookup finds the last entry with that name.
    for (int32_t i = 0; i < count_; ++i)
        names_[entries_[size_t(i)].name] = i;
    return zipstatus::kOk;
}

uint32_t CZipFile::FindEntry(const std::string& name, int32_t* index) const {
    // An archive opened with no entries also answers kNotOpen here, as the extract functions do.
    if (count_ == 0)
        return zipstatus::kNotOpen;
    if (!index)
        return zipstatus::kPointer;
    auto it = names_.find(name);
    if (it == names_.end())
        return zipstatus::kNotFound;
    *index = it->second;
    return zipstatus::kOk;
}

std::string CZipFile::GetEntryName(int32_t index) const {
    if (index < 0 || index >= count_)
        return std::string();
    return entries_[size_t(index)].name;
}

// An out-of-range index gives 0 rather than an error; ExtractEntryTo then reports kInvalidArg for
// it.
uint32_t CZipFile::GetEntrySize(int32_t index) const {
    if (index < 0 || index >= count_)
        return 0;
    return entries_[size_t(index)].uncompressedSize;
}

uint32_t CZipFile::GetEntryCrc(int32_t index) const {
    if (index < 0 || index >= count_)
        return 0;
    return entries_[size_t(index)].crc;
}

uint32_t CZipFile::GetEntryMode(int32_t index) const {
    if (index < 0 || index >= count_)
        return entrymode::kDefaultFileMode;
    return entries_[size_t(index)].mode;
}

uint32_t CZipFile::GetEntryLocalOffset(int32_t index) const {
    if (index < 0 || index >= count_)
        return 0;
    return entries_[size_t(index)].localHeaderOffset;
}

uint32_t CZipFile::GetEntryPackedSize(int32_t index) const {
    if (index < 0 || index >= count_)
        return 0;
    return entries_[size_t(index)].compressedSize;
}

uint32_t CZipFile::ExtractEntry(int32_t index, uint8_t* output) {
    if (!output)
        return zipstatus::kPointer;
    // The caller's buffer must hold the declared uncompressed size. The sink refuses anything
    // beyond it, which ExtractEntryTo reports as kAborted.
    const uint32_t capacity = GetEntrySize(index);
    uint32_t placed = 0;
    return ExtractEntryTo(index, [&](const uint8_t* data, size_t size) {
        // The reader never hands out more than the declared size.
        if (size > capacity - placed)
            return false;
        std::memcpy(output + placed, data, size);
        placed += uint32_t(size);
        return true;
    });
}

uint32_t CZipFile::ExtractEntryTo(int32_t index, const ByteSink& sink) {
    if (count_ == 0 || !stream_)
        return zipstatus::kNotOpen;
    if (index < 0 || index >= count_)
        return zipstatus::kInvalidArg;
    const Entry& entry = entries_[size_t(index)];

    // Checked against the stream size before the cast to int32_t for Seek.
    if (entry.localHeaderOffset > uint32_t(streamSize_) ||
        !stream_->Seek(int32_t(entry.localHeaderOffset), kSeekFromStart))
        return zipstatus::kBadData;
    uint8_t local[kLocalFixedSize];
    if (!ReadExact(local, kLocalFixedSize) || Le32(local) != kLocalSignature)
        return zipstatus::kBadData;
    const uint16_t method = Le16(local + 8);
    if (method != 0 && method != 8)
        return zipstatus::kBadMethod;
    // Skips the local name and extra field. Their lengths sit at offsets 26 and 28 of the local
    // header and may differ from the directory's.
    if (!stream_->Seek(int32_t(Le16(local + 26)) + Le16(local + 28), kSeekFromCurrent))
        return zipstatus::kBadData;

    // With a data descriptor the local sizes are zero and the directory's are the real ones;
    // otherwise both records must agree.
    uint32_t compressedSize = Le32(local + 18);
    if (Le16(local + 6) & kFlagDataDescriptor)
        compressedSize = entry.compressedSize;
    else if (compressedSize != entry.compressedSize)
        return zipstatus::kBadData;
    // The packed data must end inside the stream before any of it is read.
    if (int64_t(stream_->Tell()) + compressedSize > streamSize_)
        return zipstatus::kBadData;
    // Stored data is its own output, so its two sizes must agree.
    if (method == 0 && compressedSize != entry.uncompressedSize)
        return zipstatus::kBadData;

    // One input buffer of at most 64 KiB serves both paths. A stored empty entry gets an empty
    // buffer and no read.
    std::vector<uint8_t> input(std::min(compressedSize, kPiece));
    uint32_t crc = 0;
    uint32_t produced = 0;
    if (method == 0) {
        for (uint32_t left = compressedSize; left > 0;) {
            const uint32_t step = std::min(left, kPiece);
            if (!ReadExact(input.data(), step))
                return zipstatus::kBadData;
            crc = Crc32Update(input.data(), step, crc);
            if (!sink(input.data(), step))
                return zipstatus::kAborted;
            left -= step;
        }
        produced = compressedSize;
    } else {
        std::vector<uint8_t> output(kPiece);
        z_stream z{};
        // Negative window bits select raw deflate without a zlib header, the form ZIP stores.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return zipstatus::kBadData;
        uint32_t status = zipstatus::kOk;
        uint32_t left = compressedSize;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            // New input is read only after zlib has used up the previous piece.
            if (z.avail_in == 0 && left > 0) {
                const uint32_t step = std::min(left, kPiece);
                if (!ReadExact(input.data(), step)) {
                    status = zipstatus::kBadData;
                    break;
                }
                z.next_in = input.data();
                z.avail_in = step;
                left -= step;
            }
            z.next_out = output.data();
            z.avail_out = kPiece;
            // Z_FINISH is passed once all the packed bytes have been handed over.
            rc = inflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            const uint32_t got = kPiece - z.avail_out;
            // An entry that inflates past its declared size is damage, whatever follows.
            if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ||
                got > entry.uncompressedSize - produced ||
                (rc == Z_BUF_ERROR && got == 0 && left == 0 && z.avail_in == 0)) {
                // Z_BUF_ERROR alone only means no progress this round. It counts as damage when no
                // output came and no input is left, that is, when the deflate data ends early.
                status = zipstatus::kBadData;
                break;
            }
            crc = Crc32Update(output.data(), got, crc);
            produced += got;
            // The CRC and count are updated before the sink is called. A refusal stops the loop
            // with kAborted.
            if (got > 0 && !sink(output.data(), got)) {
                status = zipstatus::kAborted;
                break;
            }
        }
        // Reached on every exit from the loop, so zlib's state is freed on failure as well.
        inflateEnd(&z);
        if (status != zipstatus::kOk)
            return status;
    }
    // Checked after every byte has gone to the sink, so a mismatch is reported only after the sink
    // has seen the data.
    if (produced != entry.uncompressedSize || crc != entry.crc)
        return zipstatus::kBadData;
    return zipstatus::kOk;
}

uint32_t CZipFile::ExtractEntry(int32_t index, std::vector<uint8_t>& out) {
    out.clear();
    if (count_ == 0 || !stream_)
        return zipstatus::kNotOpen;
    if (index < 0 || index >= count_)
        return zipstatus::kInvalidArg;
    const uint32_t size = entries_[size_t(index)].uncompressedSize;
    // The declared size decides an allocation only once the data can plausibly produce it:
    // deflate expands at most about 1032:1, so anything beyond that is damage.
    // The packed data also has to fit in the archive.
    const uint64_t packed =
        std::min<uint64_t>(entries_[size_t(index)].compressedSize, uint64_t(streamSize_));
    // Example: 10 packed bytes allow at most 10 * 1032 + 64 = 10384 declared bytes. A header
    // claiming 20000 is refused before anything is allocated.
    const uint64_t limit = packed * 1032 + 64;
    if (size > limit)
        return zipstatus::kBadData;
    // At least one byte, so data() is a real pointer even for an empty entry, which the pointer
    // form would otherwise refuse. The resize below restores the true size.
    std::vector<uint8_t> bytes(size ? size : 1);
    uint32_t status = ExtractEntry(index, bytes.data());
    if (status == zipstatus::kOk) {
        bytes.resize(size);
        // out is replaced only on success; after a failure it stays cleared.
        out.swap(bytes);
    }
    return status;
}
