// The license text as the terms page shows it.
#include <gtest/gtest.h>

#include <string>

#include "launcher/core/license_text.h"

namespace {

TEST(LicenseText, MarkedBreaksAndBlanksBecomeTextOthersStay) {
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"Play fair.", "Play fair."},
        {"One<br/>Two<br/><br/>Four", "One\nTwo\n\nFour"},
        {"a&nbsp;b&nbsp;&nbsp;c", "a b  c"},
        // Only those two marks: other markup and entities are the rich text's to read.
        {"<br>x<BR/>y&amp;nbsp;", "<br>x<BR/>y&amp;nbsp;"},
        // A replacement never makes a new mark out of its neighbours.
        {"&nbsp;nbsp;<br/<br/>>", " nbsp;<br/\n>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LicenseTextOf(c.given), c.shown) << c.given;
}

}  // namespace
