#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/urls/url_selector.h"
#include "tests/launcher/urls/cud_test_support.h"

namespace {

using Urls = std::vector<std::string>;

TEST(UrlSelectionTest, RoundRobinSequences) {
    struct Case {
        const char* name;
        Urls list;
        const char* remembered;
        // Each call's result: the URL handed out, or "" for depletion.
        std::vector<std::string> expected;
    } cases[] = {
        {"remembered URL first, wraps, depletes, restarts",
         {"A", "B", "C"},
         "B",
         {"B", "C", "A", "", "A", "B", "C", "", "A"}},
        {"nothing remembered", {"A", "B"}, "", {"A", "B", "", "A"}},
        {"remembered URL no longer listed", {"A", "B"}, "X", {"A", "B", "", "A"}},
        {"one entry", {"A"}, "A", {"A", "", "A", ""}},
        {"duplicates follow the first match", {"A", "B", "A"}, "", {"A", "B", "A", ""}},
        {"empty list", {}, "A", {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string selected = c.remembered;
        int32_t counter = 0;
        for (size_t call = 0; call < c.expected.size(); ++call) {
            const bool ok = CUrlSelector::SelectRoundRobin(c.list, selected, counter);
            EXPECT_EQ(ok, !c.expected[call].empty()) << "call " << call;
            EXPECT_EQ(selected, c.expected[call]) << "call " << call;
            if (!ok) {
                EXPECT_EQ(counter, 0);
            }
        }
    }
}

class UrlSelectorTest : public ::testing::Test {
protected:
    void Init(const Urls& logins, const Urls& updates = {}, bool debug = false) {
        std::string xml = "<ClientUpdateData><Face id=\"game\"><LoginURLs>";
        for (const std::string& url : logins)
            xml += "<URL>" + url + "</URL>";
        xml += "</LoginURLs><DataUpdateURLs>";
        for (const std::string& url : updates)
            xml += "<URL>" + url + "</URL>";
        xml += "</DataUpdateURLs></Face></ClientUpdateData>";
        PredefinedCud predefined(xml);
        cud_.SetLogFunction(&CudLogCollector::Write, &log_);
        ASSERT_TRUE(cud_.Init(predefined.Element(), {}, L"", debug));
        log_.Clear();
    }

    CUrlSelector cud_;
    CudLogCollector log_;
};

TEST_F(UrlSelectorTest, NothingWorksBeforeInit) {
    EXPECT_FALSE(cud_.SelectServerURL());
    EXPECT_FALSE(cud_.SelectUpdateURL());
    EXPECT_FALSE(cud_.SetCustomURL("http://x"));
    EXPECT_FALSE(cud_.AcceptCustomURL());
    EXPECT_FALSE(cud_.MergeReceivedData("<a/>"));
    EXPECT_FALSE(cud_.SaveFile(false));
}

TEST_F(UrlSelectorTest, SelectServerUrlLogsAndMarksModified) {
    Init({"http://a", "http://b"});
    EXPECT_TRUE(cud_.SelectServerURL());
    EXPECT_EQ(cud_.GetSelectedURL(), "http://a");
    EXPECT_TRUE(cud_.IsModified());
    const std::string separator(80, '-');
    EXPECT_EQ(log_.lines[0], separator);
    EXPECT_EQ(log_.lines[1], "Selecting server URL: OK");
    EXPECT_EQ(log_.lines[2], separator);
    EXPECT_TRUE(cud_.SelectServerURL());
    EXPECT_FALSE(cud_.SelectServerURL());
    EXPECT_TRUE(log_.HasLine("Selecting server URL: list depleted"));
}

TEST_F(UrlSelectorTest, DebugModeLogsTheChosenUrlWithoutCredentials) {
    Init({"https://user:secret@a.example/x"}, {}, true);
    EXPECT_TRUE(cud_.SelectServerURL());
    EXPECT_EQ(cud_.GetSelectedURL(), "https://user:secret@a.example/x");
    EXPECT_TRUE(log_.HasLine("Selecting server URL: https://***@a.example/x")) << log_.All();
    EXPECT_EQ(log_.All().find("secret"), std::string::npos);
}

TEST_F(UrlSelectorTest, UpdateUrlsHaveTheirOwnPass) {
    Init({"http://a"}, {"http://u1", "http://u2"});
    EXPECT_TRUE(cud_.SelectUpdateURL());
    EXPECT_EQ(cud_.GetSelectedUpdateURL(), "http://u1");
    EXPECT_TRUE(cud_.SelectUpdateURL());
    EXPECT_FALSE(cud_.SelectUpdateURL());
    EXPECT_TRUE(log_.HasLine("Selecting update URL: list depleted"));
    EXPECT_EQ(cud_.GetUpdateUrlCounter(), 0);
    EXPECT_EQ(cud_.GetServerUrlCounter(), 0);  // untouched by update selection
}

TEST_F(UrlSelectorTest, CustomUrlBlocksSelectionUntilAcceptedOrDropped) {
    Init({"http://a", "http://b", "http://c"});
    EXPECT_FALSE(cud_.SetCustomURL(""));
    EXPECT_TRUE(log_.HasLine("Setting custom URL: URL is empty"));
    EXPECT_FALSE(cud_.SetCustomURL("http://b"));
    EXPECT_TRUE(log_.HasLine("Setting custom URL: URL already exist"));
    EXPECT_EQ(cud_.GetCustomURL(), "");

    ASSERT_TRUE(cud_.SelectServerURL());  // a, counter 1
    ASSERT_TRUE(cud_.SetCustomURL("http://mine"));
    EXPECT_EQ(cud_.GetSelectedURL(), "http://mine");
    EXPECT_EQ(cud_.GetServerUrlCounter(), 0);
    EXPECT_FALSE(cud_.SelectServerURL());
    EXPECT_TRUE(log_.HasLine("Selecting server URL: cannot select while custom URL is set"));
    EXPECT_EQ(cud_.GetSelectedURL(), "http://mine");
    EXPECT_EQ(cud_.GetServerUrlCounter(), 0);

    // Accepted: appended at the end, and the next selection moves on past it (wrapping).
    ASSERT_TRUE(cud_.AcceptCustomURL());
    EXPECT_EQ(cud_.GetLoginURLs(), (Urls{"http://a", "http://b", "http://c", "http://mine"}));
    EXPECT_EQ(cud_.GetServerUrlCounter(), 1);
    EXPECT_EQ(cud_.GetCustomURL(), "");
    ASSERT_TRUE(cud_.SelectServerURL());
    EXPECT_EQ(cud_.GetSelectedURL(), "http://a");
    EXPECT_FALSE(cud_.AcceptCustomURL());  // nothing to accept
}

TEST_F(UrlSelectorTest, DroppedCustomUrlStartsAFreshPass) {
    Init({"http://a", "http://b"});
    ASSERT_TRUE(cud_.SelectServerURL());
    ASSERT_TRUE(cud_.SetCustomURL("http://typo"));
    cud_.DropCustomURL();
    EXPECT_EQ(cud_.GetCustomURL(), "");
    EXPECT_EQ(cud_.GetSelectedURL(), "");
    EXPECT_EQ(cud_.GetServerUrlCounter(), 0);
    EXPECT_EQ(cud_.GetLoginURLs(), (Urls{"http://a", "http://b"}));
    ASSERT_TRUE(cud_.SelectServerURL());
    EXPECT_EQ(cud_.GetSelectedURL(), "http://a");
}

}  // namespace
