/*
 * Lays the archive out in three parts: each entry's local header followed by its name and data,
 * then one central directory record per entry, then the end record and the comment. Build deflates
 * entries whose method is 8 through DeflateRaw and writes all other data unchanged. It notes where
 * each record starts, so a test can patch a field in place with Set16 or Set32. All numbers are
 * little-endian, and time, date, flags, extra fields and attributes stay zero.
 */
#pragma once
// A tiny ZIP writer for tests: stored or raw-deflated entries, optional archive comment, and the
// offsets of each record so that tests can damage exactly one field.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/crc32.h"

namespace ziptest {

struct Entry {
    std::string name;
    std::string data;
    uint16_t method = 8;  // 0 stored, 8 deflate, anything else is written as stored bytes
};

// Positions of the records Build wrote: one local and one central offset per entry, in entry
// order, and the first byte of the end record. A field's position is its record's offset plus its
// place inside the record.
struct Built {
    std::vector<uint8_t> bytes;
    std::vector<size_t> localOffsets;
    std::vector<size_t> centralOffsets;
    size_t endRecordOffset = 0;
};

// Appends the low 16 bits, low byte first; Put32 writes its low half first, so 0x11223344 becomes
// 44 33 22 11.
inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Overwrites bytes already written, in the same order; at + 1 (at + 3 for Set32) must lie inside
// the vector.
inline void Set16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
inline void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    Set16(out, at, v & 0xFFFF);
    Set16(out, at + 2, v >> 16);
}

// Negative window bits give a raw deflate stream with no zlib header or trailer, which is what an
// entry holds. The buffer is deflateBound plus slack so that one Z_FINISH call can finish, and it
// is then cut to total_out.
inline std::string DeflateRaw(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// For one stored entry "a" holding "b": the local part is 30 + 1 + 1 bytes, the central record
// starts at 32 and takes 46 + 1, the end record starts at 79, and the archive is 101 bytes long.
inline Built Build(const std::vector<Entry>& entries, const std::string& comment = "") {
    Built built;
    std::vector<uint8_t>& out = built.bytes;
    std::vector<std::string> packed;
    for (const Entry& e : entries) {
        packed.push_back(e.method == 8 ? DeflateRaw(e.data) : e.data);
        const std::string& p = packed.back();
        built.localOffsets.push_back(out.size());
        // After the signature come version, flags, method, time and date, CRC, compressed size,
        // uncompressed size, name length and extra length, then the name and the data.
        Put32(out, 0x04034B50);
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, e.method);
        Put32(out, 0);
        // The CRC and the uncompressed size describe the original data; the compressed size
        // describes the bytes actually written.
        Put32(out, Crc32(e.data.data(), e.data.size()));
        Put32(out, uint32_t(p.size()));
        Put32(out, uint32_t(e.data.size()));
        Put16(out, uint32_t(e.name.size()));
        Put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), p.begin(), p.end());
    }
    // The directory repeats each local header's fields and adds its offset, which is why packed
    // keeps the written data for its sizes.
    const size_t directoryStart = out.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        built.centralOffsets.push_back(out.size());
        Put32(out, 0x02014B50);
        Put16(out, 20);
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, e.method);
        Put32(out, 0);
        Put32(out, Crc32(e.data.data(), e.data.size()));
        Put32(out, uint32_t(packed[i].size()));
        Put32(out, uint32_t(e.data.size()));
        Put16(out, uint32_t(e.name.size()));
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, 0);
        Put32(out, uint32_t(built.localOffsets[i]));
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    const size_t directorySize = out.size() - directoryStart;
    built.endRecordOffset = out.size();
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    // Entries on this disk, then total entries, then the directory's size and start.
    Put16(out, uint32_t(entries.size()));
    Put16(out, uint32_t(entries.size()));
    Put32(out, uint32_t(directorySize));
    Put32(out, uint32_t(directoryStart));
    Put16(out, uint32_t(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return built;
}

}  // namespace ziptest
