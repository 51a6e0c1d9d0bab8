// publisher as a distributor runs it: real game folders in temporary folders, the built tool as a
// process, and its output read back with the launcher's own ZIP and RAR readers.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "common/archive/rar_file.h"
#include "common/archive/read_stream.h"
#include "common/archive/zip_file.h"
#include "common/crc32.h"
#include "launcher/config/launcher_checksum.h"
#include "tests/support/other_user.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"
#include "tests/tools/files_below.h"

namespace fs = std::filesystem;

namespace {

// CRC-32 and size.
using FileFacts = std::pair<uint32_t, uint64_t>;
using tooltest::FileMap;
using tooltest::FilesBelow;

// Runs the publisher with a fixed --client-version of 2.5.1 and any extra options, followed by
// GAME and OUT as the last two arguments. The tests later expect "2.5.1" back in the manifest's
// clientVersion.
testenv::ToolRun Publish(const fs::path& game, const fs::path& out,
                         std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--client-version", "2.5.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(game.string());
    args.push_back(out.string());
    return testenv::RunBuiltTool("publisher", args);
}

// Creates the parent folders first, so nested game paths can be written in one call. An empty
// vector writes an empty file.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    testenv::WriteFileBytes(path, bytes.data(), bytes.size());
}

// Makes deterministic bytes, so the same size and seed always give the same content. The
// compressible form repeats the letters of "publish " and adds 0, 1 or 2 to each 4096-byte
// stretch: with i = 5000 and seed 1, index (5001 % 8) = 1 gives 'u', and 5000 / 4096 = 1 adds one,
// giving 'v'. The other form takes the top byte of a linear congruential sequence, which deflates
// poorly.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed, bool compressible) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = compressible ? static_cast<uint8_t>("publish "[(i + seed) % 8] + (i / 4096) % 3)
                                : static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// A small game of nested folders: files at the top, folders two levels deep, an empty file, an
// empty folder, a name outside ASCII, data that deflates well and data that does not.
void MakeGame(const fs::path& game) {
    WriteBytes(game / "Game.exe", Pattern(5000, 1, false));
    WriteBytes(game / "readme.txt", Pattern(3000, 2, true));
    WriteBytes(game / "data" / "levels" / "one.lvl", Pattern(90000, 3, true));
    WriteBytes(game / "data" / "levels" / "two.lvl", Pattern(70000, 4, false));
    WriteBytes(game / "data" / "music" / "théme.ogg", Pattern(60000, 5, false));
    // An empty file, written from an empty vector.
    WriteBytes(game / "data" / "empty.cfg", {});
    WriteBytes(game / "bin" / "Engine.dll", Pattern(40000, 6, true));
    // A folder with no files. The format test expects it to be the only folder entry the archives
    // hold.
    fs::create_directories(game / "saves" / "slots");
}

// One PACK element: the archive's file name in OUT, its type, the CRC and size stated for the
// archive, and the files it lists by name.
struct Package {
    std::string file;
    std::string type;
    FileFacts facts;  // as the manifest states them
    FileMap files;    // the FILE elements
};

struct Manifest {
    std::string modification;
    std::string clientVersion;
    std::vector<Package> packages;
};

// Every file the manifest lists, over all packages.
FileMap ListedFiles(const Manifest& manifest) {
    FileMap listed;
    for (const Package& p : manifest.packages)
        listed.insert(p.files.begin(), p.files.end());
    return listed;
}

std::set<std::string> PackageNames(const Manifest& manifest) {
    std::set<std::string> names;
    for (const Package& p : manifest.packages)
        names.insert(p.file);
    return names;
}

// A missing attribute fails the test but returns 0, so parsing goes on and reports every gap.
// std::stoull throws on text that is not a number.
uint64_t Number(const tinyxml2::XMLElement* element, const char* name) {
    const char* text = element->Attribute(name);
    EXPECT_NE(text, nullptr) << name;
    return text ? std::stoull(text) : 0;
}

// A parse failure is recorded but not fatal. A document with no root gives an empty manifest, and
// missing string attributes become empty strings.
Manifest ParseManifest(const std::string& text) {
    Manifest manifest;
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.Parse(text.c_str(), text.size()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root)
        return manifest;
    manifest.modification = root->Attribute("modification") ? root->Attribute("modification") : "";
    manifest.clientVersion =
        root->Attribute("clientVersion") ? root->Attribute("clientVersion") : "";
    for (const auto* pack = root->FirstChildElement("PACK"); pack;
         pack = pack->NextSiblingElement("PACK")) {
        Package package;
        package.file = pack->Attribute("file") ? pack->Attribute("file") : "";
        package.type = pack->Attribute("type") ? pack->Attribute("type") : "";
        package.facts = {static_cast<uint32_t>(Number(pack, "crc")), Number(pack, "size")};
        // The launcher takes every element from the first FILE on as a file.
        for (const auto* file = pack->FirstChildElement("FILE"); file;
             file = file->NextSiblingElement()) {
            // The loop steps over siblings of any name, so an element after the first FILE that is
            // not a FILE fails here. INFO and other elements must therefore come before the files.
            // A name given twice in one PACK keeps its last facts.
            EXPECT_STREQ(file->Name(), "FILE") << package.file;
            package.files[file->Attribute("file") ? file->Attribute("file") : ""] = {
                static_cast<uint32_t>(Number(file, "crc")), Number(file, "size")};
        }
        manifest.packages.push_back(std::move(package));
    }
    return manifest;
}

// What an archive holds. ok stays false unless every entry was read.
struct ArchiveContent {
    FileMap files;
    std::set<std::string> folders;          // with their trailing backslash
    std::map<std::string, uint32_t> modes;  // the permission bits a launcher would install
    bool ok = false;
};

// Reads an archive as the launcher does: "Rar!" at the start means RAR, anything else ZIP.
ArchiveContent ReadArchive(const std::vector<uint8_t>& bytes) {
    ArchiveContent content;
    // The size check guarantees four bytes before comparing them with the letters of "Rar!".
    const bool rar = bytes.size() > 3 && std::equal(bytes.begin(), bytes.begin() + 4, "Rar!");
    auto* stream = new CSimpleMemReadStream(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (rar) {
        CRarFile reader;
        if (!reader.Open(stream))
            return content;
        // A failed ExtractNext returns with ok false. An empty current name is taken as the end of
        // the archive.
        for (;;) {
            if (!reader.ExtractNext())
                return content;
            const std::string name = reader.GetCurrentName();
            if (name.empty())
                break;
            // A name ending in a backslash is a folder entry, kept without data or mode.
            if (name.back() == '\\') {
                content.folders.insert(name);
                continue;
            }
            const std::span<const uint8_t> data = reader.GetCurrentBytes();
            // Files are keyed by archive name with CRC and size, in the same form as the
            // manifest's facts, so the two can be compared directly.
            content.files[name] = {Crc32(data.data(), data.size()), data.size()};
            content.modes[name] = reader.GetCurrentMode();
        }
    } else {
        CZipFile reader;
        if (reader.Open(stream) != zipstatus::kOk)
            return content;
        // ZIP entries are read by index. A failed extraction returns with ok false.
        for (int32_t i = 0; i < reader.GetEntryCount(); ++i) {
            const std::string name = reader.GetEntryName(i);
            if (!name.empty() && name.back() == '\\') {
                content.folders.insert(name);
                continue;
            }
            std::vector<uint8_t> data;
            if (reader.ExtractEntry(i, data) != zipstatus::kOk)
                return content;
            content.files[name] = {Crc32(data.data(), data.size()), data.size()};
            content.modes[name] = reader.GetEntryMode(i);
        }
    }
    content.ok = true;
    return content;
}

// Gives a file's inode. An unchanged inode together with unchanged bytes shows that a republish
// left a package file in place.
ino_t Inode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// The --format value and the extension its packages must carry.
struct FormatCase {
    const char* format;
    const char* extension;
};

class PublisherFormat : public ::testing::TestWithParam<FormatCase> {};

// Every package matches its manifest entry, holds exactly the files the manifest lists for it
// with their real sizes and CRCs, and all packages together hold the whole game folder.
TEST_P(PublisherFormat, PackagesAndManifestHoldTheGameFolder) {
    testenv::TempDir temp;
    MakeGame(temp / "game");
    // A small budget splits "data" into several packages.
    const auto run = Publish(temp / "game", temp / "out",
                             {"--format", GetParam().format, "--package-size", "100K"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string xml = testenv::ReadFileText(temp / "out" / "update.xml");
    const Manifest manifest = ParseManifest(xml);
    EXPECT_EQ(manifest.clientVersion, "2.5.1");
    // The manifest's modification stamp must be set. The republish test compares it across runs.
    EXPECT_FALSE(manifest.modification.empty());

    FileMap listed;
    FileMap packed;
    std::set<std::string> folders;
    std::set<std::string> dataPackages;
    // For each package, the archive file must match the manifest's CRC and size and hold exactly
    // the files listed for it. Listings are collected to check that no name appears twice and to
    // count the packages holding files under data.
    for (const Package& package : manifest.packages) {
        SCOPED_TRACE(package.file);
        EXPECT_EQ(package.type, "full");
        EXPECT_EQ(fs::path(package.file).extension(), GetParam().extension);
        const auto bytes = testenv::ReadFileBytes(temp / "out" / package.file);
        EXPECT_EQ((FileFacts{Crc32(bytes.data(), bytes.size()), bytes.size()}), package.facts);
        const ArchiveContent content = ReadArchive(bytes);
        ASSERT_TRUE(content.ok);
        EXPECT_EQ(content.files, package.files);
        for (const auto& [name, facts] : package.files) {
            // emplace reports false for a name already taken by an earlier package.
            EXPECT_TRUE(listed.emplace(name, facts).second) << name << " listed twice";
            if (name.rfind("data\\", 0) == 0)
                dataPackages.insert(package.file);
        }
        packed.insert(content.files.begin(), content.files.end());
        folders.insert(content.folders.begin(), content.folders.end());
    }
    // listed and packed must both equal the game folder's files. This proves that every file is
    // packed and listed once, and that nothing else is.
    const FileMap game = FilesBelow(temp / "game");
    EXPECT_EQ(listed, game);
    EXPECT_EQ(packed, game);
    // Folders that hold files get no entry of their own; only the empty saves\slots folder does.
    EXPECT_EQ(folders, (std::set<std::string>{"saves\\slots\\"}));
    // The files under data total 220000 bytes (90000 + 70000 + 60000 + 0), which is above the 100K
    // budget.
    EXPECT_GT(dataPackages.size(), 1u) << "a folder above the budget is split";

    // update.rxml is an archive of the same kind holding update.xml byte for byte.
    const auto archived = ReadArchive(testenv::ReadFileBytes(temp / "out" / "update.rxml"));
    ASSERT_TRUE(archived.ok);
    EXPECT_EQ(archived.files,
              (FileMap{{"update.xml", {Crc32(xml.data(), xml.size()), xml.size()}}}));
}

// Each file's permission bits travel in its package as a Unix writer records them, so that an
// installed program can be started; the reader masks what it must never install.
TEST_P(PublisherFormat, PackagesCarryEachFilesPermissionBits) {
    testenv::TempDir temp;
    const fs::path game = temp / "game";
    // For each file, its name, the bits set on disk, and the bits a reader reports. 0666 comes
    // back as 0644, so group and other write is masked, while 0755, 0750, 0644 and 0600 pass
    // unchanged.
    const struct {
        const char* file;
        fs::perms onDisk;
        uint32_t installed;
    } files[] = {
        {"client", fs::perms(0755), 0755},          {"readme.txt", fs::perms(0644), 0644},
        {"bin/tool", fs::perms(0750), 0750},        {"bin/open.cfg", fs::perms(0666), 0644},
        {"bin/private.cfg", fs::perms(0600), 0600},
    };
    for (const auto& f : files) {
        WriteBytes(game / f.file, Pattern(100, 1, true));
        // Permissions are set after writing, so the bits on disk are exact whatever the process
        // umask is.
        fs::permissions(game / f.file, f.onDisk);
    }
    const auto run = Publish(game, temp / "out", {"--format", GetParam().format});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, uint32_t> modes;
    for (const Package& package :
         ParseManifest(testenv::ReadFileText(temp / "out" / "update.xml")).packages) {
        const ArchiveContent content =
            ReadArchive(testenv::ReadFileBytes(temp / "out" / package.file));
        ASSERT_TRUE(content.ok) << package.file;
        modes.insert(content.modes.begin(), content.modes.end());
    }
    std::map<std::string, uint32_t> expected;
    for (const auto& f : files) {
        std::string name = f.file;
        // Archive names use backslashes, so the expected keys are converted from the slash paths
        // used on disk.
        std::replace(name.begin(), name.end(), '/', '\\');
        expected[name] = f.installed;
    }
    EXPECT_EQ(modes, expected);
}

// Runs each format test once with zip and once with rar. The test names are taken from the format
// string.
INSTANTIATE_TEST_SUITE_P(Formats, PublisherFormat,
                         ::testing::Values(FormatCase{"zip", ".zip"}, FormatCase{"rar", ".rar"}),
                         [](const auto& info) { return std::string(info.param.format); });

// Publishing a changed build into the folder of the previous one: only the package of the changed
// folder is new; every other keeps its name, its bytes and its file (not rewritten).
TEST(Publisher, RepublishKeepsUnchangedPackages) {
    // Each case gives a label, an edit to the game folder, and whether that edit should change a
    // package.
    struct Case {
        const char* what;
        std::function<void(const fs::path& game)> change;
        bool anyChange;
    };
    // Every edit touches only bin, so any new package must be bin's. Seed 9 at the same length
    // 40000 gives other bytes of the same size. 40001 bytes with the original seed 6 grows the
    // file by one byte. A change of mode alone must also count.
    const std::vector<Case> cases = {
        {"nothing changed", [](const fs::path&) {}, false},
        {"same size, other bytes",
         [](const fs::path& game) {
             WriteBytes(game / "bin" / "Engine.dll", Pattern(40000, 9, true));
         },
         true},
        {"a file grew",
         [](const fs::path& game) {
             WriteBytes(game / "bin" / "Engine.dll", Pattern(40001, 6, true));
         },
         true},
        {"a file became executable",
         [](const fs::path& game) {
             fs::permissions(game / "bin" / "Engine.dll", fs::perms(0755));
         },
         true},
        {"a file was added",
         [](const fs::path& game) { WriteBytes(game / "bin" / "new.dll", Pattern(10, 7, true)); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses its own temporary folder, so the cases share no output.
        testenv::TempDir temp;
        MakeGame(temp / "game");
        ASSERT_EQ(Publish(temp / "game", temp / "out").exitCode, 0);
        const Manifest before = ParseManifest(testenv::ReadFileText(temp / "out" / "update.xml"));
        // Records each package's inode and bytes from the first run, to tell a file left alone
        // from one that was rewritten.
        std::map<std::string, std::pair<ino_t, std::vector<unsigned char>>> old;
        for (const Package& p : before.packages)
            old[p.file] = {Inode(temp / "out" / p.file),
                           testenv::ReadFileBytes(temp / "out" / p.file)};

        c.change(temp / "game");
        const auto run = Publish(temp / "game", temp / "out");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const Manifest after = ParseManifest(testenv::ReadFileText(temp / "out" / "update.xml"));

        std::set<std::string> fresh;
        // Names seen before must keep both their inode and their bytes. Names not seen before are
        // collected as fresh.
        for (const Package& p : after.packages) {
            const auto it = old.find(p.file);
            if (it == old.end()) {
                fresh.insert(p.file);
                continue;
            }
            EXPECT_EQ(Inode(temp / "out" / p.file), it->second.first) << p.file << " rewritten";
            EXPECT_EQ(testenv::ReadFileBytes(temp / "out" / p.file), it->second.second) << p.file;
        }
        if (c.anyChange) {
            // A change produces exactly one new package, named after bin, and a new modification
            // stamp. No change leaves both the packages and the stamp as they were.
            ASSERT_EQ(fresh.size(), 1u);
            EXPECT_EQ(fresh.begin()->rfind("bin-", 0), 0u) << *fresh.begin();
            EXPECT_NE(after.modification, before.modification);
        } else {
            EXPECT_TRUE(fresh.empty());
            EXPECT_EQ(after.modification, before.modification);
        }
        // The replaced package takes the old one's place in the manifest, so the count of packages
        // does not change.
        EXPECT_EQ(after.packages.size(), before.packages.size());
        // The replaced package stays for clients still downloading it.
        for (const auto& [file, kept] : old)
            EXPECT_TRUE(fs::exists(temp / "out" / file)) << file;
        // Whatever changed, the manifest still lists exactly the files of the game folder.
        EXPECT_EQ(ListedFiles(after), FilesBelow(temp / "game"));
    }
}

// A folder split by the budget: a file that grows in the middle changes its own package and at
// most one more, instead of moving every split after it.
TEST(Publisher, GrownFileMovesFewSplits) {
    testenv::TempDir temp;
    const fs::path data = temp / "game" / "data";
    // 48 incompressible files of 6000 bytes each, about 288000 bytes, against a 32K budget split
    // data into more than eight packages. The names part101 to part148 keep a fixed order.
    for (uint32_t i = 1; i <= 48; ++i)
        WriteBytes(data / ("part" + std::to_string(100 + i) + ".bin"), Pattern(6000, i, false));
    const std::vector<std::string> options{"--package-size", "32K"};
    ASSERT_EQ(Publish(temp / "game", temp / "out", options).exitCode, 0);
    const Manifest before = ParseManifest(testenv::ReadFileText(temp / "out" / "update.xml"));
    ASSERT_GT(before.packages.size(), 8u);

    // part106, near the front, grows from 6000 to 26000 bytes.
    WriteBytes(data / "part106.bin", Pattern(26000, 99, false));
    const auto run = Publish(temp / "game", temp / "out", options);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Manifest after = ParseManifest(testenv::ReadFileText(temp / "out" / "update.xml"));
    // The fresh packages are the names in the new manifest that the old one lacks.
    std::set<std::string> fresh = PackageNames(after);
    for (const std::string& name : PackageNames(before))
        fresh.erase(name);
    EXPECT_LE(fresh.size(), 2u) << testing::PrintToString(fresh);
    EXPECT_EQ(ListedFiles(after), FilesBelow(temp / "game"));
}

// --prune removes the packages the new manifest no longer names, and nothing else.
TEST(Publisher, PruneRemovesOnlyPackagesNoLongerNamed) {
    testenv::TempDir temp;
    MakeGame(temp / "game");
    ASSERT_EQ(Publish(temp / "game", temp / "out").exitCode, 0);
    const Manifest before = ParseManifest(testenv::ReadFileText(temp / "out" / "update.xml"));
    // A file in OUT that is not a package, which pruning must leave alone.
    testenv::WriteFileText(temp / "out" / "index.html", "not a package");
    // Changing Engine.dll replaces bin's package, so the old one is no longer named.
    WriteBytes(temp / "game" / "bin" / "Engine.dll", Pattern(40000, 9, true));

    const auto run = Publish(temp / "game", temp / "out", {"--prune"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Manifest after = ParseManifest(testenv::ReadFileText(temp / "out" / "update.xml"));
    const std::set<std::string> named = PackageNames(after);
    for (const std::string& name : named)
        EXPECT_TRUE(fs::exists(temp / "out" / name)) << name;
    for (const Package& p : before.packages)
        EXPECT_EQ(fs::exists(temp / "out" / p.file), named.count(p.file) == 1) << p.file;
    EXPECT_TRUE(fs::exists(temp / "out" / "index.html"));
}

// Game folders the launcher cannot install as they are: the publisher fails with a message that
// names the problem, and the previous publication in the output folder stays as it was.
TEST(Publisher, RefusesGameFoldersItCannotCarry) {
    // Each case starts from a good publication in OUT and then spoils the game folder. The second
    // run must exit with 1, print the message, and leave OUT's files with the same names, CRCs and
    // sizes.
    struct Case {
        const char* what;
        std::function<void(const fs::path& game)> spoil;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"symbolic link",
         [](const fs::path& game) { fs::create_symlink("readme.txt", game / "data" / "link.txt"); },
         "is a symbolic link"},
        {"names differing only in case",
         [](const fs::path& game) { WriteBytes(game / "data" / "Empty.cfg", {1}); },
         "differs only in letter case"},
        {"folders differing only in case",
         [](const fs::path& game) { WriteBytes(game / "BIN" / "x.dll", {1}); },
         "differs only in letter case"},
        {"control character",
         [](const fs::path& game) { WriteBytes(game / "data" / "bad\tname", {1}); },
         "control character"},
        {"not UTF-8", [](const fs::path& game) { WriteBytes(game / "data" / "caf\xe9.txt", {1}); },
         "not valid UTF-8"},
        {"backslash", [](const fs::path& game) { WriteBytes(game / "data" / "a\\b.txt", {1}); },
         "backslash"},
        {"named pipe",
         [](const fs::path& game) {
             // An ASSERT inside the lambda returns only from the lambda, not from the test.
             ASSERT_EQ(::mkfifo((game / "bin" / "pipe").c_str(), 0600), 0);
         },
         "not a regular file"},
        {"a file no package can hold",
         [](const fs::path& game) {
             // Sparse: refused from its size, before anything is read.
             WriteBytes(game / "data" / "huge.bin", {});
             // resize_file extends the file to 2^31 bytes without writing data.
             fs::resize_file(game / "data" / "huge.bin", 0x80000000ull);
         },
         "do not fit a package"},
        // The launcher keeps these names for its own files and never installs them.
        {"the launcher itself",
         [](const fs::path& game) { WriteBytes(game / "Launcher.exe", {1}); },
         "Launcher.exe\" is the launcher's own"},
        {"its guest marker in another case",
         [](const fs::path& game) { WriteBytes(game / "GUEST.DAT", {1}); },
         "GUEST.DAT\" is the launcher's own"},
        {"its manifest", [](const fs::path& game) { WriteBytes(game / "update.xml", {1}); },
         "update.xml\" is the launcher's own"},
        {"its address file", [](const fs::path& game) { WriteBytes(game / "CUD.dat", {1}); },
         "CUD.dat\" is the launcher's own"},
        {"its part files folder",
         [](const fs::path& game) { WriteBytes(game / "tmp" / "cache.bin", {1}); },
         "tmp\" is the launcher's own"},
        {"its logs folder", [](const fs::path& game) { WriteBytes(game / "Logs" / "a.txt", {1}); },
         "Logs\" is the launcher's own"},
        {"no files at all",
         [](const fs::path& game) {
             // Leaves only folders, with not one file anywhere below GAME.
             fs::remove_all(game);
             fs::create_directories(game / "only" / "folders");
         },
         "holds no files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::TempDir temp;
        MakeGame(temp / "game");
        // A first, good publication gives the baseline that a refused run must leave untouched.
        ASSERT_EQ(Publish(temp / "game", temp / "out").exitCode, 0);
        const FileMap published = FilesBelow(temp / "out");

        c.spoil(temp / "game");
        const auto run = Publish(temp / "game", temp / "out");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(FilesBelow(temp / "out"), published);
    }
}

// A file the publishing user cannot read fails the publication with the system's reason, before
// anything is written.
TEST(Publisher, UnreadableFileFailsClearly) {
    // Skipped unless the test can run a process as another user.
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to run the publisher as another user";
    testenv::TempDir temp;
    MakeGame(temp / "game");
    // The temporary folder is opened to all users, so the other user can reach the game and OUT.
    // Only two.lvl is made unreadable.
    fs::permissions(temp.path(), fs::perms::all);
    fs::permissions(temp / "game" / "data" / "levels" / "two.lvl", fs::perms::none);
    // The other user runs a copy it can reach: the build folder may lie in a private checkout.
    const fs::path publisher = temp / "publisher";
    fs::copy_file(testenv::BuiltProgram("publisher"), publisher);
    fs::permissions(publisher, fs::perms(0755));
    // The lambda runs as another user, and its return value is what Result() gives. The tool's
    // output goes through a file in temp so that the test can read it afterwards.
    testenv::OtherUserProcess nobody([&] {
        using testenv::ShellQuote;
        // timeout bounds the run at 60 seconds.
        const auto run = testenv::RunShellCommand(
            "timeout 60 " + ShellQuote(publisher.string()) + " --client-version 2.5.1 " +
            ShellQuote((temp / "game").string()) + " " + ShellQuote((temp / "out").string()));
        testenv::WriteFileText(temp / "output.txt", run.output);
        return run.exitCode;
    });
    EXPECT_EQ(nobody.Result(), 1);
    const std::string output = testenv::ReadFileText(temp / "output.txt");
    EXPECT_NE(output.find("two.lvl: cannot open: Permission denied"), std::string::npos) << output;
    // The failure comes before any manifest is written.
    EXPECT_FALSE(fs::exists(temp / "out" / "update.xml"));
}

// Wrong invocations: a usage error (exit 2) or a clear failure, and nothing written.
TEST(Publisher, RefusesWrongArguments) {
    struct Case {
        std::vector<std::string> args;  // GAME and OUT are appended unless the case is "bare"
        bool bare;
        int exitCode;
        const char* message;
    };
    testenv::TempDir temp;
    MakeGame(temp / "game");
    const std::string game = (temp / "game").string();
    // The cases cover: no client version, an unknown format, a package size out of range, --info
    // with no --type for its folder, a --type naming a folder that does not exist, --launcher
    // without --launcher-version, and OUT inside GAME. The last case passes its own paths as a
    // bare case.
    const std::vector<Case> cases = {
        {{}, false, 2, "--client-version is required"},
        {{"--client-version", "1", "--format", "7z"}, false, 2, "--format takes zip or rar"},
        {{"--client-version", "1", "--package-size", "3G"}, false, 2, "--package-size"},
        {{"--client-version", "1", "--info", "bin:en:Tool:tool.exe"}, false, 2, "needs --type"},
        {{"--client-version", "1", "--type", "tools=ext"}, false, 1, "no such folder"},
        {{"--client-version", "1", "--launcher", "x"}, false, 2, "--launcher-version"},
        {{"--client-version", "1", game, (temp / "game" / "out").string()},
         true,
         1,
         "lies inside GAME_DIR"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (!c.bare) {
            args.push_back(game);
            args.push_back((temp / "out").string());
        }
        SCOPED_TRACE(testing::PrintToString(args));
        const auto run = testenv::RunBuiltTool("publisher", args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(temp / "out" / "update.xml"));
        // The bare case must not create its OUT folder inside the game.
        EXPECT_FALSE(fs::exists(temp / "game" / "out"));
    }
}

// Application packages carry their descriptions before their files, and the launcher
// information describes the given file.
TEST(Publisher, WritesApplicationPackagesIgnoresAndLauncher) {
    testenv::TempDir temp;
    MakeGame(temp / "game");
    WriteBytes(temp / "game" / "tools" / "editor.exe", Pattern(1234, 8, false));
    const auto launcher = Pattern(4321, 10, false);
    // The launcher file lies outside GAME, since a Launcher.exe inside GAME is refused as the
    // launcher's own.
    WriteBytes(temp / "Launcher.exe", launcher);
    // The --info value "tools:en:Level editor: pro:tools\editor.exe" keeps the colon inside the
    // name. The expected NAME is "Level editor: pro" and EXEC is "tools\editor.exe", so the folder
    // and language are the first two fields and EXEC is the last.
    const auto run = Publish(
        temp / "game", temp / "out",
        {"--type", "tools=ext", "--info", "tools:en:Level editor: pro:tools\\editor.exe", "--type",
         "bin=add", "--ignore", "*\\*.log", "--launcher", (temp / "Launcher.exe").string(),
         "--launcher-version", "7.1", "--launcher-url", "http://example.invalid/Launcher.exe"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    tinyxml2::XMLDocument document;
    const std::string xml = testenv::ReadFileText(temp / "out" / "update.xml");
    ASSERT_EQ(document.Parse(xml.c_str(), xml.size()), tinyxml2::XML_SUCCESS);
    const auto* root = document.RootElement();
    EXPECT_STREQ(root->Attribute("launcherVersion"), "7.1");
    EXPECT_EQ(root->Attribute("launcherSize"), std::to_string(launcher.size()));
    // The checksum the launcher computes of its own file when it looks for a newer build.
    const uint32_t checksum = ComputeLauncherChecksum(
        launcher, [](const std::string&, uint32_t) { return std::optional<uint32_t>(); });
    EXPECT_EQ(root->Attribute("launcherCRC"), std::to_string(checksum));
    EXPECT_STREQ(root->Attribute("launcherUrl"), "http://example.invalid/Launcher.exe");

    std::map<std::string, std::string> typeOfFile;
    for (const auto* pack = root->FirstChildElement("PACK"); pack;
         pack = pack->NextSiblingElement("PACK")) {
        const auto* info = pack->FirstChildElement("INFO");
        if (std::string(pack->Attribute("type")) == "ext") {
            ASSERT_NE(info, nullptr);
            // INFO must be the first child of an ext PACK, which matches what ParseManifest
            // requires of FILE order.
            EXPECT_EQ(info, pack->FirstChildElement()) << "INFO must precede the FILE elements";
            EXPECT_STREQ(info->Attribute("lang"), "en");
            EXPECT_STREQ(info->FirstChildElement("NAME")->GetText(), "Level editor: pro");
            EXPECT_STREQ(info->FirstChildElement("EXEC")->GetText(), "tools\\editor.exe");
        } else {
            EXPECT_EQ(info, nullptr);
        }
        for (const auto* file = pack->FirstChildElement("FILE"); file;
             file = file->NextSiblingElement("FILE"))
            typeOfFile[file->Attribute("file")] = pack->Attribute("type");
    }
    // tools takes ext and bin takes add from --type. data, named by no --type, gets the default
    // type full.
    EXPECT_EQ(typeOfFile["tools\\editor.exe"], "ext");
    EXPECT_EQ(typeOfFile["bin\\Engine.dll"], "add");
    EXPECT_EQ(typeOfFile["data\\levels\\one.lvl"], "full");
    const auto* ignore = root->FirstChildElement("IGNORE");
    ASSERT_NE(ignore, nullptr);
    // The ignore pattern is written to the manifest as given.
    EXPECT_STREQ(ignore->FirstChildElement("FILE")->Attribute("file"), "*\\*.log");
}

}  // namespace
