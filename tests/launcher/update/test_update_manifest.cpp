// Reading update manifests: package selection, file maps, applications, ignores, the archived
// form, and refusal of damaged or hostile manifests with a log line that names the place.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/archive/rar_writer.h"
#include "launcher/update/manifest_archive.h"
#include "launcher/update/update_manifest.h"
#include "tests/common/test_zip_builder.h"
#include "tests/launcher/update/generated_manifest.h"

namespace {

// Drives ReadUpdateManifest with small XML strings built by Wrap and checks the UpdateManifest it
// fills. The tests cover which packages and files are kept for a platform, package type and
// selection, and how applications, ignores, root attributes and the ACTIONS element are recorded.
// They also cover which inputs make the read fail with exactly one log line. Read gathers every
// log line into a Reading, so each case can assert on the result flag, the manifest and the log
// together. Later tests pass RAR, ZIP and plain answers through ExtractManifestXml and compare the
// records field by field. The last test works ManifestFiles directly: Reserve, Add, Finish, then
// lookups and EraseIf.
struct Reading {
    bool ok = false;
    UpdateManifest manifest;
    std::vector<std::string> log;
};

// Sets the platform to Bits64 only when the caller left it unset, so a test that sets its own
// platform keeps it. The log callback captures the local reading by reference, so it is only valid
// during the ReadUpdateManifest call below, before reading is returned by value.
Reading Read(const std::string& xml, ManifestReadOptions options = {}) {
    Reading reading;
    if (!options.platform)
        options.platform = PackagePlatform::Bits64;
    options.log = [&reading](const std::string& line) { reading.log.push_back(line); };
    // The result flag and the log are kept apart, so a case can check that a read succeeded and
    // still inspect what was logged, as the selection-flag test does.
    reading.ok = ReadUpdateManifest(xml, options, reading.manifest);
    return reading;
}

// Each line gets its own newline, so an empty log gives an empty string and a failure message
// prints one log line per row.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// rootAttributes is pasted in raw right after the element name, so it must begin with a space, as
// every caller's does. For example, Wrap("", " modification=\"m\"") gives <update
// modification="m"></update>.
std::string Wrap(const std::string& body, const std::string& rootAttributes = "") {
    return "<update" + rootAttributes + ">" + body + "</update>";
}

// Each case reads one full package holding one file on the given system. A package marked for the
// other bit width is dropped together with its file. One marked for the running width is recorded
// with that width. No attribute, or any value that is not 32 or 64, records Any and is used on
// both systems.
TEST(UpdateManifestPackages, PlatformFilterFollowsTheRunningSystem) {
    struct Case {
        PackagePlatform system;
        const char* attribute;  // null: no platform attribute
        bool used;
        // Only checked when used is true, because a dropped package has no entry to look at.
        PackagePlatform recorded;
    };
    const Case cases[] = {
        {PackagePlatform::Bits32, "64", false, PackagePlatform::Any},
        {PackagePlatform::Bits32, "32", true, PackagePlatform::Bits32},
        {PackagePlatform::Bits32, nullptr, true, PackagePlatform::Any},
        {PackagePlatform::Bits64, "64", true, PackagePlatform::Bits64},
        {PackagePlatform::Bits64, "32", false, PackagePlatform::Any},
        {PackagePlatform::Bits64, nullptr, true, PackagePlatform::Any},
        // Any other value counts as absent.
        {PackagePlatform::Bits32, "x86_64", true, PackagePlatform::Any},
        {PackagePlatform::Bits64, "", true, PackagePlatform::Any},
    };
    for (const Case& c : cases) {
        // The attribute carries its own leading space, so it can follow size="2" directly; a null
        // attribute adds nothing.
        const std::string platform =
            c.attribute ? std::string(" platform=\"") + c.attribute + "\"" : "";
        ManifestReadOptions options;
        options.platform = c.system;
        const Reading r =
            Read(Wrap("<PACK type=\"full\" file=\"p.rar\" crc=\"1\" size=\"2\"" + platform +
                      "><FILE file=\"a.dat\" crc=\"3\" size=\"4\"/></PACK>"),
                 options);
        // The label joins the attribute text and the enum's integer value, so a failing row can be
        // told apart from the others.
        const std::string label = std::string(c.attribute ? c.attribute : "(none)") + " on " +
                                  std::to_string(int(c.system));
        ASSERT_TRUE(r.ok) << label;
        // The package and its file are checked together, because a file entry is present exactly
        // when its package was used.
        EXPECT_EQ(r.manifest.packages.contains("p.rar"), c.used) << label;
        EXPECT_EQ(r.manifest.files.contains("a.dat"), c.used) << label;
        if (c.used) {
            EXPECT_EQ(r.manifest.packages.at("p.rar").platform, c.recorded) << label;
        }
    }
}

// With fastCheck set, full, ext and int packages are still recorded but put nothing in the file
// map. A selected add package fills the map in both modes. Increment packages go to increments
// instead of the map. An unrecognised or differently cased type records Unknown with no files.
TEST(UpdateManifestPackages, EachTypeFillsItsFileMap) {
    struct Case {
        const char* type;  // null: no type attribute
        bool fastCheck;
        PackageType recorded;
        bool inFileMap;
        bool inIncrement;
    };
    const Case cases[] = {
        {"full", false, PackageType::Full, true, false},
        {"full", true, PackageType::Full, false, false},
        {"ext", false, PackageType::External, true, false},
        {"ext", true, PackageType::External, false, false},
        {"int", false, PackageType::Internal, true, false},
        {"int", true, PackageType::Internal, false, false},
        {"add", false, PackageType::Additional, true, false},  // selected below
        {"add", true, PackageType::Additional, true, false},
        {"increment", false, PackageType::Increment, false, true},
        {"increment", true, PackageType::Increment, false, true},
        {"patch", false, PackageType::Unknown, false, false},
        {"FULL", false, PackageType::Unknown, false, false},
        {nullptr, false, PackageType::Unknown, false, false},
    };
    for (const Case& c : cases) {
        const std::string type = c.type ? std::string(" type=\"") + c.type + "\"" : "";
        ManifestReadOptions options;
        options.fastCheck = c.fastCheck;
        // Selecting p.rar makes the add rows count as chosen; the other types show no difference
        // from it in these rows.
        options.selectedAdditional = {"p.rar"};
        const Reading r = Read(Wrap("<PACK" + type +
                                    " file=\"p.rar\" crc=\"11\" size=\"22\">"
                                    "<FILE file=\"Bin\\Game.exe\" crc=\"3\" size=\"4\"/></PACK>"),
                               options);
        const std::string label =
            std::string(c.type ? c.type : "(none)") + (c.fastCheck ? " fast" : "");
        ASSERT_TRUE(r.ok) << label << Joined(r.log);
        ASSERT_TRUE(r.manifest.packages.contains("p.rar")) << label;
        const ManifestPackage& package = r.manifest.packages.at("p.rar");
        EXPECT_EQ(package.type, c.recorded) << label;
        EXPECT_EQ(package.crc, 11u) << label;
        EXPECT_EQ(package.size, 22u) << label;
        // The file is stored under a lowercased key, so Bin\Game.exe is found only as
        // bin\game.exe.
        ASSERT_EQ(r.manifest.files.contains("bin\\game.exe"), c.inFileMap) << label;
        if (c.inFileMap) {
            const ManifestFile& file = r.manifest.files.at("bin\\game.exe");
            // PackageFile turns a file entry back into the name of the package it came from.
            EXPECT_EQ(r.manifest.PackageFile(file), "p.rar") << label;
            EXPECT_EQ(file.packageType, c.recorded) << label;
            EXPECT_EQ(file.crc, 3u) << label;
            EXPECT_EQ(file.size, 4u) << label;
        }
        // An increment keeps its own package name, size and lowercased file set rather than
        // entries in the file map.
        ASSERT_EQ(!r.manifest.increments.empty(), c.inIncrement) << label;
        if (c.inIncrement) {
            const ManifestIncrement& increment = r.manifest.increments.front();
            EXPECT_EQ(increment.packageFile, "p.rar") << label;
            EXPECT_EQ(increment.size, 22u) << label;
            // A freshly read increment is not yet marked usable.
            EXPECT_FALSE(increment.usable) << label;
            EXPECT_EQ(increment.files, std::set<std::string>{"bin\\game.exe"}) << label;
        }
    }
}

// Both add packages are always recorded in packages, but only the selected ones put their files in
// the map.
TEST(UpdateManifestPackages, AdditionalPackagesContributeOnlyWhenSelected) {
    const std::string xml = Wrap(
        "<PACK type=\"add\" file=\"hd/textures.rar\" crc=\"1\" size=\"2\">"
        "<FILE file=\"hd\\a.tex\" crc=\"3\" size=\"4\"/></PACK>"
        "<PACK type=\"add\" file=\"voices.rar\" crc=\"1\" size=\"2\">"
        "<FILE file=\"voice\\b.ogg\" crc=\"3\" size=\"4\"/></PACK>");
    struct Case {
        std::set<std::string> selected;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {{}, {}},
        {{"voices.rar"}, {"voice\\b.ogg"}},
        // The selection may spell separators either way.
        {{"hd\\textures.rar"}, {"hd\\a.tex"}},
        {{"hd/textures.rar", "voices.rar"}, {"hd\\a.tex", "voice\\b.ogg"}},
        {{"VOICES.RAR"}, {}},
    };
    for (const Case& c : cases) {
        ManifestReadOptions options;
        options.selectedAdditional = c.selected;
        const Reading r = Read(xml, options);
        ASSERT_TRUE(r.ok);
        // The keys are gathered into a set, so the comparison covers the whole map at once.
        std::set<std::string> files;
        for (const auto& [path, file] : r.manifest.files)
            files.emplace(path);
        // The selection size is the only label, which is enough to tell these five rows apart.
        EXPECT_EQ(files, c.files) << c.selected.size();
        // The package itself is known either way.
        EXPECT_TRUE(r.manifest.packages.contains("hd\\textures.rar"));
        EXPECT_TRUE(r.manifest.packages.contains("voices.rar"));
    }
}

// The full package is read first, then two increments. A.dat in inc1 appears lowercased in its
// set. The full package's crc 1 for a.dat survives, although both increments list crc 9 for it.
TEST(UpdateManifestPackages, IncrementsCollectTheirOwnFileSets) {
    const Reading r =
        Read(Wrap("<PACK type=\"full\" file=\"base.rar\" crc=\"1\" size=\"900\">"
                  "<FILE file=\"a.dat\" crc=\"1\" size=\"1\"/><FILE file=\"b.dat\" crc=\"2\" "
                  "size=\"2\"/></PACK>"
                  "<PACK type=\"increment\" file=\"inc1.rar\" crc=\"5\" size=\"100\">"
                  "<FILE file=\"A.dat\" crc=\"9\" size=\"1\"/></PACK>"
                  "<PACK type=\"increment\" file=\"inc2.rar\" crc=\"6\" size=\"200\">"
                  "<FILE file=\"a.dat\" crc=\"9\" size=\"1\"/><FILE file=\"b.dat\" crc=\"8\" "
                  "size=\"2\"/></PACK>"));
    ASSERT_TRUE(r.ok) << Joined(r.log);
    // Increments are kept in the order their PACK elements appear.
    ASSERT_EQ(r.manifest.increments.size(), 2u);
    EXPECT_EQ(r.manifest.increments[0].packageFile, "inc1.rar");
    EXPECT_EQ(r.manifest.increments[0].files, std::set<std::string>{"a.dat"});
    EXPECT_EQ(r.manifest.increments[1].packageFile, "inc2.rar");
    EXPECT_EQ(r.manifest.increments[1].size, 200u);
    EXPECT_EQ(r.manifest.increments[1].files, (std::set<std::string>{"a.dat", "b.dat"}));
    // Increment files never replace the full package's entries.
    EXPECT_EQ(r.manifest.PackageFile(r.manifest.files.at("a.dat")), "base.rar");
    EXPECT_EQ(r.manifest.files.at("a.dat").crc, 1u);
}

TEST(UpdateManifestPackages, LaterDuplicatesReplaceEarlierOnes) {
    ManifestReadOptions options;
    options.language = "en";
    const Reading r = Read(Wrap("<PACK type=\"ext\" file=\"tool.rar\" crc=\"1\" size=\"10\">"
                                "<INFO lang=\"en\"><NAME>Old tool</NAME></INFO>"
                                "<FILE file=\"tool\\t.exe\" crc=\"1\" size=\"1\"/></PACK>"
                                "<PACK type=\"full\" file=\"a.rar\" crc=\"2\" size=\"20\">"
                                "<FILE file=\"shared.dat\" crc=\"2\" size=\"2\"/>"
                                "<FILE file=\"SHARED.DAT\" crc=\"3\" size=\"3\"/></PACK>"
                                "<PACK type=\"full\" file=\"b.rar\" crc=\"4\" size=\"40\">"
                                "<FILE file=\"shared.dat\" crc=\"4\" size=\"4\"/></PACK>"
                                "<PACK type=\"ext\" file=\"tool.rar\" crc=\"5\" size=\"50\">"
                                "<INFO lang=\"en\"><NAME>New tool</NAME></INFO></PACK>"),
                           options);
    ASSERT_TRUE(r.ok) << Joined(r.log);
    EXPECT_EQ(r.manifest.packages.at("tool.rar").crc, 5u);
    EXPECT_EQ(r.manifest.packages.at("tool.rar").size, 50u);
    // Two ext PACKs for the same file leave a single application, the one from the replacing
    // package.
    ASSERT_EQ(r.manifest.externalApplications.size(), 1u);
    EXPECT_EQ(r.manifest.externalApplications[0].name, "New tool");
    const ManifestFile& shared = r.manifest.files.at("shared.dat");
    EXPECT_EQ(r.manifest.PackageFile(shared), "b.rar");
    EXPECT_EQ(shared.crc, 4u);
    EXPECT_EQ(shared.size, 4u);
}

// An application a link or "applist.dat" cannot hold whole, or one that names the launcher's own
// files, is left out with a line in the log; the others stay.
TEST(UpdateManifestApplications, ApplicationsNoLinkCanHoldAreLeftOut) {
    // 65 units is one past the 64 that the next row shows is still kept.
    const std::string longName(65, 'N');
    const std::string longProgram = "tools\\" + std::string(255, 'p');
    // Each row builds one int package with one English INFO, so only the name or the program
    // decides whether the application is kept.
    const struct {
        const char* what;
        std::string name, exec;
        bool kept;
    } cases[] = {
        {"ordinary", "Editor", "tools\\editor", true},
        {"64 units", std::string(64, 'N'), "tools\\editor", true},
        {"a name of 65 units", longName, "tools\\editor", false},
        {"a program of 261 units", "Editor", longProgram, false},
        {"the launcher", "Demo Game", "Launcher.exe", false},
        {"the launcher's state", "Marker", "GUEST.DAT", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xml = Wrap(
            "<PACK type=\"int\" file=\"tools.rar\" crc=\"1\" size=\"2\"><INFO lang=\"en\"><NAME>" +
            c.name + "</NAME><EXEC>" + c.exec + "</EXEC></INFO></PACK>");
        ManifestReadOptions english;
        english.language = "en";
        const Reading r = Read(xml, english);
        // Dropping an application never fails the read; only the application list and the log
        // change.
        ASSERT_TRUE(r.ok) << Joined(r.log);
        EXPECT_EQ(r.manifest.internalApplications.size(), c.kept ? 1u : 0u);
        // The log mentions "is left out" exactly when the application was dropped, and stays free
        // of it for kept ones.
        EXPECT_EQ(Joined(r.log).find("is left out") == std::string::npos, c.kept) << Joined(r.log);
    }
}

// Only an INFO whose lang equals the chosen language exactly counts, so fr and EN find nothing. Of
// the two en INFO elements, the first wins (Editor rather than Second English). sel="false" makes
// preselected false, while a missing sel leaves it true.
TEST(UpdateManifestApplications, LanguageChoiceAndTexts) {
    const std::string xml = Wrap(
        "<PACK type=\"ext\" file=\"editor.rar\" crc=\"1\" size=\"2\">"
        "<INFO lang=\"de\" sel=\"false\"><NAME>Editor DE</NAME><EXEC>editor\\run.exe</EXEC></INFO>"
        "<INFO lang=\"en\"><NAME>Editor</NAME><EXEC>Editor/Run.exe</EXEC><CMDL>-x \"a b\"</CMDL>"
        "<HELP>first\\nsecond\\\\third</HELP></INFO>"
        "<INFO lang=\"en\" sel=\"false\"><NAME>Second English</NAME></INFO>"
        "</PACK>"
        "<PACK type=\"int\" file=\"tools.rar\" crc=\"1\" size=\"2\">"
        "<INFO lang=\"de\"><NAME>Werkzeug</NAME><EXEC>t.exe</EXEC></INFO>"
        "<INFO lang=\"en\"><NAME>Tool</NAME><EXEC>tools\\t.exe</EXEC><HELP>ignored</HELP></INFO>"
        "</PACK>");
    struct Case {
        const char* language;
        const char* external;  // null: no external application
        bool preselected;
        const char* internal;  // null: no internal application
    };
    const Case cases[] = {
        {"en", "Editor", true, "Tool"},
        {"de", "Editor DE", false, "Werkzeug"},
        {"fr", nullptr, false, nullptr},
        {"EN", nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        ManifestReadOptions options;
        options.language = c.language;
        const Reading r = Read(xml, options);
        ASSERT_TRUE(r.ok) << c.language << Joined(r.log);
        // Each list is empty exactly when the row expects no application, so a language with no
        // INFO drops both.
        ASSERT_EQ(r.manifest.externalApplications.empty(), c.external == nullptr) << c.language;
        ASSERT_EQ(r.manifest.internalApplications.empty(), c.internal == nullptr) << c.language;
        if (c.external) {
            const ExternalApplication& app = r.manifest.externalApplications.front();
            EXPECT_EQ(app.name, c.external) << c.language;
            EXPECT_EQ(app.preselected, c.preselected) << c.language;
            EXPECT_EQ(app.packageFile, "editor.rar") << c.language;
        }
        if (c.internal) {
            EXPECT_EQ(r.manifest.internalApplications.front().name, c.internal) << c.language;
            EXPECT_EQ(r.manifest.internalApplications.front().packageFile, "tools.rar");
        }
    }
    // The texts are checked once, on the English reading, because the rows above only look at
    // names and flags.
    ManifestReadOptions english;
    english.language = "en";
    const Reading r = Read(xml, english);
    const ExternalApplication& app = r.manifest.externalApplications.front();
    EXPECT_EQ(app.exec, "Editor\\Run.exe");  // separators normalised, spelling kept
    EXPECT_EQ(app.commandLine, "-x \"a b\"");
    // In the XML the text holds a backslash-n and a doubled backslash. Only the backslash-n
    // becomes a line break; the doubled backslash stays two characters.
    EXPECT_EQ(app.help, "first\nsecond\\\\third");
    // The internal program keeps its spelling, like the external one.
    EXPECT_EQ(r.manifest.internalApplications.front().exec, "tools\\t.exe");
}

// Only a backslash followed by n becomes a line break. A trailing lone backslash and \t stay as
// written, and repeated \n gives repeated breaks. An INFO holding only HELP still yields an
// application whose other texts are empty strings.
TEST(UpdateManifestApplications, HelpLineBreaksAndMissingTexts) {
    struct Case {
        const char* help;
        const char* expected;
    };
    const Case cases[] = {
        {"first\\nsecond", "first\nsecond"},
        {"\\n", "\n"},
        {"a\\n\\nb", "a\n\nb"},
        {"ends with\\", "ends with\\"},
        {"no break \\t here", "no break \\t here"},
        {"", ""},
    };
    for (const Case& c : cases) {
        ManifestReadOptions options;
        options.language = "en";
        const Reading r = Read(Wrap(std::string("<PACK type=\"ext\" file=\"e.rar\" crc=\"1\" "
                                                "size=\"2\"><INFO lang=\"en\"><HELP>") +
                                    c.help + "</HELP></INFO></PACK>"),
                               options);
        ASSERT_TRUE(r.ok) << c.help;
        ASSERT_EQ(r.manifest.externalApplications.size(), 1u) << c.help;
        const ExternalApplication& app = r.manifest.externalApplications.front();
        EXPECT_EQ(app.help, c.expected) << c.help;
        EXPECT_EQ(app.name, "") << c.help;
        EXPECT_EQ(app.exec, "") << c.help;
        EXPECT_EQ(app.commandLine, "") << c.help;
    }
}

TEST(UpdateManifestIgnores, EveryForm) {
    struct Case {
        const char* value;
        const char* exact;    // null: not an exact ignore
        const char* pattern;  // null: not a pattern
    };
    const Case cases[] = {
        {"*\\*.TMP", nullptr, "*.tmp"},
        {"*\\Thumbs.db", nullptr, "thumbs.db"},
        {"*\\x", nullptr, "x"},
        {"Screenshots\\", "screenshots\\", nullptr},
        {"user/Config.ini", "user\\config.ini", nullptr},
        {"Saves\\Slot1\\", "saves\\slot1\\", nullptr},
        // "*\" alone has nothing after it: a folder named "*".
        {"*\\", "*\\", nullptr},
    };
    for (const Case& c : cases) {
        const Reading r =
            Read(Wrap(std::string("<IGNORE><FILE file=\"") + c.value + "\"/></IGNORE>"));
        ASSERT_TRUE(r.ok) << c.value << Joined(r.log);
        // Each value lands in exactly one of the two sets; the other must stay empty.
        EXPECT_EQ(r.manifest.exactIgnores,
                  c.exact ? std::set<std::string>{c.exact} : std::set<std::string>{})
            << c.value;
        EXPECT_EQ(r.manifest.patternIgnores,
                  c.pattern ? std::set<std::string>{c.pattern} : std::set<std::string>{})
            << c.value;
    }
}

// Only the first IGNORE is read. Its second list holds a bare FILE, which alone fails a read (see
// the refusal rows), yet the read succeeds. NOTE elements between entries are passed over.
TEST(UpdateManifestIgnores, OnlyTheFirstListIsReadAndOtherElementsAreNotEntries) {
    const Reading r =
        Read(Wrap("<IGNORE><NOTE/><FILE file=\"a.txt\"/><NOTE/><FILE file=\"*\\b.txt\"/></IGNORE>"
                  "<IGNORE><FILE file=\"second.txt\"/><FILE/></IGNORE>"));
    ASSERT_TRUE(r.ok) << Joined(r.log);
    EXPECT_EQ(r.manifest.exactIgnores, std::set<std::string>{"a.txt"});
    EXPECT_EQ(r.manifest.patternIgnores, std::set<std::string>{"b.txt"});
}

// What runs after the update is kept as the ACTIONS element alone; read again it gives the same
// elements, values and text, escaped characters and all, and without one nothing is kept.
TEST(UpdateManifestRoot, KeepsTheActionsAlone) {
    // The comment, entity references, CDATA section, line break and non-ASCII bytes are what the
    // kept text has to carry through.
    const std::string actions =
        "<ACTIONS><!-- repairs --><RENAME from=\"a &amp; b.dat\" to=\"&quot;c&lt;\xc3\xa9&gt;\"/>"
        "<SETSTR file=\"cfg\\x.ini\">s/a/b/\n<![CDATA[<raw> & ]]></SETSTR></ACTIONS>";
    const Reading r =
        Read(Wrap("<PACK type=\"full\" file=\"p.rar\" crc=\"1\" size=\"2\">"
                  "<FILE file=\"a.dat\" crc=\"3\" size=\"4\"/></PACK>" +
                  actions));
    ASSERT_TRUE(r.ok) << Joined(r.log);
    tinyxml2::XMLDocument kept;
    // The kept text is parsed and compared by value, so it may quote or escape differently from
    // the input and still pass.
    ASSERT_EQ(kept.Parse(r.manifest.actions.c_str()), tinyxml2::XML_SUCCESS) << r.manifest.actions;
    tinyxml2::XMLDocument original;
    ASSERT_EQ(original.Parse(actions.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* rename = kept.RootElement()->FirstChildElement("RENAME");
    ASSERT_NE(rename, nullptr) << r.manifest.actions;
    EXPECT_STREQ(rename->Attribute("from"), "a & b.dat");
    EXPECT_STREQ(rename->Attribute("to"), "\"c<\xc3\xa9>");
    const tinyxml2::XMLElement* setstr = kept.RootElement()->FirstChildElement("SETSTR");
    ASSERT_NE(setstr, nullptr) << r.manifest.actions;
    EXPECT_STREQ(setstr->Attribute("file"), "cfg\\x.ini");
    // The SETSTR text is compared with the original's parsed text, which covers the line break and
    // the CDATA content together.
    EXPECT_STREQ(setstr->GetText(), original.RootElement()->FirstChildElement("SETSTR")->GetText());
    // a.dat occurs only in the FILE entry, so finding it would mean more than ACTIONS was kept.
    EXPECT_EQ(r.manifest.actions.find("a.dat"), std::string::npos) << "a file entry was kept";

    // A manifest without ACTIONS keeps an empty string.
    EXPECT_EQ(Read(Wrap("")).manifest.actions, "");
}

// Launcher information is recorded only when launcherVersion is non-empty and launcherSize is
// given. launcherCRC and launcherUrl are optional, and an empty CRC counts as absent. The size is
// 64-bit (5000000000 does not fit in 32 bits), while the CRC reaches 4294967295.
TEST(UpdateManifestRoot, AttributesAndLauncherInformation) {
    struct Case {
        const char* attributes;
        bool launcher;
        uint64_t size;
        std::optional<uint32_t> crc;
        const char* url;
    };
    const Case cases[] = {
        {" launcherVersion=\"2.0\" launcherSize=\"5000000000\" launcherCRC=\"4294967295\""
         " launcherUrl=\"http://h/l\"",
         true, 5000000000ull, 4294967295u, "http://h/l"},
        {" launcherVersion=\"2.0\" launcherSize=\"12\"", true, 12, std::nullopt, ""},
        {" launcherVersion=\"2.0\" launcherSize=\"12\" launcherCRC=\"\"", true, 12, std::nullopt,
         ""},
        {" launcherVersion=\"2.0\"", false, 0, std::nullopt, ""},
        {" launcherSize=\"12\" launcherCRC=\"5\"", false, 0, std::nullopt, ""},
        {" launcherVersion=\"\" launcherSize=\"12\"", false, 0, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // modification and clientVersion are present in every row, so they are checked
        // independently of the launcher attributes.
        const Reading r = Read(
            Wrap("", std::string(" modification=\"m7\" clientVersion=\"1.2.3\"") + c.attributes));
        ASSERT_TRUE(r.ok) << c.attributes << Joined(r.log);
        EXPECT_EQ(r.manifest.modification, "m7");
        EXPECT_EQ(r.manifest.clientVersion, "1.2.3");
        ASSERT_EQ(r.manifest.launcher.has_value(), c.launcher) << c.attributes;
        if (c.launcher) {
            EXPECT_EQ(r.manifest.launcher->version, "2.0");
            EXPECT_EQ(r.manifest.launcher->size, c.size) << c.attributes;
            EXPECT_EQ(r.manifest.launcher->crc, c.crc) << c.attributes;
            EXPECT_EQ(r.manifest.launcher->url, c.url) << c.attributes;
        }
    }
}

// A crc of 4294967295 and a size of 18446744073709551615, the largest 32-bit and 64-bit unsigned
// values, are accepted. 0007 reads as decimal 7. A file size of 4294967296 shows that file sizes
// are not limited to 32 bits. Package and file names are turned to backslashes, and file names are
// also lowercased.
TEST(UpdateManifestValues, NumbersAtTheirLimitsAndPathsNormalised) {
    const Reading r =
        Read(Wrap("<PACK type=\"full\" file=\"big/pack.rar\" crc=\"4294967295\" "
                  "size=\"18446744073709551615\">"
                  "<FILE file=\"Data/Sub\\Big.PAK\" crc=\"0007\" size=\"4294967296\"/></PACK>"));
    ASSERT_TRUE(r.ok) << Joined(r.log);
    const ManifestPackage& package = r.manifest.packages.at("big\\pack.rar");
    EXPECT_EQ(package.crc, 4294967295u);
    EXPECT_EQ(package.size, 18446744073709551615ull);
    const ManifestFile& file = r.manifest.files.at("data\\sub\\big.pak");
    EXPECT_EQ(file.crc, 7u);
    EXPECT_EQ(file.size, 4294967296ull);
}

// Every row must fail with exactly one log line holding each listed fragment. The fragments name
// the place (document, root, PACK #n with its file, FILE with its name, INFO or IGNORE) and the
// reason.
TEST(UpdateManifestRefusals, HostileOrMalformedManifestsFailWithALogLine) {
    struct Case {
        const char* name;
        std::string xml;
        std::vector<std::string> logged;  // each must appear in the log
    };
    // Every package built here is of type full, so its FILE entries are always checked.
    const auto pack = [](const std::string& attributes, const std::string& files) {
        return Wrap("<PACK type=\"full\"" + attributes + ">" + files + "</PACK>");
    };
    const std::string goodPack = " file=\"p.rar\" crc=\"1\" size=\"2\"";
    // Wraps one FILE in a valid package, so only the FILE attributes vary between rows.
    const auto file = [&](const std::string& attributes) {
        return pack(goodPack, "<FILE" + attributes + "/>");
    };
    // 20000 attributes, far over the 256 limit that the expected log names.
    std::string manyAttributes;
    for (int i = 0; i < 20000; ++i)
        manyAttributes += " a" + std::to_string(i) + "=\"1\"";
    // Numbers must be plain decimal digits: 0x10, -1, +1 and a leading blank are refused, and
    // overflow is caught even far past the 64-bit range. Paths are refused for .., absolute, UNC
    // and drive-letter forms, empty or "." components and control characters. The log shows
    // control characters as \x escapes.
    const Case cases[] = {
        {"not xml", "<update><PACK></update>", {"document", "not readable XML"}},
        // Minutes of parsing otherwise.
        {"twenty thousand attributes",
         file(" file=\"a\" crc=\"1\" size=\"1\"" + manyAttributes),
         {"document", "more than 256 attributes"}},
        {"empty text", "", {"document"}},
        {"dot-dot file",
         file(" file=\"data\\..\\..\\etc\\passwd\" crc=\"1\" size=\"1\""),
         {"FILE", "..", "refused"}},
        {"dot-dot at start", file(" file=\"../x\" crc=\"1\" size=\"1\""), {"FILE", ".."}},
        {"absolute backslash",
         file(" file=\"\\windows\\x.dll\" crc=\"1\" size=\"1\""),
         {"FILE", "absolute"}},
        {"absolute slash", file(" file=\"/etc/passwd\" crc=\"1\" size=\"1\""), {"absolute"}},
        {"unc path", file(" file=\"\\\\server\\share\\x\" crc=\"1\" size=\"1\""), {"absolute"}},
        {"drive letter", file(" file=\"C:\\x.dll\" crc=\"1\" size=\"1\""), {"drive letter"}},
        {"drive relative", file(" file=\"c:x.dll\" crc=\"1\" size=\"1\""), {"drive letter"}},
        {"empty component", file(" file=\"a\\\\b\" crc=\"1\" size=\"1\""), {"empty component"}},
        {"trailing separator", file(" file=\"a\\\" crc=\"1\" size=\"1\""), {"empty component"}},
        {"dot component", file(" file=\"a\\.\\b\" crc=\"1\" size=\"1\""), {"\".\""}},
        {"control character",
         file(" file=\"a&#1;b\" crc=\"1\" size=\"1\""),
         {"control", "a\\x01b"}},
        {"line break in a name",
         file(" file=\"a&#10;b\" crc=\"1\" size=\"1\""),
         {"control", "a\\x0Ab"}},
        {"empty file name", file(" file=\"\" crc=\"1\" size=\"1\""), {"empty"}},
        {"file without name", file(" crc=\"1\" size=\"1\""), {"FILE", "file is missing"}},
        {"file without crc", file(" file=\"a\" size=\"1\""), {"FILE \"a\"", "crc is missing"}},
        {"file without size", file(" file=\"a\" crc=\"1\""), {"size is missing"}},
        {"crc not decimal", file(" file=\"a\" crc=\"0x10\" size=\"1\""), {"crc", "0x10"}},
        {"crc negative", file(" file=\"a\" crc=\"-1\" size=\"1\""), {"crc", "-1"}},
        {"crc with sign", file(" file=\"a\" crc=\"+1\" size=\"1\""), {"crc"}},
        {"crc with blank", file(" file=\"a\" crc=\" 1\" size=\"1\""), {"crc"}},
        {"crc too large",
         file(" file=\"a\" crc=\"4294967296\" size=\"1\""),
         {"crc", "larger than 4294967295"}},
        {"size too large",
         file(" file=\"a\" crc=\"1\" size=\"18446744073709551616\""),
         {"size", "larger than"}},
        {"size far too large",
         file(" file=\"a\" crc=\"1\" size=\"99999999999999999999999\""),
         {"size", "larger than"}},
        {"package without file", pack(" crc=\"1\" size=\"2\"", ""), {"PACK #1", "file is missing"}},
        {"package without crc",
         pack(" file=\"p.rar\" size=\"2\"", ""),
         {"PACK #1 \"p.rar\"", "crc is missing"}},
        {"package size too large",
         pack(" file=\"p.rar\" crc=\"1\" size=\"1e9\"", ""),
         {"size", "1e9"}},
        {"package outside",
         pack(" file=\"..\\..\\p.rar\" crc=\"1\" size=\"2\"", ""),
         {"PACK #1", "package file"}},
        {"program outside",
         Wrap("<PACK type=\"int\" file=\"t.rar\" crc=\"1\" size=\"2\"><INFO lang=\"\">"
              "<EXEC>..\\..\\bin\\sh</EXEC></INFO></PACK>"),
         {"INFO", "program"}},
        {"launcher size",
         Wrap("", " launcherVersion=\"1\" launcherSize=\"12kb\""),
         {"root", "launcherSize"}},
        {"launcher crc",
         Wrap("", " launcherVersion=\"1\" launcherSize=\"1\" launcherCRC=\"-5\""),
         {"root", "launcherCRC"}},
        {"launcher version with a slash",
         Wrap("", " launcherVersion=\"x/../../../evil\" launcherSize=\"1\""),
         {"root", "launcherVersion", "separator"}},
        {"launcher version with a backslash",
         Wrap("", " launcherVersion=\"..\\..\\evil\" launcherSize=\"1\""),
         {"root", "launcherVersion", "separator"}},
        {"launcher version with a line break",
         Wrap("", " launcherVersion=\"1&#10;2\" launcherSize=\"1\""),
         {"root", "launcherVersion", "control"}},
        {"ignore without file",
         Wrap("<IGNORE><FILE file=\"a\"/><FILE/></IGNORE>"),
         {"IGNORE", "missing or empty"}},
        {"ignore with empty file", Wrap("<IGNORE><FILE file=\"\"/></IGNORE>"), {"IGNORE"}},
        {"ignore outside",
         Wrap("<IGNORE><FILE file=\"..\\..\\home\\\"/></IGNORE>"),
         {"IGNORE", ".."}},
    };
    for (const Case& c : cases) {
        const Reading r = Read(c.xml);
        EXPECT_FALSE(r.ok) << c.name;
        // Exactly one line is required, so the log names the fault once rather than repeating it.
        ASSERT_EQ(r.log.size(), 1u) << c.name << "\n" << Joined(r.log);
        for (const std::string& part : c.logged)
            EXPECT_NE(r.log[0].find(part), std::string::npos)
                << c.name << ": \"" << part << "\" not in " << r.log[0];
    }
}

// A PACK of unknown type needs no crc or size, and its bare FILE raises no refusal. An add package
// that is not selected (the options leave the selection empty) is skipped, so its .. path is never
// refused.
TEST(UpdateManifestRefusals, UnknownPackagesNeedNoNumbersAndUnselectedOnesAreNotRead) {
    ManifestReadOptions options;
    const Reading r = Read(Wrap("<PACK type=\"future\" file=\"f.rar\"><FILE/></PACK>"
                                "<PACK type=\"add\" file=\"a.rar\" crc=\"1\" size=\"2\">"
                                "<FILE file=\"..\\x\"/></PACK>"),
                           options);
    ASSERT_TRUE(r.ok) << Joined(r.log);
    EXPECT_EQ(r.manifest.packages.at("f.rar").type, PackageType::Unknown);
    EXPECT_TRUE(r.manifest.files.empty());
}

// An unreadable sel value is logged once with its text but does not fail the read, and preselected
// keeps its default of true.
TEST(UpdateManifestRefusals, BadSelectionFlagIsLoggedAndKeepsTheDefault) {
    ManifestReadOptions options;
    options.language = "en";
    const Reading r = Read(Wrap("<PACK type=\"ext\" file=\"e.rar\" crc=\"1\" size=\"2\">"
                                "<INFO lang=\"en\" sel=\"maybe\"/></PACK>"),
                           options);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.manifest.externalApplications.size(), 1u);
    EXPECT_TRUE(r.manifest.externalApplications[0].preselected);
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_NE(r.log[0].find("sel \"maybe\""), std::string::npos) << r.log[0];
}

// stop is already set before reading starts. The root attribute is still read, no package is
// recorded and nothing is logged, and the read reports success.
TEST(UpdateManifestReading, AStopRequestEndsTheReadingSuccessfully) {
    std::atomic<bool> stop{true};
    ManifestReadOptions options;
    options.stop = &stop;
    // The damage after the first package is never reached.
    const Reading r = Read(Wrap("<PACK type=\"full\" file=\"p.rar\" crc=\"1\" size=\"2\"/>"
                                "<PACK type=\"full\" file=\"..\\evil\" crc=\"1\" size=\"2\"/>"
                                "<IGNORE><FILE/></IGNORE>",
                                " modification=\"m\""),
                           options);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(r.manifest.modification, "m");
    EXPECT_TRUE(r.manifest.packages.empty());
}

TEST(UpdateManifestReading, TwentyThousandFilesAreAllRead) {
    constexpr size_t kFiles = 20000;
    // The assertions below expect 500 files per package: there are kFiles / 500 packages, and file
    // i belongs to pack(i / 500).rar.
    const Reading r = Read(manifesttest::GenerateManifest(kFiles));
    ASSERT_TRUE(r.ok) << Joined(r.log);
    ASSERT_EQ(r.manifest.files.size(), kFiles);
    ASSERT_EQ(r.manifest.packages.size(), kFiles / 500);
    for (size_t i = 0; i < kFiles; ++i) {
        const auto found = r.manifest.files.find(manifesttest::GeneratedPath(i));
        ASSERT_NE(found, r.manifest.files.end()) << i;
        // Each file is checked against the generator's own crc and size for index i, so no value
        // is repeated here.
        EXPECT_EQ(found->second.crc, manifesttest::GeneratedCrc(i)) << i;
        EXPECT_EQ(found->second.size, manifesttest::GeneratedSize(i)) << i;
        EXPECT_EQ(r.manifest.PackageFile(found->second), "pack" + std::to_string(i / 500) + ".rar")
            << i;
    }
}

// The records compared field by field, so that two readings can be told apart.
void ExpectSameRecords(const UpdateManifest& a, const UpdateManifest& b) {
    EXPECT_EQ(a.modification, b.modification);
    EXPECT_EQ(a.clientVersion, b.clientVersion);
    // The sizes are asserted first, so a missing key is reported by name. A fatal assertion in
    // this helper returns only from the helper, not from the calling test.
    ASSERT_EQ(a.packages.size(), b.packages.size());
    for (const auto& [name, package] : a.packages) {
        ASSERT_TRUE(b.packages.contains(name)) << name;
        EXPECT_EQ(package.crc, b.packages.at(name).crc) << name;
        EXPECT_EQ(package.size, b.packages.at(name).size) << name;
        EXPECT_EQ(package.type, b.packages.at(name).type) << name;
    }
    ASSERT_EQ(a.files.size(), b.files.size());
    for (const auto& [path, file] : a.files) {
        ASSERT_TRUE(b.files.contains(path)) << path;
        EXPECT_EQ(file.crc, b.files.at(path).crc) << path;
        EXPECT_EQ(file.size, b.files.at(path).size) << path;
        // Package names are compared through PackageFile rather than the numeric package field of
        // each entry.
        EXPECT_EQ(a.PackageFile(file), b.PackageFile(b.files.at(path))) << path;
    }
    // Applications, increments and actions are left out of this comparison.
    EXPECT_EQ(a.exactIgnores, b.exactIgnores);
    EXPECT_EQ(a.patternIgnores, b.patternIgnores);
}

// Kept in a function-level static, so every caller gets the same bytes. It has an XML declaration,
// two files in one full package, one pattern ignore and one folder ignore.
const std::string& SampleManifest() {
    static const std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<update modification=\"42\" clientVersion=\"3.1.7\">"
        "<PACK type=\"full\" file=\"base.rar\" crc=\"100\" size=\"1000\">"
        "<FILE file=\"Game.exe\" crc=\"1\" size=\"10\"/><FILE file=\"data\\a.pak\" crc=\"2\" "
        "size=\"20\"/></PACK>"
        "<IGNORE><FILE file=\"*\\*.log\"/><FILE file=\"saves\\\"/></IGNORE></update>";
    return xml;
}

// Copies the characters byte for byte, with no terminator added.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A failed write is recorded as a non-fatal failure, and whatever was written is still returned.
std::vector<uint8_t> RarOf(const std::vector<RarWriterEntry>& entries) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(WriteStoredRar(entries, out));
    return out;
}

// The RAR row passes archived as false and is still unpacked, while plain XML with leading blanks
// also passes through. Other archive members, such as readme.txt and other.xml, are passed over.
TEST(UpdateManifestArchive, RarZipAndPlainGiveTheSameRecords) {
    const Reading expected = Read(SampleManifest());
    ASSERT_TRUE(expected.ok);
    ASSERT_EQ(expected.manifest.files.size(), 2u);
    struct Case {
        const char* name;
        std::vector<uint8_t> answer;
        bool archived;
    };
    const Case cases[] = {
        {"rar",
         RarOf({{"readme.txt", Bytes("x"), false}, {"update.xml", Bytes(SampleManifest()), false}}),
         true},
        {"zip deflated",
         ziptest::Build({{"other.xml", "<x/>"}, {"update.xml", SampleManifest(), 8}}).bytes, true},
        {"zip stored", ziptest::Build({{"update.xml", SampleManifest(), 0}}).bytes, true},
        {"plain", Bytes(SampleManifest()), false},
        {"plain with leading blanks", Bytes(" \r\n\t " + SampleManifest()), false},
    };
    for (const Case& c : cases) {
        std::string xml, why;
        ASSERT_TRUE(ExtractManifestXml(c.answer, c.archived, xml, why)) << c.name << ": " << why;
        const Reading r = Read(xml);
        ASSERT_TRUE(r.ok) << c.name << Joined(r.log);
        ExpectSameRecords(r.manifest, expected.manifest);
    }
}

// Only a top-level member named exactly update.xml counts; any difference in case or folder gives
// "holds no". With archived set, plain XML is tried as a ZIP archive. Inputs that start like RAR
// report a RAR error, and empty input reports a ZIP error.
TEST(UpdateManifestArchive, MemberMustBeNamedExactly) {
    struct Case {
        const char* name;
        std::vector<uint8_t> answer;
        const char* why;
    };
    const Case cases[] = {
        {"rar Update.xml", RarOf({{"Update.xml", Bytes(SampleManifest()), false}}), "holds no"},
        {"rar nested", RarOf({{"x\\update.xml", Bytes(SampleManifest()), false}}), "holds no"},
        {"zip Update.xml", ziptest::Build({{"Update.xml", SampleManifest()}}).bytes, "holds no"},
        {"zip UPDATE.XML", ziptest::Build({{"UPDATE.XML", SampleManifest()}}).bytes, "holds no"},
        // Plain XML where an archive is expected is not a ZIP archive.
        {"xml as archive", Bytes(SampleManifest()), "ZIP archive cannot be opened"},
        {"rar damaged", Bytes(std::string("Rar!\x1a\x07\x00garbage", 14)), "RAR"},
        {"newer rar", Bytes(std::string("Rar!\x1a\x07\x01\x00", 8)),
         "RAR archive cannot be opened"},
        {"empty", {}, "ZIP"},
        {"only Rar", Bytes("Rar!"), "RAR"},
    };
    for (const Case& c : cases) {
        // xml starts non-empty, so the check below shows that a failed extraction clears it.
        std::string xml = "stale", why;
        EXPECT_FALSE(ExtractManifestXml(c.answer, true, xml, why)) << c.name;
        EXPECT_TRUE(xml.empty()) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}

// A small answer that unpacks to gigabytes is refused before it is unpacked; a manifest at the
// bound is still read.
TEST(UpdateManifestArchive, OversizedManifestsAreRefusedBeforeUnpacking) {
    const std::string& xml = SampleManifest();
    const uint64_t size = xml.size();
    // One byte past kMaxManifestBytes, made of spaces so it deflates into a small ZIP answer.
    const std::string bomb(kMaxManifestBytes + 1, ' ');
    struct Case {
        const char* name;
        std::vector<uint8_t> answer;
        bool archived;
        uint64_t maxBytes;
        bool read;
    };
    // A bound equal to the XML length is accepted and one byte less is refused, in plain, ZIP and
    // RAR forms. The refusal still names the bound when a larger member comes before update.xml.
    const Case cases[] = {
        {"plain at the bound", Bytes(xml), false, size, true},
        {"plain over the bound", Bytes(xml), false, size - 1, false},
        {"zip at the bound", ziptest::Build({{"update.xml", xml, 8}}).bytes, true, size, true},
        {"zip over the bound", ziptest::Build({{"update.xml", xml, 8}}).bytes, true, size - 1,
         false},
        {"rar at the bound", RarOf({{"update.xml", Bytes(xml), false}}), true, size, true},
        {"rar over the bound", RarOf({{"update.xml", Bytes(xml), false}}), true, size - 1, false},
        {"rar with a larger member on the way",
         RarOf({{"big.bin", Bytes(std::string(size, 'x')), false},
                {"update.xml", Bytes(xml), false}}),
         true, size - 1, false},
        {"zip bomb over the default bound", ziptest::Build({{"update.xml", bomb, 8}}).bytes, true,
         kMaxManifestBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, why;
        // The fifth argument sets the bound; the other archive tests use the default.
        const bool read = ExtractManifestXml(c.answer, c.archived, out, why, c.maxBytes);
        EXPECT_EQ(read, c.read) << why;
        if (c.read) {
            EXPECT_EQ(out, xml);
        } else {
            EXPECT_TRUE(out.empty());
            // A refusal must quote the bound it applied and leave the output empty.
            EXPECT_NE(why.find("larger than " + std::to_string(c.maxBytes)), std::string::npos)
                << why;
        }
    }
}

}  // namespace

namespace {

// The file map keeps each path's last entry whole, its digest or its lack of one included, in path
// order, also once entries are erased around it.
TEST(ManifestFileMap, LastEntryOfAPathWinsWithItsDigest) {
    // Sets every byte to the seed, so digests from different seeds differ.
    const auto digest = [](uint8_t seed) {
        Sha256Digest value{};
        value.fill(seed);
        return std::optional<Sha256Digest>(value);
    };
    // Size and package are derived from crc so expect can check them back. For example, crc 5
    // gives size 50 and package 2.
    const auto file = [](uint32_t crc, PackageType type, std::optional<Sha256Digest> sha) {
        ManifestFile entry;
        entry.crc = crc;
        entry.size = crc * 10;
        entry.package = crc % 3;
        entry.packageType = type;
        entry.sha256 = sha;
        return entry;
    };
    ManifestFiles files;
    files.Reserve(2, 4);  // too small: adding past it still works
    // Paths are added out of order, and b\two.dat and a.dat are added twice. Each later entry must
    // replace the earlier one whole, digest or lack of one included.
    files.Add("b\\two.dat", file(1, PackageType::Full, digest(1)));
    files.Add("a.dat", file(2, PackageType::External, std::nullopt));
    files.Add("c.dat", file(3, PackageType::Full, digest(3)));
    files.Add("b\\two.dat", file(4, PackageType::Full, std::nullopt));
    files.Add("a.dat", file(5, PackageType::Additional, digest(5)));
    files.Add("d.dat", file(6, PackageType::External, digest(6)));
    // Lookups and iteration below happen only after Finish, which is the order of calls this test
    // exercises.
    files.Finish();

    struct Expected {
        const char* path;
        uint32_t crc;
        PackageType type;
        std::optional<Sha256Digest> sha;
    };
    // Iteration must follow path order (a.dat, b\two.dat, c.dat, d.dat) whatever the order of
    // adding. Each entry is also checked through at and find.
    const auto expect = [&](const std::vector<Expected>& wanted) {
        ASSERT_EQ(files.size(), wanted.size());
        size_t at = 0;
        for (const auto& [path, entry] : files) {
            const Expected& want = wanted[at++];
            SCOPED_TRACE(want.path);
            EXPECT_EQ(path, want.path);
            EXPECT_EQ(entry.crc, want.crc);
            EXPECT_EQ(entry.size, want.crc * 10);
            EXPECT_EQ(entry.package, want.crc % 3);
            EXPECT_EQ(entry.packageType, want.type);
            EXPECT_EQ(entry.sha256, want.sha);
            EXPECT_EQ(files.at(want.path).crc, want.crc);
            EXPECT_EQ(files.find(want.path)->second.sha256, want.sha);
        }
    };
    expect({{"a.dat", 5, PackageType::Additional, digest(5)},
            {"b\\two.dat", 4, PackageType::Full, std::nullopt},
            {"c.dat", 3, PackageType::Full, digest(3)},
            {"d.dat", 6, PackageType::External, digest(6)}});
    // b is only a prefix of b\two.dat, not a key.
    EXPECT_FALSE(files.contains("b"));
    EXPECT_FALSE(files.contains("e.dat"));
    // at on a missing path throws std::out_of_range.
    EXPECT_THROW(files.at("two.dat"), std::out_of_range);

    // Removes the External and Additional entries; the remaining two must keep their order and
    // still be found by lookup.
    files.EraseIf([](const auto& entry) { return entry.second.packageType != PackageType::Full; });
    expect({{"b\\two.dat", 4, PackageType::Full, std::nullopt},
            {"c.dat", 3, PackageType::Full, digest(3)}});
}

}  // namespace
