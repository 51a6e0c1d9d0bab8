// Finding manifest paths on disk whatever their letter case, without leaving the install folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/update/install_path_resolver.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

class InstallPathResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = temp_.path() / "game";
        outside_ = temp_.path() / "outside";
        fs::create_directories(root_ / "Data" / "Maps");
        fs::create_directories(root_ / "bin");
        fs::create_directories(outside_);
        testenv::WriteFileText(root_ / "Data" / "A.pak", "a");
        testenv::WriteFileText(root_ / "Data" / "Maps" / "Town.MAP", "m");
        testenv::WriteFileText(root_ / "Game.exe", "g");
        testenv::WriteFileText(outside_ / "secret.txt", "s");
        fs::create_directory_symlink(outside_, root_ / "linked");
        fs::create_symlink(outside_ / "secret.txt", root_ / "bin" / "tool.exe");
        fs::create_symlink(root_ / "Game.exe", root_ / "inside.exe");
    }

    std::string Native(const std::string& relative) const { return (root_ / relative).string(); }

    testenv::TempDir temp_;
    fs::path root_;
    fs::path outside_;
};

TEST_F(InstallPathResolverTest, ResolvesEveryKindOfPath) {
    struct Case {
        const char* manifest;
        ResolvedState state;
        const char* native;  // relative to the install folder; null: not checked
        const char* why;     // part of the reason; null: none expected
    };
    const Case cases[] = {
        {"data\\a.pak", ResolvedState::File, "Data/A.pak", nullptr},
        {"DATA\\A.PAK", ResolvedState::File, "Data/A.pak", nullptr},
        {"data/maps/town.map", ResolvedState::File, "Data/Maps/Town.MAP", nullptr},
        {"game.exe", ResolvedState::File, "Game.exe", nullptr},
        // New components keep the manifest's spelling below the disk's existing folders.
        {"data\\New\\B.pak", ResolvedState::Missing, "Data/New/B.pak", nullptr},
        {"Sounds\\X.ogg", ResolvedState::Missing, "Sounds/X.ogg", nullptr},
        {"data\\maps\\new.map", ResolvedState::Missing, "Data/Maps/new.map", nullptr},
        // Links are never followed, wherever they point.
        {"linked\\secret.txt", ResolvedState::Blocked, nullptr, "link"},
        {"LINKED\\new.txt", ResolvedState::Blocked, nullptr, "link"},
        {"bin\\tool.exe", ResolvedState::Blocked, nullptr, "link"},
        {"inside.exe", ResolvedState::Blocked, nullptr, "link"},
        // A file where a folder is expected, and a folder where a file is expected.
        {"game.exe\\x.dat", ResolvedState::Blocked, nullptr, "not a folder"},
        {"data\\a.pak\\x", ResolvedState::Blocked, nullptr, "not a folder"},
        {"data", ResolvedState::Blocked, nullptr, "not a regular file"},
        // Paths that leave the folder are refused before the disk is asked.
        {"..\\outside\\secret.txt", ResolvedState::Refused, nullptr, ".."},
        {"data\\..\\..\\outside\\secret.txt", ResolvedState::Refused, nullptr, ".."},
        {"/etc/passwd", ResolvedState::Refused, nullptr, "absolute"},
        {"C:\\x", ResolvedState::Refused, nullptr, "drive letter"},
        {"", ResolvedState::Refused, nullptr, "empty"},
    };
    CInstallPathResolver resolver(root_.string());
    for (const Case& c : cases) {
        const ResolvedPath resolved = resolver.Resolve(c.manifest);
        EXPECT_EQ(resolved.state, c.state) << c.manifest << ": " << resolved.why;
        if (c.native) {
            EXPECT_EQ(resolved.native, Native(c.native)) << c.manifest;
        }
        if (c.why) {
            EXPECT_NE(resolved.why.find(c.why), std::string::npos)
                << c.manifest << ": " << resolved.why;
        }
        if (c.state == ResolvedState::Refused) {
            EXPECT_TRUE(resolved.native.empty()) << c.manifest;
        } else {
            EXPECT_EQ(resolved.native.rfind(root_.string() + "/", 0), 0u) << resolved.native;
        }
    }
}

TEST_F(InstallPathResolverTest, ExactSpellingWinsOverOtherCases) {
    fs::create_directories(root_ / "data");
    testenv::WriteFileText(root_ / "data" / "a.pak", "lower");
    testenv::WriteFileText(root_ / "Data" / "a.PAK", "mixed");
    struct Case {
        const char* manifest;
        const char* native;
    };
    const Case cases[] = {
        {"data\\a.pak", "data/a.pak"},
        {"Data\\A.pak", "Data/A.pak"},
        {"Data\\a.PAK", "Data/a.PAK"},
        // No exact spelling: the smallest of the candidates, whatever the listing's order.
        {"DATA\\A.PAK", "Data/A.pak"},
    };
    CInstallPathResolver resolver(root_.string());
    for (const Case& c : cases) {
        const ResolvedPath resolved = resolver.Resolve(c.manifest);
        EXPECT_EQ(resolved.state, ResolvedState::File) << c.manifest << ": " << resolved.why;
        EXPECT_EQ(resolved.native, Native(c.native)) << c.manifest;
    }
}

TEST_F(InstallPathResolverTest, EachFolderIsListedOnce) {
    CInstallPathResolver resolver(root_.string());
    ASSERT_EQ(resolver.Resolve("data\\a.pak").state, ResolvedState::File);
    // Added after the folder was listed: the resolver answers from its listing.
    testenv::WriteFileText(root_ / "Data" / "Late.pak", "l");
    EXPECT_EQ(resolver.Resolve("data\\late.pak").state, ResolvedState::Missing);
    EXPECT_EQ(CInstallPathResolver(root_.string()).Resolve("data\\late.pak").state,
              ResolvedState::File);
}

// A resolver that forgets the folders it left answers as any other, and keeps only the listings
// of the folders on its last path: one it left and meets again is listed afresh, while the
// folders above the path stay listed.
TEST_F(InstallPathResolverTest, FoldersLeftAreForgotten) {
    const char* const sorted[] = {"data\\a.pak", "data\\maps\\town.map", "data\\new\\b.pak",
                                  "game.exe",   "linked\\secret.txt",  "sounds\\x.ogg"};
    CInstallPathResolver forgetting(root_.string());
    forgetting.ForgetFoldersLeft();
    CInstallPathResolver keeping(root_.string());
    for (const char* path : sorted) {
        const ResolvedPath a = forgetting.Resolve(path);
        const ResolvedPath b = keeping.Resolve(path);
        EXPECT_EQ(a.state, b.state) << path;
        EXPECT_EQ(a.native, b.native) << path;
    }
    // Added after every folder was listed: only the forgetting resolver has let "Data" go.
    testenv::WriteFileText(root_ / "Data" / "Late.pak", "l");
    testenv::WriteFileText(root_ / "Data" / "Maps" / "Late.map", "l");
    EXPECT_EQ(keeping.Resolve("data\\late.pak").state, ResolvedState::Missing);
    EXPECT_EQ(forgetting.Resolve("data\\late.pak").state, ResolvedState::File);
    // Still on the path just resolved, "Data" is not listed again; its "Maps" is, having been left.
    testenv::WriteFileText(root_ / "Data" / "Later.pak", "l");
    EXPECT_EQ(forgetting.Resolve("data\\maps\\late.map").state, ResolvedState::File);
    EXPECT_EQ(forgetting.Resolve("data\\later.pak").state, ResolvedState::Missing);
}

TEST_F(InstallPathResolverTest, InstallFolderReachedThroughALinkIsTheCallersChoice) {
    const fs::path alias = temp_.path() / "alias";
    fs::create_directory_symlink(root_, alias);
    CInstallPathResolver resolver(alias.string() + "/");
    const ResolvedPath resolved = resolver.Resolve("data\\a.pak");
    EXPECT_EQ(resolved.state, ResolvedState::File) << resolved.why;
    EXPECT_EQ(resolved.native, (alias / "Data" / "A.pak").string());
}

TEST_F(InstallPathResolverTest, MissingInstallFolderIsBlocked) {
    CInstallPathResolver resolver((temp_.path() / "nowhere").string());
    const ResolvedPath resolved = resolver.Resolve("a.dat");
    EXPECT_EQ(resolved.state, ResolvedState::Blocked);
    EXPECT_NE(resolved.why.find("cannot be read"), std::string::npos) << resolved.why;
}

}  // namespace
