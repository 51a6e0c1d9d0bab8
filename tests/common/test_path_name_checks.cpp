// Link, process and program names a record from the launcher may carry.
#include <gtest/gtest.h>

#include <string>

#include "common/path_name_checks.h"

namespace {

// Each case pairs a name with the one NameProblem that CheckSingleName must report. "..hidden"
// passes because only a whole "." or ".." counts as a dot name. "../Demo" is expected to report
// Separator, not DotName.
TEST(PathNameChecks, SingleNames) {
    const struct {
        std::string name;
        NameProblem expected;
    } cases[] = {
        {"Demo Game", NameProblem::None},
        {"Demo Game (2)", NameProblem::None},
        {"Launcher.exe", NameProblem::None},
        {"..hidden", NameProblem::None},
        {"\xe6\xb8\xb8\xe6\x88\x8f", NameProblem::None},  // UTF-8 text
        {"", NameProblem::Empty},
        {".", NameProblem::DotName},
        {"..", NameProblem::DotName},
        {"../Demo", NameProblem::Separator},
        {"Menu/Demo", NameProblem::Separator},
        {"/etc/passwd", NameProblem::Separator},
        {"Tools\\Demo", NameProblem::Separator},
        {"Demo\nExec=evil", NameProblem::ControlCharacter},
        {"Demo\x7f", NameProblem::ControlCharacter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NameProblem problem = CheckSingleName(c.name);
        EXPECT_EQ(problem, c.expected);
        if (problem != NameProblem::None) {
            // Any rejected name must get a description that contains the label passed in, so the
            // caller's message names the field that failed.
            EXPECT_NE(DescribeNameProblem(problem, "link name", c.name).find("link name"),
                      std::string::npos);
        }
    }
}

// Both '/' and '\\' act as separators here. The expected results show that a doubled or trailing
// separator leaves an empty segment and reports Empty. A leading separator reports NotRelative,
// and any "." or ".." segment reports DotName.
TEST(PathNameChecks, RelativeNamesAndPathsInsideTheFolder) {
    const struct {
        std::string name;
        NameProblem expected;
    } relative[] = {
        {"game.exe", NameProblem::None},
        {"bin/game.exe", NameProblem::None},
        {"tools\\editor.exe", NameProblem::None},
        {"", NameProblem::Empty},
        {"bin//game.exe", NameProblem::Empty},
        {"bin/", NameProblem::Empty},
        {"/bin/sh", NameProblem::NotRelative},
        {"\\bin\\sh", NameProblem::NotRelative},
        {"../../etc/shadow", NameProblem::DotName},
        {"bin\\..\\..\\x", NameProblem::DotName},
        {"bin/./game.exe", NameProblem::DotName},
        {"bin/game\n.exe", NameProblem::ControlCharacter},
    };
    for (const auto& c : relative) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckRelativeName(c.name), c.expected);
    }

    // The folder is given with no trailing separator.
    const std::string folder = "/opt/Demo";
    const struct {
        std::string path;
        NameProblem expected;
    } inside[] = {
        {"/opt/Demo/game.exe", NameProblem::None},
        {"/opt/Demo/bin/game.exe", NameProblem::None},
        {"/opt/Demo", NameProblem::OutsideFolder},
        {"/opt/Demo/", NameProblem::OutsideFolder},
        {"/opt/Demo2/game.exe", NameProblem::OutsideFolder},
        {"/usr/bin/sudo", NameProblem::OutsideFolder},
        {"/opt/Demo/../../usr/bin/sudo", NameProblem::DotName},
        {"/opt/Demo//game.exe", NameProblem::NotRelative},
    };
    // The folder alone, with or without a trailing separator, reports OutsideFolder, and so does
    // "/opt/Demo2", which only shares a text prefix. "/opt/Demo//game.exe" is expected to report
    // NotRelative, which fits with the rest after the folder being judged as a relative name.
    for (const auto& c : inside) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CheckPathInsideFolder(c.path, folder), c.expected);
    }
}

}  // namespace
