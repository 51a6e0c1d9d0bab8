// The server's one-time repairs: "changes.dat", version ranges, ids applied once, renames and
// deletes that never leave the install folder, and the stream editor called through its runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/update/changes_file.h"
#include "launcher/update/post_update_actions.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Packs each value as four bytes, low byte first, so 0x01020304 becomes 04 03 02 01; this is the
// layout that Changes() reads back from changes.dat.
std::vector<uint8_t> Bytes(const std::vector<uint32_t>& values) {
    std::vector<uint8_t> bytes;
    for (const uint32_t value : values)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    return bytes;
}

// Builds a temporary tree in which the install folder "Game Online" sits beside a folder
// "outside". Actions must never reach the outside folder, and tests check this after hostile
// names.
class PostUpdateActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The space and the word "Online" in this name are what the SETLONGNAME cases match
        // against: "ONLINE" becomes "Live", giving "Game Live", and a guest folder must equal
        // "game online" in any case.
        install_ = temp_.path() / "Game Online";
        // This is a sibling of the install folder, so the name "..\outside" written from inside
        // the install folder reaches it.
        outside_ = temp_.path() / "outside";
        fs::create_directories(install_ / "bin");
        fs::create_directories(outside_ / "keep");
        // Launcher.exe and update.xml are the launcher's own files. The hostile-name and SETSTR
        // tests expect actions that name them to be refused.
        testenv::WriteFileText(install_ / "Launcher.exe", "launcher");
        testenv::WriteFileText(install_ / "update.xml", "<update/>");
        testenv::WriteFileText(install_ / "bin" / "old.dll", "old");
        testenv::WriteFileText(outside_ / "secret.txt", "secret");
        testenv::WriteFileText(outside_ / "keep" / "deep.txt", "deep");
    }

    // Runs the actions of the fragment (children of ACTIONS) with a runner that records its calls
    // and answers editorAnswer.
    void Apply(const std::string& actions, const std::string& clientVersion = "2.5.1") {
        // Wraps the fragment in ACTIONS and puts a PACK element after it. The same clientVersion
        // goes into the manifest attribute and into the context.
        const std::string manifest = "<update clientVersion=\"" + clientVersion + "\"><ACTIONS>" +
                                     actions + "</ACTIONS><PACK file=\"a.zip\"/></update>";
        PostUpdateActionContext context;
        context.installFolder = install_.string();
        context.clientVersion = clientVersion;
        // Receives the working folder and the cmd text unchanged. It returns editorAnswer_, so a
        // test can make every run fail.
        context.runEditor = [this](const std::string& folder, const std::string& text) {
            editorCalls_.push_back({folder, text});
            return editorAnswer_;
        };
        context.log = [this](const std::string& line) { log_ += line + "\n"; };
        context.guest = guest_;
        // The renaming copy is offered only when copyStarts_ holds a value. Leaving it empty tests
        // an install that cannot start a copy.
        if (copyStarts_)
            context.startRenamingCopy = [this](const RenameRequest& request) {
                renames_.push_back(request);
                return *copyStarts_;
            };
        // Keeps whether the launcher must end, which only the SETLONGNAME cases look at.
        needExit_ = ApplyPostUpdateActions(manifest, context);
    }

    // Decodes changes.dat as little-endian 32-bit words. The loop needs four whole bytes, so 1 to
    // 3 trailing bytes are dropped.
    std::vector<uint32_t> Changes() const {
        const std::vector<unsigned char> bytes = testenv::ReadFileBytes(install_ / "changes.dat");
        std::vector<uint32_t> values;
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
            values.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                             static_cast<uint32_t>(bytes[i + 3]) << 24);
        return values;
    }

    // The first four words are the recorded version and everything after them is an applied id. A
    // record of four words or fewer therefore has no ids.
    std::vector<uint32_t> AppliedIds() const {
        const std::vector<uint32_t> values = Changes();
        return values.size() > 4 ? std::vector<uint32_t>(values.begin() + 4, values.end())
                                 : std::vector<uint32_t>();
    }

    // Writes a raw record in which the first four values act as the recorded version, so a test
    // can set up any version before it applies actions.
    void WriteChanges(const std::vector<uint32_t>& values) const {
        const std::vector<uint8_t> bytes = Bytes(values);
        testenv::WriteFileBytes(install_ / "changes.dat", bytes.data(), bytes.size());
    }

    // Everything outside the install folder is as SetUp made it.
    void ExpectOutsideUntouched() const {
        EXPECT_EQ(testenv::ReadFileText(outside_ / "secret.txt"), "secret");
        EXPECT_EQ(testenv::ReadFileText(outside_ / "keep" / "deep.txt"), "deep");
    }

    // Owns the whole temporary tree. install_ and outside_ are paths inside it.
    testenv::TempDir temp_;
    fs::path install_;
    fs::path outside_;
    // Each call is stored as a pair of the working folder and the cmd text, in the order the
    // runner saw them.
    std::vector<std::pair<std::string, std::string>> editorCalls_;
    bool guest_ = false;
    std::optional<bool> copyStarts_;  // empty: no renaming copy can be started
    // Holds the requests handed to the renaming copy, so a test can check every field that was
    // passed.
    std::vector<RenameRequest> renames_;
    bool needExit_ = false;
    bool editorAnswer_ = true;
    // Collects each log line followed by a newline. Tests search it for the wording of refusals
    // and limits.
    std::string log_;
};

TEST(ActionVersionText, ReadsDottedPieces) {
    struct Case {
        const char* text;
        ActionVersion expected;
    };
    // The cases show how a version is read. An empty text gives all zeros, and the empty piece
    // between two dots adds no component. "x3" reads as 0, and a fifth piece is ignored. Digits
    // stop at the first non-digit, so "7b" reads 7. An overflowing number is clamped to
    // UINT32_MAX.
    const Case cases[] = {
        {"", {0, 0, 0, 0}},
        {"2.5", {2, 5, 0, 0}},
        {"1..2.x3.4.5", {1, 2, 0, 4}},
        {"7b.3", {7, 3, 0, 0}},
        {"99999999999.1", {UINT32_MAX, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseActionVersion(c.text), c.expected);
    }
}

TEST_F(PostUpdateActionsTest, ChangesFileReadsWhatItHoldsAndSurvivesDamage) {
    struct Case {
        const char* label;
        std::vector<uint8_t> content;  // empty: no file
        std::vector<uint32_t> expected;
        bool tooLarge;
    };
    // The file is larger than the limit. Byte 0 makes the first version word 3, and byte 16, just
    // past the four version words, holds the first id, 9.
    std::vector<uint8_t> huge(CChangesFile::kMaxBytes + 8, 0);
    huge[0] = 3;
    huge[16] = 9;  // the first id
    std::vector<uint8_t> odd = Bytes({2, 4, 0, 0, 11, 12});
    odd.push_back(0x55);
    odd.push_back(0x66);
    odd.push_back(0x77);
    const std::vector<Case> cases = {
        {"missing", {}, {0, 0, 0, 0}, false},
        {"short", {1, 0, 0, 0, 2, 0}, {1, 0, 0, 0}, false},
        {"odd length", odd, {2, 4, 0, 0, 11, 12}, false},
        {"huge", huge, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The file is removed first so that a case with no content really has no file.
        fs::remove(install_ / "changes.dat");
        if (!c.content.empty())
            testenv::WriteFileBytes(install_ / "changes.dat", c.content.data(), c.content.size());
        CChangesFile changes(install_.string(), nullptr);
        changes.Load();
        EXPECT_EQ(changes.TooLarge(), c.tooLarge);
        if (!c.tooLarge) {
            EXPECT_EQ(changes.Values(), c.expected);
            continue;
        }
        // Ids beyond the part read could be any: no recorded action runs, nothing is written.
        EXPECT_FALSE(changes.ShouldApply(9, "", ""));
        EXPECT_FALSE(changes.ShouldApply(12345, "", ""));
        // Id 0 stands for an action without an id. It applies even when the file is too large.
        EXPECT_TRUE(changes.ShouldApply(0, "", ""));
        changes.MarkApplied(12345);
        changes.RecordVersion({4, 0, 0, 0});
        // The unchanged size shows that neither MarkApplied nor RecordVersion wrote to the
        // oversized file.
        EXPECT_EQ(fs::file_size(install_ / "changes.dat"), huge.size());
    }
}

TEST_F(PostUpdateActionsTest, ChangesFileRoundTripsAndNeverWritesThroughALink) {
    CChangesFile changes(install_.string(), nullptr);
    changes.Load();
    changes.MarkApplied(7);
    changes.MarkApplied(0);
    changes.MarkApplied(7);
    changes.MarkApplied(4000000000u);
    changes.RecordVersion({2, 5, 1, 9});
    // The version comes first even though it was recorded last. Id 7 is stored once, id 0 is never
    // stored, and an id above 2^31 is kept intact.
    EXPECT_EQ(Changes(), (std::vector<uint32_t>{2, 5, 1, 9, 7, 4000000000u}));
    CChangesFile again(install_.string(), nullptr);
    again.Load();
    // A fresh instance reads back exactly what was written.
    EXPECT_EQ(again.Values(), Changes());
    EXPECT_FALSE(again.ShouldApply(7, "", ""));
    EXPECT_TRUE(again.ShouldApply(8, "", ""));

    // A link at the name is neither read nor written through.
    fs::remove(install_ / "changes.dat");
    fs::create_symlink(outside_ / "secret.txt", install_ / "changes.dat");
    CChangesFile linked(install_.string(), nullptr);
    linked.Load();
    // Reading through the link would have given the secret's bytes; a zero version shows that the
    // link was not read.
    EXPECT_EQ(linked.Values(), (std::vector<uint32_t>{0, 0, 0, 0}));
    linked.MarkApplied(5);
    // The name was replaced by a regular file instead of being followed, and 5 is the only id in
    // it.
    EXPECT_FALSE(fs::is_symlink(install_ / "changes.dat"));
    EXPECT_EQ(AppliedIds(), std::vector<uint32_t>{5});
    ExpectOutsideUntouched();
}

TEST_F(PostUpdateActionsTest, VersionRangesAreInclusiveAndAnUnsetVersionPassesAll) {
    struct Case {
        std::vector<uint32_t> recorded;
        const char* verStart;
        const char* verEnd;
        bool applies;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 7}, "5", "6", true},  // unset: the fourth component is not looked at
        {{2, 5, 0, 0}, "2.5", "2.5.0.0", true}, {{2, 4, 9, 9}, "2.5", "", false},
        {{2, 4, 0, 1}, "", "2.4", false},       {{2, 4, 0, 1}, "", "2.4.0.1", true},
        {{3, 0, 0, 0}, "2.9.9.9", "", true},    {{3, 0, 0, 0}, "", "", true},
        {{1, 0, 0, 0}, "1.0.0.1", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.recorded) + " " + c.verStart + " " + c.verEnd);
        // Writes only a version with no ids, so every case starts with no action recorded.
        WriteChanges(c.recorded);
        editorCalls_.clear();
        Apply(std::string("<SETSTR id=\"1\" cmd=\"s/a/b/ f\" verStart=\"") + c.verStart +
              "\" verEnd=\"" + c.verEnd + "\"/>");
        EXPECT_EQ(editorCalls_.size(), c.applies ? 1u : 0u);
        // An action outside its range is not recorded, so it can still run after a later version.
        EXPECT_EQ(AppliedIds(), c.applies ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
    }
}

TEST_F(PostUpdateActionsTest, AnActionRunsOncePerIdAndIdZeroEveryTime) {
    const std::string actions =
        "<SETSTR id=\"5\" cmd=\"five\"/><SETSTR cmd=\"always\"/>"
        "<RENAME id=\"3\" name=\"bin\\old.dll\" toname=\"bin\\new.dll\"/>";
    // The element without an id is the "always" action. The record shows version 2.5.1 stored as
    // 2,5,1,0.
    Apply(actions, "2.5.1");
    ASSERT_EQ(editorCalls_.size(), 2u);
    EXPECT_EQ(editorCalls_[0].second, "five");
    EXPECT_EQ(editorCalls_[1].second, "always");
    EXPECT_TRUE(fs::exists(install_ / "bin" / "new.dll"));
    // RENAME runs before SETSTR whatever the document's order.
    EXPECT_EQ(Changes(), (std::vector<uint32_t>{2, 5, 1, 0, 3, 5}));

    // Puts old.dll back to prove that the rename with id 3 is not repeated.
    testenv::WriteFileText(install_ / "bin" / "old.dll", "returned");
    editorCalls_.clear();
    // The new version replaces the first four words and the applied ids are kept. Only the action
    // without an id runs again.
    Apply(actions, "2.6");
    ASSERT_EQ(editorCalls_.size(), 1u);
    EXPECT_EQ(editorCalls_[0].second, "always");
    EXPECT_EQ(testenv::ReadFileText(install_ / "bin" / "old.dll"), "returned");
    EXPECT_EQ(Changes(), (std::vector<uint32_t>{2, 6, 0, 0, 3, 5}));
}

TEST_F(PostUpdateActionsTest, RenameMovesAndDeletesFilesAndFolders) {
    struct Case {
        const char* label;
        std::string action;
        std::vector<std::string> gone;
        std::vector<std::pair<std::string, std::string>> present;  // path, content ("" folder)
    };
    // A trailing backslash names a folder. A missing toname deletes. A name matches in any letter
    // case, with either slash. A folder is deleted with its tree but never moved, and a missing
    // file is still recorded.
    const std::vector<Case> cases = {
        {"move into a new folder",
         "<RENAME id=\"1\" name=\"bin\\old.dll\" toname=\"lib\\new.dll\"/>",
         {"bin/old.dll"},
         {{"lib/new.dll", "old"}}},
        {"any letter case, replacing the target",
         "<RENAME id=\"1\" name=\"BIN/OLD.DLL\" toname=\"bin\\Game.exe\"/>",
         {"bin/old.dll"},
         {{"bin/game.exe", "old"}}},
        {"same name",
         "<RENAME id=\"1\" name=\"bin\\old.dll\" toname=\"BIN\\Old.dll\"/>",
         {},
         {{"bin/old.dll", "old"}}},
        {"delete a file",
         "<RENAME id=\"1\" name=\"bin\\old.dll\"/>",
         {"bin/old.dll"},
         {{"bin", ""}}},
        {"delete a folder", "<RENAME id=\"1\" name=\"cache\\\"/>", {"cache"}, {{"bin", ""}}},
        {"a folder is not moved",
         "<RENAME id=\"1\" name=\"cache\\\" toname=\"moved\\\"/>",
         {"moved"},
         {{"cache/a/b/c.bin", "c"}}},
        {"a missing file",
         "<RENAME id=\"1\" name=\"bin\\none.dll\"/>",
         {},
         {{"bin/old.dll", "old"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case rebuilds bin, cache and the record from scratch, so that one case's moves
        // cannot affect the next.
        fs::remove_all(install_ / "lib");
        fs::remove_all(install_ / "bin");
        fs::remove(install_ / "changes.dat");
        fs::create_directories(install_ / "cache" / "a" / "b");
        testenv::WriteFileText(install_ / "cache" / "a" / "b" / "c.bin", "c");
        testenv::WriteFileText(install_ / "cache" / "top.txt", "t");
        testenv::WriteFileText(install_ / "bin" / "old.dll", "old");
        testenv::WriteFileText(install_ / "bin" / "game.exe", "game");
        Apply(c.action);
        for (const std::string& path : c.gone)
            EXPECT_FALSE(fs::exists(fs::symlink_status(install_ / path))) << path;
        for (const auto& [path, content] : c.present) {
            ASSERT_TRUE(fs::exists(install_ / path)) << path;
            if (!content.empty()) {
                EXPECT_EQ(testenv::ReadFileText(install_ / path), content) << path;
            }
        }
        // Every case records id 1, including the folder that was not moved and the file that was
        // missing.
        EXPECT_EQ(AppliedIds(), std::vector<uint32_t>{1}) << log_;
        EXPECT_TRUE(fs::exists(install_ / "Launcher.exe"));
    }
}

TEST_F(PostUpdateActionsTest, HostileNamesAreRefusedAndNothingOutsideIsTouched) {
    // The tree gains a link to the outside folder, a file link to the secret, and a folder holding
    // both an own file and a link to outside/keep.
    fs::create_directory_symlink(outside_, install_ / "linked");
    fs::create_symlink(outside_ / "secret.txt", install_ / "bin" / "tool.dll");
    fs::create_directories(install_ / "holder");
    fs::create_directory_symlink(outside_ / "keep", install_ / "holder" / "keep");
    testenv::WriteFileText(install_ / "holder" / "own.txt", "own");
    struct Case {
        const char* label;
        std::string action;
        // So "recorded" separates names that are refused before any work (climbing out, absolute
        // paths, the launcher's files, tmp, the record) from ones that meet a link on disk.
        bool recorded;  // refused names are not; failed operations on disk are
        std::vector<std::string> stays;
    };
    const std::vector<Case> cases = {
        {"climbs out", "<RENAME id=\"1\" name=\"..\\outside\\secret.txt\"/>", false, {}},
        {"climbs out as a folder", "<RENAME id=\"1\" name=\"bin\\..\\..\\outside\\\"/>", false, {}},
        {"absolute",
         "<RENAME id=\"1\" name=\"/" + (outside_ / "secret.txt").string() + "\"/>",
         false,
         {}},
        {"moves out",
         "<RENAME id=\"1\" name=\"bin\\old.dll\" toname=\"..\\outside\\secret.txt\"/>",
         false,
         {"bin/old.dll"}},
        {"link on the way", "<RENAME id=\"1\" name=\"linked\\secret.txt\"/>", true, {"linked"}},
        {"link on the way as a folder", "<RENAME id=\"1\" name=\"linked\\keep\\\"/>", true, {}},
        {"moves through a link",
         "<RENAME id=\"1\" name=\"bin\\old.dll\" toname=\"linked\\secret.txt\"/>",
         true,
         {"bin/old.dll"}},
        {"link as the file", "<RENAME id=\"1\" name=\"bin\\tool.dll\"/>", true, {"bin/tool.dll"}},
        {"link as the folder", "<RENAME id=\"1\" name=\"linked\\\"/>", true, {"linked"}},
        {"link as the source",
         "<RENAME id=\"1\" name=\"bin\\tool.dll\" toname=\"x.dll\"/>",
         true,
         {"bin/tool.dll"}},
        {"a link inside a deleted folder",
         "<RENAME id=\"1\" name=\"holder\\\"/>",
         true,
         {"holder/keep"}},
        {"the launcher", "<RENAME id=\"1\" name=\"LAUNCHER.EXE\"/>", false, {"Launcher.exe"}},
        {"the manifest",
         "<RENAME id=\"1\" name=\"update.xml\" toname=\"old.xml\"/>",
         false,
         {"update.xml"}},
        {"over the launcher",
         "<RENAME id=\"1\" name=\"bin\\old.dll\" toname=\"Launcher.exe\"/>",
         false,
         {"bin/old.dll"}},
        {"the launcher's folder", "<RENAME id=\"1\" name=\"tmp\\\"/>", false, {"tmp/part"}},
        {"the record itself", "<RENAME id=\"1\" name=\"changes.dat\"/>", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts without a record, so AppliedIds shows only what this case recorded.
        fs::remove(install_ / "changes.dat");
        // tmp/part is recreated each time because the case for the launcher's folder expects it to
        // survive.
        fs::create_directories(install_ / "tmp");
        testenv::WriteFileText(install_ / "tmp" / "part", "p");
        log_.clear();
        Apply(c.action);
        EXPECT_EQ(AppliedIds(), c.recorded ? std::vector<uint32_t>{1} : std::vector<uint32_t>{})
            << log_;
        // Every case, refused or not, leaves a log line tagged with the action and its id.
        EXPECT_NE(log_.find("RENAME 1:"), std::string::npos) << log_;
        for (const std::string& path : c.stays)
            EXPECT_TRUE(fs::exists(fs::symlink_status(install_ / path))) << path;
        EXPECT_EQ(testenv::ReadFileText(install_ / "Launcher.exe"), "launcher");
        // x.dll would exist only if the linked tool.dll had been moved through.
        EXPECT_FALSE(fs::exists(install_ / "x.dll"));
        ExpectOutsideUntouched();
    }
    // The deleted folder kept only what it could not remove without following the link.
    EXPECT_FALSE(fs::exists(install_ / "holder" / "own.txt"));
}

TEST_F(PostUpdateActionsTest, SetStrCallsTheRunnerAndRecordsOnlySuccess) {
    const std::string actions =
        "<SETSTR id=\"4\" cmd=\"-i s/old/new/ data\\cfg.ini\"/><SETSTR id=\"6\" cmd=\"second\"/>"
        "<SETSTR id=\"8\"/>";
    // The runner fails on its first call.
    editorAnswer_ = false;
    Apply(actions);
    // A failure ends the pass: the later action waits with it.
    ASSERT_EQ(editorCalls_.size(), 1u);
    // The runner gets the install folder as its working folder, and the cmd text with its
    // backslashes unchanged.
    EXPECT_EQ(editorCalls_[0].first, install_.string());
    EXPECT_EQ(editorCalls_[0].second, "-i s/old/new/ data\\cfg.ini");
    EXPECT_EQ(AppliedIds(), std::vector<uint32_t>{});

    editorAnswer_ = true;
    editorCalls_.clear();
    // Element 8 has no cmd. It never reaches the runner and is not recorded, so only ids 4 and 6
    // are recorded.
    Apply(actions);
    ASSERT_EQ(editorCalls_.size(), 2u);
    EXPECT_EQ(editorCalls_[1].second, "second");
    EXPECT_EQ(AppliedIds(), (std::vector<uint32_t>{4, 6}));
}

TEST_F(PostUpdateActionsTest, SetStrNeverHandsTheLauncherOwnFilesToTheEditor) {
    struct Case {
        const char* cmd;
        bool runs;
    };
    // A command is refused when one of its file arguments is an own file, in any case or spelling:
    // update.xml, crc.txt, logs\launcher.log, Launcher.tmp.exe, changes.dat in quotes, or anything
    // under tmp. A "./" or ".//" prefix, or "--", does not hide the name.
    const Case cases[] = {
        {"-i s/a/b/ update.xml", false},
        {"-i -e s/a/b/ ./UPDATE.XML", false},
        {"s/a/b/ data/x.ini .//crc.txt", false},
        {"-e s/a/b/ logs\\launcher.log", false},
        {"-e s/a/b/ -- Launcher.tmp.exe", false},
        {"-e s/a/b/ \"changes.dat\"", false},
        {"-e s/a/b/ tmp/part.zip", false},
        // A script that mentions an own name edits only the game's file.
        {"-e s/update.xml/x/ data/x.ini", true},
        {"-e s/a/b/ data/update.xml", true},
        {"s/a/b/ data/x.ini", true},
    };
    uint32_t id = 0;
    for (const Case& c : cases) {
        editorCalls_.clear();
        std::string quoted;
        // Quotes are escaped as &quot; so that the cmd fits inside the XML attribute.
        for (const char ch : std::string(c.cmd))
            quoted += ch == '"' ? std::string("&quot;") : std::string(1, ch);
        // Each case gets a fresh id, because the record is kept across cases and a recorded id
        // would be skipped.
        ++id;
        Apply("<SETSTR id=\"" + std::to_string(id) + "\" cmd=\"" + quoted + "\"/>");
        EXPECT_EQ(editorCalls_.size(), c.runs ? 1u : 0u) << c.cmd;
        // Refused or done, the repair is not tried again.
        EXPECT_EQ(AppliedIds().back(), id) << c.cmd;
    }
}

TEST_F(PostUpdateActionsTest, OneUpdateRunsTheEditorABoundedNumberOfTimes) {
    // Each run may take the editor's whole time limit: thousands would hold the launcher for hours.
    const size_t planted = kMaxEditorRunsPerPass + 8;
    std::string actions;
    for (size_t id = 1; id <= planted; ++id)
        actions += "<SETSTR id=\"" + std::to_string(id) + "\" cmd=\"s/a/b/ x.ini\"/>";
    Apply(actions);
    EXPECT_EQ(editorCalls_.size(), kMaxEditorRunsPerPass);
    EXPECT_EQ(AppliedIds().size(), kMaxEditorRunsPerPass);
    // The rest run after the next update.
    editorCalls_.clear();
    Apply(actions);
    // The ids from the first pass are recorded, so the second pass runs only the 8 that were left
    // over.
    EXPECT_EQ(editorCalls_.size(), planted - kMaxEditorRunsPerPass);
    EXPECT_EQ(AppliedIds().size(), planted);
}

TEST_F(PostUpdateActionsTest, ARenameMakesNoFolderChainDeeperThanTheBound) {
    // A name of a few bytes a folder would otherwise have a manifest make millions of nested
    // folders, too deep for any delete to take away again.
    const auto nested = [](size_t names) {
        std::string path;
        for (size_t i = 1; i < names; ++i)
            path += "d\\";
        return path + "new.dll";
    };
    // One name over the bound: no folder is made, the source stays, and the log gives the reason.
    Apply("<RENAME id=\"1\" name=\"bin\\old.dll\" toname=\"" + nested(kMaxActionPathNames + 1) +
          "\"/>");
    EXPECT_FALSE(fs::exists(install_ / "d"));
    EXPECT_TRUE(fs::exists(install_ / "bin" / "old.dll"));
    EXPECT_NE(log_.find("refused: longer than"), std::string::npos) << log_;

    // Exactly the bound: the file lands under kMaxActionPathNames - 1 nested d folders.
    Apply("<RENAME id=\"2\" name=\"bin\\old.dll\" toname=\"" + nested(kMaxActionPathNames) +
          "\"/>");
    fs::path moved = install_;
    for (size_t i = 1; i < kMaxActionPathNames; ++i)
        moved /= "d";
    EXPECT_EQ(testenv::ReadFileText(moved / "new.dll"), "old");
    EXPECT_FALSE(fs::exists(install_ / "bin" / "old.dll"));

    // Nor is such a name taken apart as a folder to delete.
    std::string deep;
    for (size_t i = 0; i < kMaxActionPathNames + 1; ++i)
        deep += "d\\";
    log_.clear();
    Apply("<RENAME id=\"3\" name=\"" + deep + "\"/>");
    EXPECT_NE(log_.find("refused: longer than"), std::string::npos) << log_;
    // Refused ids 1 and 3 are not recorded; only the successful move is.
    EXPECT_EQ(AppliedIds(), std::vector<uint32_t>{2});
}

// One SETLONGNAME case. newFolderName is relative to the folder that contains the install folder.
struct LongNameCase {
    const char* name;
    bool guest;
    std::optional<bool> copyStarts;
    std::string oldLong;
    std::string newLong;
    std::string newFolderName;  // empty: no copy is asked for
    bool needExit;
};

// The long-name change asks for the renaming copy with the folder named after the new long name,
// and the launcher ends without applying the rest; the id is left for the copy to record. A guest
// folder moves only when it carries the old name exactly, a standard one when it holds it.
TEST_F(PostUpdateActionsTest, SetLongNameStartsTheRenamingCopyOrLeavesTheActionDue) {
    // A standard folder matches the old name in any case anywhere in its name and replaces it. A
    // guest folder must equal the old name. When the copy fails to start, a request was made but
    // the launcher goes on. A folder that already carries the new name only records the action.
    const std::vector<LongNameCase> cases = {
        {"standard", false, true, "ONLINE", "Live", "Game Live", true},
        {"guest_exact_name", true, true, "game online", "Quest", "Quest", true},
        {"guest_other_name", true, true, "Online", "Quest", "", false},
        {"name_not_in_folder", false, true, "Offline", "Quest", "", false},
        {"copy_does_not_start", false, false, "Online", "Live", "Game Live", false},
        {"no_copy_here", false, std::nullopt, "Online", "Live", "", false},
        // Moved before by a copy that could not record the action: recorded, not moved again.
        {"moved_already", false, true, "Game", "game online", "", false},
        {"new_name_inside_the_old", false, true, "Game Online", "Game", "Game", true},
    };
    for (const LongNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install_ / "changes.dat");
        testenv::WriteFileText(install_ / "bin" / "old.dll", "old");
        guest_ = c.guest;
        copyStarts_ = c.copyStarts;
        renames_.clear();
        // The RENAME comes first in the document. The record order {9, 2} and the surviving
        // old.dll show that SETLONGNAME is handled before it.
        Apply(
            "<RENAME id=\"2\" name=\"bin\\old.dll\"/>"
            "<SETLONGNAME id=\"9\" oldlongname=\"" +
            c.oldLong + "\" newlongname=\"" + c.newLong +
            "\" oldshortname=\"g\" newshortname=\"ng\" oldregpath=\"Software\\Old\" "
            "oldiconname=\"Old\"/>");
        EXPECT_EQ(needExit_, c.needExit);
        if (c.newFolderName.empty()) {
            EXPECT_TRUE(renames_.empty());
        } else {
            ASSERT_EQ(renames_.size(), 1u);
            const RenameRequest& r = renames_[0];
            EXPECT_EQ(r.oldFolder, install_.wstring());
            EXPECT_EQ(r.newFolder, (temp_.path() / c.newFolderName).wstring());
            EXPECT_EQ(r.oldShortName, L"g");
            // Widened byte by byte, which holds for these ASCII names.
            EXPECT_EQ(r.oldLongName, std::wstring(c.oldLong.begin(), c.oldLong.end()));
            EXPECT_EQ(r.oldRegPath, L"Software\\Old");
            EXPECT_EQ(r.oldIconName, L"Old");
            EXPECT_EQ(r.actionId, 9u);
        }
        // Only a launcher that ends leaves the rest to the launcher of the new folder.
        EXPECT_EQ(fs::exists(install_ / "bin" / "old.dll"), c.needExit);
        // A launcher that ends writes no record at all, and the copy is left to record id 9.
        if (c.needExit)
            EXPECT_FALSE(fs::exists(install_ / "changes.dat"));
        else if (std::string(c.name) == "moved_already")
            EXPECT_EQ(AppliedIds(), (std::vector<uint32_t>{9, 2}));
        else
            EXPECT_EQ(AppliedIds(), std::vector<uint32_t>{2});
    }
}

TEST_F(PostUpdateActionsTest, ElementsBeyondTheBoundAreNotRead) {
    std::string actions;
    // Renames, which the editor's own bound on runs does not cut short.
    for (size_t i = 0; i < kMaxActionElements + 50; ++i)
        actions += "<RENAME name=\"gone.txt\"/>";
    Apply(actions);
    size_t tried = 0;
    // Counts each "does not exist" line, which is one per element that was read.
    for (size_t at = log_.find("\"gone.txt\" does not exist"); at != std::string::npos;
         at = log_.find("\"gone.txt\" does not exist", at + 1))
        ++tried;
    EXPECT_EQ(tried, kMaxActionElements);
    EXPECT_NE(log_.find("only the first"), std::string::npos);
}

TEST_F(PostUpdateActionsTest, WithoutManifestNothingRunsAndWithoutActionsTheVersionIsRecorded) {
    PostUpdateActionContext context;
    // A trailing slash on the install folder still puts the record at install_/changes.dat.
    context.installFolder = install_.string() + "/";
    context.clientVersion = "3.1.4.1";
    context.runEditor = [this](const std::string& folder, const std::string& text) {
        editorCalls_.push_back({folder, text});
        return true;
    };
    // An empty manifest runs nothing and does not create the record.
    ApplyPostUpdateActions("", context);
    EXPECT_FALSE(fs::exists(install_ / "changes.dat"));
    // A manifest without ACTIONS still records the client version as the first four words.
    ApplyPostUpdateActions("<update clientVersion=\"3.1.4.1\"/>", context);
    EXPECT_EQ(Changes(), (std::vector<uint32_t>{3, 1, 4, 1}));
}

}  // namespace
