// The checker thread on real temporary install folders with small manifests, its results
// arriving as messages at a window served on the test thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/crc32.h"
#include "common/sha256.h"
#include "launcher/core/private_messages.h"
#include "launcher/update/checker_thread.h"
#include "platform/files/folders.h"
#include "platform/text/text.h"
#include "tests/support/crc_forge.h"
#include "tests/support/no_new_threads.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "window_system/message.h"

namespace {

[[maybe_unused]] const auto* const kSandbox = testenv::SandboxEnvironment::Register();

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kLauncherBytes = "launcher executable bytes";

struct FileRow {
    std::string path;  // manifest form, "\" separators
    std::string content;
};

struct PackRow {
    std::string type;
    std::string file;
    uint64_t size;
    std::vector<FileRow> files;
};

std::string Attr(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + value + "\"";
}

std::string CrcText(const std::string& content) {
    return std::to_string(Crc32(content.data(), content.size()));
}

// An update manifest of the packages; extra is put before the closing tag (IGNORE and the like).
// A signed manifest's packages and files carry their SHA-256 as well.
std::string Manifest(const std::vector<PackRow>& packs, const std::string& rootAttributes = {},
                     const std::string& extra = {}, bool withDigests = false) {
    const auto digest = [&](const std::string& content) {
        return withDigests ? Attr("sha256", Sha256Hex(Sha256Of(content.data(), content.size())))
                           : std::string();
    };
    std::string xml =
        "<update" +
        (rootAttributes.empty() ? Attr("modification", "m1") + Attr("clientVersion", "1.2.3")
                                : rootAttributes) +
        ">\n";
    for (const PackRow& pack : packs) {
        xml += "<PACK" + Attr("type", pack.type) + Attr("file", pack.file) + Attr("crc", "7") +
               Attr("size", std::to_string(pack.size)) + digest(pack.file) + ">\n";
        for (const FileRow& file : pack.files)
            xml += " <FILE" + Attr("file", file.path) + Attr("crc", CrcText(file.content)) +
                   Attr("size", std::to_string(file.content.size())) + digest(file.content) +
                   "/>\n";
        xml += "</PACK>\n";
    }
    return xml + extra + "</update>\n";
}

std::string Native(const std::string& manifestPath) {
    std::string native = manifestPath;
    for (char& c : native)
        if (c == '\\')
            c = '/';
    return native;
}

// The base installation: two full packages and the launcher.
const std::vector<PackRow> kBasePacks = {
    {"full", "pack_a.zip", 1000, {{"data\\x.bin", "xxxx-content"}, {"data\\y.bin", "yyyy"}}},
    {"full", "pack_b.zip", 500, {{"b.bin", "bbbbbbbb"}}},
};

struct Received {
    uintptr_t wParam;
    intptr_t lParam;
};

class CheckerTest : public ::testing::Test {
public:
    void SetUp() override {
        install_ = std::make_unique<testenv::TempDir>();
        outside_ = std::make_unique<testenv::TempDir>();
        Write("Launcher.exe", kLauncherBytes);
        plat::WindowOptions options;
        options.topLevel = false;
        window_ = plat::CreateWindow(options, [this](plat::WindowHandle window, uint32_t message,
                                                     uintptr_t wParam, intptr_t lParam) {
            if (message != eWindowsMessage_CheckResult)
                return plat::DefWindowProc(window, message, wParam, lParam);
            received_.push_back({wParam, lParam});
            if (lParam == eCheckResult_ServerInfo && autoContinue_)
                checker_->Continue();
            return intptr_t{0};
        });
        ASSERT_NE(window_, plat::kNoWindow);
        checker_ = std::make_shared<CCheckerThread>();
        checker_->SetRunningLauncher(Launcher("1.0"));
        checker_->SetLog([this](const std::string& line) { log_.push_back(line); });
        queue_ = std::make_shared<CheckerQueue>();
    }

    void TearDown() override {
        checker_->StopCheck();
        EXPECT_TRUE(checker_->Stop(5000));
        plat::DestroyWindow(window_);
    }

    // A fresh folder, window and checker for the next case of a table.
    void Reset() {
        TearDown();
        received_.clear();
        log_.clear();
        autoContinue_ = true;
        SetUp();
    }

    RunningLauncher Launcher(const std::string& version) const {
        RunningLauncher launcher;
        launcher.version = version;
        launcher.executablePath = Path("Launcher.exe");
        launcher.checksum = [] {
            return std::optional<uint32_t>(Crc32(kLauncherBytes.data(), kLauncherBytes.size()));
        };
        return launcher;
    }

    std::string Path(const std::string& relative) const {
        return (install_->path() / Native(relative)).string();
    }
    void Write(const std::string& relative, const std::string& content) const {
        const fs::path path = install_->path() / Native(relative);
        fs::create_directories(path.parent_path());
        testenv::WriteFileText(path, content);
    }
    void Install(const std::vector<PackRow>& packs) const {
        for (const PackRow& pack : packs)
            for (const FileRow& file : pack.files)
                Write(file.path, file.content);
    }

    CheckerInputs Inputs(const std::string& server, const std::string& local) const {
        CheckerInputs inputs;
        inputs.installFolder = install_->path().string();
        inputs.launcherFileName = "Launcher.exe";
        inputs.language = "en";
        inputs.serverManifest = server;
        inputs.localManifest = local;
        inputs.logicWindow = window_;
        return inputs;
    }

    // Serves the window until the condition holds (at most 10 s).
    bool PumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() >= deadline)
                return false;
            plat::Message message;
            if (plat::GetMessageTimeout(message, 20))
                plat::DispatchMessage(message);
        }
        return true;
    }

    bool HasFinal() const {
        for (const Received& r : received_)
            if (r.lParam != eCheckResult_ServerInfo)
                return true;
        return false;
    }

    // Starts the configured check and serves it to its final result; returns that lParam.
    intptr_t RunCheck(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        received_.clear();
        EXPECT_TRUE(checker_->Start());
        EXPECT_TRUE(PumpUntil([this] { return HasFinal(); }, limit)) << "no final result";
        EXPECT_TRUE(checker_->Stop(5000));
        return received_.empty() ? -1 : received_.back().lParam;
    }

    intptr_t RunFull(const std::string& server, const std::string& local = {}, bool cleanup = false,
                     bool additional = true) {
        checker_->ConfigureFull(Inputs(server, local), queue_, cleanup, additional);
        return RunCheck();
    }

    std::vector<std::string> QueueNames() const {
        std::vector<std::string> names;
        for (const CDownloadItem& item : queue_->items)
            names.push_back(item.name);
        return names;
    }

    std::unique_ptr<testenv::TempDir> install_;
    std::unique_ptr<testenv::TempDir> outside_;
    plat::WindowHandle window_ = plat::kNoWindow;
    std::shared_ptr<CCheckerThread> checker_;
    std::shared_ptr<CheckerQueue> queue_;
    std::vector<Received> received_;
    std::vector<std::string> log_;
    bool autoContinue_ = true;
};

// What a full check finds after one change to a good installation.
struct VerifyCase {
    const char* name;
    std::function<void(CheckerTest&)> change;
    std::vector<std::string> queued;
};

TEST_F(CheckerTest, FullCheckQueuesThePackagesOfBadFiles) {
    const std::vector<VerifyCase> cases = {
        {"all_good", [](CheckerTest&) {}, {}},
        {"same_size_wrong_crc",
         [](CheckerTest& t) { t.Write("b.bin", "bbbbbbbX"); },
         {"pack_b.zip"}},
        {"missing", [](CheckerTest& t) { fs::remove(t.Path("data\\y.bin")); }, {"pack_a.zip"}},
        {"size_changed", [](CheckerTest& t) { t.Write("data\\y.bin", "yyyyy"); }, {"pack_a.zip"}},
        {"folder_in_place_of_file",
         [](CheckerTest& t) {
             fs::remove(t.Path("b.bin"));
             fs::create_directory(t.Path("b.bin"));
         },
         {"pack_b.zip"}},
        {"two_packages",
         [](CheckerTest& t) {
             t.Write("b.bin", "bbbbbbbX");
             fs::remove(t.Path("data\\x.bin"));
         },
         {"pack_a.zip", "pack_b.zip"}},
        {"other_letter_case_on_disk",
         [](CheckerTest& t) {
             fs::rename(t.Path("data"), t.Path("DATA"));
             fs::rename(t.Path("DATA/x.bin"), t.Path("DATA/X.Bin"));
         },
         {}},
        // An identical file outside, reached through a link, is not the installed file.
        {"link_to_identical_file",
         [](CheckerTest& t) {
             testenv::WriteFileText(t.outside_->path() / "b.bin", "bbbbbbbb");
             fs::remove(t.Path("b.bin"));
             fs::create_symlink(t.outside_->path() / "b.bin", t.Path("b.bin"));
         },
         {"pack_b.zip"}},
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Install(kBasePacks);
        c.change(*this);
        queue_->items.push_back({"stale.zip", {}, 1, 1, 0, 1});
        queue_->totalBytes = 99;
        const std::string manifest = Manifest(kBasePacks);
        EXPECT_EQ(RunFull(manifest, manifest), eCheckResult_Done);
        EXPECT_EQ(QueueNames(), c.queued);
        EXPECT_EQ(checker_->UpToDate(), c.queued.empty());
        uint64_t total = 0;
        for (const CDownloadItem& item : queue_->items) {
            const PackRow& pack = item.name == "pack_a.zip" ? kBasePacks[0] : kBasePacks[1];
            EXPECT_EQ(item.size, pack.size);
            EXPECT_EQ(item.checksum, 7u);
            EXPECT_EQ(item.present, 0u);
            EXPECT_EQ(item.remaining, pack.size);
            EXPECT_TRUE(item.address.GetServerUrl().empty());
            total += pack.size;
        }
        EXPECT_EQ(queue_->totalBytes, total);
    }
}

// A check answers from the run's memory for a file still in the state it was read in: here the
// memory holds the good digest of a file whose bytes went bad without any change its identity
// shows, so only an answer from memory calls the file good.
TEST_F(CheckerTest, ChecksOfOneRunShareWhatTheyRead) {
    Install(kBasePacks);
    Write("b.bin", "bbbbbbbX");
    const std::string manifest = Manifest(kBasePacks);
    EXPECT_EQ(RunFull(manifest, manifest), eCheckResult_Done);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"pack_b.zip"});

    auto memory = std::make_shared<CDigestMemory>();
    plat::FileHandle file;
    plat::FileIdentity identity;
    ASSERT_TRUE(file.Open(Path("b.bin"), plat::FileOpen::ReadExisting));
    ASSERT_TRUE(file.Identity(identity));
    FileDigest good;
    good.read = true;
    good.size = 8;
    good.crc = Crc32("bbbbbbbb", 8);
    memory->Keep(Path("b.bin"), identity, good, identity.changedNs + 60'000'000'000);
    checker_->SetDigestMemory(memory);
    EXPECT_EQ(RunFull(manifest, manifest), eCheckResult_Done);
    EXPECT_TRUE(QueueNames().empty());
    EXPECT_TRUE(checker_->UpToDate());
}

// The files are read ahead on several threads; the bad ones still come out in the manifest's
// order, with more files than are read ahead at once.
TEST_F(CheckerTest, BadFilesAreFoundInManifestOrder) {
    std::vector<PackRow> packs;
    std::vector<std::string> bad;
    for (int p = 0; p < 4; ++p) {
        PackRow pack{"full", "pack_" + std::to_string(p) + ".zip", 100, {}};
        for (int i = 0; i < 60; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "d%d\\f%03d.bin", p, i);
            // Sizes differ so that the helpers finish out of order.
            pack.files.push_back({name, std::string(size_t(i * 7919 % 40000), char('a' + i % 26))});
        }
        packs.push_back(pack);
    }
    Install(packs);
    for (const PackRow& pack : packs)
        for (size_t i = 0; i < pack.files.size(); ++i) {
            const std::string& path = pack.files[i].path;
            if (i % 7 == 3) {
                Write(path, pack.files[i].content + "!");
                bad.push_back(path);
            } else if (i % 11 == 5) {
                fs::remove(Path(path));
                bad.push_back(path);
            }
        }
    ASSERT_EQ(RunFull(Manifest(packs)), eCheckResult_Done);
    std::vector<std::string> found;
    for (const FileToUpdate& file : checker_->FilesToUpdate())
        found.emplace_back(file.path);
    EXPECT_EQ(found, bad);
}

// A large game's paths are resolved in two halves at once: each file is still judged by its own
// entry of the signed manifest and of the record, wherever the halves meet.
TEST_F(CheckerTest, ALargeGameIsJudgedFileByFileAcrossItsHalves) {
    constexpr int kFiles = 4400;
    PackRow pack{"full", "many.zip", 100, {}};
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d%02d\\f%04d.bin", i / 100, i);
        // Each file its own content and length: one judged by another's entry is wrong.
        pack.files.push_back(
            {name, "file " + std::to_string(i) + std::string(size_t(i % 13), '.')});
    }
    const std::vector<PackRow> packs = {pack};
    Install(packs);
    const std::string manifest = Manifest(packs, {}, {}, true);
    checker_->RequireDigests(true);
    // Settled, so that the first check records what it reads.
    std::this_thread::sleep_for(std::chrono::nanoseconds(kSettledNs) +
                                std::chrono::milliseconds(300));
    const auto check = [&](int read, int known) {
        // A fresh memory each time: only the record speaks for a file not read.
        checker_->SetDigestMemory(std::make_shared<CDigestMemory>());
        log_.clear();
        checker_->ConfigureFull(Inputs(manifest, manifest), queue_, false, true);
        // Thousands of files, also under a sanitizer.
        EXPECT_EQ(RunCheck(std::chrono::seconds(120)), eCheckResult_Done);
        const std::string counts = "Checker: " + std::to_string(read) + " files read";
        const std::string recalled = ", " + std::to_string(known) + " known unchanged";
        bool found = false;
        for (const std::string& line : log_)
            found = found || (line.rfind(counts, 0) == 0 && line.ends_with(recalled));
        EXPECT_TRUE(found) << "expected " << counts << "..." << recalled;
        std::vector<std::string> wrong;
        for (const FileToUpdate& file : checker_->FilesToUpdate())
            wrong.emplace_back(file.path);
        return wrong;
    };
    EXPECT_TRUE(check(kFiles, 0).empty());
    EXPECT_TRUE(checker_->UpToDate());
    EXPECT_TRUE(check(0, kFiles).empty());
    EXPECT_TRUE(checker_->UpToDate());

    // Near the start, near the middle on either side and near the end: another content, one
    // with the CRC-32 and length of the right one, and a file gone.
    const std::vector<int> changed = {3, kFiles / 2 - 1, kFiles / 2, kFiles - 2};
    for (const int i : changed) {
        const FileRow& file = pack.files[size_t(i)];
        std::vector<uint8_t> bytes(file.content.begin(), file.content.end());
        bytes.back() ^= 0x20;
        if (i == kFiles / 2)
            testenv::ForceCrc32(bytes, 0, Crc32(file.content.data(), file.content.size()));
        Write(file.path, std::string(bytes.begin(), bytes.end()));
    }
    fs::remove(Path(pack.files[kFiles - 1].path));
    std::vector<std::string> expected;
    for (const int i : changed)
        expected.push_back(pack.files[size_t(i)].path);
    expected.push_back(pack.files[kFiles - 1].path);
    EXPECT_EQ(check(int(changed.size()), kFiles - 5), expected);
    EXPECT_FALSE(checker_->UpToDate());
}

TEST_F(CheckerTest, FastModeTrustsOnlyEqualLocalEntries) {
    struct Case {
        const char* name;
        std::string localContent;  // the content the local manifest describes for b.bin
        std::vector<std::string> queued;
        std::wstring blockerStart;
    };
    const std::vector<Case> cases = {
        // The local entry equals the server's: b.bin is not read for the queue, but the run check
        // reads every local file and finds it damaged.
        {"equal_entry_trusted", "bbbbbbbb", {}, L"run blocker: [crc mismatch], file = "},
        {"different_entry_read", "other-content", {"pack_b.zip"}, L"run blocker: [crc mismatch]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Install(kBasePacks);
        Write("b.bin", "damaged!");
        std::vector<PackRow> localPacks = kBasePacks;
        localPacks[1].files[0].content = c.localContent;
        checker_->ConfigureFast(Inputs(Manifest(kBasePacks), Manifest(localPacks)), queue_, true,
                                false);
        EXPECT_EQ(RunCheck(), eCheckResult_Done);
        EXPECT_EQ(QueueNames(), c.queued);
        EXPECT_FALSE(checker_->UpToDate());
        EXPECT_EQ(checker_->RunBlocker().rfind(c.blockerStart, 0), 0u)
            << plat::ToUtf8(checker_->RunBlocker());
    }
}

TEST_F(CheckerTest, FastModeOnAGoodInstallationSaysWhyTheClientWaits) {
    Install(kBasePacks);
    Write("junk.tmp", "not listed");
    const std::string manifest = Manifest(kBasePacks);
    checker_->ConfigureFast(Inputs(manifest, manifest), queue_, true, true);
    EXPECT_EQ(RunCheck(), eCheckResult_Done);
    EXPECT_TRUE(queue_->items.empty());
    EXPECT_EQ(checker_->RunBlocker(), L"run blocker: [cmd - fast check]");
    EXPECT_FALSE(checker_->UpToDate());
    // Trusting the local manifest never cleans up.
    EXPECT_TRUE(fs::exists(Path("junk.tmp")));
}

TEST_F(CheckerTest, RunCheckComparesModificationAndClientVersion) {
    struct Case {
        const char* name;
        std::string local;
        std::string server;
        bool upToDate;
    };
    auto root = [](const std::string& modification, const std::string& version) {
        return Attr("modification", modification) + Attr("clientVersion", version);
    };
    const std::vector<Case> cases = {
        {"third_component_changed", root("m1", "1.2.3"), root("m1", "1.2.9"), true},
        {"second_component_changed", root("m1", "1.2.3"), root("m1", "1.3.3"), false},
        {"prefix_of_other_length", root("m1", "1.2.3"), root("m1", "1.22.3"), false},
        {"fewer_than_two_dots", root("m1", "1.2"), root("m1", "1.2"), false},
        {"modification_changed", root("m1", "1.2.3"), root("m2", "1.2.3"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Install(kBasePacks);
        EXPECT_EQ(RunFull(Manifest(kBasePacks, c.server), Manifest(kBasePacks, c.local)),
                  eCheckResult_Done);
        EXPECT_TRUE(queue_->items.empty());
        EXPECT_EQ(checker_->UpToDate(), c.upToDate);
    }
}

TEST_F(CheckerTest, NoLocalManifestMeansNotUpToDate) {
    Install(kBasePacks);
    for (const std::string& local : {std::string(), std::string("<update><PACK")}) {
        log_.clear();
        EXPECT_EQ(RunFull(Manifest(kBasePacks), local), eCheckResult_Done);
        EXPECT_TRUE(queue_->items.empty());
        EXPECT_FALSE(checker_->UpToDate());
        // The installed manifest is parsed beside the server's; why it failed is still told, in
        // its place among the check's lines.
        const auto why = std::find_if(log_.begin(), log_.end(), [](const std::string& line) {
            return line.rfind("Local manifest: ", 0) == 0;
        });
        const auto counted = std::find_if(log_.begin(), log_.end(), [](const std::string& line) {
            return line.find(" files read (") != std::string::npos;
        });
        EXPECT_NE(counted, log_.end());
        if (local.empty())
            EXPECT_EQ(why, log_.end());
        else
            EXPECT_LT(why, counted);
    }
}

TEST_F(CheckerTest, InstalledManifestIsReadInItsTurnWhenNoThreadCanBeHad) {
    Install(kBasePacks);
    // Another text than the server's, the same installation: read, it finds the game up to date.
    checker_->ConfigureFull(Inputs(Manifest(kBasePacks), Manifest(kBasePacks) + "\n"), queue_,
                            false, true);
    autoContinue_ = false;
    std::atomic<bool> go{false};
    // The check runs on a thread of the test's, started while threads can still be had.
    std::thread runner([&] {
        while (!go)
            std::this_thread::yield();
        checker_->Run();
    });
    testenv::NoNewThreads none;
    EXPECT_TRUE(none.Active());
    EXPECT_THROW(std::thread([] {}).join(), std::system_error);
    go = true;
    // The installed manifest is read once the server's is (the pause comes after both started).
    const bool paused = PumpUntil([this] { return !received_.empty(); });
    none.Lift();
    checker_->Continue();
    EXPECT_TRUE(paused);
    EXPECT_TRUE(PumpUntil([this] { return HasFinal(); }));
    runner.join();
    ASSERT_FALSE(received_.empty());
    EXPECT_EQ(received_.back().lParam, eCheckResult_Done);
    EXPECT_TRUE(queue_->items.empty());
    EXPECT_TRUE(checker_->UpToDate());
}

TEST_F(CheckerTest, InstalledExternalApplicationsAreChecked) {
    struct Case {
        const char* name;
        std::set<std::string> installed;
        std::vector<std::string> queued;
    };
    const std::vector<Case> cases = {
        {"installed", {"tool.zip"}, {"tool.zip"}},
        {"not_installed", {}, {}},
    };
    std::vector<PackRow> packs = kBasePacks;
    packs.push_back({"ext", "tool.zip", 70, {{"tool\\tool.bin", "tool"}}});
    const std::string info =
        "<INFO lang=\"en\"><NAME>Tool</NAME><EXEC>tool\\tool.bin</EXEC></INFO>";
    std::string manifest = Manifest(packs);
    manifest.insert(manifest.find("<FILE file=\"tool"), info);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Install(packs);
        Write("tool\\tool.bin", "TOOL");
        checker_->SetInstalledExternalPackages(c.installed);
        EXPECT_EQ(RunFull(manifest, manifest), eCheckResult_Done);
        EXPECT_EQ(QueueNames(), c.queued);
        ASSERT_EQ(checker_->ExternalApplications().size(), 1u);
        EXPECT_EQ(checker_->ExternalApplications()[0].name, "Tool");
        // The local manifest knows no external files, so only the queue tells that the
        // installation is not complete.
        EXPECT_EQ(checker_->UpToDate(), c.queued.empty());
    }
}

TEST_F(CheckerTest, CheaperIncrementReplacesThePackages) {
    std::vector<PackRow> packs = kBasePacks;
    packs.push_back(
        {"increment", "inc_1.zip", 1200, {{"data\\x.bin", "xxxx-content"}, {"b.bin", "bbbbbbbb"}}});
    Install(packs);
    Write("b.bin", "bbbbbbbX");
    Write("data\\x.bin", "xxxx-contenX");
    EXPECT_EQ(RunFull(Manifest(packs)), eCheckResult_Done);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"inc_1.zip"});
    EXPECT_EQ(queue_->totalBytes, 1200u);
}

TEST(PackageChoice, IncrementIsTakenWhenItHoldsEveryFileAndIsCheaper) {
    const std::map<std::string, ManifestPackage> packages = {
        {"a.zip", {PackageType::Full, PackagePlatform::Any, "a.zip", 1, 600}},
        {"b.zip", {PackageType::Full, PackagePlatform::Any, "b.zip", 2, 400}},
    };
    const std::vector<FileToUpdate> both = {{"x", "a.zip"}, {"y", "b.zip"}};
    const std::set<std::string> packs = {"a.zip", "b.zip"};
    struct Case {
        const char* name;
        std::vector<FileToUpdate> files;
        std::vector<ManifestIncrement> increments;
        std::set<std::string> chosen;
    };
    auto inc = [](const std::string& file, uint64_t size, std::set<std::string> names) {
        ManifestIncrement increment;
        increment.packageFile = file;
        increment.size = size;
        increment.files = std::move(names);
        return increment;
    };
    const std::vector<Case> cases = {
        {"smaller_holding_all", both, {inc("i.zip", 900, {"x", "y", "z"})}, {"i.zip"}},
        {"equal_size", both, {inc("i.zip", 1000, {"x", "y"})}, {"i.zip"}},
        {"larger", both, {inc("i.zip", 1001, {"x", "y"})}, packs},
        {"missing_a_file", both, {inc("i.zip", 10, {"x"})}, packs},
        {"smallest_of_usable",
         both,
         {inc("i1.zip", 800, {"x", "y"}), inc("i2.zip", 700, {"x", "y"}), inc("i3.zip", 5, {"y"})},
         {"i2.zip"}},
        {"first_of_equal",
         both,
         {inc("i1.zip", 700, {"x", "y"}), inc("i2.zip", 700, {"x", "y"})},
         {"i1.zip"}},
        {"too_large_to_count",
         {{"x", "huge.zip"}},
         {inc("i.zip", 1000000000, {"x"})},
         {"huge.zip"}},
        {"nothing_to_update", {}, {inc("i.zip", 0, {})}, {}},
    };
    std::map<std::string, ManifestPackage> withHuge = packages;
    withHuge["huge.zip"] = {PackageType::Full, PackagePlatform::Any, "huge.zip", 3, 5000000000};
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChoosePackages(c.files, withHuge, c.increments), c.chosen);
    }
}

TEST_F(CheckerTest, AdditionalPackagesOnlyWhenSelected) {
    struct Case {
        const char* name;
        bool writeList;
        bool additionalEnabled;
        std::vector<std::string> queued;
    };
    const std::vector<Case> cases = {
        {"not_selected", false, true, {}},
        {"selected", true, true, {"extra.zip"}},
        {"selected_but_disabled", true, false, {}},
    };
    std::vector<PackRow> packs = kBasePacks;
    packs.push_back({"add", "extra.zip", 300, {{"extra\\e.bin", "eeee"}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Install(kBasePacks);
        if (c.writeList) {
            std::vector<uint8_t> record = plat::ToUtf16Le(L"extra.zip");
            record.resize(128, 0);
            testenv::WriteFileBytes(install_->path() / "addpkg.dat", record.data(), record.size());
        }
        EXPECT_EQ(RunFull(Manifest(packs), {}, false, c.additionalEnabled), eCheckResult_Done);
        EXPECT_EQ(QueueNames(), c.queued);
    }
}

// A list of chosen extra packages that cannot be used (damaged, oversized) leaves their files
// looking like strangers: nothing is cleaned up then, and the reason is logged.
TEST_F(CheckerTest, AnUnusableExtraPackageListKeepsTheirFiles) {
    std::vector<PackRow> packs = kBasePacks;
    packs.push_back({"add", "extra.zip", 300, {{"extra\\e.bin", "eeee"}}});
    for (const std::string& list : {std::string("x"), std::string((4u << 20) + 128, 'a')}) {
        SCOPED_TRACE(list.size());
        Reset();
        Install(kBasePacks);
        Write("extra\\e.bin", "eeee");
        testenv::WriteFileText(install_->path() / "addpkg.dat", list);
        EXPECT_EQ(RunFull(Manifest(packs), {}, true), eCheckResult_Done);
        EXPECT_TRUE(fs::exists(Path("extra\\e.bin"))) << "a chosen package's file was deleted";
    }
}

// The wizard offers the applications of the manifest; what the player chooses there must not
// unselect the extra packages a client downloaded, whose files the cleanup would then remove.
TEST_F(CheckerTest, TheApplicationsChosenInTheWizardKeepTheListsOtherPackages) {
    std::vector<PackRow> packs = kBasePacks;
    packs.push_back({"add", "extra.zip", 300, {{"extra\\e.bin", "eeee"}}});
    packs.push_back({"ext", "tool.zip", 70, {{"tool\\tool.bin", "tool"}}});
    std::string manifest = Manifest(packs);
    manifest.insert(manifest.find("<FILE file=\"tool"),
                    "<INFO lang=\"en\"><NAME>Tool</NAME><EXEC>tool\\tool.bin</EXEC></INFO>");
    for (const std::set<std::string>& chosen :
         {std::set<std::string>{}, std::set<std::string>{"tool.zip"}}) {
        SCOPED_TRACE(chosen.empty() ? "no application" : "the application");
        Reset();
        autoContinue_ = false;
        Install(kBasePacks);
        Write("extra\\e.bin", "eeee");
        std::vector<uint8_t> record = plat::ToUtf16Le(L"extra.zip");
        record.resize(128, 0);
        testenv::WriteFileBytes(install_->path() / "addpkg.dat", record.data(), record.size());
        checker_->ConfigureFull(Inputs(manifest, {}), queue_, true, true);
        ASSERT_TRUE(checker_->Start());
        ASSERT_TRUE(PumpUntil([this] { return !received_.empty(); }));
        checker_->SetChosenAdditionalPackages(chosen);
        checker_->Continue();
        ASSERT_TRUE(PumpUntil([this] { return HasFinal(); }));
        EXPECT_TRUE(checker_->Stop(5000));
        EXPECT_EQ(received_.back().lParam, eCheckResult_Done);
        EXPECT_TRUE(fs::exists(Path("extra\\e.bin"))) << "a downloaded package's file was deleted";
        EXPECT_TRUE(checker_->SelectedAdditionalPackages().contains("extra.zip"));
        EXPECT_EQ(checker_->SelectedAdditionalPackages().contains("tool.zip"), !chosen.empty());
    }
}

TEST_F(CheckerTest, PackagesOnlyExaminesTheGivenAdditionalPackages) {
    std::vector<PackRow> packs = kBasePacks;
    packs.push_back({"add", "extra.zip", 300, {{"extra\\e.bin", "eeee"}}});
    packs.push_back({"add", "other.zip", 300, {{"other\\o.bin", "oooo"}}});
    // The full packages are damaged too, but a client asked only for one package.
    Write("b.bin", "damaged");
    checker_->ConfigurePackagesOnly(install_->path().string(), Manifest(packs), queue_,
                                    {"extra.zip"}, window_);
    EXPECT_EQ(RunCheck(), eCheckResult_Done);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"extra.zip"});
}

TEST_F(CheckerTest, IgnoredFilesAreNotChecked) {
    std::vector<PackRow> packs = kBasePacks;
    packs.push_back({"full", "cfg.zip", 50, {{"cfg\\user.ini", "defaults"}}});
    Install(kBasePacks);
    EXPECT_EQ(RunFull(Manifest(packs, {}, "<IGNORE><FILE file=\"*\\*.ini\"/></IGNORE>\n")),
              eCheckResult_Done);
    EXPECT_TRUE(queue_->items.empty());
    EXPECT_EQ(RunFull(Manifest(packs)), eCheckResult_Done);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"cfg.zip"});
}

TEST_F(CheckerTest, NewerLauncherEndsTheCheckBeforeAnyFileIsRead) {
    struct Case {
        const char* name;
        std::string running;
        std::string attributes;  // launcher attributes of the server manifest
        intptr_t result;
    };
    const std::string size = std::to_string(kLauncherBytes.size());
    const std::string crc = CrcText(kLauncherBytes);
    auto launcher = [](const std::string& version, const std::string& size,
                       const std::string& crc) {
        return Attr("modification", "m1") + Attr("clientVersion", "1.2.3") +
               Attr("launcherVersion", version) + Attr("launcherSize", size) +
               (crc.empty() ? std::string() : Attr("launcherCRC", crc));
    };
    const std::vector<Case> cases = {
        {"other_version", "1.0", launcher("1.1", size, crc), eCheckResult_NewLauncher},
        {"other_size", "1.0", launcher("1.0", size + "1", crc), eCheckResult_NewLauncher},
        {"other_crc", "1.0", launcher("1.0", size, "12345"), eCheckResult_NewLauncher},
        {"same_launcher", "1.0", launcher("1.0", size, crc), eCheckResult_Done},
        {"same_without_crc", "1.0", launcher("1.0", size, ""), eCheckResult_Done},
        {"no_launcher_information", "1.0", Attr("modification", "m1"), eCheckResult_Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Install(kBasePacks);
        Write("b.bin", "damaged!");
        checker_->SetRunningLauncher(Launcher(c.running));
        queue_->items.push_back({"untouched.zip", {}, 1, 1, 0, 1});
        EXPECT_EQ(RunFull(Manifest(kBasePacks, c.attributes)), c.result);
        const bool newer = c.result == eCheckResult_NewLauncher;
        EXPECT_EQ(checker_->NewLauncher(), newer);
        EXPECT_EQ(QueueNames(), newer ? std::vector<std::string>{"untouched.zip"}
                                      : std::vector<std::string>{"pack_b.zip"});
        if (newer) {
            EXPECT_EQ(checker_->RunBlocker(), L"run blocker: [new launcher available]");
        }
    }
}

TEST_F(CheckerTest, UnreadableServerManifestFails) {
    for (const std::string& server :
         {std::string(), std::string("<update><PACK"),
          Manifest(kBasePacks, {}, "<IGNORE><FILE file=\"\"/></IGNORE>")}) {
        received_.clear();
        checker_->ConfigureFull(Inputs(server, {}), queue_, true, true);
        EXPECT_EQ(RunCheck(), eCheckResult_Failed);
        ASSERT_EQ(received_.size(), 1u) << "no pause before a failure";
    }
}

TEST_F(CheckerTest, PausesUntilContinuedAndHandsOverItsDocument) {
    autoContinue_ = false;
    Install(kBasePacks);
    const std::string manifest = Manifest(kBasePacks);
    checker_->ConfigureFull(Inputs(manifest, manifest), queue_, false, true);
    ASSERT_TRUE(checker_->Start());
    ASSERT_TRUE(PumpUntil([this] { return !received_.empty(); }));
    EXPECT_EQ(received_[0].lParam, eCheckResult_ServerInfo);
    EXPECT_EQ(received_[0].wParam, 0u);
    // Paused: nothing more arrives until the logic object lets it go on.
    EXPECT_FALSE(
        PumpUntil([this] { return received_.size() > 1; }, std::chrono::milliseconds(300)));
    checker_->Continue();
    ASSERT_TRUE(PumpUntil([this] { return received_.size() > 1; }));
    EXPECT_TRUE(checker_->Stop(5000));
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[1].lParam, eCheckResult_Done);
    std::string document;
    EXPECT_TRUE(checker_->ResultDocument(received_[1].wParam, document));
    EXPECT_EQ(document, manifest);
    // A result of an earlier check does not fetch the document of the next one.
    checker_->ConfigureFull(Inputs(manifest, manifest), queue_, false, true);
    EXPECT_FALSE(checker_->ResultDocument(received_[1].wParam, document));
}

TEST_F(CheckerTest, StopEndsTheCheckWithoutResult) {
    enum class When { BeforeStart, WhilePaused, WhileReading };
    struct Case {
        const char* name;
        When when;
    };
    for (const Case c : {Case{"before_the_thread_runs", When::BeforeStart},
                         Case{"while_paused", When::WhilePaused},
                         Case{"while_reading_a_large_file", When::WhileReading}}) {
        SCOPED_TRACE(c.name);
        Reset();
        autoContinue_ = c.when == When::WhileReading;
        Install(kBasePacks);
        Write("b.bin", "damaged!");
        std::vector<PackRow> packs = kBasePacks;
        // Sparse: reading it whole takes seconds, a stop request ends the reading at once.
        std::ofstream(Path("big.bin")).close();
        fs::resize_file(Path("big.bin"), 4ull << 30);
        packs.push_back({"full", "big.zip", 1, {{"big.bin", "x"}}});
        checker_->ConfigureFull(Inputs(Manifest(packs), {}), queue_, true, true);
        if (c.when == When::BeforeStart)
            checker_->StopCheck();
        ASSERT_TRUE(checker_->Start());
        if (c.when != When::BeforeStart) {
            ASSERT_TRUE(PumpUntil([this] { return !received_.empty(); }));
            // Gives the continued check time to get into the large file.
            if (c.when == When::WhileReading)
                PumpUntil([] { return false; }, std::chrono::milliseconds(200));
            checker_->StopCheck();
        }
        EXPECT_TRUE(checker_->Stop(2000)) << "the thread did not end";
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        for (const Received& r : received_)
            EXPECT_EQ(r.lParam, eCheckResult_ServerInfo);
        EXPECT_TRUE(queue_->items.empty());
    }
}

TEST_F(CheckerTest, CleanupKeepsWhatIsOursAndRemovesTheRest) {
    struct Entry {
        std::string path;
        bool survives;
    };
    const std::vector<Entry> entries = {
        {"junk.tmp", false},        {"data\\old.pak", false},
        {"data\\x.bin", true},       // listed and good
        {"keep.cfg", true},          // exact ignore
        {"save\\game.sav", true},    // in an ignored folder
        {"shot.bak", true},          // pattern "*.bak"
        {"deep\\readme.txt", true},  // pattern by name, in any folder
        {"README", true},            // no dot
        {"Crash.LOG", true},        {".hidden", false},
        {"guest.dat", true},        {"CUD.dat", true},
        {"update.xml", true},       {"addpkg.dat", true},
        {"silent.dat", true},       {"applist.dat", true},
        {"Launcher.tmp.exe", true}, {"tmp\\0000ABCD.12", true},
        {"verified.dat", true},
    };
    Install(kBasePacks);
    // Listed with another CRC: fetched again, and kept until its new content replaces it.
    Write("b.bin", "damaged!");
    for (const Entry& entry : entries)
        if (!fs::exists(Path(entry.path)))
            // Lists of another size would be taken for damaged ones when they are read (and a
            // damaged list of extra packages stops the clean-up).
            Write(entry.path, entry.path == "applist.dat"  ? std::string(652, '\0')
                              : entry.path == "addpkg.dat" ? std::string()
                                                           : "x");
    fs::create_directories(Path("empty\\inner"));
    // Links planted in the folder lead outside; neither they nor their targets are touched.
    testenv::WriteFileText(outside_->path() / "victim.txt", "precious");
    fs::create_directories(outside_->path() / "dir");
    testenv::WriteFileText(outside_->path() / "dir" / "victim.txt", "precious");
    fs::create_symlink(outside_->path() / "victim.txt", Path("link.txt"));
    fs::create_symlink(outside_->path() / "dir", Path("linkdir"));

    const std::string ignore =
        "<IGNORE><FILE file=\"Keep.cfg\"/><FILE file=\"save\\\"/><FILE file=\"*\\*.bak\"/>"
        "<FILE file=\"*\\readme.txt\"/></IGNORE>\n";
    EXPECT_EQ(RunFull(Manifest(kBasePacks, {}, ignore), {}, true), eCheckResult_Done);

    for (const Entry& entry : entries)
        EXPECT_EQ(fs::exists(Path(entry.path)), entry.survives) << entry.path;
    EXPECT_EQ(testenv::ReadFileText(Path("b.bin")), "damaged!");
    EXPECT_FALSE(fs::exists(Path("empty")));
    EXPECT_TRUE(fs::exists(Path("Launcher.exe")));
    EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
    EXPECT_TRUE(fs::is_symlink(Path("linkdir")));
    EXPECT_EQ(testenv::ReadFileText(outside_->path() / "victim.txt"), "precious");
    EXPECT_EQ(testenv::ReadFileText(outside_->path() / "dir" / "victim.txt"), "precious");
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"pack_b.zip"});
}

// The user's own folders are never cleaned, even when they hold the launcher: the home folder,
// the folders user-dirs.dirs names, and every folder above one of them.
TEST_F(CheckerTest, NoCleanupWithoutAManifestThatListsFilesOrWithoutTheLauncher) {
    struct Case {
        const char* name;
        std::string server;
        bool removeLauncher;
        intptr_t result;
        // The user-dirs.dirs of the user, "{install}" standing for the install folder and
        // "{outside}" for a folder outside it; "" for none.
        std::string userDirs;
        bool homeInside = false;  // the user's home folder lies in the install folder
    };
    const std::vector<Case> cases = {
        {"manifest_without_files", Manifest({}), false, eCheckResult_Done, ""},
        {"only_unknown_packages", Manifest({{"beta", "x.zip", 1, {{"x.bin", "x"}}}}), false,
         eCheckResult_Done, ""},
        {"unreadable_manifest", "<update><PACK", false, eCheckResult_Failed, ""},
        {"folder_without_launcher", Manifest(kBasePacks), true, eCheckResult_Done, ""},
        {"documents_folder", Manifest(kBasePacks), false, eCheckResult_Done,
         "XDG_DOCUMENTS_DIR=\"{install}\"\n"},
        {"folder_holding_the_music_folder", Manifest(kBasePacks), false, eCheckResult_Done,
         "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"{install}/Music\"\n"},
        {"downloads_folder_through_a_link", Manifest(kBasePacks), false, eCheckResult_Done,
         "XDG_DOWNLOAD_DIR=\"{outside}/downloads\"\n"},
        {"folder_holding_the_home_folder", Manifest(kBasePacks), false, eCheckResult_Done, "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Install(kBasePacks);
        Write("junk.tmp", "keep me");
        if (c.removeLauncher)
            fs::remove(Path("Launcher.exe"));
        testenv::TempDir userRoot;
        if (!c.userDirs.empty()) {
            std::string text = c.userDirs;
            for (const auto& [mark, path] :
                 {std::pair<std::string, fs::path>{"{install}", install_->path()},
                  std::pair<std::string, fs::path>{"{outside}", outside_->path()}})
                for (size_t at; (at = text.find(mark)) != std::string::npos;)
                    text.replace(at, mark.size(), path.string());
            testenv::WriteFileText(userRoot / "home" / ".config" / "user-dirs.dirs", text);
            fs::create_directory_symlink(install_->path(), outside_->path() / "downloads");
            plat::SetFolderRootForTests(userRoot.path());
        }
        if (c.homeInside)
            plat::SetFolderRootForTests(install_->path());
        EXPECT_EQ(RunFull(c.server, {}, true), c.result);
        plat::SetFolderRootForTests({});
        EXPECT_TRUE(fs::exists(Path("junk.tmp")));
    }
}

TEST_F(CheckerTest, UpToDateCleanupUsesTheLocalManifest) {
    // Found up to date, the installation is cleaned against the local manifest.
    Install(kBasePacks);
    Write("junk.tmp", "x");
    const std::string manifest = Manifest(kBasePacks);
    EXPECT_EQ(RunFull(manifest, manifest, true), eCheckResult_Done);
    EXPECT_TRUE(checker_->UpToDate());
    EXPECT_FALSE(fs::exists(Path("junk.tmp")));
    EXPECT_TRUE(fs::exists(Path("data\\x.bin")));
}

// An installation made inside another one's folder keeps its launcher, state and game when the
// outer one cleans its folder.
TEST_F(CheckerTest, CleanupLeavesANestedInstallationAlone) {
    Install(kBasePacks);
    const std::vector<std::string> nested = {"Addon\\Launcher.exe", "Addon\\guest.dat",
                                             "Addon\\applist.dat", "Addon\\update.xml",
                                             "Addon\\dlc.pak"};
    for (const std::string& path : nested)
        Write(path, "inner installation");
    EXPECT_EQ(RunFull(Manifest(kBasePacks), {}, true), eCheckResult_Done);
    for (const std::string& path : nested)
        EXPECT_TRUE(fs::exists(Path(path))) << path << " of the nested installation was deleted";
}

// A manifest that lists one of the launcher's own names as a game file does not have its package
// fetched: the unpacker never writes that name, so it would be fetched again on every run.
TEST_F(CheckerTest, OwnNamesListedByTheManifestAreNotFetched) {
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"marker", "guest.dat"},
        {"other spelling", "GUEST.DAT"},
        {"lock", "launcher.lock"},
        {"list", "applist.dat"},
        {"part file", "tmp\\part.bin"},
        {"log", "logs\\old.log"},
        {"record of verified files", "Verified.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Install(kBasePacks);
        Write("guest.dat", "");
        std::vector<PackRow> packs = kBasePacks;
        packs.push_back({"full", "pack_c.zip", 10, {{c.path, "what the server says"}}});
        Write("c.bin", "c");
        EXPECT_EQ(RunFull(Manifest(packs)), eCheckResult_Done);
        EXPECT_EQ(QueueNames(), std::vector<std::string>{})
            << "a package that can never bring " << c.path << " is fetched";
    }
}

}  // namespace
