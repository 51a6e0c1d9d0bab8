/*
 * Checks that CzipFile reads archives made by ziptest::Build, mostly by damaging one field of the
 * three-entry Sample at an offset Build recorded and checking the status that Open or ExtractEntry
 * returns. Open reads the end record and the central directory. FindEntry maps a name, reported
 * with backslashes in place of slashes, to an index. ExtractEntry fills either a vector or a
 * caller's buffer of GetEntrySize bytes. A damaged directory must leave the object closed with an
 * error text, and a damaged entry must fail extraction and hand back no bytes.
 */
#include "common/archive/zip_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/common/test_zip_builder.h"

namespace {

using ziptest::Built;
using ziptest::Set16;
using ziptest::Set32;

// The size is narrowed to int32_t; the test archives stay far below that limit.
ISimpleReadStream* StreamOf(const std::vector<uint8_t>& bytes) {
    return new CSimpleMemReadStream(bytes.data(), int32_t(bytes.size()));
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// 200 copies of a 44-character sentence, 8800 bytes in all.
const std::string kLong = Repeat("the quick brown fox jumps over the lazy dog ", 200);

// Entry 0 is stored and has a NUL and 0xFF among its 15 bytes, entry 1 is kLong deflated under a
// name with a slash, and entry 2 is empty but still marked deflated. The damage tables below index
// these three entries.
Built Sample() {
    return ziptest::Build({{"readme.txt", std::string("stored bytes\x00\x01\xff", 15), 0},
                           {"dir/file.txt", kLong, 8},
                           {"empty.bin", "", 8}});
}

// When the lookup fails its status comes back unchanged, so callers can tell a missing name from a
// failed extraction.
uint32_t ExtractByName(CZipFile& zip, const std::string& name, std::vector<uint8_t>& out) {
    int32_t index = -1;
    uint32_t status = zip.FindEntry(name, &index);
    if (status != zipstatus::kOk)
        return status;
    return zip.ExtractEntry(index, out);
}

TEST(ZipFile, ReadsStoredAndDeflatedEntriesByBackslashName) {
    Built built = Sample();
    CZipFile zip;
    ASSERT_EQ(zip.Open(StreamOf(built.bytes)), zipstatus::kOk);
    EXPECT_EQ(zip.GetEntryCount(), 3);
    // The stored name dir/file.txt is reported with a backslash. Indexes outside 0..2 give an
    // empty name, not an error.
    EXPECT_EQ(zip.GetEntryName(1), "dir\\file.txt");
    EXPECT_EQ(zip.GetEntryName(3), "");
    EXPECT_EQ(zip.GetEntryName(-1), "");

    std::vector<uint8_t> out;
    ASSERT_EQ(ExtractByName(zip, "readme.txt", out), zipstatus::kOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string("stored bytes\x00\x01\xff", 15));
    ASSERT_EQ(ExtractByName(zip, "dir\\file.txt", out), zipstatus::kOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), kLong);
    ASSERT_EQ(ExtractByName(zip, "empty.bin", out), zipstatus::kOk);
    EXPECT_TRUE(out.empty());

    // Starts at 7 so the checks can see that failed lookups leave it untouched. Lookup matches
    // only the backslash form and is case-sensitive.
    int32_t index = 7;
    EXPECT_EQ(zip.FindEntry("dir/file.txt", &index), zipstatus::kNotFound);
    EXPECT_EQ(zip.FindEntry("README.TXT", &index), zipstatus::kNotFound);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(zip.FindEntry("readme.txt", nullptr), zipstatus::kPointer);
}

TEST(ZipFile, RawOutputBufferOfDeclaredSize) {
    Built built = Sample();
    CZipFile zip;
    ASSERT_EQ(zip.Open(StreamOf(built.bytes)), zipstatus::kOk);
    // The declared uncompressed size, 8800 here; the raw overload writes exactly that many bytes.
    std::vector<uint8_t> out(zip.GetEntrySize(1));
    ASSERT_EQ(out.size(), kLong.size());
    ASSERT_EQ(zip.ExtractEntry(1, out.data()), zipstatus::kOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), kLong);
    EXPECT_EQ(zip.ExtractEntry(1, static_cast<uint8_t*>(nullptr)), zipstatus::kPointer);
    // Index 3 is one past the last entry.
    EXPECT_EQ(zip.ExtractEntry(3, out.data()), zipstatus::kInvalidArg);
    EXPECT_EQ(zip.ExtractEntry(-1, out.data()), zipstatus::kInvalidArg);
}

TEST(ZipFile, DuplicateNameFindsTheLaterEntry) {
    // Both entries share a name, and the second must win.
    Built built = ziptest::Build({{"a.txt", "first", 0}, {"a.txt", "second", 8}});
    CZipFile zip;
    ASSERT_EQ(zip.Open(StreamOf(built.bytes)), zipstatus::kOk);
    std::vector<uint8_t> out;
    ASSERT_EQ(ExtractByName(zip, "a.txt", out), zipstatus::kOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), "second");
}

TEST(ZipFile, ClosedOrEmptyArchiveIsNotOpen) {
    CZipFile zip;
    int32_t index = 0;
    std::vector<uint8_t> out;
    uint8_t byte = 0;
    EXPECT_EQ(zip.FindEntry("a", &index), zipstatus::kNotOpen);
    EXPECT_EQ(zip.ExtractEntry(0, &byte), zipstatus::kNotOpen);
    EXPECT_EQ(zip.GetEntryName(0), "");
    // A fresh object refuses every call with kNotOpen, and a null stream is an invalid argument.
    EXPECT_EQ(zip.Open(nullptr), zipstatus::kInvalidArg);

    Built empty = ziptest::Build({});
    // An archive with no entries opens, yet extraction from it is expected to report kNotOpen, as
    // for a closed object.
    ASSERT_EQ(zip.Open(StreamOf(empty.bytes)), zipstatus::kOk);
    EXPECT_EQ(zip.GetEntryCount(), 0);
    EXPECT_EQ(zip.ExtractEntry(0, out), zipstatus::kNotOpen);
}

TEST(ZipFile, ReopenReplacesThePreviousArchive) {
    CZipFile zip;
    Built first = Sample();
    Built second = ziptest::Build({{"other.txt", "x", 0}});
    ASSERT_EQ(zip.Open(StreamOf(first.bytes)), zipstatus::kOk);
    ASSERT_EQ(zip.Open(StreamOf(second.bytes)), zipstatus::kOk);
    int32_t index = -1;
    EXPECT_EQ(zip.FindEntry("readme.txt", &index), zipstatus::kNotFound);
    EXPECT_EQ(zip.FindEntry("other.txt", &index), zipstatus::kOk);
    // A failed open leaves nothing of the earlier archive behind.
    std::vector<uint8_t> junk(10, 0);
    // Ten zero bytes hold no end record.
    EXPECT_EQ(zip.Open(StreamOf(junk)), zipstatus::kNoEndRecord);
    EXPECT_EQ(zip.FindEntry("other.txt", &index), zipstatus::kNotOpen);
}

struct OpenCase {
    const char* what;
    std::function<void(Built&)> damage;
    uint32_t status;
};

TEST(ZipFile, DamagedDirectoryFailsOpenCleanly) {
    // Offsets used below: in the end record, +4 is the disk number, +8 the entries on this disk,
    // +10 the total and +12 the directory size; in a central record, +28 is the name length and
    // +32 the comment length.
    const std::vector<OpenCase> cases = {
        {"trailing archive comment",
         [](Built& b) {
             // Replaces the sample outright. Two comment bytes after the end record must make the
             // reader find no end record, so the record is expected to sit exactly at the
             // archive's end.
             b = ziptest::Build({{"a", "b", 0}}, "hi");
         },
         zipstatus::kNoEndRecord},
        {"shorter than an end record", [](Built& b) { b.bytes.resize(21); },
         zipstatus::kNoEndRecord},
        {"end signature wrong", [](Built& b) { b.bytes[b.endRecordOffset] ^= 1; },
         zipstatus::kNoEndRecord},
        {"directory larger than the data before it",
         [](Built& b) { Set32(b.bytes, b.endRecordOffset + 12, 0x7FFFFFF0); }, zipstatus::kBadData},
        {"count far beyond the directory",
         [](Built& b) { Set16(b.bytes, b.endRecordOffset + 8, 0xFFFF); }, zipstatus::kBadData},
        {"count one beyond the records", [](Built& b) { Set16(b.bytes, b.endRecordOffset + 8, 4); },
         zipstatus::kBadData},
        {"directory size cuts the last record",
         [](Built& b) {
             // The directory runs from centralOffsets[0] to endRecordOffset; declaring 4 bytes
             // less leaves the last record's name past the declared end.
             Set32(b.bytes, b.endRecordOffset + 12,
                   uint32_t(b.endRecordOffset - b.centralOffsets[0] - 4));
         },
         zipstatus::kBadData},
        {"central signature wrong", [](Built& b) { b.bytes[b.centralOffsets[1]] ^= 1; },
         zipstatus::kBadData},
        {"name runs past the directory",
         [](Built& b) { Set16(b.bytes, b.centralOffsets[2] + 28, 0x1000); }, zipstatus::kBadData},
        {"comment length runs past the directory",
         [](Built& b) { Set16(b.bytes, b.centralOffsets[2] + 32, 0xFFFF); }, zipstatus::kBadData},
        // Entries the end record does not count would vanish behind a success.
        {"count one below the records",
         [](Built& b) {
             // Both counts say 2 while three records are present, so the counts agree with each
             // other and only a check against the records themselves catches it.
             Set16(b.bytes, b.endRecordOffset + 8, 2);
             Set16(b.bytes, b.endRecordOffset + 10, 2);
         },
         zipstatus::kBadData},
        {"count zero with records in the directory",
         [](Built& b) {
             Set16(b.bytes, b.endRecordOffset + 8, 0);
             Set16(b.bytes, b.endRecordOffset + 10, 0);
         },
         zipstatus::kBadData},
        {"count on this disk differs from the total",
         [](Built& b) { Set16(b.bytes, b.endRecordOffset + 8, 0); }, zipstatus::kBadData},
        {"spread over disks", [](Built& b) { Set16(b.bytes, b.endRecordOffset + 4, 1); },
         zipstatus::kBadData},
    };
    // Each case damages a fresh Sample. Open must return the listed status and leave the object
    // closed, with no entries and a non-empty error text.
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        Built built = Sample();
        c.damage(built);
        CZipFile zip;
        EXPECT_EQ(zip.Open(StreamOf(built.bytes)), c.status);
        EXPECT_FALSE(zip.IsOpen());
        EXPECT_EQ(zip.GetEntryCount(), 0);
        EXPECT_FALSE(zip.GetOpenErrorText().empty());
    }
}

TEST(ZipFile, LongNamesAreReadWhole) {
    // 259 and 260 lie on either side of 260, and 65535 is the largest value a 16-bit name length
    // can hold. The entry after the long one checks that reading continues past the name.
    for (size_t length : {259u, 260u, 1000u, 65535u}) {
        SCOPED_TRACE(length);
        // Exactly length characters: four for the folder prefix and length - 4 letters.
        const std::string name = "dir/" + std::string(length - 4, 'n');
        Built built = ziptest::Build({{name, "long", 0}, {"after", "x", 0}});
        CZipFile zip;
        ASSERT_EQ(zip.Open(StreamOf(built.bytes)), zipstatus::kOk);
        ASSERT_EQ(zip.GetEntryCount(), 2);
        EXPECT_EQ(zip.GetEntryName(0), "dir\\" + std::string(length - 4, 'n'));
        std::vector<uint8_t> out;
        ASSERT_EQ(zip.ExtractEntry(0, out), zipstatus::kOk);
        EXPECT_EQ(std::string(out.begin(), out.end()), "long");
    }
}

struct ExtractCase {
    const char* what;
    int32_t index;
    std::function<void(Built&)> damage;
    uint32_t status;
};

TEST(ZipFile, DamagedEntryFailsExtractionNeverGivesZeros) {
    // Offsets inside a local header: method 8, compressed size 18, uncompressed 22.
    // Inside a central record: CRC 16, compressed 20, uncompressed 24, local offset 42.
    auto both = [](Built& b, int i, size_t local, size_t central, uint32_t v) {
        Set32(b.bytes, b.localOffsets[size_t(i)] + local, v);
        Set32(b.bytes, b.centralOffsets[size_t(i)] + central, v);
    };
    const std::vector<ExtractCase> cases = {
        {"method 12", 0,
         [](Built& b) {
             // Build writes the data unchanged for any method other than 8, so entry 0 carries
             // method 12 over plain bytes in both headers.
             b = ziptest::Build({{"a", "bzip2 data", 12}, {"b", "c", 0}});
         },
         zipstatus::kBadMethod},
        {"local signature wrong", 1, [](Built& b) { b.bytes[b.localOffsets[1]] ^= 1; },
         zipstatus::kBadData},
        {"local offset beyond the data", 1,
         [](Built& b) { Set32(b.bytes, b.centralOffsets[1] + 42, 0x7FFFFF00); },
         zipstatus::kBadData},
        {"local offset into the end record", 1,
         [](Built& b) { Set32(b.bytes, b.centralOffsets[1] + 42, uint32_t(b.bytes.size() - 5)); },
         zipstatus::kBadData},
        {"deflate stream cut short", 1, [&](Built& b) { both(b, 1, 18, 20, 40); },
         zipstatus::kBadData},
        {"declared size larger than the stream inflates to", 1,
         [](Built& b) { Set32(b.bytes, b.centralOffsets[1] + 24, uint32_t(kLong.size() + 1)); },
         zipstatus::kBadData},
        {"declared size smaller than the stream inflates to", 1,
         [](Built& b) { Set32(b.bytes, b.centralOffsets[1] + 24, 100); }, zipstatus::kBadData},
        {"CRC wrong", 1, [](Built& b) { b.bytes[b.centralOffsets[1] + 16] ^= 1; },
         zipstatus::kBadData},
        {"stored bytes changed", 0, [](Built& b) { b.bytes[b.localOffsets[0] + 30 + 10 + 3] ^= 1; },
         zipstatus::kBadData},
        {"stored sizes disagree", 0, [](Built& b) { Set32(b.bytes, b.centralOffsets[0] + 24, 4); },
         zipstatus::kBadData},
        {"local and central compressed sizes disagree", 1,
         [](Built& b) { Set32(b.bytes, b.localOffsets[1] + 18, 10); }, zipstatus::kBadData},
        {"compressed size beyond the data", 1, [&](Built& b) { both(b, 1, 18, 20, 0x70000000); },
         zipstatus::kBadData},
        {"declared sizes far beyond the archive", 1,
         [&](Built& b) {
             // A compressed size near 4 GiB in both headers and an uncompressed size near 2 GiB,
             // far beyond the archive's end.
             both(b, 1, 18, 20, 0xFFFFFF00);
             Set32(b.bytes, b.centralOffsets[1] + 24, 0x7FFFFFF0);
         },
         zipstatus::kBadData},
        {"garbage instead of deflate data", 1,
         [](Built& b) {
             // 30 bytes of local header plus the 12 bytes of dir/file.txt lead to the first byte
             // of the deflate stream; its first 16 bytes become 0xFF.
             size_t data = b.localOffsets[1] + 30 + 12;
             for (size_t i = 0; i < 16; ++i)
                 b.bytes[data + i] = 0xFF;
         },
         zipstatus::kBadData},
    };
    // Each damage lies in one entry only, so Open must still succeed. Extraction into a vector
    // must fail and leave the vector empty.
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.what);
        Built built = Sample();
        c.damage(built);
        CZipFile zip;
        ASSERT_EQ(zip.Open(StreamOf(built.bytes)), zipstatus::kOk);
        std::vector<uint8_t> out;
        EXPECT_EQ(zip.ExtractEntry(c.index, out), c.status);
        EXPECT_TRUE(out.empty());
        // The raw form must not write past the declared size either (ASan watches this).
        std::vector<uint8_t> raw(std::min<uint32_t>(zip.GetEntrySize(c.index), 1u << 20));
        // The raw form is tried only when the declared size is non-zero and under 1 MiB, so the
        // case declaring about 2 GiB skips it. The buffer is exactly the declared size.
        if (!raw.empty() && raw.size() == zip.GetEntrySize(c.index)) {
            EXPECT_EQ(zip.ExtractEntry(c.index, raw.data()), c.status);
        }
    }
}

TEST(ZipFile, DataDescriptorEntryUsesDirectorySizes) {
    Built built = Sample();
    size_t local = built.localOffsets[1];
    // Flag bit 3 at local +6 marks the CRC and sizes as coming after the data. With those three
    // local fields zeroed, extraction has to take them from the central record.
    Set16(built.bytes, local + 6, 0x0008);
    Set32(built.bytes, local + 14, 0);
    Set32(built.bytes, local + 18, 0);
    Set32(built.bytes, local + 22, 0);
    CZipFile zip;
    ASSERT_EQ(zip.Open(StreamOf(built.bytes)), zipstatus::kOk);
    std::vector<uint8_t> out;
    ASSERT_EQ(zip.ExtractEntry(1, out), zipstatus::kOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), kLong);
}

}  // namespace
