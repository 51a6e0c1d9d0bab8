// CRarFile and the stored-RAR writer on archives built for each case.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "common/archive/rar_file.h"
#include "common/archive/rar_writer.h"
#include "common/crc32.h"

namespace {

constexpr size_t kFirstBlock = 20;  // marker (7) + main header (13)

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// EXPECT rather than ASSERT, so a failed write is recorded but the caller still gets whatever the
// output holds.
std::vector<uint8_t> Build(const std::vector<RarWriterEntry>& entries) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(WriteStoredRar(entries, out));
    return out;
}

// The sample covers a folder, a file inside it, an empty file and a name made of multi-byte UTF-8
// text. The list is static, so every test shares one copy.
const std::vector<RarWriterEntry>& SampleEntries() {
    static const std::vector<RarWriterEntry> entries = {
        {"bin", {}, true},
        {"bin\\a.txt", Bytes("alpha"), false},
        {"update.xml", Bytes("<update/>"), false},
        {"empty.dat", {}, false},
        {"d\xC3\xA4ta\\\xE6\xBC\xA2.txt", Bytes("unicode"), false},
    };
    return entries;
}

bool Open(CRarFile& rar, const std::vector<uint8_t>& bytes) {
    return rar.Open(new CSimpleMemReadStream(bytes.data(), static_cast<int32_t>(bytes.size())));
}

// The defaulted equality lets whole read-back sequences be compared with one EXPECT_EQ.
struct Seen {
    std::string name;
    std::string data;
    bool operator==(const Seen&) const = default;
};

// Reads to the end; false when a step fails.
bool ReadAll(CRarFile& rar, std::vector<Seen>& seen) {
    // The 1000-step cap is far above any archive built here. Reaching it returns false, the same
    // as a failed step.
    for (int step = 0; step < 1000; ++step) {
        if (!rar.ExtractNext())
            return false;
        if (rar.GetCurrentName().empty())
            return true;
        std::string data;
        rar.GetCurrentData().ToString(data);
        seen.push_back({rar.GetCurrentName(), data});
    }
    return false;
}

// The folder entry "bin" reads back as "bin\\" with a trailing backslash and empty data. Order
// follows the writer's entry order.
std::vector<Seen> SampleSeen() {
    return {{"bin\\", ""},
            {"bin\\a.txt", "alpha"},
            {"update.xml", "<update/>"},
            {"empty.dat", ""},
            {"d\xC3\xA4ta\\\xE6\xBC\xA2.txt", "unicode"}};
}

// Offset of the n-th file block of a writer-made archive.
size_t BlockOffset(const std::vector<uint8_t>& bytes, int index) {
    // Each file block's header size is the 16-bit little-endian value at +5, and its packed data
    // size is the 32-bit value at +7. Adding both moves to the next block. For index 2, the walk
    // starts at 20, then skips the folder block (no data) and then bin\\a.txt's header plus its 5
    // data bytes.
    size_t at = kFirstBlock;
    for (int i = 0; i < index; ++i) {
        uint32_t packed;
        std::memcpy(&packed, &bytes[at + 7], 4);
        at += (bytes[at + 5] | (bytes[at + 6] << 8)) + packed;
    }
    return at;
}

void Reseal(std::vector<uint8_t>& bytes, size_t header) {
    // This recomputes the CRC-32 over the header from +2 to its end and writes the low 16 bits,
    // little-endian, into the first two bytes. A patched header then passes its own check, so the
    // test reaches the check it targets.
    const size_t size = bytes[header + 5] | (bytes[header + 6] << 8);
    const uint32_t crc = Crc32(&bytes[header + 2], size - 2);
    bytes[header] = static_cast<uint8_t>(crc);
    bytes[header + 1] = static_cast<uint8_t>(crc >> 8);
}

TEST(RarFile, ReadsBackWhatTheWriterStored) {
    CRarFile rar;
    ASSERT_TRUE(Open(rar, Build(SampleEntries())));
    EXPECT_EQ(rar.GetEntryCount(), 5);
    std::vector<Seen> seen;
    ASSERT_TRUE(ReadAll(rar, seen)) << rar.GetLastErrorText();
    EXPECT_EQ(seen, SampleSeen());
    // The end is sticky: further steps stay at the end.
    EXPECT_TRUE(rar.ExtractNext());
    EXPECT_EQ(rar.GetCurrentName(), "");
}

TEST(RarFile, ReopeningReplacesThePreviousArchive) {
    CRarFile rar;
    ASSERT_TRUE(Open(rar, Build(SampleEntries())));
    ASSERT_TRUE(rar.ExtractNext());
    // Opening again while a walk is under way must drop the old archive: both the count and the
    // entries come only from the new one.
    ASSERT_TRUE(Open(rar, Build({{"only.txt", Bytes("1"), false}})));
    EXPECT_EQ(rar.GetEntryCount(), 1);
    std::vector<Seen> seen;
    ASSERT_TRUE(ReadAll(rar, seen));
    EXPECT_EQ(seen, (std::vector<Seen>{{"only.txt", "1"}}));
}

TEST(RarFile, ArchiveWithoutEntriesEndsAtTheFirstStep) {
    CRarFile rar;
    // With no entries, the writer emits only the marker, the main header and the end block.
    ASSERT_TRUE(Open(rar, Build({})));
    EXPECT_EQ(rar.GetEntryCount(), 0);
    ASSERT_TRUE(rar.ExtractNext());
    EXPECT_EQ(rar.GetCurrentName(), "");
}

TEST(RarFile, MarkerSearchCoversTheSelfExtractorWindowOnly) {
    const auto archive = Build(SampleEntries());
    struct Case {
        size_t prefix;
        bool found;
    };
    // Filler bytes come before the archive. A marker starting at offset 0xFFFF0 must still be
    // found, while one starting at 0xFFFF1 or beyond is reported as kNoMarker.
    for (const Case& c : {Case{1, true}, Case{4096, true}, Case{0xFFFF0, true},
                          Case{0xFFFF1, false}, Case{0x100000, false}}) {
        std::vector<uint8_t> bytes(c.prefix, 0x4D);
        bytes.insert(bytes.end(), archive.begin(), archive.end());
        CRarFile rar;
        ASSERT_EQ(Open(rar, bytes), c.found) << "prefix " << c.prefix;
        if (!c.found) {
            EXPECT_EQ(rar.GetLastError(), RarError::kNoMarker);
            continue;
        }
        std::vector<Seen> seen;
        ASSERT_TRUE(ReadAll(rar, seen)) << rar.GetLastErrorText();
        EXPECT_EQ(seen, SampleSeen()) << "prefix " << c.prefix;
    }
}

TEST(RarFile, RefusesWhatItCannotRead) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        RarError error;
    };
    std::vector<uint8_t> newer = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00, 0, 0, 0, 0, 0};
    std::vector<uint8_t> newerAfterPrefix(100, 0);
    // The newer-format signature is still recognised when filler comes before it, so the marker
    // search checks for it too.
    newerAfterPrefix.insert(newerAfterPrefix.end(), newer.begin(), newer.end());
    const std::vector<Case> cases = {
        {"newer format", newer, RarError::kNewerFormat},
        {"newer format after a prefix", newerAfterPrefix, RarError::kNewerFormat},
        {"no marker", Bytes("PK\3\4 not a rar archive"), RarError::kNoMarker},
        {"marker only", Bytes(std::string("Rar!\x1A\x07\0", 7)), RarError::kDamaged},
        {"empty", {}, RarError::kNoMarker},
    };
    for (const Case& c : cases) {
        CRarFile rar;
        EXPECT_FALSE(Open(rar, c.bytes)) << c.what;
        EXPECT_EQ(rar.GetLastError(), c.error) << c.what;
        EXPECT_FALSE(rar.GetLastErrorText().empty()) << c.what;
        EXPECT_FALSE(rar.ExtractNext()) << c.what;
    }
    CRarFile rar;
    // A null stream fails to open, and stepping a reader that never opened reports kNotOpen.
    EXPECT_FALSE(rar.Open(nullptr));
    EXPECT_FALSE(rar.ExtractNext());
    EXPECT_EQ(rar.GetLastError(), RarError::kNotOpen);
}

TEST(RarFile, DamagedEntryDataFailsItsCrcAfterTheGoodEntries) {
    auto bytes = Build(SampleEntries());
    const size_t header = BlockOffset(bytes, 2);  // update.xml
    const size_t headSize = bytes[header + 5] | (bytes[header + 6] << 8);
    // The byte at header plus header size is the first data byte of update.xml, so only its data
    // CRC breaks. The folder and bin\\a.txt still come out first, which shows data is checked when
    // each entry is reached, not at Open.
    bytes[header + headSize] ^= 0x01;
    CRarFile rar;
    ASSERT_TRUE(Open(rar, bytes));
    ASSERT_TRUE(rar.ExtractNext());
    ASSERT_TRUE(rar.ExtractNext());
    EXPECT_EQ(rar.GetCurrentName(), "bin\\a.txt");
    EXPECT_FALSE(rar.ExtractNext());
    EXPECT_EQ(rar.GetLastError(), RarError::kCrcMismatch);
    // After a failure the reader gives nothing more.
    EXPECT_FALSE(rar.ExtractNext());
}

TEST(RarFile, FlagsAndSizesInEntryHeadersAreChecked) {
    struct Case {
        const char* what;
        void (*patch)(std::vector<uint8_t>&, size_t header);
        RarError error;
    };
    // Each patch edits one field of bin\\a.txt's header and then reseals it, so Open succeeds. The
    // error appears only on the second step, when that entry is extracted.
    const std::vector<Case> cases = {
        {"encrypted", [](auto& b, size_t h) { b[h + 3] |= 0x04; }, RarError::kEncrypted},
        {"continued from a volume", [](auto& b, size_t h) { b[h + 3] |= 0x01; },
         RarError::kMultiVolume},
        {"continued in a volume", [](auto& b, size_t h) { b[h + 3] |= 0x02; },
         RarError::kMultiVolume},
        {"stored with a different unpacked size", [](auto& b, size_t h) { b[h + 11] += 1; },
         RarError::kDamaged},
        {"compressed, 4 GiB unpacked",
         [](auto& b, size_t h) {
             // Going by the case label, this marks the entry as compressed and sets the 32-bit
             // unpacked size to all ones, which must be refused as kTooLarge.
             b[h + 25] = 0x33;
             std::memset(&b[h + 11], 0xFF, 4);
         },
         RarError::kTooLarge},
    };
    for (const Case& c : cases) {
        auto bytes = Build(SampleEntries());
        const size_t header = BlockOffset(bytes, 1);
        c.patch(bytes, header);
        Reseal(bytes, header);
        CRarFile rar;
        ASSERT_TRUE(Open(rar, bytes)) << c.what << ": " << rar.GetLastErrorText();
        ASSERT_TRUE(rar.ExtractNext()) << c.what;
        EXPECT_FALSE(rar.ExtractNext()) << c.what;
        EXPECT_EQ(rar.GetLastError(), c.error) << c.what << ": " << rar.GetLastErrorText();
        // A refused entry must leave no data behind for the caller.
        EXPECT_EQ(rar.GetCurrentData().GetLength(), 0u) << c.what;
    }
}

// Every case must fail inside Open with kDamaged. Open therefore has to walk and check each block
// header, including the end block, before it returns.
TEST(RarFile, BrokenBlockStructureFailsOpen) {
    const auto good = Build(SampleEntries());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    auto nameFlipped = good;
    nameFlipped[BlockOffset(good, 1) + 32] ^= 0x20;  // header CRC no longer matches
    auto mainFlipped = good;
    // Byte 9 lies inside the main header (bytes 7 to 19), so its CRC fails.
    mainFlipped[9] ^= 0x01;
    auto packedTooLarge = good;
    // This sets the top byte of the 32-bit packed size at +7, so the entry claims far more data
    // than remains. The header is resealed so that the size is the only thing wrong.
    packedTooLarge[BlockOffset(good, 4) + 10] = 0x7F;
    Reseal(packedTooLarge, BlockOffset(good, 4));
    // One damaged byte that makes the second entry's block look like the end of the archive:
    // the entries after it must not vanish behind an "OK".
    auto endTyped = good;
    endTyped[BlockOffset(good, 1) + 2] = 0x7B;
    auto endCrcFlipped = good;
    // The last 7 bytes are the end block; this flip breaks its CRC.
    endCrcFlipped[good.size() - 7] ^= 0x01;
    // A name that reads as empty would also end the archive early.
    auto nameEmpty = good;
    nameEmpty[BlockOffset(good, 2) + 32] = 0;
    Reseal(nameEmpty, BlockOffset(good, 2));
    const std::vector<Case> cases = {
        {"file header CRC", nameFlipped},
        {"file block typed as the end block", endTyped},
        {"end block CRC", endCrcFlipped},
        {"file name starting with a zero byte", nameEmpty},
        {"main header CRC", mainFlipped},
        {"packed size beyond the data", packedTooLarge},
        {"cut inside entry data", {good.begin(), good.begin() + BlockOffset(good, 2) + 40}},
        {"cut inside a block header", {good.begin(), good.begin() + BlockOffset(good, 2) + 5}},
    };
    for (const Case& c : cases) {
        CRarFile rar;
        EXPECT_FALSE(Open(rar, c.bytes)) << c.what;
        EXPECT_EQ(rar.GetLastError(), RarError::kDamaged)
            << c.what << ": " << rar.GetLastErrorText();
    }
}

TEST(RarFile, ArchiveWithoutEndBlockEndsAfterItsLastEntry) {
    auto bytes = Build(SampleEntries());
    // This drops the 7-byte end block. Input that ends right after a complete entry must still
    // read as a finished archive.
    bytes.erase(bytes.end() - 7, bytes.end());
    CRarFile rar;
    ASSERT_TRUE(Open(rar, bytes));
    std::vector<Seen> seen;
    ASSERT_TRUE(ReadAll(rar, seen)) << rar.GetLastErrorText();
    EXPECT_EQ(seen, SampleSeen());
}

TEST(RarFile, FindFileMatchesExactBytes) {
    const auto bytes = Build({{"Update.xml", Bytes("upper"), false},
                              {"update.xml", {}, true},
                              {"update.xml\\x", Bytes("inside"), false},
                              {"data\\update.xml", Bytes("nested"), false}});
    CRarFile rar;
    ASSERT_TRUE(Open(rar, bytes));
    // "update.xml" appears only as a folder and in a different case, so an exact byte match finds
    // nothing. The archive is opened again before the second search, so that search starts from a
    // fresh walk.
    EXPECT_EQ(rar.FindFile("update.xml"), nullptr);  // differs in case, or a folder

    ASSERT_TRUE(Open(rar, bytes));
    CBuffer* found = rar.FindFile("data\\update.xml");
    ASSERT_NE(found, nullptr);
    std::string text;
    found->ToString(text);
    EXPECT_EQ(text, "nested");
}

TEST(RarWriter, RefusesEntriesItCannotStoreAndLeavesOutputAlone) {
    // The writer must refuse each of these lists: an empty name, a folder that carries data, a
    // name with an embedded zero byte, and a 70000-byte name, which cannot fit a 16-bit header
    // size.
    const std::vector<std::vector<RarWriterEntry>> bad = {
        {{"", Bytes("x"), false}},
        {{"ok.txt", Bytes("x"), false}, {"dir", Bytes("x"), true}},
        {{std::string("a\0b", 3), Bytes("x"), false}},
        {{std::string(70000, 'n'), {}, false}},
    };
    for (const auto& entries : bad) {
        std::vector<uint8_t> out = {1, 2, 3};
        EXPECT_FALSE(WriteStoredRar(entries, out));
        // A refused write must leave the caller's earlier output bytes untouched.
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    }
}

TEST(RarWriter, SameEntriesGiveTheSameBytesAppendedToOutput) {
    std::vector<uint8_t> first = {9};
    std::vector<uint8_t> second;
    ASSERT_TRUE(WriteStoredRar(SampleEntries(), first));
    ASSERT_TRUE(WriteStoredRar(SampleEntries(), second));
    EXPECT_EQ(first[0], 9);
    // The writer appends after the existing byte 9. Apart from that byte, both outputs must be
    // identical, so the same entries always give the same bytes.
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 1, first.end()), second);
    // A trailing separator on a folder name changes nothing.
    std::vector<uint8_t> slashed;
    auto entries = SampleEntries();
    entries[0].name = "bin\\";
    ASSERT_TRUE(WriteStoredRar(entries, slashed));
    EXPECT_EQ(slashed, second);
}

}  // namespace

// A large stored archive must not be held twice: over a view of the caller's bytes, stored entries
// are served from those very bytes, and the walk still checks each CRC.
TEST(RarFile, StoredEntriesServedInPlaceFromTheCallersBytes) {
    auto bytes = Build(SampleEntries());
    CRarFile rar;
    // In-place serving is switched on before Open and applies to the view stream. The served span
    // must point into the caller's buffer, while GetCurrentData stays empty. The buffer must
    // therefore outlive any use of the span.
    rar.ServeStoredEntriesInPlace(true);
    ASSERT_TRUE(rar.Open(new CMemViewReadStream(bytes.data(), int32_t(bytes.size()))));
    ASSERT_TRUE(rar.ExtractNext());  // the folder
    ASSERT_TRUE(rar.ExtractNext());
    ASSERT_EQ(rar.GetCurrentName(), "bin\\a.txt");
    const std::span<const uint8_t> data = rar.GetCurrentBytes();
    ASSERT_EQ(data.size(), 5u);
    EXPECT_GE(data.data(), bytes.data());
    EXPECT_LT(data.data(), bytes.data() + bytes.size());
    EXPECT_EQ(std::string(data.begin(), data.end()), "alpha");
    EXPECT_EQ(rar.GetCurrentData().GetLength(), 0u);

    const size_t header = BlockOffset(bytes, 2);  // update.xml
    // This flips the third data byte of update.xml and reopens over the same buffer. The walk must
    // still end in kCrcMismatch, so serving in place does not skip the CRC check.
    bytes[header + (bytes[header + 5] | (bytes[header + 6] << 8)) + 2] ^= 0x01;
    ASSERT_TRUE(rar.Open(new CMemViewReadStream(bytes.data(), int32_t(bytes.size()))));
    std::vector<Seen> seen;
    EXPECT_FALSE(ReadAll(rar, seen));
    EXPECT_EQ(rar.GetLastError(), RarError::kCrcMismatch);
}

// Two decodes at once, each failing: every error carries its own decoder's reason, and none of
// the decoder's lines reaches the program's standard error.
TEST(RarFile, DecoderReasonsStayWithTheirThreadAndOffStandardError) {
    auto bytes = Build(SampleEntries());
    const size_t header = BlockOffset(bytes, 1);
    bytes[header + 24] = 15;  // the RAR 1.5 method, which the decoder lacks
    bytes[header + 25] = 0x33;
    Reseal(bytes, header);

    // Standard error is redirected into a temporary file. Flushing before the redirect keeps
    // earlier buffered output out of the capture, and flushing after the threads finish makes sure
    // anything they wrote lands in the file before it is measured.
    std::FILE* captured = std::tmpfile();
    ASSERT_NE(captured, nullptr);
    std::fflush(stderr);
    const int savedStderr = ::dup(2);
    ::dup2(::fileno(captured), 2);
    std::vector<std::string> errors[2];
    auto decodeMany = [&](std::vector<std::string>& out) {
        for (int round = 0; round < 50; ++round) {
            CRarFile rar;
            // Each round expects Open and the folder step to succeed and the bin\\a.txt step to
            // fail. Any other outcome is recorded as an unexpected success.
            if (!Open(rar, bytes) || !rar.ExtractNext() || rar.ExtractNext())
                out.push_back("unexpected success");
            else
                out.push_back(rar.GetLastErrorText());
        }
    };
    // std::ref makes each thread append to its own vector instead of a copy.
    std::thread first(decodeMany, std::ref(errors[0]));
    std::thread second(decodeMany, std::ref(errors[1]));
    first.join();
    second.join();
    std::fflush(stderr);
    ::dup2(savedStderr, 2);
    ::close(savedStderr);

    // All 100 errors must carry this exact text, so no reason leaks between threads or rounds. An
    // empty captured file means nothing was written to descriptor 2.
    for (const auto& list : errors) {
        ASSERT_EQ(list.size(), 50u);
        for (const std::string& error : list)
            EXPECT_EQ(error,
                      "bin\\a.txt: the entry's data cannot be decoded: Unsupported compression "
                      "version: 15");
    }
    std::fseek(captured, 0, SEEK_END);
    EXPECT_EQ(std::ftell(captured), 0L);
    std::fclose(captured);
}
