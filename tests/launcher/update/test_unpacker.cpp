// The part store and the unpacker thread with real archives: parts arriving in pieces, resume from
// part files, package contents written byte for byte, hostile names, a full disk, the task queue
// with its messages, and the memory a large package takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/archive/rar_file.h"
#include "common/archive/rar_writer.h"
#include "common/archive/read_stream.h"
#include "common/buffer.h"
#include "common/crc32.h"
#include "common/sha256.h"
#include "launcher/core/private_messages.h"
#include "launcher/update/part_file_name.h"
#include "launcher/update/part_stream.h"
#include "launcher/update/unpacker_thread.h"
#include "tests/common/test_rar_expected.h"
#include "tests/common/test_zip_builder.h"
#include "tests/support/random_bytes.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/small_file_system.h"
#include "tests/support/test_env.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
// Relative path with "/" -> content.
using Tree = std::map<std::string, std::string>;

[[maybe_unused]] const auto* const kSandbox = testenv::SandboxEnvironment::Register();

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Every regular file below `root` (the part files' folder left out) with its content.
Tree ReadTree(const fs::path& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        if (it.depth() == 0 && relative == "tmp") {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code error;
        if (it->is_regular_file(error) && !it->is_symlink(error))
            tree[relative.generic_string()] = testenv::ReadFileText(it->path());
    }
    return tree;
}

Bytes Zip(const Tree& files, uint16_t method, const std::vector<std::string>& folders = {}) {
    std::vector<ziptest::Entry> entries;
    for (const std::string& folder : folders)
        entries.push_back({folder, "", 0});
    for (const auto& [name, data] : files)
        entries.push_back({name, data, method});
    return ziptest::Build(entries).bytes;
}

Bytes StoredRar(const Tree& files, const std::vector<std::string>& folders = {}) {
    std::vector<RarWriterEntry> entries;
    for (const std::string& folder : folders)
        entries.push_back({folder, {}, true});
    for (const auto& [name, data] : files) {
        std::string backslashed = name;
        for (char& c : backslashed)
            if (c == '/')
                c = '\\';
        entries.push_back({backslashed, ToBytes(data), false});
    }
    Bytes out;
    EXPECT_TRUE(WriteStoredRar(entries, out));
    return out;
}

// What the logic window received.
struct Received {
    std::vector<intptr_t> progress;
    std::vector<intptr_t> results;
};

class UnpackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_ = root_ / "game";
        outside_ = root_ / "outside";
        fs::create_directories(install_);
        fs::create_directories(outside_);
        testenv::WriteFileText(outside_ / "keep.txt", "outside the install folder");
        plat::WindowOptions options;
        options.topLevel = false;
        window_ = plat::CreateWindow(options, [this](plat::WindowHandle window, uint32_t message,
                                                     uintptr_t wParam, intptr_t lParam) {
            if (message == eWindowsMessage_UnpackProgress) {
                received_.progress.push_back(lParam);
                return intptr_t{0};
            }
            if (message == eWindowsMessage_UnpackResult) {
                received_.results.push_back(lParam);
                return intptr_t{0};
            }
            return plat::DefWindowProc(window, message, wParam, lParam);
        });
        ASSERT_NE(window_, plat::kNoWindow);
    }

    void TearDown() override {
        if (unpacker_)
            unpacker_->AbortUnpack();
        unpacker_.reset();
        plat::DestroyWindow(window_);
    }

    // A fresh unpacker for `install` (the test's install folder by default), started.
    CUnpackerThread& Fresh(bool tolerate = false, bool applyAsAdded = true,
                           const fs::path& install = {}, bool verifyAllFirst = false) {
        if (unpacker_)
            unpacker_->AbortUnpack();
        received_ = {};
        unpacker_ = std::make_shared<CUnpackerThread>();
        unpacker_->ConfigureUnpacker(install.empty() ? install_.string() : install.string(),
                                     window_, tolerate, applyAsAdded);
        if (verifyAllFirst)
            unpacker_->VerifyAllBeforeWriting();
        if (oneThread_)
            unpacker_->WriteWithOneThread();
        {
            plat::CriticalSectionLock hold(notesLock_);
            notes_.clear();
        }
        unpacker_->SetLog([this](const std::string& line) {
            plat::CriticalSectionLock hold(notesLock_);
            notes_.push_back(line);
        });
        EXPECT_TRUE(unpacker_->Start());
        return *unpacker_;
    }

    std::string PartPath(const Bytes& bytes, const fs::path& install = {}) {
        CDownloadItem item;
        item.name = "pkg.zip";
        item.checksum = Crc32(bytes.data(), bytes.size());
        item.size = bytes.size();
        return PartFileName(install.empty() ? install_.string() : install.string(), item, "1.0");
    }

    // Hands the file over as parts of `piece` bytes and seals it; its part file path.
    std::string Deliver(const Bytes& bytes, size_t piece = 4096, const fs::path& install = {}) {
        const std::string path = PartPath(bytes, install);
        EXPECT_TRUE(unpacker_->addFilePart(path, nullptr, 0));
        for (size_t at = 0; at < bytes.size(); at += piece) {
            CBuffer part;
            const auto size = uint32_t(std::min(piece, bytes.size() - at));
            part.Append(bytes.data() + at, size);
            EXPECT_TRUE(unpacker_->addFilePart(path, &part, size)) << unpacker_->PartStoreError();
        }
        unpacker_->SealFilePart(path);
        return path;
    }

    // Serves the window's messages until a result arrives (at most 60 s); the result.
    intptr_t AwaitResult() {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (received_.results.empty() && Clock::now() < deadline) {
            plat::Message message;
            if (plat::GetMessageTimeout(message, 20))
                plat::DispatchMessage(message);
        }
        return received_.results.empty() ? -1 : received_.results.back();
    }

    intptr_t UnpackPackage(const Bytes& bytes) {
        const std::string path = Deliver(bytes);
        unpacker_->AddPackageTask(path);
        unpacker_->FinishTasks();
        return AwaitResult();
    }

    // What the unpacker logged since Fresh().
    std::vector<std::string> Notes() {
        plat::CriticalSectionLock hold(notesLock_);
        return notes_;
    }

    std::string ErrorText() {
        plat::CriticalSectionLock hold(unpacker_->Lock());
        return unpacker_->GetErrorText();
    }
    std::string ErrorDetail() {
        plat::CriticalSectionLock hold(unpacker_->Lock());
        return unpacker_->GetErrorDetail();
    }
    uint32_t ErrorCode() {
        plat::CriticalSectionLock hold(unpacker_->Lock());
        return unpacker_->GetErrorCode();
    }
    std::string CurrentName() {
        plat::CriticalSectionLock hold(unpacker_->Lock());
        return unpacker_->GetCurrentName();
    }

    testenv::TempDir root_;
    // Fresh() makes an unpacker that writes every package with its own thread alone.
    bool oneThread_ = false;
    fs::path install_;
    fs::path outside_;
    plat::WindowHandle window_ = plat::kNoWindow;
    Received received_;
    plat::CriticalSection notesLock_;
    std::vector<std::string> notes_;
    std::shared_ptr<CUnpackerThread> unpacker_;
};

// The name ties a part file to the content the file must end up with.
TEST(PartFileNameTest, NamesTieThePartFileToItsContent) {
    struct Case {
        const char* name;
        uint32_t checksum;
        uint64_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"data1.zip", 0x00ABCDEF, 1234, "/i/tmp/00ABCDEF.1234"},
        {"other.zip", 0xFFFFFFFF, 0, "/i/tmp/FFFFFFFF.0"},
        {"huge.rar", 0x12345678, 5000000000ull, "/i/tmp/12345678.5000000000"},
        {"Launcher.exe", 0x1, 77, "/i/tmp/Launcher.exe.2.5.77"},
        {"LAUNCHER.EXE", 0x1, 77, "/i/tmp/LAUNCHER.EXE.2.5.77"},
        {"Launcher.exe.zip", 0xA, 9, "/i/tmp/0000000A.9"},
    };
    for (const Case& c : cases) {
        CDownloadItem item;
        item.name = c.name;
        item.checksum = c.checksum;
        item.size = c.size;
        EXPECT_EQ(PartFileName("/i", item, "2.5"), c.expected) << c.name;
    }
}

// Parts reach the part file as they arrive, with the running size and CRC; a sealed file refuses
// more, and the assembled file is the parts in order.
TEST_F(UnpackerTest, PartsArriveInPiecesAndAssembleTheFile) {
    CUnpackerThread& unpacker = Fresh();
    const size_t pieces[] = {1, 7, 4096, 70000};
    unsigned seed = 10;
    for (size_t piece : pieces) {
        const Bytes bytes = ToBytes(testenv::RandomBytes(70000, ++seed));
        const std::string path = PartPath(bytes);
        ASSERT_TRUE(unpacker.addFilePart(path, nullptr, 0));
        size_t held = 0;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            CBuffer part;
            const auto size = uint32_t(std::min(piece, bytes.size() - at));
            part.Append(bytes.data() + at, size);
            ASSERT_TRUE(unpacker.addFilePart(path, &part, size));
            EXPECT_EQ(part.GetLength(), 0u) << "the part's block is taken over";
            held += size;
            if (at == 0 || held == bytes.size()) {
                uint64_t length = 0;
                uint32_t checksum = 0;
                ASSERT_TRUE(unpacker.GetFilePartInfo(path, length, checksum));
                EXPECT_EQ(length, held) << "piece " << piece;
                EXPECT_EQ(checksum, Crc32(bytes.data(), held)) << "piece " << piece;
                EXPECT_EQ(testenv::ReadFileBytes(path),
                          Bytes(bytes.begin(), bytes.begin() + long(held)))
                    << "piece " << piece << ": the part is on disk as it arrives";
            }
        }
        unpacker.SealFilePart(path);
        CBuffer late;
        late.Append("x", 1);
        EXPECT_FALSE(unpacker.addFilePart(path, &late, 1)) << "a sealed file refuses parts";
        Bytes assembled;
        ASSERT_TRUE(unpacker.ReadFilePart(path, assembled));
        EXPECT_EQ(assembled, bytes) << "piece " << piece;
    }
}

// Pieces streamed from the network go to the part file as they arrive. Once one is refused, every
// later piece is too: a piece accepted after a dropped one would leave a hole in the part.
TEST_F(UnpackerTest, APartStreamStoresPiecesUntilOneIsRefused) {
    CUnpackerThread& unpacker = Fresh();
    const Bytes bytes = ToBytes(testenv::RandomBytes(30000, 31));
    const std::string path = PartPath(bytes);
    ASSERT_TRUE(unpacker.addFilePart(path, nullptr, 0));
    auto stream = std::make_shared<PartStream>(unpacker_, path);
    const PartSink sink = StreamPartsTo(stream);
    const struct Step {
        const char* what;
        size_t from, to;
        std::function<void()> before;
        bool accepted;
    } steps[] = {
        {"first piece", 0, 10000, [] {}, true},
        {"second piece", 10000, 20000, [] {}, true},
        {"piece for a sealed file", 20000, 25000, [&] { unpacker.SealFilePart(path); }, false},
        {"piece after the refusal", 25000, 30000, [&] { unpacker.ResetFilePart(path); }, false},
    };
    size_t stored = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        CBuffer piece;
        piece.Append(bytes.data() + step.from, uint32_t(step.to - step.from));
        EXPECT_EQ(sink(piece), step.accepted);
        if (step.accepted) {
            stored = step.to;
            EXPECT_EQ(testenv::ReadFileBytes(path),
                      Bytes(bytes.begin(), bytes.begin() + long(stored)))
                << "on disk as it arrives";
        }
        EXPECT_EQ(stream->stored, stored);
        EXPECT_EQ(stream->refused, !step.accepted);
    }
    uint64_t length = 0;
    uint32_t checksum = 0;
    ASSERT_TRUE(unpacker.GetFilePartInfo(path, length, checksum));
    EXPECT_EQ(length, 0u) << "the reset file took no piece after the refusal";
    EXPECT_FALSE(fs::exists(path));
}

// A part file left by an earlier run is taken up again: its bytes count as held and the CRC
// continues over the parts that follow.
TEST_F(UnpackerTest, ResumeFromPartFileContinuesSizeAndChecksum) {
    const Bytes bytes = ToBytes(testenv::RandomBytes(100000, 21));
    const size_t already[] = {0, 1, 50000, 99999, 100000};
    for (size_t held : already) {
        CUnpackerThread& unpacker = Fresh();
        const std::string path = PartPath(bytes);
        fs::remove(path);
        if (held > 0) {
            fs::create_directories(fs::path(path).parent_path());
            testenv::WriteFileBytes(path, bytes.data(), held);
        }
        ASSERT_TRUE(unpacker.addFilePart(path, nullptr, 0));
        uint64_t length = 0;
        uint32_t checksum = 0;
        ASSERT_TRUE(unpacker.GetFilePartInfo(path, length, checksum));
        EXPECT_EQ(length, held);
        EXPECT_EQ(checksum, Crc32(bytes.data(), held)) << "held " << held;
        if (held < bytes.size()) {
            CBuffer rest;
            rest.Append(bytes.data() + held, uint32_t(bytes.size() - held));
            ASSERT_TRUE(unpacker.addFilePart(path, &rest, uint32_t(bytes.size() - held)));
        }
        ASSERT_TRUE(unpacker.GetFilePartInfo(path, length, checksum));
        EXPECT_EQ(length, bytes.size()) << "held " << held;
        EXPECT_EQ(checksum, Crc32(bytes.data(), bytes.size())) << "held " << held;
        EXPECT_EQ(testenv::ReadFileBytes(path), bytes) << "held " << held;
    }
}

// A file whose bytes turned out wrong is dropped whole: the part file goes, and the next parts
// start it again from its beginning.
TEST_F(UnpackerTest, ResetDropsTheHeldBytesAndThePartFile) {
    CUnpackerThread& unpacker = Fresh();
    const Bytes wrong = ToBytes(testenv::RandomBytes(5000, 30));
    const std::string path = Deliver(wrong);
    unpacker.ResetFilePart(path);
    uint64_t length = 1;
    uint32_t checksum = 1;
    ASSERT_TRUE(unpacker.GetFilePartInfo(path, length, checksum));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(checksum, 0u);
    EXPECT_FALSE(fs::exists(path));
    const Bytes right = ToBytes("the right bytes");
    CBuffer part;
    part.Append(right.data(), uint32_t(right.size()));
    ASSERT_TRUE(unpacker.addFilePart(path, &part, uint32_t(right.size())))
        << "a reset file is no longer sealed";
    EXPECT_EQ(testenv::ReadFileBytes(path), right);
}

// A package of nested folders ends byte for byte on disk, whatever the archive kind; names are
// matched against the disk ignoring case, and an older file is replaced.
TEST_F(UnpackerTest, NestedFoldersUnpackByteIdentical) {
    const Tree files = {
        {"a.txt", "top level"},
        {"Data/b.bin", testenv::RandomBytes(300000, 41)},
        {"Data/Sub/c.bin", testenv::RandomBytes(70000, 42)},
        {"Data/Sub/Deep/d.txt", std::string(200000, 'd')},
        {"e.empty", ""},
    };
    const std::vector<std::string> zipFolders = {"Data/", "Data/Sub/", "empty/dir/"};
    const std::vector<std::string> rarFolders = {"Data", "Data\\Sub", "empty\\dir"};
    struct Case {
        const char* kind;
        Bytes package;
    };
    const Case cases[] = {
        {"zip deflated", Zip(files, 8, zipFolders)},
        {"zip stored", Zip(files, 0, zipFolders)},
        {"rar stored", StoredRar(files, rarFolders)},
    };
    for (const Case& c : cases) {
        fs::remove_all(install_);
        // The disk spells the folder in lower case and holds an older file.
        fs::create_directories(install_ / "data");
        testenv::WriteFileText(install_ / "data" / "B.BIN", "older content");
        Fresh();
        ASSERT_EQ(UnpackPackage(c.package), kUnpackDone) << c.kind << ": " << ErrorText();
        Tree expected;
        for (const auto& [name, data] : files) {
            std::string onDisk = name;
            if (onDisk.rfind("Data/", 0) == 0)
                onDisk.replace(0, 4, "data");
            if (onDisk == "data/b.bin")
                onDisk = "data/B.BIN";
            expected[onDisk] = data;
        }
        EXPECT_EQ(ReadTree(install_), expected) << c.kind;
        EXPECT_TRUE(fs::is_directory(install_ / "empty" / "dir")) << c.kind;
        EXPECT_FALSE(fs::exists(install_ / "Data")) << c.kind << ": one folder, not two";
    }
}

// Files get the permission bits their entry records on Unix, masked so that nothing is ever
// set-id, sticky or writable by others, and 0644 where the archive comes from another system.
TEST_F(UnpackerTest, InstalledFilesTakeTheMaskedModeOfTheirEntry) {
    constexpr uint16_t kMadeByUnix = 0x0314;
    constexpr uint16_t kMadeByDos = 0x0014;
    constexpr uint8_t kRarUnix = 3;
    constexpr uint8_t kRarWindows = 2;
    struct Case {
        const char* name;
        bool zip;
        unsigned host;        // ZIP "version made by", or the RAR host byte
        uint32_t attributes;  // ZIP external attributes, or the RAR attributes
        fs::perms mode;
    } cases[] = {
        {"zip-exec", true, kMadeByUnix, 0100755u << 16, fs::perms(0755)},
        {"zip-world-writable", true, kMadeByUnix, 0100777u << 16, fs::perms(0755)},
        {"zip-setuid-sticky", true, kMadeByUnix, 0107755u << 16, fs::perms(0755)},
        {"zip-private", true, kMadeByUnix, 0100640u << 16, fs::perms(0640)},
        {"zip-write-only", true, kMadeByUnix, 0100200u << 16, fs::perms(0600)},
        {"zip-no-type", true, kMadeByUnix, 0750u << 16, fs::perms(0750)},
        {"zip-folder-mode-file", true, kMadeByUnix, 0040755u << 16, fs::perms(0644)},
        {"zip-link-mode-dos-host", true, kMadeByDos, 0120777u << 16, fs::perms(0644)},
        {"zip-no-mode", true, kMadeByUnix, 0x20, fs::perms(0644)},
        {"zip-dos-host", true, kMadeByDos, (0100755u << 16) | 0x20, fs::perms(0644)},
        {"rar-exec", false, kRarUnix, 0100755, fs::perms(0755)},
        {"rar-setgid-group-writable", false, kRarUnix, 0102775, fs::perms(0755)},
        {"rar-read-only", false, kRarUnix, 0100444, fs::perms(0444)},
        {"rar-windows-host", false, kRarWindows, 0100755, fs::perms(0644)},
        {"rar-link-mode-windows-host", false, kRarWindows, 0120777, fs::perms(0644)},
    };
    std::vector<ziptest::Entry> zipEntries;
    for (const Case& c : cases)
        if (c.zip)
            zipEntries.push_back({c.name, c.name, 0});
    ziptest::Built zip = ziptest::Build(zipEntries);
    Bytes rar;
    AppendRarArchiveStart(rar);
    size_t zipIndex = 0;
    for (const Case& c : cases) {
        if (c.zip) {
            const size_t central = zip.centralOffsets[zipIndex++];
            ziptest::Set16(zip.bytes, central + 4, c.host);
            ziptest::Set32(zip.bytes, central + 38, c.attributes);
            continue;
        }
        const std::string data = c.name;
        const size_t header = rar.size();
        ASSERT_TRUE(AppendRarFileHeader(data, uint32_t(data.size()),
                                        Crc32(data.data(), data.size()), false, rar, c.attributes));
        if (c.host != kRarUnix) {
            // Another host byte with the same attributes, and the header CRC made right again.
            rar[header + 15] = uint8_t(c.host);
            const uint32_t crc = Crc32(rar.data() + header + 2, rar.size() - header - 2);
            rar[header] = uint8_t(crc);
            rar[header + 1] = uint8_t(crc >> 8);
        }
        rar.insert(rar.end(), data.begin(), data.end());
    }
    AppendRarArchiveEnd(rar);

    for (const Bytes& package : {zip.bytes, rar}) {
        Fresh();
        ASSERT_EQ(UnpackPackage(package), kUnpackDone) << ErrorText();
    }
    for (const Case& c : cases) {
        const fs::path file = install_ / c.name;
        ASSERT_EQ(testenv::ReadFileText(file), c.name);
        EXPECT_EQ(fs::status(file).permissions(), c.mode)
            << c.name << std::oct << ": 0" << unsigned(fs::status(file).permissions());
    }
}

// An entry recorded as a symbolic link (its data is the link's target) makes the package
// invalid: it fails with the reason before anything of it is written, the earlier entries too.
TEST_F(UnpackerTest, LinkEntriesFailThePackageBeforeAnythingIsWritten) {
    const std::string target = "../../outside/keep.txt";
    struct Case {
        const char* kind;
        bool zip;
        uint32_t attributes;  // ZIP external attributes, or the RAR attributes, of "link.txt"
    } cases[] = {
        {"zip link", true, 0120777u << 16},
        {"zip link, other permissions", true, 0120644u << 16},
        {"rar link", false, 0120777},
    };
    for (const Case& c : cases) {
        const std::vector<std::pair<std::string, std::string>> files = {
            {"first.txt", "first"}, {"link.txt", target}, {"after.txt", "after"}};
        Bytes package;
        if (c.zip) {
            std::vector<ziptest::Entry> entries;
            for (const auto& [name, data] : files)
                entries.push_back({name, data, 0});
            ziptest::Built built = ziptest::Build(entries);
            ziptest::Set16(built.bytes, built.centralOffsets[1] + 4, 0x0314);
            ziptest::Set32(built.bytes, built.centralOffsets[1] + 38, c.attributes);
            package = built.bytes;
        } else {
            AppendRarArchiveStart(package);
            for (const auto& [name, data] : files) {
                const uint32_t attributes = name == "link.txt" ? c.attributes : 0100644;
                ASSERT_TRUE(AppendRarFileHeader(name, uint32_t(data.size()),
                                                Crc32(data.data(), data.size()), false, package,
                                                attributes));
                package.insert(package.end(), data.begin(), data.end());
            }
            AppendRarArchiveEnd(package);
        }
        fs::remove_all(install_);
        fs::create_directories(install_);
        Fresh();
        const std::string path = Deliver(package);
        unpacker_->AddPackageTask(path);
        unpacker_->FinishTasks();
        EXPECT_EQ(AwaitResult(), kUnpackPackageFailed) << c.kind;
        EXPECT_EQ(ErrorText(), std::string(c.zip ? "pkg file error or empty : "
                                                 : "pkg(rar) file error or empty : ") +
                                   path)
            << c.kind;
        const std::string detail = ErrorDetail();
        EXPECT_NE(detail.find("link.txt"), std::string::npos) << c.kind << ": " << detail;
        EXPECT_NE(detail.find("symbolic link"), std::string::npos) << c.kind << ": " << detail;
        EXPECT_EQ(ReadTree(install_), Tree{}) << c.kind;
    }
}

// Real archives made by another program, compressed and solid ones among them, unpack to the
// files the corpus table describes; those that also hold a link are refused whole.
TEST_F(UnpackerTest, RealRarArchivesUnpackToTheirFiles) {
    int unpacked = 0;
    int refused = 0;
    for (const rartest::ExpectedArchive& archive : rartest::LoadExpectedArchives()) {
        if (archive.verdict != "ok")
            continue;
        const fs::path install = root_ / ("rar-" + archive.file);
        fs::create_directories(install);
        Fresh(false, true, install);
        const Bytes bytes = testenv::ReadFileBytes(rartest::RarCorpusDir() / archive.file);
        const std::string path = Deliver(bytes, 65536, install);
        CRarFile reader;
        ASSERT_TRUE(reader.Open(
            new CSimpleMemReadStream(bytes.data(), static_cast<int32_t>(bytes.size()))));
        const std::string link = reader.GetFirstLinkName();
        unpacker_->AddPackageTask(path);
        unpacker_->FinishTasks();
        if (!link.empty()) {
            EXPECT_EQ(AwaitResult(), kUnpackPackageFailed) << archive.file;
            EXPECT_NE(ErrorDetail().find(link), std::string::npos) << archive.file;
            EXPECT_EQ(ReadTree(install), Tree{}) << archive.file;
            ++refused;
            continue;
        }
        ASSERT_EQ(AwaitResult(), kUnpackDone) << archive.file << ": " << ErrorText();
        for (const auto& [name, expected] : archive.files) {
            std::string native = name;
            for (char& c : native)
                if (c == '\\')
                    c = '/';
            const Bytes written = testenv::ReadFileBytes(install / native);
            EXPECT_EQ(written.size(), expected.second) << archive.file << ": " << name;
            EXPECT_EQ(Crc32(written.data(), written.size()), expected.first)
                << archive.file << ": " << name;
        }
        ++unpacked;
    }
    EXPECT_GT(unpacked, 0) << "the corpus table lists archives that must open";
    EXPECT_GT(refused, 0) << "the corpus holds archives made on Unix with a link among the files";
}

// A damaged entry fails the package with its reader's text; the file it would have replaced
// keeps its content and no temporary is left beside it.
TEST_F(UnpackerTest, DamagedEntryFailsAndKeepsThePreviousFile) {
    const std::string content = testenv::RandomBytes(20000, 51);
    const auto flipIn = [&content](Bytes bytes) {
        const Bytes needle = ToBytes(content);
        const auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
        EXPECT_NE(at, bytes.end());
        at[100] ^= 0x55;
        return bytes;
    };
    const auto badCentralCrc = [](ziptest::Built built) {
        built.bytes[built.centralOffsets[1] + 16] ^= 0x01;
        return built.bytes;
    };
    struct Case {
        const char* kind;
        Bytes package;
        const char* text;
    };
    const Case cases[] = {
        {"zip stored, damaged data", flipIn(Zip({{"f.bin", content}, {"g.txt", "g"}}, 0)),
         "pkg unpack error : "},
        {"zip deflated, wrong CRC",
         badCentralCrc(ziptest::Build({{"g.txt", "g", 8}, {"f.bin", content, 8}})),
         "pkg unpack error : "},
        {"rar stored, damaged data", flipIn(StoredRar({{"f.bin", content}, {"g.txt", "g"}})),
         "pkg(rar) unpack error : "},
    };
    for (const Case& c : cases) {
        fs::remove_all(install_);
        fs::create_directories(install_);
        testenv::WriteFileText(install_ / "f.bin", "previous");
        Fresh();
        const std::string path = Deliver(c.package);
        unpacker_->AddPackageTask(path);
        unpacker_->FinishTasks();
        EXPECT_EQ(AwaitResult(), kUnpackPackageFailed) << c.kind;
        EXPECT_EQ(ErrorText(), c.text + path) << c.kind;
        EXPECT_EQ(ErrorCode(), 0u) << c.kind;
        EXPECT_EQ(CurrentName(), "f.bin") << c.kind;
        Tree left = ReadTree(install_);
        left.erase("g.txt");
        EXPECT_EQ(left, (Tree{{"f.bin", "previous"}})) << c.kind;
    }
}

// The entries of a ZIP package that name distinct files are written by two threads with one view
// of the folder: a new folder in several spellings becomes one folder, the files are the
// package's byte for byte, and a damaged entry is the one reported, its file left as it was.
TEST_F(UnpackerTest, TwoThreadsWriteAPackageAsOneThreadWould) {
    std::vector<ziptest::Entry> entries;
    Tree expected;
    for (int i = 0; i < 90; ++i) {
        // All "NEW/" entries come first: the folder takes that spelling.
        const std::string folder = i < 30 ? "NEW/" : i < 60 ? "New/" : "new/Sub/";
        const std::string name = folder + std::to_string(i) + ".bin";
        const std::string data = testenv::RandomBytes(size_t(1000 + i * 397), uint32_t(60 + i));
        entries.push_back({name, data, uint16_t(i % 2 ? 8 : 0)});
        expected["NEW/" + name.substr(4)] = data;
    }
    const ziptest::Built built = ziptest::Build(entries);
    const size_t damaged = 77;
    ziptest::Built broken = built;
    broken.bytes[broken.centralOffsets[damaged] + 16] ^= 0x01;
    std::string damagedName = entries[damaged].name;
    std::replace(damagedName.begin(), damagedName.end(), '/', '\\');
    const std::string damagedOnDisk = "NEW/" + entries[damaged].name.substr(4);

    for (const bool oneThread : {true, false}) {
        const std::string kind = oneThread ? "one thread" : "two threads";
        fs::remove_all(install_);
        fs::create_directories(install_);
        oneThread_ = oneThread;
        Fresh();
        ASSERT_EQ(UnpackPackage(built.bytes), kUnpackDone) << kind << ": " << ErrorText();
        EXPECT_EQ(ReadTree(install_), expected) << kind;
        EXPECT_FALSE(fs::exists(install_ / "New") || fs::exists(install_ / "new"))
            << kind << ": one folder, not three";
        const std::vector<std::string> notes = Notes();
        const bool noted = std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
            return note.find("90 entries written by two threads") != std::string::npos;
        });
        EXPECT_EQ(noted, !oneThread) << kind;

        testenv::WriteFileText(install_ / damagedOnDisk, "previous");
        Fresh();
        const std::string path = Deliver(broken.bytes);
        unpacker_->AddPackageTask(path);
        unpacker_->FinishTasks();
        EXPECT_EQ(AwaitResult(), kUnpackPackageFailed) << kind;
        EXPECT_EQ(ErrorText(), "pkg unpack error : " + path) << kind;
        EXPECT_EQ(CurrentName(), damagedName) << kind;
        EXPECT_EQ(testenv::ReadFileText(install_ / damagedOnDisk), "previous") << kind;
    }
    oneThread_ = false;

    // Entries that name one file twice (in two spellings), or a file where another needs a folder,
    // are written in the package's order, by one thread.
    const auto manyWith = [](std::vector<ziptest::Entry> entries) {
        for (int i = 0; i < 20; ++i)
            entries.push_back({"filler/" + std::to_string(i) + ".txt", std::to_string(i), 8});
        return ziptest::Build(entries).bytes;
    };
    struct Case {
        const char* kind;
        Bytes package;
        intptr_t result;
        const char* same;  // what same.txt holds
    };
    const Case cases[] = {
        {"one file in two spellings", manyWith({{"same.txt", "first", 8}, {"SAME.TXT", "last", 0}}),
         kUnpackDone, "last"},
        {"a file where a folder is needed",
         manyWith({{"same.txt", "last", 8}, {"same.txt/inside.txt", "x", 8}}), kUnpackWriteFailed,
         "last"},
        // A folder entry's name loses its quotes: this one names the file's path.
        {"a folder entry whose quotes hide a file's name",
         manyWith({{"same.txt", "last", 8}, {"same\".txt/", "", 0}}), kUnpackDone, "last"},
    };
    for (const Case& c : cases) {
        fs::remove_all(install_);
        fs::create_directories(install_);
        Fresh();
        EXPECT_EQ(UnpackPackage(c.package), c.result) << c.kind << ": " << ErrorText();
        EXPECT_EQ(testenv::ReadFileText(install_ / "same.txt"), c.same) << c.kind;
        const std::vector<std::string> notes = Notes();
        EXPECT_TRUE(std::none_of(notes.begin(), notes.end(), [](const std::string& note) {
            return note.find("two threads") != std::string::npos;
        })) << c.kind;
    }
}

// Names that leave the install folder, and links planted in it, are refused: the package fails
// at that entry and nothing outside the folder is touched.
TEST_F(UnpackerTest, HostileEntriesAreRefusedAndNothingOutsideIsTouched) {
    struct Case {
        const char* name;
        intptr_t result;
    };
    const Case cases[] = {
        {"..\\x.txt", kUnpackPackageFailed},        {"../x.txt", kUnpackPackageFailed},
        {"a\\..\\..\\x.txt", kUnpackPackageFailed}, {"/abs.txt", kUnpackPackageFailed},
        {"\\abs.txt", kUnpackPackageFailed},        {"C:\\x.txt", kUnpackPackageFailed},
        {"c:x.txt", kUnpackPackageFailed},          {"link\\keep.txt", kUnpackWriteFailed},
        {"LINK\\new.txt", kUnpackWriteFailed},      {"leaf.txt", kUnpackWriteFailed},
    };
    const Tree outsideBefore = ReadTree(outside_);
    for (const Case& c : cases) {
        for (bool rar : {false, true}) {
            fs::remove_all(install_);
            fs::create_directories(install_);
            fs::create_directory_symlink(outside_, install_ / "link");
            fs::create_symlink(outside_ / "keep.txt", install_ / "leaf.txt");
            Fresh();
            // In this order: the hostile entry comes after a good one and before another.
            const std::vector<std::pair<std::string, std::string>> files = {
                {"first.txt", "first"}, {c.name, "hostile"}, {"after.txt", "after"}};
            std::vector<ziptest::Entry> zipEntries;
            for (const auto& [name, data] : files)
                zipEntries.push_back({name, data, 8});
            std::vector<RarWriterEntry> rarEntries;
            for (const auto& [name, data] : files)
                rarEntries.push_back({name, ToBytes(data), false});
            Bytes package;
            if (rar)
                ASSERT_TRUE(WriteStoredRar(rarEntries, package)) << c.name;
            else
                package = ziptest::Build(zipEntries).bytes;
            const std::string kind = std::string(rar ? "rar " : "zip ") + c.name;
            EXPECT_EQ(UnpackPackage(package), c.result) << kind;
            EXPECT_EQ(ReadTree(outside_), outsideBefore) << kind;
            EXPECT_FALSE(fs::exists(root_ / "x.txt")) << kind;
            EXPECT_FALSE(fs::exists("/abs.txt")) << kind;
            EXPECT_TRUE(fs::exists(install_ / "first.txt")) << kind;
            EXPECT_FALSE(fs::exists(install_ / "after.txt")) << kind << ": unpacking stopped";
            EXPECT_EQ(fs::read_symlink(install_ / "leaf.txt"), outside_ / "keep.txt") << kind;
            if (c.result == kUnpackWriteFailed) {
                EXPECT_EQ(ErrorText(), std::string("unpacker: file can't be create : ") + c.name)
                    << kind;
                EXPECT_EQ(ErrorCode(), uint32_t(ELOOP)) << kind;
            } else {
                EXPECT_EQ(
                    ErrorText().rfind(rar ? "pkg(rar) unpack error : " : "pkg unpack error : ", 0),
                    0u)
                    << kind << ": " << ErrorText();
            }
        }
    }
}

// A package never writes the launcher's own files, whatever their case or separator: such an entry
// is skipped with a note, the launcher and its state stay, and the rest of the package goes in.
// The same names below a folder of the game are the game's.
TEST_F(UnpackerTest, TheLaunchersOwnFilesAreSkippedAndNeverWritten) {
    constexpr size_t npos = std::string::npos;
    struct Case {
        const char* name;
        bool own;
    } cases[] = {
        {"Launcher.exe", true},
        {"LAUNCHER.EXE", true},
        {"Launcher.tmp.exe", true},
        {"guest.dat", true},
        {"CUD.dat", true},
        {"Update.XML", true},
        {"tmp\\00000000.12", true},
        {"TMP/planted.bin", true},
        {"logs/launcher.log", true},
        {"Launcher.lock", true},
        {"bin\\Launcher.exe", false},
        {"data/tmp/guest.dat", false},
    };
    const Tree own = {{"Launcher.exe", "the running launcher"},
                      {"guest.dat", ""},
                      {"CUD.dat", "addresses"},
                      {"update.xml", "<update/>"}};
    for (const Case& c : cases) {
        for (bool rar : {false, true}) {
            const std::string kind = std::string(rar ? "rar " : "zip ") + c.name;
            fs::remove_all(install_);
            fs::create_directories(install_);
            for (const auto& [name, content] : own)
                testenv::WriteFileText(install_ / name, content);
            Fresh();
            const std::vector<std::pair<std::string, std::string>> files = {
                {"first.txt", "first"}, {c.name, "from the package"}, {"after.txt", "after"}};
            std::vector<ziptest::Entry> zipEntries;
            std::vector<RarWriterEntry> rarEntries;
            for (const auto& [name, data] : files) {
                zipEntries.push_back({name, data, 8});
                rarEntries.push_back({name, ToBytes(data), false});
            }
            Bytes package;
            if (rar)
                ASSERT_TRUE(WriteStoredRar(rarEntries, package)) << kind;
            else
                package = ziptest::Build(zipEntries).bytes;
            EXPECT_EQ(UnpackPackage(package), kUnpackDone) << kind << ": " << ErrorDetail();
            EXPECT_EQ(testenv::ReadFileText(install_ / "first.txt"), "first") << kind;
            EXPECT_EQ(testenv::ReadFileText(install_ / "after.txt"), "after") << kind;
            if (!c.own) {
                std::string native = c.name;
                std::replace(native.begin(), native.end(), '\\', '/');
                EXPECT_EQ(testenv::ReadFileText(install_ / native), "from the package") << kind;
                EXPECT_TRUE(Notes().empty()) << kind;
                continue;
            }
            for (const auto& [name, content] : own)
                EXPECT_EQ(testenv::ReadFileText(install_ / name), content) << kind << ": " << name;
            // Nothing of the entry was written under any spelling.
            for (const auto& entry : fs::recursive_directory_iterator(install_)) {
                if (entry.is_regular_file()) {
                    EXPECT_NE(testenv::ReadFileText(entry.path()), "from the package")
                        << kind << ": " << entry.path();
                }
            }
            const std::vector<std::string> notes = Notes();
            ASSERT_EQ(notes.size(), 1u) << kind;
            // The note names the entry as the package spells it (a RAR reader gives "\").
            std::string backslashed = c.name;
            std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
            EXPECT_TRUE(notes[0].find("skipped \"" + std::string(c.name) + "\"") != npos ||
                        notes[0].find("skipped \"" + backslashed + "\"") != npos)
                << notes[0];
        }
    }
}

// A write into a full file system fails with the system's error and leaves the previous file as
// it was, unless the file already holds the entry's bytes or write failures are tolerated.
TEST_F(UnpackerTest, FullDiskFailsCleanlyAndKeepsThePreviousFile) {
    const fs::path volume = install_ / "vol";
    testenv::SmallFileSystem small(volume, 256 * 1024);
    if (!small.Mounted())
        GTEST_SKIP() << small.Why();
    const std::string big = testenv::RandomBytes(400 * 1024, 61);
    const std::string same = testenv::RandomBytes(1000, 62);
    struct Case {
        const char* name;
        std::string previous;
        std::string entry;
        bool tolerate;
        intptr_t result;
    };
    const Case cases[] = {
        {"new content does not fit", "previous", big, false, kUnpackWriteFailed},
        {"the file already holds the entry", same, same, false, kUnpackDone},
        {"write failures tolerated", "previous", big, true, kUnpackDone},
    };
    for (const Case& c : cases) {
        for (const auto& entry : fs::directory_iterator(volume))
            fs::remove_all(entry.path());
        testenv::WriteFileText(volume / "f.bin", c.previous);
        // Fill what is left, so that not even the smallest file fits.
        {
            std::ofstream filler(volume / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), long(block.size())))
                ;
        }
        Fresh(c.tolerate);
        EXPECT_EQ(UnpackPackage(Zip({{"vol/f.bin", c.entry}}, 0)), c.result) << c.name;
        EXPECT_EQ(testenv::ReadFileText(volume / "f.bin"), c.previous) << c.name;
        for (const auto& entry : fs::directory_iterator(volume)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "f.bin" || name == "filler") << c.name << ": left " << name;
        }
        if (c.result == kUnpackWriteFailed) {
            const std::string text = ErrorText();
            EXPECT_TRUE(text == "unpacker: file can't be write : vol\\f.bin" ||
                        text == "unpacker: file can't be create : vol\\f.bin")
                << c.name << ": " << text;
            EXPECT_EQ(ErrorCode(), uint32_t(ENOSPC)) << c.name;
        }
    }
}

// A part that cannot be stored on a full disk is refused, and the part file keeps exactly what
// it held before, so the download resumes from there.
TEST_F(UnpackerTest, PartThatDoesNotFitIsRefusedAndThePartFileKept) {
    const fs::path install = root_ / "small";
    fs::create_directories(install / "tmp");
    testenv::SmallFileSystem small(install / "tmp", 64 * 1024);
    if (!small.Mounted())
        GTEST_SKIP() << small.Why();
    CUnpackerThread& unpacker = Fresh(false, true, install);
    const Bytes bytes = ToBytes(testenv::RandomBytes(200 * 1024, 63));
    const std::string path = PartPath(bytes, install);
    ASSERT_TRUE(unpacker.addFilePart(path, nullptr, 0));
    CBuffer first;
    first.Append(bytes.data(), 16 * 1024);
    ASSERT_TRUE(unpacker.addFilePart(path, &first, 16 * 1024));
    CBuffer tooBig;
    tooBig.Append(bytes.data() + 16 * 1024, 150 * 1024);
    EXPECT_FALSE(unpacker.addFilePart(path, &tooBig, 150 * 1024));
    EXPECT_NE(unpacker.PartStoreError().find(std::strerror(ENOSPC)), std::string::npos)
        << unpacker.PartStoreError();
    uint64_t length = 0;
    uint32_t checksum = 0;
    ASSERT_TRUE(unpacker.GetFilePartInfo(path, length, checksum));
    EXPECT_EQ(length, 16u * 1024);
    EXPECT_EQ(checksum, Crc32(bytes.data(), 16 * 1024));
    EXPECT_EQ(testenv::ReadFileBytes(path), Bytes(bytes.begin(), bytes.begin() + 16 * 1024));
}

// What cannot be read as a package fails with the reader's text and stops the unpacker; a RAR
// archive without entries is a success. The reader is chosen by the content.
TEST_F(UnpackerTest, UnreadablePackagesFailAndStopTheUnpacker) {
    Bytes emptyRar;
    ASSERT_TRUE(WriteStoredRar({}, emptyRar));
    Bytes rarLooking = ToBytes("Rar!");
    rarLooking.resize(100, 0x33);
    struct Case {
        const char* kind;
        Bytes package;
        intptr_t result;
        const char* text;
    };
    const Case cases[] = {
        {"empty zip", ziptest::Build({}).bytes, kUnpackPackageFailed, "pkg file error or empty : "},
        {"not an archive", ToBytes("just some text"), kUnpackPackageFailed,
         "pkg file error or empty : "},
        {"rar marker only", rarLooking, kUnpackPackageFailed, "pkg(rar) file error or empty : "},
        {"rar without entries", emptyRar, kUnpackDone, ""},
    };
    for (const Case& c : cases) {
        CUnpackerThread& unpacker = Fresh();
        const std::string path = Deliver(c.package);
        unpacker.AddPackageTask(path);
        unpacker.FinishTasks();
        ASSERT_EQ(AwaitResult(), c.result) << c.kind;
        EXPECT_EQ(ErrorText(), c.result == kUnpackDone ? std::string() : c.text + path) << c.kind;
        CBuffer part;
        part.Append("x", 1);
        EXPECT_EQ(unpacker.addFilePart(path + ".other", &part, 1), c.result == kUnpackDone)
            << c.kind << ": a failure stops the unpacker";
    }
    // A task whose file is not held at all.
    CUnpackerThread& unpacker = Fresh();
    unpacker.AddPackageTask((install_ / "tmp" / "00000000.5").string());
    EXPECT_EQ(AwaitResult(), kUnpackPackageFailed);
    EXPECT_EQ(ErrorText(), "pkg/bin file can not be open");
}

// Tasks run in the order they were added; progress grows and ends at the total; a plain file task
// writes its file; each part file goes once written; with finishing asked the result 0 follows the
// last task.
TEST_F(UnpackerTest, TasksRunInOrderWithProgressAndTheFinalResult) {
    CUnpackerThread& unpacker = Fresh();
    const Bytes first =
        Zip({{"order.txt", "first"}, {"one.bin", testenv::RandomBytes(50000, 71)}}, 8);
    const Bytes second = StoredRar({{"order.txt", "second"}, {"two.bin", "two"}});
    const Bytes plain = ToBytes(testenv::RandomBytes(30000, 72));
    const std::string firstPath = Deliver(first);
    const std::string secondPath = Deliver(second);
    const std::string plainPath = Deliver(plain);
    unpacker.AddPackageTask(firstPath);
    unpacker.AddPackageTask(secondPath);
    unpacker.AddFileTask(plainPath, "Launcher.tmp.exe");
    unpacker.FinishTasks();
    ASSERT_EQ(AwaitResult(), kUnpackDone) << ErrorText();
    EXPECT_EQ(testenv::ReadFileText(install_ / "order.txt"), "second");
    EXPECT_EQ(testenv::ReadFileBytes(install_ / "Launcher.tmp.exe"), plain);
    ASSERT_FALSE(received_.progress.empty());
    EXPECT_TRUE(std::is_sorted(received_.progress.begin(), received_.progress.end()));
    EXPECT_EQ(received_.progress.back(), intptr_t(first.size() + second.size() + plain.size()));
    uint64_t length = 1;
    uint32_t checksum = 1;
    ASSERT_TRUE(unpacker.GetFilePartInfo(firstPath, length, checksum));
    EXPECT_EQ(length, 0u) << "an unpacked file holds nothing any more";
    for (const std::string& path : {firstPath, secondPath, plainPath})
        EXPECT_FALSE(fs::exists(path)) << path << ": a part file goes once its file is written";
}

// A signed update: no package is written before every one matched its SHA-256, a package that does
// not is dropped with its part file, and each file is put in place only when the bytes written
// match the manifest's SHA-256 for it.
TEST_F(UnpackerTest, SignedPackagesAreCheckedBeforeAnyIsWrittenAndEachFileAsItIsWritten) {
    const Bytes first = Zip({{"one.txt", "first"}}, 8);
    const Bytes second = Zip({{"sub/two.bin", "second"}}, 0);
    const auto digestOf = [](const Bytes& bytes) { return Sha256Of(bytes.data(), bytes.size()); };
    const std::string two = "second";
    struct Case {
        const char* name;
        bool secondPackageRight;
        bool fileDigestRight;
        intptr_t result;
    } cases[] = {
        {"all right", true, true, kUnpackDone},
        {"a package's bytes are not the signed ones", false, true, kUnpackPackageFailed},
        {"a file's bytes are not the signed ones", true, false, kUnpackPackageFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(install_);
        fs::create_directories(install_);
        CUnpackerThread& unpacker = Fresh(false, true, {}, true);
        auto digests = std::make_shared<FileDigestMap>();
        (*digests)["one.txt"] = Sha256Of("first", 5);
        (*digests)["sub\\two.bin"] =
            c.fileDigestRight ? Sha256Of(two.data(), two.size()) : Sha256Of("other", 5);
        unpacker.SetFileDigests(digests);
        const std::string firstPath = Deliver(first);
        const std::string secondPath = Deliver(second);
        unpacker.AddPackageTask(firstPath, digestOf(first));
        unpacker.AddPackageTask(secondPath,
                                c.secondPackageRight ? digestOf(second) : digestOf(first));
        // Nothing is written before the download's end is known.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fs::exists(install_ / "one.txt"));
        unpacker.FinishTasks();
        ASSERT_EQ(AwaitResult(), c.result) << ErrorDetail();
        if (c.result == kUnpackDone) {
            EXPECT_EQ(testenv::ReadFileText(install_ / "sub" / "two.bin"), "second");
            continue;
        }
        EXPECT_NE(ErrorDetail().find("SHA-256"), std::string::npos) << ErrorDetail();
        EXPECT_FALSE(fs::exists(install_ / "sub" / "two.bin"));
        if (!c.secondPackageRight) {
            EXPECT_FALSE(fs::exists(install_ / "one.txt")) << "written before all were checked";
            EXPECT_FALSE(fs::exists(secondPath)) << "a refused package is not kept";
        }
    }
}

// A signed package is checked as soon as it is queued, while later ones still download: a bad one
// ends the run without waiting for the download's end, and one checked early still writes
// nothing before every package was checked.
TEST_F(UnpackerTest, SignedPackagesAreCheckedAsTheyArriveAndWrittenOnlyAfterTheLast) {
    const Bytes first = Zip({{"one.txt", "first"}}, 8);
    const Bytes second = Zip({{"two.txt", "second"}}, 0);
    const Sha256Digest firstDigest = Sha256Of(first.data(), first.size());
    const Sha256Digest secondDigest = Sha256Of(second.data(), second.size());
    struct Case {
        const char* name;
        bool secondRight;
        bool finish;  // the download's end is announced
        intptr_t result;
    } cases[] = {
        {"a bad package is refused before the end", false, false, kUnpackPackageFailed},
        {"a bad package after a checked one fails them all", false, true, kUnpackPackageFailed},
        {"both right", true, true, kUnpackDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(install_);
        fs::create_directories(install_);
        CUnpackerThread& unpacker = Fresh(false, true, {}, true);
        unpacker.AddPackageTask(Deliver(first), firstDigest);
        // Time for the first to be checked on its own before the second arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fs::exists(install_ / "one.txt"));
        unpacker.AddPackageTask(Deliver(second), c.secondRight ? secondDigest : firstDigest);
        if (c.finish)
            unpacker.FinishTasks();
        ASSERT_EQ(AwaitResult(), c.result) << ErrorDetail();
        EXPECT_EQ(fs::exists(install_ / "one.txt"), c.result == kUnpackDone);
        EXPECT_EQ(fs::exists(install_ / "two.txt"), c.result == kUnpackDone);
        if (c.result != kUnpackDone) {
            EXPECT_NE(ErrorDetail().find("SHA-256"), std::string::npos) << ErrorDetail();
        }
    }
}

// While downloaded files are only kept, tasks wait: the end of the download is reported without
// touching the install folder (the part files stay for the next start), and setUnpack, before or
// after that end, applies them in order and reports the end once they are done.
TEST_F(UnpackerTest, KeptTasksWaitUntilSetUnpack) {
    const Bytes first = Zip({{"kept.txt", "first"}}, 8);
    const Bytes second = Zip({{"kept.txt", "second"}}, 0);
    enum Release { kNever, kBeforeFinish, kAfterFinish };
    for (Release release : {kNever, kBeforeFinish, kAfterFinish}) {
        fs::remove_all(install_);
        fs::create_directories(install_);
        CUnpackerThread& unpacker = Fresh(false, false);
        const std::string firstPath = Deliver(first);
        const std::string secondPath = Deliver(second);
        unpacker.AddPackageTask(firstPath);
        unpacker.AddPackageTask(secondPath);
        if (release == kBeforeFinish)
            unpacker.setUnpack();
        unpacker.FinishTasks();
        ASSERT_EQ(AwaitResult(), kUnpackDone) << "release " << release;
        if (release == kAfterFinish) {
            EXPECT_FALSE(fs::exists(install_ / "kept.txt")) << "nothing before the release";
            received_.results.clear();
            unpacker.setUnpack();
            ASSERT_EQ(AwaitResult(), kUnpackDone) << "the end is reported again";
        }
        if (release != kNever) {
            EXPECT_EQ(testenv::ReadFileText(install_ / "kept.txt"), "second") << release;
        } else {
            EXPECT_FALSE(fs::exists(install_ / "kept.txt"));
            EXPECT_EQ(testenv::ReadFileBytes(firstPath), first);
            EXPECT_EQ(testenv::ReadFileBytes(secondPath), second);
        }
    }
}

// A stop in the middle of a package ends it without a result: every file it leaves is whole (the
// one being written is dropped, not truncated), and the part file stays for the next start.
TEST_F(UnpackerTest, StopMidPackageLeavesOnlyWholeFilesAndThePartFile) {
    Tree files;
    for (int i = 0; i < 100; ++i)
        files["f" + std::to_string(1000 + i) + ".bin"] = testenv::RandomBytes(512 * 1024, 90 + i);
    const Bytes package = Zip(files, 0);
    CUnpackerThread& unpacker = Fresh();
    const std::string path = Deliver(package, 1 << 20);
    unpacker.AddPackageTask(path);
    // Stops as soon as the first file is in place: files are written without waiting for the
    // disk, so even the first progress message may come too late to land mid-package.
    const auto begun = [this] {
        for (const auto& entry : fs::directory_iterator(install_))
            if (entry.path().filename() != "tmp")
                return true;
        return false;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!begun() && received_.results.empty() && Clock::now() < deadline) {
        plat::Message message;
        if (plat::GetMessageTimeout(message, 1))
            plat::DispatchMessage(message);
    }
    unpacker.AbortUnpack();
    const Tree left = ReadTree(install_);
    EXPECT_LT(left.size(), files.size()) << "the stop came before the package ended";
    for (const auto& [name, data] : left) {
        ASSERT_TRUE(files.count(name)) << "left behind: " << name;
        EXPECT_EQ(data, files.at(name)) << name;
    }
    EXPECT_TRUE(received_.results.empty());
    EXPECT_EQ(testenv::ReadFileBytes(path), package);
    CBuffer part;
    part.Append("x", 1);
    EXPECT_FALSE(unpacker.addFilePart(path + ".other", &part, 1))
        << "a stopped unpacker refuses parts";
}

// Writes a stored ZIP of one large entry straight to disk, in pieces (the test itself must not
// hold it either, or the measurement would mean nothing).
void WriteLargeStoredZip(const fs::path& path, const std::string& name, size_t size) {
    const std::string block = testenv::RandomBytes(1 << 20, 81);
    uint32_t crc = 0;
    for (size_t at = 0; at < size; at += block.size())
        crc = Crc32Update(block.data(), std::min(block.size(), size - at), crc);
    ziptest::Built header = ziptest::Build({{name, "", 0}});
    // One stored entry: patch the sizes and CRC, then put the data between the local header and
    // the central directory.
    const size_t localEnd = header.centralOffsets[0];
    Bytes local(header.bytes.begin(), header.bytes.begin() + long(localEnd));
    Bytes tail(header.bytes.begin() + long(localEnd), header.bytes.end());
    ziptest::Set32(local, 14, crc);
    ziptest::Set32(local, 18, uint32_t(size));
    ziptest::Set32(local, 22, uint32_t(size));
    ziptest::Set32(tail, 16, crc);
    ziptest::Set32(tail, 20, uint32_t(size));
    ziptest::Set32(tail, 24, uint32_t(size));
    ziptest::Set32(tail, header.endRecordOffset - localEnd + 16, uint32_t(localEnd + size));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(local.data()), long(local.size()));
    for (size_t at = 0; at < size; at += block.size())
        out.write(block.data(), long(std::min(block.size(), size - at)));
    out.write(reinterpret_cast<const char*>(tail.data()), long(tail.size()));
}

// Builds a package in memory and writes it out; the memory goes before anything is measured.
void WriteBuiltPackage(const fs::path& path, const std::function<Bytes()>& build) {
    const Bytes bytes = build();
    testenv::WriteFileBytes(path, bytes.data(), bytes.size());
}

// Unpacking a 64 MiB package keeps the process's peak resident size within a few MiB of where it
// started: neither the package nor an entry is ever held whole, whatever the archive kind.
TEST_F(UnpackerTest, LargePackageUnpacksInBoundedMemory) {
    constexpr size_t kSize = 64u << 20;
    // Compressible, so that deflating it stays quick, but not one repeated byte.
    const auto content = [] {
        const std::string block = testenv::RandomBytes(1 << 16, 82);
        std::string text;
        text.reserve(kSize);
        while (text.size() < kSize)
            text += block;
        return text;
    };
    struct Case {
        const char* kind;
        std::function<void(const fs::path&)> stage;
    };
    const Case cases[] = {
        {"zip stored",
         [](const fs::path& path) { WriteLargeStoredZip(path, "big/large.bin", kSize); }},
        {"zip deflated",
         [&](const fs::path& path) {
             WriteBuiltPackage(path, [&] {
                 return ziptest::Build({{"big/large.bin", content(), 8}}).bytes;
             });
         }},
        {"rar stored",
         [&](const fs::path& path) {
             WriteBuiltPackage(path, [&] { return StoredRar({{"big/large.bin", content()}}); });
         }},
    };
    for (const Case& c : cases) {
        const fs::path install = root_ / "large";
        fs::remove_all(install);
        fs::create_directories(install / "tmp");
        const fs::path staged = root_ / "staged.pkg";
        c.stage(staged);
        // The part file is named after the package's CRC and size, computed in pieces.
        uint32_t crc = 0;
        {
            std::ifstream in(staged, std::ios::binary);
            std::vector<char> piece(1 << 20);
            while (in.read(piece.data(), long(piece.size())) || in.gcount() > 0)
                crc = Crc32Update(piece.data(), size_t(in.gcount()), crc);
        }
        CDownloadItem item;
        item.checksum = crc;
        item.size = fs::file_size(staged);
        const std::string path = PartFileName(install.string(), item, "1.0");
        fs::rename(staged, path);

        CUnpackerThread& unpacker = Fresh(false, true, install);
        if (!testenv::ResetPeakResident())
            GTEST_SKIP() << "the peak resident size cannot be reset here";
        const size_t before = testenv::ResidentBytes();
        ASSERT_TRUE(unpacker.addFilePart(path, nullptr, 0));
        unpacker.SealFilePart(path);
        unpacker.AddPackageTask(path);
        unpacker.FinishTasks();
        ASSERT_EQ(AwaitResult(), kUnpackDone) << c.kind << ": " << ErrorText();
        const size_t peak = testenv::PeakResidentBytes();
        const size_t growth = peak - std::min(before, peak);
        std::printf("%s: peak resident growth while unpacking %zu MiB: %.1f MiB\n", c.kind,
                    kSize >> 20, double(growth) / (1 << 20));
        EXPECT_LT(growth, size_t(8) << 20) << c.kind;
        EXPECT_EQ(fs::file_size(install / "big" / "large.bin"), kSize) << c.kind;
    }
}

}  // namespace
