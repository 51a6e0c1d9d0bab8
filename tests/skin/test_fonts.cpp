/*
 * Drives the theme font lifecycle in the order the code needs it. UnpackFonts copies the files
 * found directly under a theme's fonts folder in an archive into a new private folder in a temp
 * directory. InitFonts registers them with CFontFaceRegistry, UninitFonts unregisters them and
 * DeleteFontsFolder removes the folder. Each step reports through the global g_pLog, which the
 * fixture points at a CapturingLog so the exact log text can be compared. The last tests check
 * that ResolveFontFile falls back to an installed font, and that RemoveStaleFontFolders removes
 * folders named after an ended run while keeping every other entry in its set.
 */
#include "skin/fonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "common/log.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "skin/archive_helper.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Every font fixture is a copy of this one file, so each unpacked font has the face name DejaVu
// Sans; tests that need it skip when it is absent.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Collects what would be written to the launcher log, one entry per finished line.
class CapturingLog : public CLogImplW {
public:
    // Appends to pending_ until a call ends the line, then stores the whole line as one entry; a
    // call with empty text and lineEnd set records an empty entry, as the blank lines in the
    // expected logs show. It always reports success.
    bool WriteLine(const std::wstring& text, bool lineEnd) override {
        pending_ += plat::ToUtf8(text);
        if (lineEnd) {
            lines.push_back(pending_);
            pending_.clear();
        }
        return true;
    }
    std::vector<std::string> lines;

private:
    // Text of the line still being written; it reaches lines only when a later call ends the line.
    std::string pending_;
};

class ThemeFonts : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kDejaVu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        // g_pLog points at a member of the fixture, so TearDown must clear it before log_ is
        // destroyed with the fixture.
        g_pLog = &log_;
    }
    void TearDown() override { g_pLog = nullptr; }

    static std::vector<uint8_t> FontBytes() { return testenv::ReadFileBytes(kDejaVu); }

    CapturingLog log_;
    // A fresh directory per test; it is the parent of the unpacked fonts folder, and the tests
    // check it is empty again at the end.
    testenv::TempDir temp_;
};

TEST_F(ThemeFonts, UnpackRegisterUnregisterDelete) {
    CArchiveHelperRar archive;
    archive.Put("theme_plumo\\config.xml", {'<', '/', '>'});
    archive.Put("theme_plumo\\fonts\\Plumo.ttf", FontBytes());
    archive.Put("theme_other\\fonts\\Other.ttf", FontBytes());

    CThemeFonts fonts;
    ASSERT_TRUE(UnpackFonts(fonts, archive, "theme_plumo\\", temp_.path()));
    ASSERT_EQ(fonts.unpacked.size(), 1u);
    // fonts.folder ends with a separator, so parent_path of it is the folder's own path, not its
    // parent.
    const fs::path folder = fs::path(fonts.folder).parent_path();
    EXPECT_EQ(folder.parent_path(), temp_.path());
    EXPECT_EQ(folder.filename().string().substr(0, 3), "FNT");
    EXPECT_EQ(folder.extension(), ".tmp");
    // Masking with perms::all drops special bits; what remains must be read, write and search for
    // the owner only.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    const std::string target = fonts.folder + "Plumo.ttf";
    EXPECT_EQ(fonts.unpacked[0], target);
    EXPECT_EQ(testenv::ReadFileBytes(target), FontBytes());

    EXPECT_TRUE(InitFonts(fonts));
    // When every unpacked file registers, registered holds the same paths in the same order.
    EXPECT_EQ(fonts.registered, fonts.unpacked);
    CFontFaceRegistry::Face face;
    ASSERT_TRUE(CFontFaceRegistry::Instance().Find("DejaVu Sans", &face));
    EXPECT_EQ(face.file, target);
    // With the copy registered, resolving the face name gives the unpacked file rather than the
    // installed one at kDejaVu.
    EXPECT_EQ(ResolveFontFile("DejaVu Sans"), target);

    UninitFonts(fonts);
    EXPECT_TRUE(fonts.registered.empty());
    // Called with a null output pointer, Find only reports whether the face is still known.
    EXPECT_FALSE(CFontFaceRegistry::Instance().Find("DejaVu Sans", nullptr));
    DeleteFontsFolder(fonts);
    EXPECT_FALSE(fs::exists(folder));

    // Each stage but the last opens with an empty line and a header; unpack lists the archive name
    // and its target, init and uninit add ".. OK" per file.
    EXPECT_EQ(log_.lines, (std::vector<std::string>{
                              "",
                              "Unpack fonts to temp",
                              "  theme_plumo\\fonts\\Plumo.ttf to " + target,
                              "",
                              "Init fonts",
                              "  " + target + " .. OK",
                              "",
                              "Uninit fonts",
                              "  " + target + " .. OK",
                              "Delete fonts from temp",
                          }));
}

TEST_F(ThemeFonts, ThemeWithoutFontsCreatesNothing) {
    CArchiveHelperRar archive;
    archive.Put("theme_plumo\\config.xml", {'<', '/', '>'});
    archive.Put("theme_plumo\\fontsX\\a.ttf", FontBytes());
    archive.Put("fonts\\b.ttf", FontBytes());
    CThemeFonts fonts;
    // With nothing to unpack it returns false and creates no folder, so temp_ stays empty.
    EXPECT_FALSE(UnpackFonts(fonts, archive, "theme_plumo\\", temp_.path()));
    EXPECT_TRUE(fonts.unpacked.empty());
    EXPECT_TRUE(fs::is_empty(temp_.path()));
    // Uninit and delete still run on the empty set and still log their headers, as the expected
    // log shows.
    UninitFonts(fonts);
    DeleteFontsFolder(fonts);
    EXPECT_EQ(log_.lines,
              (std::vector<std::string>{"", "Unpack fonts to temp", "", " .. no new fonts",
                                        "Uninit fonts", "Delete fonts from temp"}));
}

TEST_F(ThemeFonts, UnusableFontsAreLoggedAsFailAndNothingLeavesTheFolder) {
    CArchiveHelperRar archive;
    archive.Put("theme_plumo\\fonts\\Good.ttf", FontBytes());
    archive.Put("theme_plumo\\fonts\\NotAFont.ttf", {'n', 'o', 'p', 'e'});
    archive.Put("theme_plumo\\fonts\\sub\\Nested.ttf", FontBytes());
    archive.Put("theme_plumo\\fonts\\..\\..\\Escape.ttf", FontBytes());
    CThemeFonts fonts;
    ASSERT_TRUE(UnpackFonts(fonts, archive, "theme_plumo\\", temp_.path()));
    // unpacked lists all four archive entries, the two that are never written included, so
    // InitFonts sees them and logs them as failed.
    EXPECT_EQ(fonts.unpacked.size(), 4u);
    ASSERT_TRUE(InitFonts(fonts));
    // Only Good.ttf registers: NotAFont.ttf is written to disk but does not hold a font.
    EXPECT_EQ(fonts.registered, (std::vector<std::string>{fonts.folder + "Good.ttf"}));

    std::vector<std::string> results;
    for (const std::string& line : log_.lines)
        if (line.ends_with(" .. OK") || line.ends_with(" .. Fail"))
            results.push_back(line);
    // Expected in byte order of the names ('.' before 'G' before 'N' before 's'), not in the order
    // they were put into the archive.
    EXPECT_EQ(results, (std::vector<std::string>{
                           "  " + fonts.folder + "..\\..\\Escape.ttf .. Fail",
                           "  " + fonts.folder + "Good.ttf .. OK",
                           "  " + fonts.folder + "NotAFont.ttf .. Fail",
                           "  " + fonts.folder + "sub\\Nested.ttf .. Fail",
                       }));
    // Only the two plain names were written, both inside the private folder.
    const fs::path folder = fs::path(fonts.folder).parent_path();
    // Three entries: the private folder, Good.ttf and NotAFont.ttf.
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
        ++count;
        EXPECT_EQ(entry.path().parent_path() == folder || entry.path() == folder, true)
            << entry.path();
    }
    EXPECT_EQ(count, 3u);

    UninitFonts(fonts);
    DeleteFontsFolder(fonts);
    // Deleting takes the folder along with the unregistered NotAFont.ttf inside it.
    EXPECT_TRUE(fs::is_empty(temp_.path()));
}

// Pointing fonts.folder by hand at a folder of the right name form is not enough for
// DeleteFontsFolder to remove it.
TEST_F(ThemeFonts, DeleteLeavesAFolderItDidNotCreate) {
    CThemeFonts fonts;
    fs::create_directory(temp_ / "FNT0001.tmp");
    fonts.folder = (temp_ / "FNT0001.tmp").string() + "/";
    DeleteFontsFolder(fonts);
    EXPECT_TRUE(fs::exists(temp_ / "FNT0001.tmp"));
}

TEST(FontResolve, FallsBackToTheSystemMatch) {
    if (!fs::exists(kDejaVu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // Nothing is registered here, so the result is the installed file; only its file name is
    // compared.
    EXPECT_EQ(fs::path(ResolveFontFile("DejaVu Sans")).filename(), "DejaVuSans.ttf");
}

}  // namespace

namespace {

// Upper-case hex without leading zeros, e.g. pid 4660 gives 1234, the form used in the folder
// names below; 16 characters hold any 32-bit value.
std::string Hex(int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(pid));
    return text;
}

}  // namespace

TEST(StaleFontFolders, OnlyOurOwnFoldersOfEndedRunsAreRemoved) {
    testenv::TempDir temp;
    testenv::TempDir elsewhere;
    testenv::WriteFileText(elsewhere / "keep", "x");
    // The process has been waited for, so its pid names a run that has ended.
    auto ended = plat::SpawnProcess(std::vector<std::string>{"/bin/true"});
    ASSERT_TRUE(ended && ended->Wait(10000));
    const std::string dead = Hex(ended->Pid());
    struct Case {
        std::string name;
        enum { Folder, Link, File, OtherUsersFolder } kind;
        bool removed;
    };
    // Removed: FNT<pid>.tmp and FNT<pid>_<four hex digits>.tmp folders of the ended run. Kept: pid
    // 1 and this process's own pid, which still run; a link, a plain file and a folder of another
    // owner even with the dead pid; a non-hex suffix or pid; and a name not of the FNT form.
    const Case cases[] = {
        {"FNT" + dead + ".tmp", Case::Folder, true},
        {"FNT" + dead + "_1A2B.tmp", Case::Folder, true},
        {"FNT1.tmp", Case::Folder, false},  // init runs
        {"FNT" + Hex(plat::OwnProcessId()) + ".tmp", Case::Folder, false},
        {"FNT" + dead + "_0001.tmp", Case::Link, false},
        {"FNT" + dead + "_0002.tmp", Case::File, false},
        {"FNT" + dead + "_0003.tmp", Case::OtherUsersFolder, false},
        {"FNT" + dead + "_XYZW.tmp", Case::Folder, false},
        {"FNTQ.tmp", Case::Folder, false},
        {"fonts", Case::Folder, false},
    };
    // Changing a folder's owner needs root; without it the OtherUsersFolder case stays an ordinary
    // folder of the current user.
    const bool root = geteuid() == 0;
    for (const Case& c : cases) {
        const fs::path path = temp / c.name;
        switch (c.kind) {
            case Case::Folder:
            case Case::OtherUsersFolder:
                // A nested file, so removal has to go through a whole tree, not just an empty
                // folder.
                fs::create_directories(path / "sub");
                testenv::WriteFileText(path / "sub" / "font.ttf", "x");
                if (c.kind == Case::OtherUsersFolder && root) {
                    // Hands the folder to a different uid and gid, so it no longer belongs to the
                    // user running the cleanup.
                    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                }
                break;
            case Case::Link:
                // A link whose target holds the keep file; the check at the end shows nothing was
                // removed through the link.
                fs::create_directory_symlink(elsewhere.path(), path);
                break;
            case Case::File:
                testenv::WriteFileText(path, "x");
                break;
        }
    }
    RemoveStaleFontFolders(temp.path());
    for (const Case& c : cases) {
        if (c.kind == Case::OtherUsersFolder && !root)
            continue;  // without root the folder is ours and goes like the others
        // symlink_status looks at the entry itself, so a kept link counts as present without
        // following it, and a removed entry counts as gone.
        EXPECT_EQ(fs::exists(fs::symlink_status(temp / c.name)), !c.removed) << c.name;
    }
    EXPECT_EQ(testenv::ReadFileText(elsewhere / "keep"), "x");
}
