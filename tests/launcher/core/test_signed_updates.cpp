// Signed updates end to end on loopback: a launcher given the publisher's key installs and updates
// a signed build, and refuses, with one line naming what failed and the installation left as it
// was, whatever a server that was taken over serves instead: changed packages (their CRC-32 kept),
// changed or foreign-signed manifests, an old signed build replayed, an expired one, another
// build's package under the right name, and a changed launcher. Two keys carry a change of key;
// without a key an unsigned build installs as before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/crc32.h"
#include "common/update_signature.h"
#include "launcher/config/launcher_checksum.h"
#include "launcher/config/placeholders.h"
#include "launcher/core/client/client_start.h"
#include "launcher/update/digest_memory.h"
#include "launcher/update/verified_record.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/text/text.h"
#include "tests/support/crc_forge.h"
#include "tests/support/test_env.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"
#include "tests/support/update_cycle_fixture.h"

namespace fs = std::filesystem;

namespace {

using testenv::LauncherRun;

constexpr const wchar_t kRegPath[] = L"Software\\DemoGames\\DemoQuest";

struct Key {
    fs::path pem;
    std::string publicText;
};

class SignedUpdates : public testenv::UpdateCycleProcess {
protected:
    void SetUp() override {
        UpdateCycleProcess::SetUp();
        if (HasFatalFailure())
            return;
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, sandbox_ / "registry" / "user");
        studio_ = MakeKey("studio.pem");
        other_ = MakeKey("other.pem");
    }
    void TearDown() override {
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, {});
        UpdateCycleProcess::TearDown();
    }

public:
    Key MakeKey(const std::string& name) {
        Key key{dir_ / name, {}};
        const testenv::ToolRun made = testenv::RunShellCommand(
            "{ " + testenv::ShellQuote(testenv::BuiltProgram("publisher").string()) +
            " --generate-key " + testenv::ShellQuote(key.pem.string()) + " 2>/dev/null; }");
        EXPECT_EQ(made.exitCode, 0) << made.output;
        key.publicText = made.output.substr(0, made.output.find('\n'));
        return key;
    }

    fs::path Served() const { return dir_ / "www" / "demoquest"; }
    fs::path Dir() const { return dir_.path(); }

    // A headless run; the game it starts is ended after it.
    LauncherRun RunHeadless() {
        LauncherRun run = Run({"--headless"});
        EndClientProcesses(game_ / "demo_client");
        return run;
    }

    // Publishes the source, with `readme` as its readme, signed by `key` (unsigned without one),
    // and keeps a copy of the publication under the version's name.
    void PublishBuild(const std::string& version, const Key* key,
                      std::vector<std::string> more = {}) {
        testenv::WriteFileText(source_ / "readme.txt", "Demo Quest " + version + "\n");
        if (key) {
            more.push_back("--sign");
            more.push_back(key->pem.string());
        }
        Publish(version, more);
        fs::remove_all(dir_ / "builds" / version);
        fs::create_directories(dir_ / "builds");
        fs::copy(Served(), dir_ / "builds" / version, fs::copy_options::recursive);
    }

    // Serves a kept publication, as it was published.
    void Serve(const std::string& version) {
        fs::remove_all(Served());
        fs::copy(dir_ / "builds" / version, Served(), fs::copy_options::recursive);
    }

    // The launcher with the server and the publisher's keys filled in.
    void InstallLauncherWithKeys(const std::vector<const Key*>& keys) {
        InstallLauncher({server_->Url("/")});
        if (keys.empty())
            return;
        std::vector<std::string> fill = {"fill", (game_ / "Launcher.exe").string(), "UPDATE_KEYS"};
        for (const Key* key : keys)
            fill.push_back(key->publicText);
        const testenv::ToolRun filled = testenv::RunBuiltTool("resource-tool", fill);
        ASSERT_EQ(filled.exitCode, 0) << filled.output;
    }

    // Build 1.0.0 signed with the studio's key, installed by a launcher holding that key.
    void InstallSignedBuild() {
        AddSampleClient();
        PublishBuild("1.0.0", &studio_);
        InstallLauncherWithKeys({&studio_});
        if (HasFatalFailure())
            return;
        ASSERT_EQ(RunHeadless().exitCode, 0);
    }

    // The served manifest changed by `edit`, packed and signed again with `key`.
    void ResignManifest(const Key& key, const std::function<void(std::string&)>& edit) {
        std::string xml = testenv::ReadFileText(Served() / "update.xml");
        edit(xml);
        const fs::path staging = dir_ / "manifest-staging";
        fs::remove_all(staging);
        fs::create_directories(staging);
        testenv::WriteFileText(staging / "update.xml", xml);
        testenv::WriteFileText(Served() / "update.xml", xml);
        fs::remove(Served() / "update.rxml");
        const testenv::ToolRun packed = testenv::RunBuiltTool(
            "archive-tool", {"create-rar", (Served() / "update.rxml").string(), staging.string()});
        ASSERT_EQ(packed.exitCode, 0) << packed.output;
        const std::vector<uint8_t> served = testenv::ReadFileBytes(Served() / "update.rxml");
        std::string error;
        const std::optional<UpdateSignature> signature =
            SignBytes(testenv::ReadFileText(key.pem), served, error);
        ASSERT_TRUE(signature) << error;
        testenv::WriteFileText(Served() / "update.rxml.sig", SignatureText(*signature));
    }

    // The served package holding `file` (named as the manifest names it).
    fs::path PackageOf(const std::string& file) const {
        const std::string xml = testenv::ReadFileText(Served() / "update.xml");
        const size_t at = xml.find("file=\"" + file + "\"");
        const size_t pack = xml.rfind("<PACK ", at);
        const size_t name = xml.find("file=\"", pack) + 6;
        return Served() / xml.substr(name, xml.find('"', name) - name);
    }

    std::optional<std::wstring> RecordedBuild() const {
        return plat::RegGetString(plat::RegRoot::CurrentUser, kRegPath, L"SignedBuild");
    }

    static std::string BuildOf(const fs::path& manifest) {
        const std::string xml = testenv::ReadFileText(manifest);
        const size_t at = xml.find(" build=\"") + 8;
        return xml.substr(at, xml.find('"', at) - at);
    }

    // The game's files without the downloads a refused run keeps for the next one.
    std::map<std::string, std::string> InstalledFiles() const {
        std::map<std::string, std::string> files = testenv::GameFiles(game_);
        std::erase_if(files, [](const auto& entry) { return entry.first.rfind("tmp/", 0) == 0; });
        return files;
    }

    Key studio_, other_;
};

// Bytes changed in place, their CRC-32 kept: only the SHA-256 tells them from the real ones.
void ChangeKeepingCrc(const fs::path& file, size_t at) {
    std::vector<uint8_t> bytes = testenv::ReadFileBytes(file);
    const uint32_t crc = Crc32(bytes.data(), bytes.size());
    bytes[at + 4] ^= 0x5A;
    testenv::ForceCrc32(bytes, at, crc);
    ASSERT_EQ(Crc32(bytes.data(), bytes.size()), crc);
    testenv::WriteFileBytes(file, bytes.data(), bytes.size());
}

// The same, then waits until the change is old enough for a record to take the file.
void ChangeKeepingCrcAndLetItSettle(const fs::path& file) {
    ChangeKeepingCrc(file, 300);
    std::this_thread::sleep_for(std::chrono::nanoseconds(kSettledNs) +
                                std::chrono::milliseconds(300));
}

TEST_F(SignedUpdates, ASignedBuildInstallsAndUnsignedOnesOnlyWithoutAKey) {
    AddSampleClient();
    PublishBuild("1.0.0", &studio_);
    InstallLauncherWithKeys({&studio_});
    if (HasFatalFailure())
        return;
    const LauncherRun installed = RunHeadless();
    EXPECT_EQ(installed.exitCode, 0) << installed.err << installed.log;
    EXPECT_EQ(testenv::GameFiles(game_), testenv::GameFiles(source_));
    EXPECT_EQ(RecordedBuild(), plat::FromUtf8(BuildOf(Served() / "update.xml")));

    // An unsigned build on the server: refused while the launcher has a key.
    fs::remove(Served() / "update.rxml.sig");
    fs::remove(Served() / "update.xml.sig");
    const auto before = testenv::GameFiles(game_);
    PublishBuild("1.0.1", nullptr);
    const LauncherRun refused = RunHeadless();
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("update.rxml.sig"), std::string::npos) << refused.err;
    EXPECT_EQ(testenv::GameFiles(game_), before);

    // The same launcher without a key takes it as before, and a signed build too: the signed
    // manifest's further attributes are passed over.
    InstallLauncherWithKeys({});
    const LauncherRun plain = RunHeadless();
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(testenv::GameFiles(game_), testenv::GameFiles(source_));
    PublishBuild("1.0.2", &studio_);
    const LauncherRun signedBuild = RunHeadless();
    EXPECT_EQ(signedBuild.exitCode, 0) << signedBuild.err;
    EXPECT_EQ(testenv::GameFiles(game_), testenv::GameFiles(source_));
}

struct Tamper {
    const char* name;
    std::function<void(SignedUpdates&)> apply;
    const char* line;   // in the run's error output
    const char* build;  // the publication it changes
};

TEST_F(SignedUpdates, WhatATakenOverServerServesIsRefusedAndTheInstallationStays) {
    AddSampleClient();
    PublishBuild("1.0.0", &studio_);
    PublishBuild("1.0.1", &studio_);
    // The next build changes the big file; the one after announces a new launcher too.
    std::string big = testenv::ReadFileText(source_ / "data" / "big.pak");
    big[100] ^= 1;
    testenv::WriteFileText(source_ / "data" / "big.pak", big);
    InstallLauncherWithKeys({&studio_});
    if (HasFatalFailure())
        return;
    const fs::path newLauncher = dir_ / "Launcher.next";
    fs::copy_file(game_ / "Launcher.exe", newLauncher);
    PublishBuild("1.0.2", &studio_);
    PublishBuild("1.0.3", &studio_,
                 {"--launcher", newLauncher.string(), "--launcher-version", "9.9"});

    Serve("1.0.0");
    const LauncherRun first = RunHeadless();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    Serve("1.0.1");
    const LauncherRun updated = RunHeadless();
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    const auto installed = InstalledFiles();
    const std::string launcherBytes = testenv::ReadFileText(game_ / "Launcher.exe");

    const std::vector<Tamper> cases = {
        {"a package's bytes changed, its CRC-32 kept",
         [](SignedUpdates& t) { ChangeKeepingCrc(t.PackageOf("data\\big.pak"), 200); }, "SHA-256",
         "1.0.2"},
        {"the manifest changed",
         [](SignedUpdates& t) {
             std::vector<uint8_t> rxml = testenv::ReadFileBytes(t.Served() / "update.rxml");
             rxml[rxml.size() / 2] ^= 1;
             testenv::WriteFileBytes(t.Served() / "update.rxml", rxml.data(), rxml.size());
         },
         "is refused: ", "1.0.2"},
        {"the manifest signed with another key",
         [](SignedUpdates& t) { t.ResignManifest(t.other_, [](std::string&) {}); },
         "not made with the publisher's key", "1.0.2"},
        {"an old signed build replayed", [](SignedUpdates& t) { t.Serve("1.0.0"); },
         "is older than the build", "1.0.2"},
        {"an expired manifest",
         [](SignedUpdates& t) {
             t.ResignManifest(t.studio_, [](std::string& xml) {
                 const size_t at = xml.find(" expires=\"") + 10;
                 xml.replace(at, xml.find('"', at) - at, "1000000000");
             });
         },
         "it expired on", "1.0.2"},
        {"another build's package under the right name",
         [](SignedUpdates& t) {
             const fs::path wanted = t.PackageOf("data\\big.pak");
             std::vector<uint8_t> expected = testenv::ReadFileBytes(wanted);
             // Named by content: the earlier build's package of the same folder.
             std::vector<uint8_t> other;
             for (const auto& entry : fs::directory_iterator(t.Dir() / "builds" / "1.0.1"))
                 if (entry.path().filename().string().rfind("data-", 0) == 0)
                     other = testenv::ReadFileBytes(entry.path());
             ASSERT_FALSE(other.empty());
             other.resize(expected.size());
             testenv::ForceCrc32(other, other.size() - 8, Crc32(expected.data(), expected.size()));
             testenv::WriteFileBytes(wanted, other.data(), other.size());
         },
         "SHA-256", "1.0.2"},
        {"a changed launcher, its checksum kept",
         [](SignedUpdates& t) {
             // Served as "Launcher.exe" beside the manifest: bytes before the resources change,
             // four more make the checksum over everything but the per-copy slots come out the
             // same.
             const fs::path served = t.Served() / "Launcher.exe";
             fs::copy_file(t.Dir() / "Launcher.next", served, fs::copy_options::overwrite_existing);
             std::vector<uint8_t> bytes = testenv::ReadFileBytes(served);
             plat::ResourceDirectory directory;
             ASSERT_EQ(plat::ParseResourceTable(bytes, directory), plat::ResourceTableStatus::Ok);
             const auto sizes = [&](const std::string& type,
                                    uint32_t id) -> std::optional<uint32_t> {
                 const plat::ResourceEntry* entry = directory.Find(type, id);
                 return entry ? std::optional<uint32_t>(entry->size) : std::nullopt;
             };
             const uint32_t checksum = ComputeLauncherChecksum(bytes, sizes);
             // The covered bytes start with the whole program image, so an offset inside it is
             // the same in the covered sequence.
             std::vector<uint8_t> covered;
             std::vector<size_t> offsets;
             std::vector<std::pair<size_t, size_t>> slots;
             for (const PlaceholderSlot& slot : kPlaceholderSlots)
                 if (slot.perCopy)
                     if (const auto at = FindPlaceholderMarker(bytes, slot))
                         slots.emplace_back(*at, *at + *sizes(std::string(slot.type), slot.id));
             for (size_t i = 0; i < bytes.size(); ++i) {
                 bool inSlot = false;
                 for (const auto& [from, to] : slots)
                     inSlot = inSlot || (i >= from && i < to);
                 if (!inSlot) {
                     covered.push_back(bytes[i]);
                     offsets.push_back(i);
                 }
             }
             covered[5000] ^= 0x10;
             testenv::ForceCrc32(covered, 4096, checksum, 0xFFFFFFFFu);
             for (size_t i = 4096; i <= 5000; ++i)
                 bytes[offsets[i]] = covered[i];
             ASSERT_EQ(ComputeLauncherChecksum(bytes, sizes), checksum);
             testenv::WriteFileBytes(served, bytes.data(), bytes.size());
         },
         "not the one the game's publisher signed", "1.0.3"},
    };
    for (const Tamper& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.build);
        c.apply(*this);
        if (HasFatalFailure())
            return;
        const LauncherRun run = RunHeadless();
        EXPECT_EQ(run.exitCode, 1) << run.err << run.log;
        EXPECT_NE((run.err + run.out).find(c.line), std::string::npos) << run.err << run.out;
        EXPECT_EQ(InstalledFiles(), installed);
        // A refused package is not kept to be taken again.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(game_ / "tmp", ec))
            EXPECT_NE(testenv::ReadFileBytes(entry.path()),
                      testenv::ReadFileBytes(PackageOf("data\\big.pak")))
                << entry.path();
        EXPECT_EQ(testenv::ReadFileText(game_ / "Launcher.exe"), launcherBytes);
        EXPECT_FALSE(fs::exists(game_ / "Launcher.tmp.exe"));
    }
}

// The build on the server drops a file and changes another: with its package refused, the dropped
// file is not cleaned away either, so the game stays as it was installed.
TEST_F(SignedUpdates, ARefusedPackageLeavesTheFilesTheNewBuildDropsInPlace) {
    AddSampleClient();
    testenv::WriteFileText(source_ / "data" / "old.txt", "dropped by the next build");
    PublishBuild("1.0.0", &studio_);
    InstallLauncherWithKeys({&studio_});
    if (HasFatalFailure())
        return;
    ASSERT_EQ(RunHeadless().exitCode, 0);
    ASSERT_TRUE(fs::exists(game_ / "data" / "old.txt"));
    const auto installed = InstalledFiles();

    fs::remove(source_ / "data" / "old.txt");
    std::string big = testenv::ReadFileText(source_ / "data" / "big.pak");
    big[100] ^= 1;
    testenv::WriteFileText(source_ / "data" / "big.pak", big);
    PublishBuild("1.0.1", &studio_);
    ChangeKeepingCrc(PackageOf("data\\big.pak"), 200);
    const LauncherRun refused = RunHeadless();
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("SHA-256"), std::string::npos) << refused.err;
    EXPECT_TRUE(fs::exists(game_ / "data" / "old.txt")) << refused.log;
    EXPECT_TRUE(InstalledFiles() == installed);

    // Served as published, the build goes in whole, the dropped file gone.
    PublishBuild("1.0.1", &studio_);
    const LauncherRun updated = RunHeadless();
    EXPECT_EQ(updated.exitCode, 0) << updated.err;
    EXPECT_FALSE(fs::exists(game_ / "data" / "old.txt"));
    EXPECT_TRUE(testenv::GameFiles(game_) == testenv::GameFiles(source_));
}

// A change of key: the launcher that carries both keys takes builds signed with either, so the
// studio can move its builds to the new key while players still have launchers of both kinds.
TEST_F(SignedUpdates, TwoConfiguredKeysCarryAChangeOfKey) {
    AddSampleClient();
    InstallLauncherWithKeys({&studio_, &other_});
    if (HasFatalFailure())
        return;
    PublishBuild("1.0.0", &studio_);
    const LauncherRun old = RunHeadless();
    EXPECT_EQ(old.exitCode, 0) << old.err;
    PublishBuild("1.0.1", &other_);
    const LauncherRun next = RunHeadless();
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(testenv::GameFiles(game_), testenv::GameFiles(source_));

    // A launcher that knows only the new key refuses the old key's builds.
    PublishBuild("1.0.2", &studio_);
    InstallLauncherWithKeys({&other_});
    const LauncherRun refused = RunHeadless();
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("not made with the publisher's key"), std::string::npos)
        << refused.err;
}

// A game file changed on disk with its CRC-32 kept passes the CRC: the signed manifest's SHA-256
// finds it, and the file is fetched again.
TEST_F(SignedUpdates, AFileChangedOnDiskWithItsCrcKeptIsFoundAndRepaired) {
    ASSERT_NO_FATAL_FAILURE(InstallSignedBuild());
    ChangeKeepingCrc(game_ / "data" / "big.pak", 300);
    ASSERT_NE(testenv::ReadFileText(game_ / "data" / "big.pak"),
              testenv::ReadFileText(source_ / "data" / "big.pak"));

    const LauncherRun repaired = RunHeadless();
    EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
    EXPECT_EQ(testenv::ReadFileText(game_ / "data" / "big.pak"),
              testenv::ReadFileText(source_ / "data" / "big.pak"))
        << repaired.log;
}

// A record written while no key was configured vouches for CRC-32 checks only: once a key is
// configured, a file it vouches for is read and its SHA-256 checked.
TEST_F(SignedUpdates, ARecordOfCrcChecksVouchesForNothingOnceAKeyIsConfigured) {
    AddSampleClient();
    PublishBuild("1.0.0", &studio_);
    InstallLauncherWithKeys({});
    if (HasFatalFailure())
        return;
    ASSERT_EQ(RunHeadless().exitCode, 0);
    // Taken as right and recorded by the keyless launcher once the change has settled.
    ChangeKeepingCrcAndLetItSettle(game_ / "data" / "big.pak");
    ASSERT_EQ(RunHeadless().exitCode, 0);
    ASSERT_TRUE(fs::exists(game_ / kVerifiedFileName));

    InstallLauncherWithKeys({&studio_});
    if (HasFatalFailure())
        return;
    const LauncherRun keyed = RunHeadless();
    EXPECT_EQ(keyed.exitCode, 0) << keyed.err;
    EXPECT_NE(keyed.log.find(std::string("Checker: ") + kVerifiedFileName +
                             " was written for another build"),
              std::string::npos)
        << keyed.log;
    EXPECT_EQ(testenv::ReadFileText(game_ / "data" / "big.pak"),
              testenv::ReadFileText(source_ / "data" / "big.pak"));
}

// A fast run trusts the installed manifest and checks its files by CRC-32 alone: what it finds
// right must not be recorded as checked by SHA-256, or the next full check would take a file
// changed with its CRC-32 kept for the publisher's.
TEST_F(SignedUpdates, AFileAFastRunTookByItsCrcIsCheckedByTheNextFullRun) {
    ASSERT_NO_FATAL_FAILURE(InstallSignedBuild());
    ChangeKeepingCrcAndLetItSettle(game_ / "data" / "big.pak");
    const LauncherRun fast = Run({"--headless", "/fast"});
    EndClientProcesses(game_ / "demo_client");
    ASSERT_EQ(fast.exitCode, 0) << fast.err;

    const LauncherRun full = RunHeadless();
    EXPECT_EQ(full.exitCode, 0) << full.err;
    EXPECT_TRUE(testenv::ReadFileText(game_ / "data" / "big.pak") ==
                testenv::ReadFileText(source_ / "data" / "big.pak"))
        << full.log;
}

}  // namespace
