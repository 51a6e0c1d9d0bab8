// Letter case of labels beyond ASCII, whatever the process's locale.
#include "platform/text/text_case.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCase, UpperAndLowerCoverMoreThanAscii) {
    const struct {
        const wchar_t* text;
        const wchar_t* upper;
        const wchar_t* lower;
    } cases[] = {
        {L"Next >", L"NEXT >", L"next >"},
        {L"gr\u00fc\u00dfe", L"GR\u00dc\u00dfE",
         L"gr\u00fc\u00dfe"},  // no one-letter capital sharp s
        {L"\u0421\u0442\u0430\u0440\u0442", L"\u0421\u0422\u0410\u0420\u0422",
         L"\u0441\u0442\u0430\u0440\u0442"},
        {L"\u00c9t\u00e9 42", L"\u00c9T\u00c9 42", L"\u00e9t\u00e9 42"},
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::ToUpperText(c.text), c.upper);
        EXPECT_EQ(plat::ToLowerText(c.text), c.lower);
    }
}

}  // namespace
