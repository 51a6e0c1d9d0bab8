#include "skin/step_label_format.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"

namespace {

TEST(StepLabelFormat, FillsTheFirstTwoIntegerConversionsOnly) {
    const struct {
        const wchar_t* format;
        int32_t step;
        int32_t total;
        const wchar_t* expected;
    } cases[] = {
        {L"STEP %d/%d", 2, 5, L"STEP 2/5"},
        {L"Schritt %i von %u", 3, 9, L"Schritt 3 von 9"},
        {L"%02d/%-3d|", 4, 7, L"04/7  |"},
        {L"100%% %d", 1, 2, L"100% 1"},
        // A translation asking for more, or for other kinds, never reads missing arguments.
        {L"%d %d %d", 1, 2, L"1 2 %d"},
        {L"%s step %d", 6, 8, L"%s step 6"},
        {L"%n%d", 6, 8, L"%n6"},
        {L"%.3d|%d", 6, 8, L"%.3d|6"},
        {L"trailing %", 1, 2, L"trailing %"},
        {L"%-", 1, 2, L"%-"},
        {L"", 1, 2, L""},
        {L"%d", -2147483647 - 1, 0, L"-2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatStepLabel(c.format, c.step, c.total), c.expected) << plat::ToUtf8(c.format);
    }
    // A huge width pads to a bounded length instead of overflowing anything.
    EXPECT_EQ(FormatStepLabel(L"[%0999999999999d]", 1, 2), L"[" + std::wstring(31, L'0') + L"1]");
}

}  // namespace
