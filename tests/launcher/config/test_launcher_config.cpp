/*
 * Tests reading launcher settings from a launcher XML document and a theme XML document, and the
 * pre-initialization that finds both in an archive. Docs parses the two texts and passes their
 * root elements to ReadLauncherConfig, together with options that carry the command-line auto
 * switch, the OS version, an update path override and a callback. Failures arrive as
 * InstallerTextError, and the tests compare its text. PreInitConfig reads config.xml from an
 * archive, looks up a stored theme name under the registry path that file names, and loads the
 * chosen theme's own config.xml. It can be stopped by an optional language-list step. Fixture
 * tests redirect both registry roots into a temporary folder.
 */
#include "launcher/config/launcher_config.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <functional>

#include "launcher/config/preinit_config.h"
#include "launcher/core/installer_error.h"
#include "launcher/urls/cud_data.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "skin/archive_helper.h"
#include "tests/support/test_env.h"

namespace {

// The smallest launcher configuration with every required value.
const char* kMinimal = R"(<cfg>
  <common><shortName>Demo</shortName><fullName>Demo Quest</fullName></common>
  <launch><WindowClassName>DemoWnd</WindowClassName><Process>demo_client</Process></launch>
</cfg>)";

// The root needs a common child; ReadLauncherConfig refuses a theme without one.
const char* kTheme = R"(<theme><common/></theme>)";

// Holds both parsed documents, so the elements passed to ReadLauncherConfig stay valid for as long
// as a test uses them; a parse failure is reported but does not stop the test.
struct Docs {
    tinyxml2::XMLDocument launcher;
    tinyxml2::XMLDocument theme;
    Docs(const std::string& launcherXml, const std::string& themeXml = kTheme) {
        EXPECT_EQ(launcher.Parse(launcherXml.c_str()), tinyxml2::XML_SUCCESS);
        EXPECT_EQ(theme.Parse(themeXml.c_str()), tinyxml2::XML_SUCCESS);
    }
    // Default options are a value-initialized LauncherConfigOptions: no auto switch, no update
    // path override and no callback.
    LauncherConfig Read(const LauncherConfigOptions& options = {}) {
        return ReadLauncherConfig(launcher.FirstChildElement(), theme.FirstChildElement(), options);
    }
};

// kMinimal with extra elements inserted into "common".
std::string WithCommon(const std::string& extra) {
    std::string xml = kMinimal;
    // kMinimal has a single "</common>", so the extra elements become the last children of common.
    xml.insert(xml.find("</common>"), extra);
    return xml;
}

}  // namespace

// With only the four required texts present, every other field takes its built-in default; only
// windowClassName comes back as a wide string.
TEST(LauncherConfig, DefaultsWhenOnlyRequiredValuesArePresent) {
    Docs docs(kMinimal);
    LauncherConfig c = docs.Read();
    EXPECT_EQ(c.windowClassName, L"DemoWnd");
    EXPECT_EQ(c.shortName, "Demo");
    EXPECT_EQ(c.fullName, "Demo Quest");
    EXPECT_EQ(c.processName, "demo_client");
    EXPECT_EQ(c.iconName, "");
    EXPECT_EQ(c.urlLicense, "/client/license");
    EXPECT_EQ(c.processArgs, "");
    EXPECT_FALSE(c.skipIconsPage);
    EXPECT_FALSE(c.automaticInstallMode);
    EXPECT_TRUE(c.silentDownload);
    EXPECT_FALSE(c.progressFromZero);
    EXPECT_TRUE(c.iconCreateDesktop);
    EXPECT_FALSE(c.iconCreateStartMenu);
    EXPECT_TRUE(c.iconCreatePrograms);
    EXPECT_FALSE(c.iconCreateProgramsFolder);
    EXPECT_EQ(c.updatePath, "");
    EXPECT_TRUE(c.backNextArrowsInText);
    EXPECT_TRUE(c.pageNumeration);
    EXPECT_FALSE(c.singlePageMode);
    // The shortcut file and the taskbar caption are read from the element on demand rather than
    // kept in LauncherConfig; the file defaults to "Launcher.exe" and the caption to nothing.
    EXPECT_EQ(ReadShortcutFile(docs.launcher.FirstChildElement()), "Launcher.exe");
    EXPECT_FALSE(ReadTaskbarCaption(docs.launcher.FirstChildElement()));
}

// A missing element, an empty element, an element holding only an attribute and an element holding
// only a comment all raise the same text, so a required value must be a text child.
TEST(LauncherConfig, MissingRequiredValuesRaiseTheirTexts) {
    struct Case {
        std::string from, to, text;
    };
    const Case cases[] = {
        {"<WindowClassName>DemoWnd</WindowClassName>", "", "Unable to load window class name"},
        {"<WindowClassName>DemoWnd</WindowClassName>", "<WindowClassName/>",
         "Unable to load window class name"},
        {"<shortName>Demo</shortName>", "", "Unable to load short clone name"},
        // An attribute is not a text node.
        {"<shortName>Demo</shortName>", "<shortName a=\"Demo\"/>",
         "Unable to load short clone name"},
        {"<fullName>Demo Quest</fullName>", "", "Unable to load full clone name"},
        {"<Process>demo_client</Process>", "", "Unable load client file name"},
        {"<Process>demo_client</Process>", "<Process></Process>", "Unable load client file name"},
        // A comment where the text should be is not a text.
        {"<Process>demo_client</Process>", "<Process><!--x--></Process>",
         "Unable load client file name"},
    };
    for (const Case& c : cases) {
        std::string xml = kMinimal;
        // Only the first occurrence is replaced, and an empty to removes the element entirely.
        xml.replace(xml.find(c.from), c.from.size(), c.to);
        Docs docs(xml);
        try {
            docs.Read();
            // Reached only when Read returned without throwing.
            ADD_FAILURE() << "no failure for " << xml;
        } catch (const InstallerTextError& e) {
            EXPECT_EQ(std::string(e.what()), c.text) << xml;
        }
    }
}

// The missing theme common element is reported with the path text "theme: config/common".
TEST(LauncherConfig, ThemeWithoutCommonRaisesItsText) {
    Docs docs(kMinimal, "<theme><other/></theme>");
    try {
        docs.Read();
        ADD_FAILURE() << "no failure";
    } catch (const InstallerTextError& e) {
        EXPECT_STREQ(e.what(), "theme: config/common");
    }
}

// Going by the cases, numbers count as true when nonzero, "true" and "FALSE" are understood, and
// "yes" or an empty value leave the switch at its default.
TEST(LauncherConfig, BooleansFollowTheXmlLibraryNotation) {
    struct Case {
        const char* value;
        bool expected;  // for a switch whose default is true
    };
    const Case cases[] = {{"true", true}, {"false", false}, {"0", false},  {"1", true},
                          {"7", true},    {"FALSE", false}, {"yes", true}, {"", true}};
    for (const Case& c : cases) {
        // The same value is given to a switch that defaults to true and to one that defaults to
        // false, so each case shows both the parsed result and the fallback.
        Docs docs(WithCommon(std::string("<silentDownload value=\"") + c.value + "\"/>" +
                             "<progressFromZero value=\"" + c.value + "\"/>"));
        LauncherConfig config = docs.Read();
        EXPECT_EQ(config.silentDownload, c.expected) << c.value;
        // Default false: an unparsable value keeps false.
        const bool parsable = std::string(c.value) != "yes" && *c.value;
        // For "yes", parsable is false, so progressFromZero stays false while silentDownload stays
        // true.
        EXPECT_EQ(config.progressFromZero, parsable && c.expected) << c.value;
    }
}

// Automatic install is turned on by the options switch or by enable in the config, and the switch
// wins over enable="false". Once it is on, the start-menu and programs-folder shortcuts default to
// true, though explicit values still override them. On OS 6.3 without automatic install the
// desktop shortcut comes out false even when the config asks for it; the 6.1 and 10.0 cases keep
// it.
TEST(LauncherConfig, AutomaticInstallDrivesShortcutDefaultsAndDesktopAdjustment) {
    struct Case {
        const char* name;
        std::string extra;
        bool autoSwitch;
        int major, minor;
        bool automatic, desktop, startMenu, folder;
    };
    const std::string desktopOn = "<iconCreateDesctop value=\"true\"/>";
    const Case cases[] = {
        {"old system", desktopOn, false, 6, 1, false, true, false, false},
        {"6.3 without auto", desktopOn, false, 6, 3, false, false, false, false},
        {"6.3 with /auto", desktopOn, true, 6, 3, true, true, true, true},
        {"10.0 keeps desktop", desktopOn, false, 10, 0, false, true, false, false},
        {"auto from config", desktopOn + "<automaticInstallMode enable=\"true\"/>", false, 6, 3,
         true, true, true, true},
        {"/auto ignores enable=false", "<automaticInstallMode enable=\"false\"/>", true, 5, 1, true,
         true, true, true},
        {"explicit switches win",
         "<automaticInstallMode enable=\"1\"/>"
         "<iconCreateStartMenu value=\"false\"/>"
         "<iconCreateProgramsFolder value=\"0\"/>",
         false, 5, 1, true, true, false, false},
    };
    for (const Case& c : cases) {
        Docs docs(WithCommon(c.extra));
        LauncherConfigOptions options;
        options.autoInstall = c.autoSwitch;
        options.osMajor = c.major;
        options.osMinor = c.minor;
        // The OS version comes from the options rather than from the running system, so every case
        // runs the same anywhere.
        LauncherConfig config = docs.Read(options);
        EXPECT_EQ(config.automaticInstallMode, c.automatic) << c.name;
        EXPECT_EQ(config.iconCreateDesktop, c.desktop) << c.name;
        EXPECT_EQ(config.iconCreateStartMenu, c.startMenu) << c.name;
        EXPECT_EQ(config.iconCreateProgramsFolder, c.folder) << c.name;
    }
}

// PromotionUrlToOpen gives the promoURL only when automatic install ends up on, here through the
// options switch; an empty promoURL gives nothing even with enable="true".
TEST(LauncherConfig, PromotionUrlOnlyWithAutomaticInstall) {
    Docs docs(WithCommon("<automaticInstallMode promoURL=\"http://promo/\"/>"));
    EXPECT_FALSE(PromotionUrlToOpen(docs.Read()));
    LauncherConfigOptions autoOn;
    autoOn.autoInstall = true;
    EXPECT_EQ(PromotionUrlToOpen(docs.Read(autoOn)), "http://promo/");
    Docs empty(WithCommon("<automaticInstallMode enable=\"true\" promoURL=\"\"/>"));
    EXPECT_FALSE(PromotionUrlToOpen(empty.Read()));
}

// An updatePathPlaceholder in the options takes precedence over the urlUpdate text of the
// configuration.
TEST(LauncherConfig, UpdatePathPlaceholderOverridesConfiguration) {
    Docs docs(WithCommon("<urlUpdate>/from/config/</urlUpdate>"));
    EXPECT_EQ(docs.Read().updatePath, "/from/config/");
    LauncherConfigOptions options;
    options.updatePathPlaceholder = "/from/slot/";
    EXPECT_EQ(docs.Read(options).updatePath, "/from/slot/");
}

// The callback receives the Process text while Read runs; a lambda captures seen by reference to
// observe it.
TEST(LauncherConfig, ProcessNameIsReportedAsSoonAsKnown) {
    Docs docs(kMinimal);
    std::string seen;
    LauncherConfigOptions options;
    options.onProcessNameKnown = [&](const std::string& name) { seen = name; };
    docs.Read(options);
    EXPECT_EQ(seen, "demo_client");
}

TEST(LauncherConfig, ValuesReadWhenNeeded) {
    struct Case {
        const char* file;
        const char* expected;
    };
    // ".exe" is appended unless the name already ends with it, so even an empty file attribute
    // gives ".exe".
    const Case cases[] = {{"Game", "Game.exe"}, {"Game.exe", "Game.exe"}, {"", ".exe"}};
    for (const Case& c : cases) {
        Docs docs(WithCommon(std::string("<shortcut file=\"") + c.file + "\"/>"));
        EXPECT_EQ(ReadShortcutFile(docs.launcher.FirstChildElement()), c.expected) << c.file;
    }
    Docs docs(
        WithCommon("<taskbarCaption>Title</taskbarCaption>"
                   "<uninstall HelpLink=\"h\" URLUpdateInfo=\"u\"/>"));
    EXPECT_EQ(ReadTaskbarCaption(docs.launcher.FirstChildElement()), "Title");
    // Only the attributes that are present are filled in, so urlInfoAbout stays empty.
    UninstallLinks links = ReadUninstallLinks(docs.launcher.FirstChildElement());
    EXPECT_EQ(links.helpLink, "h");
    EXPECT_EQ(links.urlInfoAbout, "");
    EXPECT_EQ(links.urlUpdateInfo, "u");
}

// ---- Pre-initialization: archive, registry path, log switches, theme choice ----

namespace {

// Copies the text bytes only; no terminating zero is added for the archive entry.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Two themes in document order; regPath is the registry key under which the Themes subkey and its
// Theme value are looked up in the tests below.
const char* kTwoThemes = R"(<cfg>
  <common><regPath>Software\Test\Game</regPath><log><logLauncher enable="1"/></log>
    <multiRun value="true"/></common>
  <themes><theme name="first" path="theme_a"/><theme name="second" path="theme_b"/></themes>
</cfg>)";

// Each test gets registry roots inside its own temporary folder, so a value one test writes does
// not reach another. The archive holds both theme configs, and their id element shows which one
// was loaded.
struct PreInitFixture : ::testing::Test {
    testenv::TempDir dir;
    CArchiveHelperRar archive;
    void SetUp() override {
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, dir / "hkcu");
        plat::SetRegistryLocation(plat::RegRoot::LocalMachine, dir / "hklm");
        archive.Put("theme_a\\config.xml", Bytes("<theme><common/><id>a</id></theme>"));
        archive.Put("theme_b\\config.xml", Bytes("<theme><common/><id>b</id></theme>"));
    }
    // Returns "a" or "b" for the two theme configs put in SetUp.
    std::string ThemeId(const PreInitConfigResult& r) {
        return r.ThemeRoot()->FirstChildElement("id")->GetText();
    }
};

}  // namespace

// With no stored theme value, the first theme in document order is used and themeName stays empty.
// themePrefix is the theme path followed by a backslash, matching the archive key
// "theme_a\\config.xml".
TEST_F(PreInitFixture, ReadsSwitchesAndChoosesTheFirstThemeWithoutRegistryValue) {
    archive.Put("config.xml", Bytes(kTwoThemes));
    PreInitConfigResult r;
    ASSERT_TRUE(PreInitConfig(archive, {}, r));
    EXPECT_EQ(r.regPath, "Software\\Test\\Game");
    EXPECT_TRUE(r.logLauncher);
    EXPECT_FALSE(r.logHTTP);
    EXPECT_TRUE(r.multiRun);
    EXPECT_EQ(r.themeName, "");
    EXPECT_EQ(r.themePrefix, "theme_a\\");
    EXPECT_EQ(ThemeId(r), "a");
}

// The stored name must match a theme name exactly, so "Second" falls back to the first theme; an
// unknown name and a 51-character value fall back as well.
TEST_F(PreInitFixture, RegistryThemeValueChoosesTheNamedTheme) {
    archive.Put("config.xml", Bytes(kTwoThemes));
    struct Case {
        std::wstring value;
        std::string theme;
    };
    const Case cases[] = {{L"second", "b"},
                          {L"first", "a"},
                          {L"Second", "a"},
                          {L"unknown", "a"},
                          {std::wstring(51, L's'), "a"}};
    for (const Case& c : cases) {
        // Each case overwrites the same Theme value under regPath's Themes subkey in the
        // current-user root.
        ASSERT_TRUE(plat::RegSetString(plat::RegRoot::CurrentUser, L"Software\\Test\\Game\\Themes",
                                       L"Theme", c.value));
        PreInitConfigResult r;
        ASSERT_TRUE(PreInitConfig(archive, {}, r));
        EXPECT_EQ(ThemeId(r), c.theme) << plat::ToUtf8(c.value);
    }
}

// Each of these makes PreInitConfig return false: unreadable or non-XML config, no regPath, no
// themes, no theme element, no path, or a theme whose config.xml is not in the archive. An archive
// without config.xml fails as well.
TEST_F(PreInitFixture, FailsOnMissingPieces) {
    struct Case {
        const char* name;
        std::string config;
    };
    const Case cases[] = {
        {"empty config", ""},
        {"not XML", "<cfg><common>"},
        {"no regPath", "<cfg><common/><themes><theme path=\"theme_a\"/></themes></cfg>"},
        {"no themes", "<cfg><common><regPath>R</regPath></common></cfg>"},
        {"no theme element", "<cfg><common><regPath>R</regPath></common><themes/></cfg>"},
        {"no path", "<cfg><common><regPath>R</regPath></common><themes><theme/></themes></cfg>"},
        {"theme config missing",
         "<cfg><common><regPath>R</regPath></common><themes><theme path=\"nothere\"/></themes>"
         "</cfg>"},
    };
    for (const Case& c : cases) {
        archive.Put("config.xml", Bytes(c.config));
        PreInitConfigResult r;
        EXPECT_FALSE(PreInitConfig(archive, {}, r)) << c.name;
    }
    CArchiveHelperRar empty;
    PreInitConfigResult r;
    EXPECT_FALSE(PreInitConfig(empty, {}, r));
}

// readThemeName replaces the registry lookup. buildLanguageList runs after the theme is chosen,
// since it already sees "theme_b\\", and its false return makes the whole pre-initialization fail.
TEST_F(PreInitFixture, LanguageListStepSeesThePrefixAndCanFailPreInit) {
    archive.Put("config.xml", Bytes(kTwoThemes));
    PreInitConfigOptions options;
    options.readThemeName = [](const std::string&) { return std::string("second"); };
    std::string prefixSeen;
    options.buildLanguageList = [&](const PreInitConfigResult& soFar) {
        prefixSeen = soFar.themePrefix;
        return false;
    };
    PreInitConfigResult r;
    EXPECT_FALSE(PreInitConfig(archive, options, r));
    EXPECT_EQ(prefixSeen, "theme_b\\");
}

// Loads the real resource files from the source tree into an archive and checks that both stages
// accept them.
TEST(DemoConfiguration, ShippedConfigurationPassesPreInitAndInit) {
    CArchiveHelperRar archive;
    const auto root = testenv::SourceDir() / "resources" / "archive";
    archive.Put("config.xml", testenv::ReadFileBytes(root / "config.xml"));
    archive.Put("theme_plumo\\config.xml",
                testenv::ReadFileBytes(root / "theme_plumo" / "config.xml"));
    PreInitConfigOptions options;
    options.readThemeName = [](const std::string&) { return std::string(); };
    PreInitConfigResult r;
    ASSERT_TRUE(PreInitConfig(archive, options, r));
    EXPECT_EQ(r.themePrefix, "theme_plumo\\");
    // The root elements kept in the pre-initialization result feed the second stage directly.
    LauncherConfig c = ReadLauncherConfig(r.LauncherRoot(), r.ThemeRoot(), {});
    EXPECT_EQ(c.processName, "demo_client");
    EXPECT_EQ(c.fullName, "Demo Quest");
    EXPECT_NE(r.LauncherRoot()->FirstChildElement("ClientUpdateData"), nullptr);
}

// Without a cudKey element ReadCudKey returns kDefaultCudKeyHex. A present key must be exactly 32
// hex digits in either case, has surrounding whitespace trimmed, and keeps its original case.
TEST(LauncherConfig, CudKeyIsASettingWithTheBuiltInDefault) {
    EXPECT_EQ(ReadCudKey(Docs(kMinimal).launcher.FirstChildElement()), kDefaultCudKeyHex);
    const struct {
        const char* element;
        const char* key;
    } good[] = {
        {"<cudKey>00112233445566778899AABBCCDDEEFF</cudKey>", "00112233445566778899AABBCCDDEEFF"},
        {"<cudKey>\n  00112233445566778899aabbccddeeff\n</cudKey>",
         "00112233445566778899aabbccddeeff"},
    };
    for (const auto& c : good) {
        Docs docs(WithCommon(c.element));
        EXPECT_EQ(ReadCudKey(docs.launcher.FirstChildElement()), c.key) << c.element;
    }
    // A key that is there but wrong is refused, never replaced by the default or by no key.
    for (const char* bad :
         {"<cudKey/>", "<cudKey>   </cudKey>", "<cudKey>00112233445566778899AABBCCDDEEF</cudKey>",
          "<cudKey>00112233445566778899AABBCCDDEEFF0</cudKey>",
          "<cudKey>00112233445566778899AABBCCDDEEFG</cudKey>",
          "<cudKey>0011223344556677 8899AABBCCDDEEFF</cudKey>",
          "<cudKey><b>00112233445566778899AABBCCDDEEFF</b></cudKey>"}) {
        Docs docs(WithCommon(bad));
        try {
            ReadCudKey(docs.launcher.FirstChildElement());
            ADD_FAILURE() << bad << " was accepted";
        } catch (const InstallerTextError& e) {
            EXPECT_NE(std::string(e.what()).find("32 hexadecimal digits"), std::string::npos);
        }
    }
}

// Package children are collected in order and other children are skipped. Refused lists hold a
// separator with a command, an empty Package, a name starting with '-', an uppercase name, or more
// than kMaxRequiredPackages entries.
TEST(LauncherConfig, RequiredPackagesAreDebianNamesOrAMistake) {
    auto withPackages = [](const std::string& list) {
        std::string xml = kMinimal;
        // Packages go inside launch, not common, so this helper does not use WithCommon.
        xml.insert(xml.find("</launch>"), "<RequiredPackages>" + list + "</RequiredPackages>");
        return xml;
    };
    EXPECT_TRUE(Docs(kMinimal).Read().requiredPackages.empty());
    Docs good(withPackages("<Package>demo-data</Package><Other/><Package>libgl1:i386</Package>"));
    EXPECT_EQ(good.Read().requiredPackages, (std::vector<std::string>{"demo-data", "libgl1:i386"}));

    std::string many;
    // The loop runs kMaxRequiredPackages + 1 times, one entry over the limit.
    for (size_t i = 0; i <= kMaxRequiredPackages; ++i)
        many += "<Package>demo-" + std::to_string(i) + "</Package>";
    for (const std::string& list :
         {std::string("<Package>demo-data; reboot</Package>"), std::string("<Package/>"),
          std::string("<Package>-o=APT::x</Package>"), std::string("<Package>Demo</Package>"),
          many}) {
        Docs docs(withPackages(list));
        EXPECT_THROW(docs.Read(), InstallerTextError) << list;
    }
}
