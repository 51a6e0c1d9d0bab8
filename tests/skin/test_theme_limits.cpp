// A theme is data from the distributor's resources: one with thousands of pages or controls is
// refused with a clear error before anything of it is loaded, while one at the limits loads.
#include <gtest/gtest.h>

#include "skin/theme_values.h"
#include "tests/skin/skin_dialog_fixture.h"

namespace skintest {
namespace {

std::string Steps(size_t pages, size_t controlsPerPage) {
    std::string forms;
    for (size_t page = 1; page <= pages; ++page) {
        forms += "<step num=\"" + std::to_string(page) + "\">";
        for (size_t i = 0; i < controlsPerPage; ++i)
            forms += "<button/>";
        forms += "</step>";
    }
    return forms;
}

TEST_F(SkinDialogFixture, AThemeWithTooManyPagesOrControlsIsRefused) {
    const struct {
        std::string forms;
        bool loads;
    } cases[] = {
        {Steps(kMaxThemePages, 0), true},
        {Steps(kMaxThemePages + 1, 0), false},
        {Steps(2, kMaxThemeControls / 2), true},
        {Steps(2, kMaxThemeControls / 2) + Steps(1, 1), false},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(Create(Theme(c.forms), &error), c.loads) << error;
        if (!c.loads) {
            EXPECT_NE(error.find("at most " + std::to_string(kMaxThemePages) + " and " +
                                 std::to_string(kMaxThemeControls)),
                      std::string::npos)
                << error;
            EXPECT_EQ(dialog_->FormCount(), 0u);
        }
    }
}

}  // namespace
}  // namespace skintest
