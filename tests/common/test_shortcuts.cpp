// Shortcuts on disk: links written in the sandbox's desktop and menu folders, read back and deleted
// by their recorded target; their names and icons; bad names and whatever stands at their names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/crc32.h"
#include "common/desktop_entry.h"
#include "common/log.h"
#include "common/shortcuts.h"
#include "platform/files/folders.h"
#include "platform/resources.h"
#include "platform/text/text.h"
#include "tests/support/link_sandbox.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using plat::SpecialFolder;

namespace {

class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        // A stand-in for the menu cache refresh that notes the folder it was given.
        refreshLog_ = temp_ / "refresh.log";
        const fs::path script = temp_ / "refresh.sh";
        testenv::WriteFileText(script,
                               "#!/bin/sh\necho \"$1\" >> '" + refreshLog_.string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        SetMenuRefreshProgram(script);
        g_pLog = &log_;
    }

    void TearDown() override { g_pLog = nullptr; }

    static fs::path Folder(SpecialFolder folder) { return plat::GetSpecialFolder(folder); }
    static bool IsMenu(SpecialFolder folder) {
        return folder != SpecialFolder::Desktop && folder != SpecialFolder::CommonDesktopDirectory;
    }
    // The names the menu shows for the links below a menu folder, however deep.
    static std::multiset<std::string> MenuEntryNames(const fs::path& menu) {
        std::multiset<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(menu))
            if (item.path().extension() == ".desktop")
                names.insert(
                    ReadDesktopEntryValue(testenv::ReadFileText(item.path()), "Name").value_or(""));
        return names;
    }
    // A small PNG: the signature and an IHDR chunk of the given size are what a link's icon needs.
    static std::vector<uint8_t> Png(uint8_t side = 32) {
        std::vector<uint8_t> png = {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1A, '\n', 0, 0,
                                    0,    13,  'I', 'H',  'D',  'R',  0,    0,    0, side,
                                    0,    0,   0,   side, 8,    6,    0,    0,    0};
        png.push_back(side);  // differs with the size, so images are told apart
        return png;
    }
    static unsigned Mode(const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    // Collects the log lines of the calls.
    struct CapturedLog : CLogImplW {
        bool WriteLine(const std::wstring& text, bool) override {
            lines.push_back(plat::ToUtf8(text));
            return true;
        }
        std::string Text() const {
            std::string all;
            for (const std::string& line : lines)
                all += line + "\n";
            return all;
        }
        std::vector<std::string> lines;
    };

    testenv::TempDir temp_;
    testenv::LinkSandbox sandbox_{temp_.path()};
    fs::path refreshLog_;
    CapturedLog log_;
};

TEST_F(Shortcuts, LinksAreFoundAndDeletedByTheirRecordedTarget) {
    const std::wstring game = L"/opt/Demo Game/Launcher.exe";
    const std::wstring other = L"/opt/Other/Launcher.exe";
    ShortcutOptions options;
    options.windowClass = L"AppID_Demo Game_42";
    options.iconImage = Png();
    ASSERT_TRUE(CreateShortcut(game, L"Demo Game", SpecialFolder::Desktop, L"", {}));
    ASSERT_TRUE(CreateShortcut(game, L"Demo Game", SpecialFolder::StartMenu, L"", options));
    ASSERT_TRUE(CreateShortcut(other, L"Other", SpecialFolder::Desktop, L"", {}));

    const fs::path desktopLink = Folder(SpecialFolder::Desktop) / "Demo Game.desktop";
    const fs::path menuLink = ShortcutPath(game, L"Demo Game", SpecialFolder::StartMenu, L"");
    EXPECT_EQ(ShortcutPath(game, L"Demo Game", SpecialFolder::Desktop, L""), desktopLink);
    EXPECT_EQ(ReadShortcutTarget(desktopLink), game);
    EXPECT_EQ(ReadShortcutTarget(menuLink), game);
    const std::string menuText = testenv::ReadFileText(menuLink);
    EXPECT_NE(menuText.find("\nName=Demo Game\n"), std::string::npos);
    EXPECT_NE(menuText.find("\nStartupWMClass=AppID_Demo Game_42\n"), std::string::npos);
    EXPECT_NE(menuText.find("\nPath=/opt/Demo Game\n"), std::string::npos);
    EXPECT_EQ(Mode(desktopLink), 0755u);
    EXPECT_EQ(Mode(menuLink), 0644u);
    EXPECT_NE(testenv::ReadFileText(refreshLog_).find(Folder(SpecialFolder::Programs).string()),
              std::string::npos);

    // Deleting by name leaves another target's link of that name alone.
    EXPECT_FALSE(DeleteShortcut(other, L"Demo Game", SpecialFolder::Desktop, L""));
    EXPECT_TRUE(fs::exists(desktopLink));

    // The stored target matches although spelled with doubled and backward separators.
    EXPECT_TRUE(DeleteShortcutsTo(L"/opt//Demo Game\\Launcher.exe", L"Demo Game"));
    EXPECT_FALSE(fs::exists(desktopLink));
    EXPECT_FALSE(fs::exists(menuLink));
    EXPECT_EQ(ReadShortcutTarget(Folder(SpecialFolder::Desktop) / "Other.desktop"), other);
}

// The start menu and the programs folder are one folder: a program chosen for both, and its
// uninstall link, appear once each, at the menu's top level; no group folder is made.
TEST_F(Shortcuts, AProgramChosenForBothMenuPlacesAppearsOnce) {
    const std::wstring game = L"/opt/Demo/Launcher.exe";
    for (const auto& [folder, group] :
         {std::pair{SpecialFolder::StartMenu, L""}, std::pair{SpecialFolder::Programs, L"Demo"}})
        ASSERT_TRUE(CreateShortcut(game, L"Demo", folder, group, {}));
    ASSERT_TRUE(CreateShortcut(game, L"Uninstall Demo", SpecialFolder::Programs, L"Demo", {}));
    for (const auto& [folder, group] : {std::pair{SpecialFolder::CommonStartMenu, L""},
                                        std::pair{SpecialFolder::CommonPrograms, L"Demo"}})
        ASSERT_TRUE(CreateShortcut(game, L"Demo", folder, group, {}));
    const std::multiset<std::string> expected = {"Demo", "Uninstall Demo"};
    EXPECT_EQ(MenuEntryNames(Folder(SpecialFolder::Programs)), expected);
    EXPECT_EQ(MenuEntryNames(Folder(SpecialFolder::CommonPrograms)),
              std::multiset<std::string>{"Demo"});
    EXPECT_FALSE(fs::exists(Folder(SpecialFolder::Programs) / "Demo"));
    EXPECT_FALSE(fs::exists(Folder(SpecialFolder::CommonPrograms) / "Demo"));
}

// A menu link never takes the file name of another program's menu entry: its name carries the
// identity of its target, while the name shown stays the one given.
TEST_F(Shortcuts, MenuLinksCannotShadowAnotherProgramsEntry) {
    const std::wstring game = L"/opt/Demo/Launcher.exe";
    const std::wstring second = L"/opt/Demo (2)/Launcher.exe";
    for (const std::wstring name : {L"firefox", L"org.gnome.Nautilus", L"Demo"}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        for (SpecialFolder folder : {SpecialFolder::StartMenu, SpecialFolder::CommonStartMenu}) {
            ASSERT_TRUE(CreateShortcut(game, name, folder, L"", {}));
            const std::string plain = std::string(name.begin(), name.end()) + ".desktop";
            EXPECT_FALSE(fs::exists(Folder(folder) / plain));
            const fs::path link = ShortcutPath(game, name, folder, L"");
            EXPECT_EQ(link.parent_path(), Folder(folder));
            EXPECT_TRUE(link.filename().string().starts_with("launcher-")) << link;
            EXPECT_EQ(ReadDesktopEntryValue(testenv::ReadFileText(link), "Name"),
                      std::string(name.begin(), name.end()));
        }
        // Another installation's link of the same name is a file of its own.
        EXPECT_NE(ShortcutPath(second, name, SpecialFolder::StartMenu, L""),
                  ShortcutPath(game, name, SpecialFolder::StartMenu, L""));
    }
    // Stable: the same target always gets the same name, whatever the separators.
    EXPECT_EQ(LinkIdentity(L"/opt//Demo\\Launcher.exe"), LinkIdentity(game));
}

// Four bytes that make prefix + bytes have the wanted CRC-32 (the checksum is linear, so anyone can
// choose a name with any checksum).
std::string CrcForgingSuffix(const std::string& prefix, uint32_t wanted) {
    uint32_t table[256];
    uint8_t byTopByte[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
        byTopByte[c >> 24] = uint8_t(i);
    }
    uint32_t r = ~wanted;
    uint8_t index[4];
    for (int k = 3; k >= 0; --k) {
        index[k] = byTopByte[(r >> (8 * k)) & 0xFF];
        r ^= table[index[k]] >> (8 * (3 - k));
    }
    uint32_t state = ~Crc32(prefix.data(), prefix.size());
    std::string out;
    for (int k = 0; k < 4; ++k) {
        out.push_back(char((state ^ index[k]) & 0xFF));
        state = (state >> 8) ^ table[index[k]];
    }
    return out;
}

// A link's identity also names its icon file: a target chosen to share another's checksum must
// still get a name of its own.
TEST(LinkIdentity, TargetsWithTheSameChecksumGetDifferentIdentities) {
    const std::string victim = "/opt/Victim/Launcher.exe";
    const uint32_t crc = Crc32(victim.data(), victim.size());
    std::string forged;
    for (char a = 'a'; a <= 'z' && forged.empty(); ++a)
        for (char b = 'a'; b <= 'z' && forged.empty(); ++b) {
            const std::string head = std::string("/opt/Attacker/p") + a + b;
            const std::string tail = CrcForgingSuffix(head, crc);
            bool printable = true;
            for (char c : tail)
                printable = printable && c > 0x20 && c < 0x7F && c != '/' && c != '\\';
            if (printable)
                forged = head + tail;
        }
    ASSERT_FALSE(forged.empty());
    ASSERT_EQ(Crc32(forged.data(), forged.size()), crc);
    EXPECT_NE(LinkIdentity(plat::FromUtf8(forged)), LinkIdentity(plat::FromUtf8(victim)));
}

// Links written before the menu had one place (a plain name, in the group folder) are still found
// by their target: deleted with the link, and replaced when the link is written again, so that an
// older installation's menu entry does not stay beside the new one. A group folder goes once it is
// empty; files that are not ours stay, its ".directory" file among them.
TEST_F(Shortcuts, OlderLinksAreStillFoundByTheirTarget) {
    const std::wstring game = L"/opt/Demo/Launcher.exe";
    const std::string ours =
        "[Desktop Entry]\nType=Application\nName=Demo\n"
        "X-Launcher-Target=/opt/Demo/Launcher.exe\n";
    const std::string theirs =
        "[Desktop Entry]\nType=Application\nName=Demo\nX-Launcher-Target=/opt/Other/game\n";
    const fs::path menu = Folder(SpecialFolder::Programs);
    const fs::path common = Folder(SpecialFolder::CommonPrograms);
    auto seed = [&] {
        fs::create_directories(menu / "Demo");
        fs::create_directories(menu / "Kept");
        fs::create_directories(common / "Demo");
        testenv::WriteFileText(menu / "Demo.desktop", ours);
        testenv::WriteFileText(menu / "Demo" / "Demo.desktop", ours);
        testenv::WriteFileText(menu / "Demo" / ".directory", "[Desktop Entry]\nType=Directory\n");
        testenv::WriteFileText(menu / "Kept" / "Demo.desktop", ours);
        testenv::WriteFileText(menu / "Kept" / "notes.txt", "the user's");
        testenv::WriteFileText(common / "Demo" / "Demo.desktop", theirs);
    };
    auto expectOldOnesGone = [&] {
        EXPECT_FALSE(fs::exists(menu / "Demo.desktop"));
        // The group's own file stays, and the folder with it: a folder of that name may be
        // another program's menu group.
        EXPECT_FALSE(fs::exists(menu / "Demo" / "Demo.desktop"));
        EXPECT_TRUE(fs::exists(menu / "Demo" / ".directory"));
        EXPECT_EQ(testenv::ReadFileText(menu / "Kept" / "notes.txt"), "the user's");
        EXPECT_EQ(testenv::ReadFileText(common / "Demo" / "Demo.desktop"), theirs);
    };

    seed();
    EXPECT_TRUE(DeleteShortcut(game, L"Demo", SpecialFolder::StartMenu, L""));
    EXPECT_TRUE(DeleteShortcut(game, L"Demo", SpecialFolder::Programs, L"Demo"));
    EXPECT_TRUE(DeleteShortcutsTo(game, L"Kept"));
    EXPECT_TRUE(DeleteShortcut(game, L"Demo", SpecialFolder::CommonPrograms, L"Demo"));
    expectOldOnesGone();
    EXPECT_FALSE(fs::exists(menu / "Kept" / "Demo.desktop"));

    seed();
    fs::remove(menu / "Kept" / "Demo.desktop");
    ASSERT_TRUE(CreateShortcut(game, L"Demo", SpecialFolder::Programs, L"Demo", {}));
    ASSERT_TRUE(CreateShortcut(game, L"Demo", SpecialFolder::CommonPrograms, L"Demo", {}));
    expectOldOnesGone();
    EXPECT_EQ(MenuEntryNames(menu), std::multiset<std::string>{"Demo"});
}

TEST_F(Shortcuts, BadNamesAndTargetsAreRefusedWithoutTouchingTheDisk) {
    const struct {
        std::wstring target;
        std::wstring name;
        std::wstring group;
    } cases[] = {
        {L"/opt/Demo/Launcher.exe", L"Demo/../../evil", L""},
        {L"/opt/Demo/Launcher.exe", L"Demo\nExec=evil", L""},
        {L"/opt/Demo/Launcher.exe", L"..", L""},
        {L"/opt/Demo/Launcher.exe", L"", L""},
        {L"/opt/Demo/Launcher.exe", L"Demo", L"../../.."},
        {L"/opt/Demo/Launcher.exe", L"Demo", L"a/b"},
        {L"/opt/Demo/Launcher.exe", std::wstring(300, L'x'), L""},
        {L"", L"Demo", L""},
        {L"Launcher.exe", L"Demo", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        std::string error;
        EXPECT_FALSE(
            CreateShortcut(c.target, c.name, SpecialFolder::Programs, c.group, {}, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(fs::exists(temp_ / "home"));
    // The machine-wide desktop has no folder here.
    EXPECT_FALSE(CreateShortcut(L"/opt/Demo/Launcher.exe", L"Demo",
                                SpecialFolder::CommonDesktopDirectory, L"", {}));
}

// Whatever stands at a link's name and is not a link of this target stays as it is: the call fails
// and says so in the log. Only an earlier link to the same target is replaced.
TEST_F(Shortcuts, WhatIsAtTheNameIsReplacedOnlyWhenItIsOurLinkToThisTarget) {
    const std::wstring game = L"/opt/Demo/Launcher.exe";
    const fs::path outside = temp_ / "outside";
    fs::create_directories(outside);
    testenv::WriteFileText(outside / "victim", "keep me");
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Demo\n";
    enum class Planted { OtherTarget, NoTarget, Link, Folder, Fifo, OurOwn };
    const struct {
        Planted planted;
        bool replaced;
    } cases[] = {
        {Planted::OtherTarget, false}, {Planted::NoTarget, false}, {Planted::Link, false},
        {Planted::Folder, false},      {Planted::Fifo, false},     {Planted::OurOwn, true},
    };
    for (SpecialFolder folder : {SpecialFolder::Desktop, SpecialFolder::StartMenu}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(int(c.planted));
            SCOPED_TRACE(int(folder));
            const fs::path link = ShortcutPath(game, L"Demo", folder, L"");
            fs::create_directories(link.parent_path());
            std::string before;
            switch (c.planted) {
                case Planted::OtherTarget:
                    before = entry + "X-Launcher-Target=/usr/bin/other\n";
                    testenv::WriteFileText(link, before);
                    break;
                case Planted::NoTarget:
                    before = entry + "Exec=other\n";
                    testenv::WriteFileText(link, before);
                    break;
                case Planted::Link:
                    fs::create_symlink(outside / "victim", link);
                    break;
                case Planted::Folder:
                    fs::create_directory(link);
                    break;
                case Planted::Fifo:
                    ASSERT_EQ(::mkfifo(link.c_str(), 0644), 0);
                    break;
                case Planted::OurOwn:
                    ASSERT_TRUE(CreateShortcut(game, L"Old Name", folder, L"", {}));
                    fs::rename(ShortcutPath(game, L"Old Name", folder, L""), link);
                    break;
            }
            const fs::file_type type = fs::symlink_status(link).type();
            log_.lines.clear();
            std::string error;
            EXPECT_EQ(CreateShortcut(game, L"Demo", folder, L"", {}, &error), c.replaced);
            EXPECT_EQ(error.empty(), c.replaced) << error;
            if (c.replaced) {
                EXPECT_EQ(ReadDesktopEntryValue(testenv::ReadFileText(link), "Name"), "Demo");
            } else {
                EXPECT_EQ(fs::symlink_status(link).type(), type);
                if (!before.empty()) {
                    EXPECT_EQ(testenv::ReadFileText(link), before);
                }
                EXPECT_NE(log_.Text().find(link.string()), std::string::npos) << log_.Text();
                // Nor is it deleted in our name.
                EXPECT_FALSE(DeleteShortcut(game, L"Demo", folder, L""));
                EXPECT_EQ(fs::symlink_status(link).type(), type);
            }
            fs::remove_all(link);
        }
    }
    EXPECT_EQ(testenv::ReadFileText(outside / "victim"), "keep me");

    // A link file that is itself a link is no link of ours: not read, not deleted.
    const fs::path menu = Folder(SpecialFolder::Programs);
    fs::create_symlink(outside / "victim", menu / "Planted.desktop");
    EXPECT_EQ(ReadShortcutTarget(menu / "Planted.desktop"), std::nullopt);
    EXPECT_TRUE(DeleteShortcutsTo(game, L"Demo"));
    EXPECT_TRUE(fs::is_symlink(menu / "Planted.desktop"));
}

// Every link shows an image: Icon= names a PNG file that exists, in the icon folders of the user
// for the user's links and in those all users read for theirs. The image is the one given, or
// else the target's own icon resource; a target without one gets no Icon= line, never one that
// points nowhere.
TEST_F(Shortcuts, EveryLinksIconIsAPngThatExists) {
    const fs::path launcher = temp_ / "opt" / "Demo" / "Launcher.exe";
    const std::vector<uint8_t> own = Png(48);
    const auto file = plat::BuildResourceFile(std::vector<uint8_t>(64, 0x7F), {{"ICON", 101, own}});
    ASSERT_TRUE(file);
    fs::create_directories(launcher.parent_path());
    testenv::WriteFileBytes(launcher, file->data(), file->size());
    const std::wstring withOwnIcon = launcher.wstring();
    const std::wstring program = L"/opt/Demo/bin/game";
    const std::wstring bare = L"/opt/Demo/bin/tool";
    ShortcutOptions given;
    given.iconImage = Png(32);
    for (SpecialFolder folder :
         {SpecialFolder::Desktop, SpecialFolder::StartMenu, SpecialFolder::Programs,
          SpecialFolder::CommonStartMenu, SpecialFolder::CommonPrograms}) {
        const std::wstring group = IsMenu(folder) ? L"Demo" : L"";
        ASSERT_TRUE(CreateShortcut(withOwnIcon, L"Demo", folder, group, {}));
        ASSERT_TRUE(CreateShortcut(program, L"Game", folder, group, given));
        ASSERT_TRUE(CreateShortcut(bare, L"Tool", folder, group, {}));
    }
    const fs::path userIcons = Folder(SpecialFolder::StartMenu).parent_path() / "icons";
    const fs::path sharedIcons = Folder(SpecialFolder::CommonStartMenu).parent_path() / "icons";
    int links = 0;
    for (const auto& item : fs::recursive_directory_iterator(temp_.path())) {
        if (item.path().extension() != ".desktop")
            continue;
        ++links;
        SCOPED_TRACE(item.path().string());
        const std::string text = testenv::ReadFileText(item.path());
        const std::optional<std::string> icon = ReadDesktopEntryValue(text, "Icon");
        const std::optional<std::wstring> target = ReadShortcutTarget(item.path());
        ASSERT_TRUE(target);
        if (*target == bare) {
            EXPECT_EQ(icon, std::nullopt);
            continue;
        }
        ASSERT_TRUE(icon);
        const std::vector<unsigned char> image = testenv::ReadFileBytes(*icon);
        EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()),
                  *target == program ? given.iconImage : own);
        const bool shared =
            item.path().string().starts_with(Folder(SpecialFolder::CommonStartMenu).string());
        EXPECT_TRUE(
            fs::path(*icon).string().starts_with((shared ? sharedIcons : userIcons).string()))
            << *icon;
        EXPECT_EQ(Mode(*icon) & 0444, 0444u);
    }
    EXPECT_EQ(links, 3 * 3);
}

}  // namespace
