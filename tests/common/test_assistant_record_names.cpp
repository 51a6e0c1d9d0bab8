// Messages whose names would lead the root side out of the installation they are about.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/assistant_record_names.h"
#include "platform/text/text.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The fixture builds a real folder tree under a canonical temporary path. It holds games/ and
// alias, a symbolic link to games/, so that one case can route an install folder through a link.
class AssistantRecordNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base_ + "/games");
        // The link must exist before any case runs, because the "a link on the way" case expects
        // the refusal to name base_ + "/alias".
        fs::create_directory_symlink(base_ + "/games", base_ + "/alias");
    }

    // Returns a message that the first case expects to pass with empty limits. The second icon
    // repeats iconName and launcherName, and temp names a program inside the install folder,
    // written with a backslash.
    AssistantMessage Install() const {
        AssistantMessage message;
        message.command = 1;
        AssistantRecord& record = message.record;
        record.command = 1;
        record.installFolder = plat::FromUtf8(folder_);
        record.fullName = L"Demo Game";
        record.iconName = L"Demo Icon";
        record.launcherName = L"Launcher.exe";
        record.temp = plat::FromUtf8(folder_ + "/bin\\game.exe");
        message.icons = {{L"Demo Tool", L"tools/tool.exe", true},
                         {L"Demo Icon", L"Launcher.exe", true}};
        return message;
    }

    testenv::TempDir temp_;
    // temp_ is declared first, so it exists before base_ is computed from it. Canonicalizing
    // removes any links in the temporary path itself, so the only link the check meets is the
    // planted alias, and expected texts built from base_ match exactly.
    const std::string base_ = fs::canonical(temp_.path()).string();
    const std::string folder_ = base_ + "/games/Demo";
};

TEST_F(AssistantRecordNamesTest, HostileNamesAreRefusedWithTheirField) {
    const struct {
        const char* what;
        std::function<void(AssistantMessage&)> change;
        std::string expected;  // a part of the error text; empty: accepted
    } cases[] = {
        {"an ordinary install", [](AssistantMessage&) {}, ""},
        {"the root folder", [](AssistantMessage& m) { m.record.installFolder = L"/"; },
         "root folder"},
        {"a system folder", [](AssistantMessage& m) { m.record.installFolder = L"/usr/lib/x"; },
         "system folder"},
        {"a parent step",
         [&](AssistantMessage& m) {
             // The path climbs out of base_ with two parent steps, and the refusal quotes "..".
             m.record.installFolder = plat::FromUtf8(base_ + "/games/../../etc");
         },
         "\"..\""},
        {"a link on the way",
         [&](AssistantMessage& m) {
             // alias points to games/, so the resulting folder is the same one Install() uses,
             // reached through a link.
             m.record.installFolder = plat::FromUtf8(base_ + "/alias/Demo");
         },
         "symbolic link at \"" + base_ + "/alias\""},
        {"a launcher name with a path",
         [](AssistantMessage& m) { m.record.launcherName = L"../../../etc/shadow"; },
         "launcher file name"},
        {"no launcher name", [](AssistantMessage& m) { m.record.launcherName = L""; },
         "launcher file name is empty"},
        {"a full name with a slash", [](AssistantMessage& m) { m.record.fullName = L"Demo/../x"; },
         "full name"},
        {"an icon name of \"..\"", [](AssistantMessage& m) { m.record.iconName = L".."; },
         "icon name"},
        {"a link name with a slash", [](AssistantMessage& m) { m.icons[1].name = L"sub/Demo"; },
         "link name \"sub/Demo\""},
        {"a program outside the folder",
         [](AssistantMessage& m) { m.icons[0].exec = L"../../../bin/sh"; }, "program name"},
        {"a client program elsewhere",
         [](AssistantMessage& m) { m.record.temp = L"/usr/bin/sudo"; }, "client program"},
        {"an empty full name is left to the handler",
         [](AssistantMessage& m) { m.record.fullName = L""; }, ""},
        {"rename parameters in chTemp",
         [](AssistantMessage& m) {
             // Command 8 carries quoted rename parameters in temp instead of a client program
             // path, and the check must not read them as a program.
             m.command = m.record.command = 8;
             m.record.temp = L"\"/opt/New\" \"demo\" \"Old\" \"Software\\Old\" \"Old\" 0";
         },
         ""},
        {"the command without a record",
         [](AssistantMessage& m) {
             m.command = 2;
             // Command 2 with an empty record is expected to pass, so the record fields are
             // checked only when the command uses them.
             m.record = {};
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AssistantMessage message = Install();
        c.change(message);
        // An empty returned string means accepted; otherwise the text names the offending field.
        const std::string problem = CheckAssistantRecordNames(message, {});
        if (c.expected.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            // Only a substring is required, and the whole problem text is printed when it is
            // missing.
            EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
        }
    }
}

TEST_F(AssistantRecordNamesTest, HomeFolderOfTheLimitsIsRefused) {
    AssistantMessage message = Install();
    message.record.installFolder = plat::FromUtf8(base_ + "/games");
    // The install folder equals the first folder listed in the limits, which the check reports as
    // a home folder.
    const InstallFolderLimits limits{{base_ + "/games"}, {}};
    EXPECT_NE(CheckAssistantRecordNames(message, limits).find("home folder"), std::string::npos);
}

}  // namespace
