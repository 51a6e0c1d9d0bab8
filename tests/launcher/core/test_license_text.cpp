// The license text as the terms page shows it.
#include <gtest/gtest.h>

#include <optional>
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

// Only a LICENSE element with text is terms: anything else served there is no answer.
TEST(LicenseText, OnlyALicenseElementWithTextIsTerms) {
    const struct {
        const char* document;
        std::optional<std::string> shown;
    } cases[] = {
        {"<?xml version=\"1.0\"?><LICENSE>Play&lt;br/&gt;fair</LICENSE>", "Play\nfair"},
        {"Play fair.\n", std::nullopt},
        {"<LICENSE/>", std::nullopt},
        {"<html><body>login</body></html>", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LicenseTextFromDocument(c.document), c.shown) << c.document;
}

}  // namespace
