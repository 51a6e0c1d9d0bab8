// Maintenance pages: the documented form, pages in the past, and hostile answers.
#include <gtest/gtest.h>

#include <string>

#include "launcher/net/maintenance_answer.h"

namespace {

using NetEx::ParseHttx503Answer;
using NetEx::UtcMilliseconds;

// 17 May 2024 14:30 UTC.
constexpr int64_t kMaintenanceEnd = 1715956200000;

std::string Page(const std::string& language, const std::string& line2) {
    return "<html><body>"
           "<div id=\"" +
           language +
           "\">"
           "<p class=\"title\">Maintenance</p>"
           "<p class=\"line1\">We are updating the servers.</p>"
           "<p class=\"line2\">" +
           line2 +
           "</p>"
           "</div>"
           "<div id=\"time\"><span class=\"year\">2024</span><span class=\"month\">5</span>"
           "<span class=\"day\">17</span><span class=\"hour\">14</span>"
           "<span class=\"minute\">30</span></div>"
           "</body></html>";
}

bool FormatForTest(int64_t utcMs, std::string& out) {
    out = "T" + std::to_string(utcMs / 1000);
    return true;
}

struct Result {
    bool ok = false;
    std::string title = "untouched";
    std::string text = "untouched";
    bool hasTime = false;
};

Result Parse(const std::string& answer, const std::string& language, int64_t now,
             NetEx::MaintenanceTimeFormatter format = FormatForTest) {
    Result r;
    r.ok = ParseHttx503Answer(answer, language, r.title, r.text, r.hasTime, format, now);
    return r;
}

TEST(MaintenanceAnswer, TimeAheadIsFormattedIntoTheSecondLine) {
    const Result r =
        Parse(Page("en", "Back at <b class=\"time\">x</b> (UTC 50%s)."), "en", kMaintenanceEnd - 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.title, "Maintenance");
    EXPECT_EQ(r.text, "We are updating the servers.\n\nBack at T1715956200 (UTC 50%s).");
    EXPECT_TRUE(r.hasTime);
}

TEST(MaintenanceAnswer, TimeInThePastGivesTitleAndFirstLineOnly) {
    const Result r = Parse(Page("en", "Back at <b class=\"time\"/>."), "en", kMaintenanceEnd);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, "We are updating the servers.");
    EXPECT_FALSE(r.hasTime);
}

TEST(MaintenanceAnswer, NonBreakingSpacesBecomePlainWithoutBreakingOtherCharacters) {
    // "¢" is C2 A2 in UTF-8 and must survive; U+00A0 (C2 A0) becomes one space.
    const Result r = Parse(Page("en", "Zur\xC2\xA0Zeit <i class=\"time\"/> \xC2\xA2"), "en", 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, "We are updating the servers.\n\nZur Zeit T1715956200 \xC2\xA2");
}

TEST(MaintenanceAnswer, AnswersThatGiveNothing) {
    const std::string deep = std::string(100000, '<') + "x";
    std::string nested;
    for (int i = 0; i < 20000; ++i)
        nested += "<div>";
    for (int i = 0; i < 20000; ++i)
        nested += "</div>";
    std::string huge = "<r>" + std::string(4 * 1024 * 1024, 'a') + Page("en", "x") + "</r>";
    struct Case {
        const char* name;
        std::string answer;
        const char* language;
    } cases[] = {
        {"empty answer", "", "en"},
        {"empty language", Page("en", "x"), ""},
        {"not XML", "Service Temporarily Unavailable", "en"},
        {"HTML entity", "<p>&nbsp;</p>", "en"},
        {"other language only", Page("de", "x"), "en"},
        {"no first line", "<div id=\"en\"><p class=\"title\">T</p></div>", "en"},
        {"id not the first attribute",
         "<div lang=\"x\" id=\"en\"><p class=\"title\">T</p>"
         "<p class=\"line1\">L</p></div>",
         "en"},
        {"broken tags", deep, "en"},
        {"deeply nested", nested, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Parse(c.answer, c.language, 0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.title, "untouched");
        EXPECT_EQ(r.text, "untouched");
    }
    // A huge page with the answer inside is still read.
    EXPECT_TRUE(Parse(huge, "en", 0).ok);
}

// Each date field is read on its own: a page without hour or minute still names its day (at 00
// of the missing fields); one without a day names none.
TEST(MaintenanceAnswer, EachDateFieldIsReadOnItsOwn) {
    struct Case {
        const char* name;
        const char* fields;
        const char* text;  // null: no time
    };
    const Case cases[] = {
        {"all fields",
         "<span class=\"year\">2024</span><span class=\"month\">5</span>"
         "<span class=\"day\">17</span><span class=\"hour\">14</span>"
         "<span class=\"minute\">30</span>",
         "T1715956200"},
        {"no hour nor minute",
         "<span class=\"year\">2024</span><span class=\"month\">5</span>"
         "<span class=\"day\">17</span>",
         "T1715904000"},
        {"no minute, blanks around the numbers",
         "<span class=\"minute\"> </span><span class=\"hour\"> 14 </span>"
         "<span class=\"day\">17</span><span class=\"month\">5</span>"
         "<span class=\"year\">2024</span>",
         "T1715954400"},
        {"no day", "<span class=\"year\">2024</span><span class=\"month\">5</span>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page =
            "<html><div id=\"en\"><p class=\"title\">Down</p><p class=\"line1\">Soon.</p>"
            "<p class=\"line2\">at <b class=\"time\"/></p></div><div id=\"time\">" +
            std::string(c.fields) + "</div></html>";
        const Result r = Parse(page, "en", 0);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.hasTime, c.text != nullptr);
        EXPECT_EQ(r.text, c.text ? std::string("Soon.\n\nat ") + c.text : "Soon.");
    }
}

TEST(MaintenanceAnswer, BadDatesAndFailedFormattingAreHandled) {
    std::string page = Page("en", "at <b class=\"time\"/>");
    std::string badDay = page;
    badDay.replace(badDay.find(">17<"), 4, ">31<");  // 31 May exists; make it February
    badDay.replace(badDay.find(">5<"), 3, ">2<");
    Result r = Parse(badDay, "en", 0);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.hasTime);
    r = Parse(page, "en", 0, [](int64_t, std::string&) { return false; });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.title, "untouched");

    int64_t ms = 0;
    EXPECT_TRUE(UtcMilliseconds(2024, 5, 17, 14, 30, ms));
    EXPECT_EQ(ms, kMaintenanceEnd);
    EXPECT_TRUE(UtcMilliseconds(2024, 2, 29, 0, 0, ms));
    EXPECT_FALSE(UtcMilliseconds(2023, 2, 29, 0, 0, ms));
    EXPECT_FALSE(UtcMilliseconds(2024, 13, 1, 0, 0, ms));
    EXPECT_FALSE(UtcMilliseconds(2024, 1, 1, 24, 0, ms));
}

}  // namespace
