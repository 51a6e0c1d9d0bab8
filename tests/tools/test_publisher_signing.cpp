// A signed publication as a studio makes one: a key pair made once, every build signed with it.
// The signatures verify over the exact served bytes with the printed public key, every package
// and file carries the SHA-256 of its bytes, build numbers only grow, and an unsigned build stays
// as it was.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "common/update_signature.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string FileSha256(const fs::path& path) {
    const std::vector<uint8_t> bytes = testenv::ReadFileBytes(path);
    return Sha256Hex(Sha256Of(bytes.data(), bytes.size()));
}

class SignedPublication : public ::testing::Test {
protected:
    void SetUp() override {
        game_ = dir_.path() / "game";
        fs::create_directories(game_ / "data");
        testenv::WriteFileText(game_ / "Game.exe", std::string(5000, 'g'));
        testenv::WriteFileText(game_ / "data" / "level.dat", std::string(70000, 'l'));
        key_ = dir_.path() / "studio.pem";
        // Standard output alone holds the public key's line.
        const testenv::ToolRun made = testenv::RunShellCommand(
            "{ " + testenv::ShellQuote(testenv::BuiltProgram("publisher").string()) +
            " --generate-key " + testenv::ShellQuote(key_.string()) + " 2>/dev/null; }");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        publicKey_ = Trim(made.output);
    }

    testenv::ToolRun Publish(const fs::path& out, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--client-version", "3.0"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(game_.string());
        args.push_back(out.string());
        return testenv::RunBuiltTool("publisher", args);
    }

    static uint64_t RootNumber(const fs::path& manifest, const char* name) {
        tinyxml2::XMLDocument document;
        const std::string text = testenv::ReadFileText(manifest);
        if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS)
            return 0;
        const char* value = document.RootElement()->Attribute(name);
        return value ? std::stoull(value) : 0;
    }

    testenv::TempDir dir_;
    fs::path game_, key_;
    std::string publicKey_;
};

TEST_F(SignedPublication, AKeyIsMadeOncePrivateAndItsPublicLineReadsBack) {
    EXPECT_TRUE(ParsePublicKeyText(publicKey_).has_value()) << publicKey_;
    struct stat status {};
    ASSERT_EQ(stat(key_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string pem = testenv::ReadFileText(key_);
    const testenv::ToolRun again =
        testenv::RunBuiltTool("publisher", {"--generate-key", key_.string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("never replaced"), std::string::npos) << again.output;
    EXPECT_EQ(testenv::ReadFileText(key_), pem);
}

TEST_F(SignedPublication, ManifestsAreSignedAndEveryPackageAndFileCarriesItsDigest) {
    const fs::path out = dir_.path() / "www";
    const testenv::ToolRun run = Publish(out, {"--sign", key_.string(), "--valid-days", "7"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const UpdatePublicKey key = *ParsePublicKeyText(publicKey_);
    for (const char* name : {"update.xml", "update.rxml"}) {
        const std::vector<uint8_t> bytes = testenv::ReadFileBytes(out / name);
        const std::optional<UpdateSignature> signature =
            ParseSignatureText(testenv::ReadFileText(out / (std::string(name) + ".sig")));
        ASSERT_TRUE(signature) << name;
        EXPECT_TRUE(VerifyBytes(key, bytes, *signature)) << name;
    }

    tinyxml2::XMLDocument document;
    const std::string text = testenv::ReadFileText(out / "update.xml");
    ASSERT_EQ(document.Parse(text.c_str(), text.size()), tinyxml2::XML_SUCCESS);
    size_t files = 0;
    for (const auto* pack = document.RootElement()->FirstChildElement("PACK"); pack;
         pack = pack->NextSiblingElement("PACK")) {
        ASSERT_NE(pack->Attribute("sha256"), nullptr);
        EXPECT_EQ(pack->Attribute("sha256"), FileSha256(out / pack->Attribute("file")));
        for (const auto* file = pack->FirstChildElement("FILE"); file;
             file = file->NextSiblingElement("FILE"), ++files) {
            std::string path = file->Attribute("file");
            std::replace(path.begin(), path.end(), '\\', '/');
            ASSERT_NE(file->Attribute("sha256"), nullptr) << path;
            EXPECT_EQ(file->Attribute("sha256"), FileSha256(game_ / path)) << path;
        }
    }
    EXPECT_EQ(files, 2u);

    const auto now = uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    const uint64_t build = RootNumber(out / "update.xml", "build");
    EXPECT_GE(build, now - 60);
    const uint64_t expires = RootNumber(out / "update.xml", "expires");
    EXPECT_GE(expires, now + 7 * 86400 - 60);
    EXPECT_LE(expires, now + 7 * 86400 + 60);

    // The next publication counts upwards, even asked for within the same second.
    ASSERT_EQ(Publish(out, {"--sign", key_.string()}).exitCode, 0);
    EXPECT_GT(RootNumber(out / "update.xml", "build"), build);
}

// The output folder is often the served one: whoever takes the server over can change what lies
// there. The next signed publication takes over a package and the build number only from a
// manifest this key signed, and a kept package only with the bytes that manifest gave it.
TEST_F(SignedPublication, WhatOthersChangedInTheOutputFolderIsNeverSigned) {
    const fs::path out = dir_.path() / "www";
    ASSERT_EQ(Publish(out, {"--sign", key_.string()}).exitCode, 0);
    const uint64_t build = RootNumber(out / "update.xml", "build");
    const testenv::ToolRun same = Publish(out, {"--sign", key_.string()});
    ASSERT_EQ(same.exitCode, 0) << same.output;
    EXPECT_EQ(same.output.find("written "), std::string::npos) << same.output;
    std::vector<fs::path> packages;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().filename().string().rfind("update.", 0) != 0)
            packages.push_back(entry.path());
    ASSERT_FALSE(packages.empty());

    struct Case {
        const char* name;
        bool resign;  // the changed manifest keeps a signature of this key
    } cases[] = {{"packages replaced, the manifest as it was", true},
                 {"packages replaced, the manifest's build raised", false}};
    const std::string forgedBuild = "18446744073709551614";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> planted;
        for (const fs::path& package : packages) {
            std::string bytes = testenv::ReadFileText(package);
            bytes[bytes.size() / 2] ^= 0x20;
            testenv::WriteFileText(package, bytes);
            planted.push_back(FileSha256(package));
        }
        if (!c.resign) {
            std::string xml = testenv::ReadFileText(out / "update.xml");
            const size_t at = xml.find(" build=\"") + 8;
            xml.replace(at, xml.find('"', at) - at, forgedBuild);
            testenv::WriteFileText(out / "update.xml", xml);
        }
        const testenv::ToolRun run = Publish(out, {"--sign", key_.string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string xml = testenv::ReadFileText(out / "update.xml");
        for (size_t i = 0; i < packages.size(); ++i) {
            EXPECT_EQ(xml.find(planted[i]), std::string::npos) << packages[i];
            EXPECT_NE(FileSha256(packages[i]), planted[i]) << packages[i];
            EXPECT_NE(xml.find(FileSha256(packages[i])), std::string::npos) << packages[i];
        }
        const uint64_t next = RootNumber(out / "update.xml", "build");
        // Without a manifest of this key the build starts again from the time.
        if (c.resign) {
            EXPECT_GT(next, build);
        }
        EXPECT_LT(next, std::stoull(forgedBuild));
    }
}

TEST_F(SignedPublication, WrongSigningArgumentsAreRefusedAndNothingIsWritten) {
    const fs::path out = dir_.path() / "www";
    ASSERT_EQ(Publish(out, {"--sign", key_.string(), "--build", "500"}).exitCode, 0);
    const std::string before = testenv::ReadFileText(out / "update.xml");
    const fs::path openKey = dir_.path() / "open.pem";
    fs::copy_file(key_, openKey);
    fs::permissions(openKey, fs::perms(0644));
    const fs::path notKey = dir_.path() / "not.pem";
    testenv::WriteFileText(notKey,
                           "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    fs::permissions(notKey, fs::perms(0600));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* line;
    } cases[] = {
        {{"--sign", key_.string(), "--build", "499"}, 1, "is below the build 500"},
        {{"--sign", key_.string(), "--build", "0"}, 2, "--build takes"},
        {{"--sign", key_.string(), "--valid-days", "0"}, 2, "--valid-days takes"},
        {{"--sign", key_.string(), "--valid-days", "3651"}, 2, "--valid-days takes"},
        {{"--build", "600"}, 2, "need --sign"},
        {{"--sign", openKey.string()}, 2, "can be read by others"},
        {{"--sign", notKey.string()}, 2, "no Ed25519 private key"},
        {{"--sign", (dir_.path() / "missing.pem").string()}, 2, "cannot be opened"},
    };
    for (const Case& c : cases) {
        const testenv::ToolRun run = Publish(out, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.line << "\n" << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        EXPECT_EQ(testenv::ReadFileText(out / "update.xml"), before) << c.line;
    }

    // No number lies above the largest one: the next build cannot be counted upwards, and one
    // that wrapped round to the time would be refused by every player.
    ASSERT_EQ(Publish(out, {"--sign", key_.string(), "--build", "18446744073709551615"}).exitCode,
              0);
    const std::string largest = testenv::ReadFileText(out / "update.xml");
    const testenv::ToolRun next = Publish(out, {"--sign", key_.string()});
    EXPECT_EQ(next.exitCode, 1) << next.output;
    EXPECT_NE(next.output.find("no build number lies above"), std::string::npos) << next.output;
    EXPECT_EQ(testenv::ReadFileText(out / "update.xml"), largest);
}

TEST_F(SignedPublication, AnUnsignedBuildCarriesNothingOfSigning) {
    const fs::path out = dir_.path() / "plain";
    ASSERT_EQ(Publish(out).exitCode, 0);
    const std::string text = testenv::ReadFileText(out / "update.xml");
    for (const char* absent : {"sha256", "build=", "expires=", "launcherSHA256"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_FALSE(fs::exists(out / "update.xml.sig"));
    EXPECT_FALSE(fs::exists(out / "update.rxml.sig"));
}

}  // namespace
