/*
 * Checks TermsFromLicenseAnswer against a table of server answers: the text of a LICENSE element
 * comes back as wide text with <br/> as a line break and &nbsp; as a space, while an answer with
 * no non-empty LICENSE text, or one that is not complete XML, gives nullopt.
 */
#include "skin/license_terms.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(LicenseTerms, Table) {
    // escaped_markup_in_text shows that XML entities are decoded first, so the escaped <br/> and
    // &nbsp; then act as break and space, while the decoded <b> stays literal.
    const struct {
        const char* name;
        std::string answer;
        std::optional<std::wstring> terms;
    } cases[] = {
        {"plain", "<LICENSE>Terms apply.</LICENSE>", L"Terms apply."},
        {"breaks_and_blanks", "<LICENSE><![CDATA[One<br/>Two&nbsp;words<br/><br/>End]]></LICENSE>",
         L"One\nTwo words\n\nEnd"},
        {"escaped_markup_in_text",
         "<LICENSE>a&lt;br/&gt;b&amp;nbsp;c &lt;b&gt;x&lt;/b&gt;</LICENSE>", L"a\nb c <b>x</b>"},
        {"utf8_text", "<LICENSE>\xC3\xA9t\xC3\xA9</LICENSE>", L"\u00E9t\u00E9"},
        {"declaration_first", "<?xml version=\"1.0\"?>\n<LICENSE>x</LICENSE>", L"x"},
        {"no_license_element", "<TERMS>x</TERMS>", std::nullopt},
        {"empty_text", "<LICENSE></LICENSE>", std::nullopt},
        {"only_an_element", "<LICENSE><p/></LICENSE>", std::nullopt},
        {"not_xml", "Service unavailable", std::nullopt},
        {"cut_short", "<LICENSE>Terms", std::nullopt},
        {"empty_answer", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TermsFromLicenseAnswer(c.answer), c.terms) << c.name;
}

}  // namespace
