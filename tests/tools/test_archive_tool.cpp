// archive-tool as users run it: the real binary on the corpus and on folders in temp folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/archive/rar_writer.h"
#include "common/crc32.h"
#include "tests/common/test_rar_expected.h"
#include "tests/common/test_zip_builder.h"
#include "tests/support/tool_run.h"
#include "tests/tools/files_below.h"

namespace fs = std::filesystem;

namespace {

using RunResult = testenv::ToolRun;

// Runs the built archive-tool binary with the given arguments. The tests read only the exit code
// and the captured output from the result.
RunResult RunTool(const std::vector<std::string>& args) {
    return testenv::RunBuiltTool("archive-tool", args);
}

using tooltest::FileMap;
using tooltest::FilesBelow;

// "file<TAB>crc<TAB>size<TAB>name" lines of `list`.
FileMap ParseList(const std::string& output) {
    // Keyed by entry name, so comparing with an expected map ignores listing order. A name listed
    // twice keeps only its last CRC and size.
    FileMap files;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind, crc, size, name;
        // Lines whose first field is not "file", such as folder lines or other output, are
        // skipped, so only file entries reach the map. A line with no tab yields the whole line as
        // kind and is skipped unless it is exactly "file".
        if (!std::getline(fields, kind, '\t') || kind != "file")
            continue;
        std::getline(fields, crc, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, name);
        // The CRC field is read as hex and the size as decimal. std::stoul and std::stoull throw
        // on an empty or non-numeric field, and gtest reports that as a failure of the calling
        // test. Example: "file\t0000ABCD\t12\tx.txt" maps "x.txt" to {0xABCD, 12}.
        files[name] = {static_cast<uint32_t>(std::stoul(crc, nullptr, 16)), std::stoull(size)};
    }
    return files;
}

// Parameterised over the corpus's expected-results list, giving one test instance per archive.
class ArchiveToolCorpus : public ::testing::TestWithParam<rartest::ExpectedArchive> {};

TEST_P(ArchiveToolCorpus, ListsExtractsOrRefusesAsExpected) {
    const rartest::ExpectedArchive& expected = GetParam();
    const std::string archive = (rartest::RarCorpusDir() / expected.file).string();
    testenv::TempDir temp;
    // list and extract run up front for every verdict, because both branches inspect them. test
    // runs later and only where its result is checked.
    const RunResult list = RunTool({"list", archive});
    const RunResult extract = RunTool({"extract", archive, (temp / "out").string()});
    // An "ok" archive must list, extract and test with exit code 0. Both the listed files and the
    // extracted files must match the expected CRCs and sizes.
    if (expected.verdict == "ok") {
        ASSERT_EQ(list.exitCode, 0) << list.output;
        EXPECT_EQ(ParseList(list.output), expected.files);
        ASSERT_EQ(extract.exitCode, 0) << extract.output;
        EXPECT_EQ(FilesBelow(temp / "out"), expected.files);
        EXPECT_EQ(RunTool({"test", archive}).exitCode, 0);
        return;
    }
    // Any verdict other than "ok" is handled here. "reject" needs exit 3 with "refused: ", and
    // every other verdict needs exit 1 with "error: ". All three commands must agree on the same
    // code and word.
    const int code = expected.verdict == "reject" ? 3 : 1;
    const char* word = expected.verdict == "reject" ? "refused: " : "error: ";
    for (const RunResult& run : {list, extract, RunTool({"test", archive})}) {
        EXPECT_EQ(run.exitCode, code) << run.output;
        EXPECT_NE(run.output.find(word), std::string::npos) << run.output;
    }
}

// The name generator turns each corpus file name into the gtest parameter name. gtest requires
// these names to be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Corpus, ArchiveToolCorpus,
                         ::testing::ValuesIn(rartest::LoadExpectedArchives()),
                         [](const auto& info) { return rartest::ParamName(info.param.file); });

// Builds a source folder with the cases create-rar must carry: a root file and a nested file, a
// 3000-byte binary file, a non-ASCII file name, an empty file and an empty folder.
void MakeTree(const fs::path& root) {
    testenv::WriteFileText(root / "config.xml", "<config/>");
    testenv::WriteFileText(root / "theme_plumo" / "config.xml", "<theme/>");
    std::string binary(3000, '\0');
    // Byte i is i*7 truncated to 8 bits, so the data holds zero bytes as well as other values.
    // Example: byte 0 is 0, and byte 37 is 259 mod 256 = 3.
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7);
    testenv::WriteFileText(root / "theme_plumo" / "buttons" / "b.png", binary);
    testenv::WriteFileText(root / "lang" / "\xC3\xA9t\xC3\xA9.lso", "accent");
    testenv::WriteFileText(root / "zero.dat", "");
    fs::create_directories(root / "empty");
}

TEST(ArchiveTool, CreateRarRoundTripsAFolderReproducibly) {
    testenv::TempDir temp;
    MakeTree(temp / "src");
    const RunResult created =
        RunTool({"create-rar", (temp / "a.rar").string(), (temp / "src").string()});
    ASSERT_EQ(created.exitCode, 0) << created.output;
    // A second archive of the same folder must be byte-identical to the first, so nothing that
    // varies between runs may enter the output.
    ASSERT_EQ(RunTool({"create-rar", (temp / "b.rar").string(), (temp / "src").string()}).exitCode,
              0);
    EXPECT_EQ(testenv::ReadFileBytes(temp / "a.rar"), testenv::ReadFileBytes(temp / "b.rar"));

    const RunResult list = RunTool({"list", (temp / "a.rar").string()});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    std::vector<std::string> names;
    std::istringstream lines(list.output);
    std::string line;
    // Keeps the text after the last tab of each line. A line with no tab makes rfind return npos,
    // and npos + 1 wraps to 0, so the whole line is kept. Unlike ParseList, this also keeps folder
    // lines.
    while (std::getline(lines, line))
        names.push_back(line.substr(line.rfind('\t') + 1));
    // Relative names with backslashes, each folder right before its contents.
    const std::vector<std::string> expectedNames = {"config.xml",
                                                    "empty\\",
                                                    "lang\\",
                                                    "lang\\\xC3\xA9t\xC3\xA9.lso",
                                                    "theme_plumo\\",
                                                    "theme_plumo\\buttons\\",
                                                    "theme_plumo\\buttons\\b.png",
                                                    "theme_plumo\\config.xml",
                                                    "zero.dat"};
    // The comparison is order-sensitive, so it checks the listing order itself, not just the set
    // of names.
    EXPECT_EQ(names, expectedNames);

    const RunResult extract =
        RunTool({"extract", (temp / "a.rar").string(), (temp / "out").string()});
    ASSERT_EQ(extract.exitCode, 0) << extract.output;
    // FilesBelow maps only files, so the empty folder is checked separately on the next line.
    // zero.dat must come back as a zero-length file.
    EXPECT_EQ(FilesBelow(temp / "out"), FilesBelow(temp / "src"));
    EXPECT_TRUE(fs::is_directory(temp / "out" / "empty"));
}

TEST(ArchiveTool, CreateRarRefusesSymlinksAndMissingFolders) {
    testenv::TempDir temp;
    MakeTree(temp / "src");
    // The link points outside the source folder. create-rar must fail rather than store the link
    // or the file it leads to.
    fs::create_symlink("/etc/passwd", temp / "src" / "link");
    const RunResult withLink =
        RunTool({"create-rar", (temp / "a.rar").string(), (temp / "src").string()});
    EXPECT_EQ(withLink.exitCode, 1);
    // The error must name the offending entry.
    EXPECT_NE(withLink.output.find("link"), std::string::npos) << withLink.output;
    // A failed create must leave no archive file behind, not even a partial one.
    EXPECT_FALSE(fs::exists(temp / "a.rar"));

    const RunResult missing =
        RunTool({"create-rar", (temp / "b.rar").string(), (temp / "nothing").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(fs::exists(temp / "b.rar"));
}

// Writes a two-entry archive to temp, as hostile.zip or hostile.rar, and returns its path. The
// first entry is a plain "good.txt" and the second is the entry under test. Calling it again in
// the same folder overwrites that file.
std::string ArchiveWith(const testenv::TempDir& temp, const std::string& entryName,
                        bool zip = false) {
    std::vector<uint8_t> bytes;
    if (zip) {
        // The third field of each ZIP entry is the method: 0 stores the data, and elsewhere 8
        // deflates it.
        bytes = ziptest::Build({{"good.txt", "ok", 0}, {entryName, "x", 0}}).bytes;
    } else {
        // EXPECT_TRUE is used because ASSERT_* works only in functions returning void. If the
        // writer fails, whatever bytes it left are still written, and the failure is recorded
        // against the test.
        EXPECT_TRUE(
            WriteStoredRar({{"good.txt", {'o', 'k'}, false}, {entryName, {'x'}, false}}, bytes));
    }
    const fs::path path = temp / (zip ? "hostile.zip" : "hostile.rar");
    testenv::WriteFileBytes(path, bytes.data(), bytes.size());
    return path.string();
}

TEST(ArchiveTool, ExtractNeverWritesOutsideTheTarget) {
    using namespace std::string_literals;
    // A zero byte ends a name for the system: "..\0" is the parent folder there.
    for (const std::string& name :
         {"..\\evil.txt"s, "a\\..\\..\\evil.txt"s, "\\evil.txt"s, "/evil.txt"s, "C:\\evil.txt"s,
          "c:evil.txt"s, "../evil.txt"s, "..\0\\evil.txt"s, "a\\..\0\\..\0\\evil.txt"s}) {
        // Each name is tried in both formats, each time in a fresh temp folder, so an earlier
        // run's file cannot hide or fake a write.
        for (const bool zip : {false, true}) {
            if (!zip && name.find('\0') != std::string::npos)
                continue;  // the RAR writer refuses such names, and RAR names end at a zero
            testenv::TempDir temp;
            const RunResult run =
                RunTool({"extract", ArchiveWith(temp, name, zip), (temp / "dest" / "in").string()});
            // name.c_str() stops at the first zero byte, so a name holding one shows only its part
            // before it. The format tag tells the two runs of a name apart.
            const std::string shown = name.c_str() + std::string(zip ? " (zip)" : " (rar)");
            // An unsafe name must fail the whole run with exit 1 and a "refusing" message.
            EXPECT_EQ(run.exitCode, 1) << shown << ": " << run.output;
            EXPECT_NE(run.output.find("refusing"), std::string::npos) << shown << run.output;
            EXPECT_FALSE(fs::exists(temp / "evil.txt")) << shown;
            EXPECT_FALSE(fs::exists(temp / "dest" / "evil.txt")) << shown;
            EXPECT_FALSE(fs::exists("/evil.txt")) << shown;
        }
    }
}

TEST(ArchiveTool, ExtractNeverWritesThroughSymlinks) {
    testenv::TempDir temp;
    fs::create_directories(temp / "outside");
    fs::create_directories(temp / "dest");
    testenv::WriteFileText(temp / "outside" / "target", "precious");
    // dest/sub is a folder link leading out of dest, and dest/file.txt is a file link to a file
    // outside it.
    fs::create_directory_symlink(temp / "outside", temp / "dest" / "sub");
    fs::create_symlink(temp / "outside" / "target", temp / "dest" / "file.txt");

    const RunResult viaFolder =
        RunTool({"extract", ArchiveWith(temp, "sub\\f.txt"), (temp / "dest").string()});
    EXPECT_EQ(viaFolder.exitCode, 1) << viaFolder.output;
    EXPECT_FALSE(fs::exists(temp / "outside" / "f.txt"));

    // A symlink at the file's own place is replaced, not written through.
    const RunResult viaFile =
        RunTool({"extract", ArchiveWith(temp, "file.txt"), (temp / "dest").string()});
    // Replacing the link at the entry's place succeeds with exit 0. The file the link pointed at
    // keeps its text, and a regular file holding "x" takes the link's place.
    EXPECT_EQ(viaFile.exitCode, 0) << viaFile.output;
    EXPECT_EQ(testenv::ReadFileText(temp / "outside" / "target"), "precious");
    EXPECT_FALSE(fs::is_symlink(temp / "dest" / "file.txt"));
    EXPECT_EQ(testenv::ReadFileText(temp / "dest" / "file.txt"), "x");
}

TEST(ArchiveTool, ReadsZipArchivesAndRejectsDamagedOnes) {
    testenv::TempDir temp;
    const std::string text(5000, 'z');
    // The first entry is deflated (method 8), so 5000 repeated bytes compress; the second entry is
    // stored.
    const ziptest::Built zip = ziptest::Build({{"data/a.txt", text, 8}, {"b.bin", "stored", 0}});
    const fs::path archive = temp / "pkg.zip";
    testenv::WriteFileBytes(archive, zip.bytes.data(), zip.bytes.size());

    const RunResult list = RunTool({"list", archive.string()});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // ZIP's forward slash in "data/a.txt" is listed as a backslash name, the form RAR entries use.
    // The same map is compared with FilesBelow of the extracted folder.
    const FileMap expected = {{"data\\a.txt", {Crc32(text.data(), text.size()), text.size()}},
                              {"b.bin", {Crc32("stored", 6), 6}}};
    EXPECT_EQ(ParseList(list.output), expected);
    const RunResult extract = RunTool({"extract", archive.string(), (temp / "out").string()});
    ASSERT_EQ(extract.exitCode, 0) << extract.output;
    EXPECT_EQ(FilesBelow(temp / "out"), expected);

    // A flipped byte inside the deflated data must not pass as a good entry.
    std::vector<uint8_t> damaged = zip.bytes;
    // A local file header has a 30-byte fixed part, and "data/a.txt" is 10 bytes, so +30+10
    // reaches the end of the name. The test takes the entry's data to start there, so +2 lands
    // inside it. XOR with 0x55 changes that byte whatever it held.
    damaged[zip.localOffsets[0] + 30 + 10 + 2] ^= 0x55;
    const fs::path bad = temp / "bad.zip";
    testenv::WriteFileBytes(bad, damaged.data(), damaged.size());
    const RunResult test = RunTool({"test", bad.string()});
    // Only a non-zero exit is required here, not a particular code or message.
    EXPECT_NE(test.exitCode, 0) << test.output;
}

// A name holding line ends or tabs stays on its own line of the listing: it cannot forge entries
// for a script that reads the list.
TEST(ArchiveTool, ListShowsControlBytesOfNamesAsEscapes) {
    testenv::TempDir temp;
    // The name embeds a newline, then a complete forged "file" line with its tabs, then a carriage
    // return.
    const std::string forged = "a.txt\nfile\t00000000\t0\tforged.txt\r";
    const ziptest::Built zip = ziptest::Build({{forged, "x", 0}});
    const fs::path archive = temp / "names.zip";
    testenv::WriteFileBytes(archive, zip.bytes.data(), zip.bytes.size());
    const RunResult list = RunTool({"list", archive.string()});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    const FileMap expected = {
        {"a.txt\\x0Afile\\x0900000000\\x090\\x09forged.txt\\x0D", {Crc32("x", 1), 1}}};
    EXPECT_EQ(ParseList(list.output), expected) << list.output;
}

TEST(ArchiveTool, BadCommandLinesShowUsage) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"list"}, {"extract", "a.rar"}, {"frobnicate", "a", "b"}}) {
        const RunResult run = RunTool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.output.find("usage:"), std::string::npos);
    }
    // A missing archive is an error (exit 1), not a usage error.
    const RunResult missing = RunTool({"list", "/nonexistent/archive.rar"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("cannot open"), std::string::npos);

    // A folder or a pipe named as the archive is refused at once: no size guess, no wait.
    testenv::TempDir temp;
    // Opening a FIFO for reading blocks until a writer appears. The tool must check the file type
    // before opening, or this test would hang.
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
    // temp.path() is the temp folder itself and covers the directory case; the FIFO covers the
    // pipe case.
    for (const fs::path& path : {temp.path(), temp / "pipe"}) {
        const RunResult run = RunTool({"test", path.string()});
        EXPECT_EQ(run.exitCode, 1) << path;
        EXPECT_NE(run.output.find("is not a regular file"), std::string::npos) << run.output;
    }
}

}  // namespace

namespace {

// Builds a stored RAR in memory. A writer failure is recorded through EXPECT_TRUE, and whatever
// bytes the writer produced are returned.
std::vector<uint8_t> StoredRar(const std::vector<RarWriterEntry>& entries) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(WriteStoredRar(entries, bytes));
    return bytes;
}

// Returns length filler bytes followed by the archive. Byte i is (i*13+1) mod 256, so bytes 0, 1
// and 2 are 1, 14 and 27. With an empty archive, only the filler is returned.
std::vector<uint8_t> Prefixed(size_t length, const std::vector<uint8_t>& archive) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 1);  // no marker inside
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    return bytes;
}

// Writes the bytes to temp/name, replacing any earlier file of that name, and returns the path.
fs::path Written(const testenv::TempDir& temp, const std::string& name,
                 const std::vector<uint8_t>& bytes) {
    testenv::WriteFileBytes(temp / name, bytes.data(), bytes.size());
    return temp / name;
}

}  // namespace

// Self-extracting and other prefixed archives are found by their marker, as the launcher's
// resource reader finds them; data that opens as ZIP stays ZIP even when a RAR lies inside it.
TEST(ArchiveTool, FindsRarArchivesBehindAPrefix) {
    testenv::TempDir temp;
    const std::vector<uint8_t> rar =
        StoredRar({{"inner.txt", {'i', 'n'}, false}, {"sub\\b.bin", {1, 2, 3}, false}});
    const FileMap expected = {{"inner.txt", {Crc32("in", 2), 2}},
                              {"sub\\b.bin", {Crc32("\x01\x02\x03", 3), 3}}};
    // The prefixes range from a single byte through 4096 bytes to 200000 bytes. Each is written in
    // turn to the same sfx.exe.
    for (size_t prefix : {1u, 4096u, 200000u}) {
        SCOPED_TRACE(prefix);
        const fs::path path = Written(temp, "sfx.exe", Prefixed(prefix, rar));
        const RunResult list = RunTool({"list", path.string()});
        ASSERT_EQ(list.exitCode, 0) << list.output;
        EXPECT_EQ(ParseList(list.output), expected);
        const RunResult test = RunTool({"test", path.string()});
        EXPECT_EQ(test.exitCode, 0) << test.output;
        // The test summary must count both entries.
        EXPECT_NE(test.output.find("OK, 2 entries"), std::string::npos) << test.output;
    }

    // The RAR's bytes become a stored (method 0) ZIP entry, so they appear verbatim inside the ZIP
    // file. The listing must still show the ZIP's single entry, with the CRC and size of the whole
    // RAR, and not the RAR's contents.
    const std::string rarText(rar.begin(), rar.end());
    const ziptest::Built zip = ziptest::Build({{"packed.rar", rarText, 0}});
    const RunResult zipList = RunTool({"list", Written(temp, "z.zip", zip.bytes).string()});
    ASSERT_EQ(zipList.exitCode, 0) << zipList.output;
    EXPECT_EQ(ParseList(zipList.output),
              (FileMap{{"packed.rar", {Crc32(rarText.data(), rarText.size()), rarText.size()}}}));
}

TEST(ArchiveTool, NamesAPrefixedNewerRarAsSuch) {
    testenv::TempDir temp;
    const std::vector<uint8_t> rar5 =
        testenv::ReadFileBytes(rartest::RarCorpusDir() / "rar5_stored.rar");
    for (size_t prefix : {0u, 3000u}) {
        SCOPED_TRACE(prefix);
        const fs::path path = Written(temp, "new.exe", Prefixed(prefix, rar5));
        const RunResult run = RunTool({"test", path.string()});
        // Exit 3 and "refused:" match the corpus "reject" verdict.
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_NE(run.output.find("refused: newer RAR format (RAR5)"), std::string::npos)
            << run.output;
    }
    // Neither kind: the error says what was looked for.
    const RunResult junk = RunTool({"test", Written(temp, "junk", Prefixed(5000, {})).string()});
    EXPECT_EQ(junk.exitCode, 1) << junk.output;
    EXPECT_NE(junk.output.find("neither a RAR archive nor a readable ZIP archive"),
              std::string::npos)
        << junk.output;
}

// The decoder's reason reaches our own error line; the decoder's lines never reach the terminal.
TEST(ArchiveTool, DecodeFailureGivesTheDecodersReasonAndNothingElse) {
    testenv::TempDir temp;
    std::vector<uint8_t> rar = StoredRar({{"a.txt", {'h', 'e', 'l', 'l', 'o'}, false}});
    const size_t header = 20;  // marker and main header
    rar[header + 24] = 15;     // compressed with the RAR 1.5 method, which the decoder lacks
    // 0x33 goes into the method byte, which follows the version byte in the file header. The entry
    // then claims compressed data rather than stored data, so decoding is attempted.
    rar[header + 25] = 0x33;
    // The header size is the little-endian 16-bit field at offsets 5 and 6 of the file header.
    const size_t headSize = rar[header + 5] | (rar[header + 6] << 8);
    // The header CRC covers the header from its type byte at offset 2 to its end, so its length is
    // headSize - 2.
    const uint32_t crc = Crc32(&rar[header + 2], headSize - 2);
    // Only the low 16 bits of the CRC-32 are stored, little-endian, in the header's first two
    // bytes. Without recomputing them, the edited header would fail its check before decoding is
    // attempted.
    rar[header] = static_cast<uint8_t>(crc);
    rar[header + 1] = static_cast<uint8_t>(crc >> 8);
    const RunResult run = RunTool({"test", Written(temp, "old.rar", rar).string()});
    EXPECT_EQ(run.exitCode, 1);
    // The output must equal this exactly: one line with the tool name, the archive path, the entry
    // and the decoder's reason. Any extra line from the decoder would fail the comparison.
    EXPECT_EQ(run.output,
              "archive-tool: " + (temp / "old.rar").string() +
                  ": error: a.txt: the entry's data cannot be decoded: Unsupported compression "
                  "version: 15\n");
}

TEST(ArchiveTool, ZipEntryCountsMustMatchTheDirectory) {
    testenv::TempDir temp;
    struct Case {
        const char* what;
        uint16_t count;
        const char* says;
    };
    for (const Case& c :
         {Case{"claims more", 3, "3 entries, more than the central directory holds"},
          Case{"claims none", 0, "holds more than the 0 entries"}}) {
        SCOPED_TRACE(c.what);
        // The archive is rebuilt for each case because its count fields are patched in place.
        ziptest::Built zip = ziptest::Build({{"a", "1", 0}, {"b", "2", 0}});
        // In the ZIP end-of-central-directory record, offset 8 holds the entry count on this disk
        // and offset 10 the total. Both are set, so neither one still shows the true count of 2.
        ziptest::Set16(zip.bytes, zip.endRecordOffset + 8, c.count);
        ziptest::Set16(zip.bytes, zip.endRecordOffset + 10, c.count);
        const RunResult run = RunTool({"test", Written(temp, "short.zip", zip.bytes).string()});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("damaged ZIP archive"), std::string::npos) << run.output;
        // A damaged archive must not print "OK" anywhere.
        EXPECT_EQ(run.output.find("OK"), std::string::npos) << run.output;
    }
}

// Long names are the file system's business: one it can hold is written, one it cannot is a
// clear error at that entry, with nothing half-written left behind.
TEST(ArchiveTool, LongZipNamesExtractWhereTheFileSystemAllows) {
    testenv::TempDir temp;
    // "deep/" plus a 255-byte name keeps each path component within the 255 bytes that common
    // Linux file systems accept.
    const std::string fits = "deep/" + std::string(255, 'f');
    // A single 300-byte component exceeds that limit, so creating the file fails with the system's
    // "File name too long" message.
    const std::string tooLong = std::string(300, 'x');
    const ziptest::Built zip =
        ziptest::Build({{fits, "fits", 0}, {tooLong, "long", 0}, {"after.txt", "a", 0}});
    const fs::path archive = Written(temp, "long.zip", zip.bytes);

    const RunResult list = RunTool({"list", archive.string()});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // Listing does not create files, so all three names list.
    EXPECT_EQ(ParseList(list.output).size(), 3u);

    const RunResult extract = RunTool({"extract", archive.string(), (temp / "out").string()});
    EXPECT_EQ(extract.exitCode, 1) << extract.output;
    EXPECT_NE(extract.output.find("File name too long"), std::string::npos) << extract.output;
    EXPECT_EQ(testenv::ReadFileText(temp / "out" / "deep" / std::string(255, 'f')), "fits");
    // after.txt follows the failing entry and is not written either, so extraction stops at the
    // first entry that fails.
    EXPECT_EQ(FilesBelow(temp / "out").size(), 1u);  // no temporary file left behind
}
