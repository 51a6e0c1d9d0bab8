/*
 * Writes one package into a PackageSink, which holds it under a temporary name until Commit
 * renames it into place. PackageWriter::Write starts the archive (a RAR gets its start block
 * first), adds each planned entry in plan order, writes the tail (the ZIP central directory and
 * end record, or the RAR end block) and commits. Each ZIP entry begins with a local header built
 * from the stored guess; WriteZipData may switch it to deflate, and EndEntry rewrites the header
 * with the final method and packed size. The ZipRecord is kept for the central directory. A helper
 * that fails on a sink call leaves `error` empty, so its caller copies the sink's message through
 * Failed.
 */
#include "tools/publisher/package_writer.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "common/archive/entry_mode.h"
#include "common/archive/little_endian.h"
#include "common/archive/rar_writer.h"
#include "common/archive/zip_format.h"
#include "common/crc32.h"
#include "tools/publisher/package_sink.h"
#include "tools/publisher/source_reader.h"

namespace fs = std::filesystem;

namespace {

using namespace zipfmt;

// Written both as the version needed to extract and as the low byte of the "made by" field.
constexpr uint16_t kZipVersion = 20;
// "Made by" Unix: the high half of the external attributes holds the file's mode.
constexpr uint16_t kZipMadeByUnix = (uint16_t{entrymode::kZipHostUnix} << 8) | kZipVersion;
// 1980-01-01 00:00: the same files give the same bytes.
constexpr uint16_t kDosDate = 0x0021;
constexpr uint32_t kAttrFolder = 0x10;
// How much of a file is deflated on trial to see whether deflating pays.
constexpr size_t kTrialBytes = 256u << 10;
// The size of EntryDeflater's output buffer; each deflate call hands the sink at most this many
// bytes.
constexpr size_t kDeflateOutBytes = 256u << 10;

// One entry as both ZIP headers describe it. packed starts equal to size, as for a stored entry,
// and changes only when deflating wins; offset is where the entry's local header begins.
struct ZipRecord {
    std::string name;
    uint16_t method = kMethodStored;
    uint32_t crc = 0;
    uint32_t packed = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    bool isFolder = false;
    uint32_t mode = 0;  // permission bits

    uint16_t Flags() const {
        // The UTF-8 flag is set only when some byte is 0x80 or above, so "data/a.txt" gets flags
        // 0.
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        return ascii ? 0 : kFlagUtf8Name;
    }
};

// The Unix mode word of an entry, as writers on Unix record it: type and permission bits.
uint32_t UnixMode(bool isFolder, uint32_t mode) {
    // Folders always get 0755, whatever their mode. Files keep only the low nine bits: a mode of
    // 04755 is recorded as 0755, and the setuid bit is dropped.
    return isFolder ? entrymode::kTypeFolder | 0755 : entrymode::kTypeRegular | (mode & 0777);
}

// The fields from the flags to the extra length, which both records carry in the same order.
void PutSharedFields(const ZipRecord& r, std::vector<uint8_t>& h) {
    PutLe16(h, r.Flags());
    PutLe16(h, r.method);
    // The modification time is 0. With the fixed kDosDate, every entry carries the same timestamp.
    PutLe16(h, 0);
    PutLe16(h, kDosDate);
    PutLe32(h, r.crc);
    PutLe32(h, r.packed);
    PutLe32(h, r.size);
    // AddZipEntry refuses names longer than 0xFFFF before a header is built, so this cast loses
    // nothing.
    PutLe16(h, static_cast<uint16_t>(r.name.size()));
    PutLe16(h, 0);  // extra
}

// Called once before the data and once after it with the same name, so both headers have the same
// length, as EndEntry requires.
std::vector<uint8_t> LocalHeader(const ZipRecord& r) {
    std::vector<uint8_t> h;
    PutLe32(h, kLocalSignature);
    PutLe16(h, kZipVersion);
    PutSharedFields(r, h);
    h.insert(h.end(), r.name.begin(), r.name.end());
    return h;
}

void AppendCentralRecord(const ZipRecord& r, std::vector<uint8_t>& h) {
    PutLe32(h, kCentralSignature);
    PutLe16(h, kZipMadeByUnix);
    PutLe16(h, kZipVersion);  // needed
    PutSharedFields(r, h);
    PutLe16(h, 0);  // comment
    PutLe16(h, 0);  // disk
    PutLe16(h, 0);  // internal attributes
    // The Unix type and permission word goes in the high 16 bits. Folders also set kAttrFolder in
    // the low byte, for readers that only look at DOS attributes.
    PutLe32(h, (UnixMode(r.isFolder, r.mode) << 16) | (r.isFolder ? kAttrFolder : 0));
    PutLe32(h, r.offset);
    h.insert(h.end(), r.name.begin(), r.name.end());
}

// Whether deflating the start of the data makes it clearly smaller.
bool DeflatePays(const uint8_t* data, size_t size, int level) {
    // Only the start of the piece it is given is tried, at most kTrialBytes, and WriteZipData
    // passes the first piece read.
    const size_t trial = std::min(size, kTrialBytes);
    uLongf packed = compressBound(static_cast<uLong>(trial));
    auto out = std::make_unique<Bytef[]>(packed);
    // If compress2 fails, the answer is no, and the entry is stored.
    if (compress2(out.get(), &packed, data, static_cast<uLong>(trial), level) != Z_OK)
        return false;
    // The data must shrink by more than 1/32. For a 262144-byte trial the packed size must be
    // below 253952. For a 10-byte trial, trial/32 is 0, so anything under 10 bytes passes.
    return packed < trial - trial / 32;
}

class EntryDeflater {
public:
    explicit EntryDeflater(int level) : out_(std::make_unique<uint8_t[]>(kDeflateOutBytes)) {
        // Negative window bits give raw deflate data without a zlib header or trailer, which is
        // the form ZIP's deflate method stores. ok_ decides whether the destructor calls
        // deflateEnd.
        ok_ = deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~EntryDeflater() {
        if (ok_)
            deflateEnd(&z_);
    }
    EntryDeflater(const EntryDeflater&) = delete;
    EntryDeflater& operator=(const EntryDeflater&) = delete;

    bool Ok() const { return ok_; }

    // Deflates a piece (or finishes with an empty one and finish set) into the sink.
    bool Feed(const uint8_t* data, size_t size, bool finish, PackageSink& sink) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        for (;;) {
            z_.next_out = out_.get();
            z_.avail_out = kDeflateOutBytes;
            // Each pass empties the output buffer into the sink as entry data, so the buffer is
            // reused for every call.
            const int rc = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR)
                return false;
            const size_t produced = kDeflateOutBytes - z_.avail_out;
            if (produced > 0 && !sink.WriteEntryData(out_.get(), produced))
                return false;
            // Without finish, a buffer that was not filled means deflate took all the input. With
            // finish, the loop runs until the stream is closed.
            if (finish ? rc == Z_STREAM_END : z_.avail_out != 0)
                return true;
        }
    }

    // total_out counts every compressed byte since init, which is all the entry data this deflater
    // has written.
    uint64_t Produced() const { return z_.total_out; }

private:
    z_stream z_{};
    bool ok_ = false;
    std::unique_ptr<uint8_t[]> out_;
};

class PackageWriter {
public:
    PackageWriter(const fs::path& gameDir, PackageFormat format, int level)
        : gameDir_(gameDir), format_(format), level_(level) {}

    // The order matters: the sink is created, the start is written (RAR only), then the entries,
    // the tail and the commit. written.size comes from Commit and covers the whole file.
    bool Write(const std::vector<GameEntry>& entries, const PlannedPackage& package,
               const fs::path& target, WrittenPackage& written, std::string& error) {
        if (!sink_.Create(target, error))
            return false;
        if (format_ == PackageFormat::Rar) {
            std::vector<uint8_t> start;
            AppendRarArchiveStart(start);
            if (!sink_.Write(start.data(), start.size()))
                return Failed(error);
        }
        for (const size_t index : package.entries) {
            const GameEntry& entry = entries[index];
            const bool ok = format_ == PackageFormat::Zip ? AddZipEntry(entry, error)
                                                          : AddRarEntry(entry, error);
            if (!ok)
                return error.empty() ? Failed(error) : false;
        }
        if (!Finish())
            return Failed(error);
        if (!sink_.Commit(written.crc, written.size))
            return Failed(error);
        if (written.size > kMaxPackageBytes) {
            error = target.string() + ": the package grew past 2 GiB; use a smaller --package-size";
            return false;
        }
        return true;
    }

private:
    bool Failed(std::string& error) {
        error = sink_.Error();
        return false;
    }

    // Streams the entry's file through `piece` and checks that it still has the CRC the
    // manifest will carry.
    bool ReadEntry(const GameEntry& entry, const std::function<bool(const uint8_t*, size_t)>& piece,
                   std::string& error) {
        // entry.path is relative to the game folder.
        const fs::path path = gameDir_ / fs::path(entry.path);
        uint32_t crc = 0;
        const bool read = ReadInPieces(
            path, entry.size,
            [&](const uint8_t* data, size_t size) {
                // The CRC is taken over the bytes exactly as they are passed to `piece`, so it
                // vouches for what went into the package.
                crc = Crc32Update(data, size, crc);
                return piece(data, size);
            },
            error);
        if (!read)
            return false;
        // entry.crc comes from the checksum pass. A difference means the file was changed between
        // that pass and this read.
        if (crc != entry.crc) {
            error = path.string() + ": the file changed while it was published; publish again";
            return false;
        }
        return true;
    }

    bool StoreData(const GameEntry& entry, std::string& error) {
        return ReadEntry(
            entry,
            [&](const uint8_t* data, size_t size) { return sink_.WriteEntryData(data, size); },
            error);
    }

    bool AddRarEntry(const GameEntry& entry, std::string& error) {
        std::vector<uint8_t> header;
        // The RAR header already holds the size and CRC from the checksum pass. It therefore needs
        // no later fields, and EndEntry writes the same header again.
        if (!AppendRarFileHeader(BackslashPath(entry.path), static_cast<uint32_t>(entry.size),
                                 entry.crc, entry.isFolder, header,
                                 UnixMode(entry.isFolder, entry.mode))) {
            error = entry.path + ": the name does not fit a RAR block header";
            return false;
        }
        if (!sink_.BeginEntry(header))
            return Failed(error);
        // Folders have no data.
        if (!entry.isFolder && !StoreData(entry, error))
            return error.empty() ? Failed(error) : false;
        return sink_.EndEntry(header) || Failed(error);
    }

    bool AddZipEntry(const GameEntry& entry, std::string& error) {
        ZipRecord record;
        // A folder's ZIP name ends with "/", which is how ZIP marks a folder.
        record.name = entry.isFolder ? entry.path + "/" : entry.path;
        record.isFolder = entry.isFolder;
        record.mode = entry.mode;
        record.crc = entry.crc;
        record.size = static_cast<uint32_t>(entry.size);
        record.packed = record.size;
        // This is the position before BeginEntry, which is where the local header will begin.
        record.offset = static_cast<uint32_t>(sink_.Position());
        if (record.name.size() > 0xFFFF) {
            error = entry.path + ": the name is too long for a ZIP entry";
            return false;
        }
        if (!sink_.BeginEntry(LocalHeader(record)))
            return Failed(error);
        // Folders and empty files write no data and stay stored, with a packed size of 0.
        if (entry.size > 0 && !WriteZipData(entry, record, error))
            return error.empty() ? Failed(error) : false;
        // This header carries the method and packed size that WriteZipData settled on.
        if (!sink_.EndEntry(LocalHeader(record)))
            return Failed(error);
        // A record is kept only for a finished entry, so the central directory follows the order
        // of the local headers.
        records_.push_back(std::move(record));
        return true;
    }

    // Deflates the data when its start shows that this pays, and falls back to storing it when
    // the whole turns out no smaller.
    bool WriteZipData(const GameEntry& entry, ZipRecord& record, std::string& error) {
        // Only the first piece decides whether deflating is tried at all.
        bool decided = false;
        bool gaveUp = false;  // the deflated form reached the stored size
        EntryDeflater deflater(level_);
        if (!deflater.Ok()) {
            error = "cannot start the deflater";
            return false;
        }
        const bool read = ReadEntry(
            entry,
            [&](const uint8_t* data, size_t size) {
                if (!decided) {
                    decided = true;
                    if (!DeflatePays(data, size, level_)) {
                        gaveUp = true;
                        // Returning false ends the read early, and gaveUp sends control to the
                        // stored path below.
                        return false;
                    }
                }
                if (!deflater.Feed(data, size, false, sink_))
                    return false;
                // Once the deflated output is as large as the file, deflating cannot win. With a
                // 1000-byte file, the attempt stops as soon as 1000 bytes have been produced.
                if (deflater.Produced() >= entry.size) {
                    gaveUp = true;
                    return false;
                }
                return true;
            },
            error);
        if (!gaveUp) {
            // This is a real failure: a read error, a CRC mismatch or a sink error (which leaves
            // error empty).
            if (!read)
                return false;
            // Finishing flushes the compressed bytes that deflate still holds.
            if (!deflater.Feed(nullptr, 0, true, sink_))
                return false;
            if (deflater.Produced() < entry.size) {
                record.method = kMethodDeflate;
                record.packed = static_cast<uint32_t>(deflater.Produced());
                return true;
            }
        }
        // The aborted read may have left a message. Callers treat a non-empty error as the failure
        // text, so it is cleared here.
        error.clear();
        record.method = kMethodStored;
        record.packed = record.size;
        // RestartEntryData drops the deflated bytes. The file is then read again from its start
        // and stored, and its CRC is checked a second time.
        return sink_.RestartEntryData() && StoreData(entry, error);
    }

    bool Finish() {
        std::vector<uint8_t> tail;
        if (format_ == PackageFormat::Rar) {
            AppendRarArchiveEnd(tail);
            return sink_.Write(tail.data(), tail.size());
        }
        // The central directory starts right after the last entry's data.
        const auto directoryStart = static_cast<uint32_t>(sink_.Position());
        for (const ZipRecord& record : records_)
            AppendCentralRecord(record, tail);
        const auto directorySize = static_cast<uint32_t>(tail.size());
        PutLe32(tail, kEndRecordSignature);
        PutLe16(tail, 0);
        PutLe16(tail, 0);
        // The entry count is written twice, once for this disk and once in total, and both are 16
        // bits.
        PutLe16(tail, static_cast<uint16_t>(records_.size()));
        PutLe16(tail, static_cast<uint16_t>(records_.size()));
        PutLe32(tail, directorySize);
        PutLe32(tail, directoryStart);
        PutLe16(tail, 0);  // no comment: the launcher expects the end record in the last 22 bytes
        return sink_.Write(tail.data(), tail.size());
    }

    fs::path gameDir_;
    PackageFormat format_;
    int level_;
    PackageSink sink_;
    std::vector<ZipRecord> records_;
};

}  // namespace

// A new PackageWriter is made for each package, so records_ and the sink always start empty.
bool WritePackage(const fs::path& gameDir, const std::vector<GameEntry>& entries,
                  const PlannedPackage& package, const fs::path& target, PackageFormat format,
                  int level, WrittenPackage& written, std::string& error) {
    PackageWriter writer(gameDir, format, level);
    return writer.Write(entries, package, target, written, error);
}
