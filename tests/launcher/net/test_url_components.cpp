// Cracking and composing URLs, arguments and merging a relative URL into a base.
#include <gtest/gtest.h>

#include "launcher/net/url_components.h"

namespace {

using NetEx::CUrlComponents;

struct CrackCase {
    const char* text;
    bool ok;
    int32_t scheme;
    const char* host;
    uint16_t port;
    const char* user;
    const char* password;
    const char* path;
    const char* composed;
};

TEST(UrlComponents, CrackAndComposeBack) {
    const CrackCase cases[] = {
        {"http://example.com/dir/file.xml", true, 3, "example.com", 80, "", "", "/dir/file.xml",
         "http://example.com/dir/file.xml"},
        {"https://example.com/dir/", true, 4, "example.com", 443, "", "", "/dir",
         "https://example.com/dir"},
        {"example.com/client/update", true, -1, "example.com", 80, "", "", "/client/update",
         "example.com/client/update"},
        {"localhost:8080/x", true, -1, "localhost", 8080, "", "", "/x", "localhost:8080/x"},
        {"/client/license", true, -2, "", 0, "", "", "/client/license", "/client/license"},
        {"http://user:pw@host:81/p?b=2&a=1", true, 3, "host", 81, "user", "pw", "/p",
         "http://user:pw@host:81/p?a=1&b=2"},
        {"HTTPS://Host/", true, 4, "Host", 443, "", "", "", "HTTPS://Host"},
        {"http://[::1]:99/v6", true, 3, "[::1]", 99, "", "", "/v6", "http://[::1]:99/v6"},
        {"http://host:99999/", false, 0, "", 0, "", "", "", ""},
        {"http://host:12ab/", false, 0, "", 0, "", "", "", ""},
        {"", true, 0, "", 0, "", "", "", ""},
    };
    for (const CrackCase& c : cases) {
        SCOPED_TRACE(c.text);
        CUrlComponents url;
        ASSERT_EQ(url.SetUrl(c.text), c.ok);
        EXPECT_EQ(url.GetScheme(), c.scheme);
        EXPECT_EQ(url.GetHost(), c.host);
        EXPECT_EQ(url.GetPort(), c.port);
        EXPECT_EQ(url.GetUser(), c.user);
        EXPECT_EQ(url.GetPassword(), c.password);
        EXPECT_EQ(url.GetPath(), c.path);
        EXPECT_EQ(url.GetUrl(), c.composed);
    }
}

TEST(UrlComponents, LengthLimit) {
    const std::string prefix = "http://h/";
    CUrlComponents url;
    EXPECT_TRUE(url.SetUrl(prefix + std::string(2076 - prefix.size(), 'a')));
    EXPECT_FALSE(url.SetUrl(prefix + std::string(2077 - prefix.size(), 'a')));
    EXPECT_TRUE(url.GetHost().empty());
}

TEST(UrlComponents, ArgumentsSortedWithTheirLeadCharacter) {
    struct Case {
        const char* args;
        const char* composed;
    } cases[] = {
        {"?b=2&a=1", "?a=1&b=2"}, {"?x", "?x"},           {"#frag=1&z", "#frag=1&z"},
        {"a=1&b", "?b"},  // the text before the first separator is not an argument
        {"?a=1&a=2", "?a=2"},     {"?k=v=w&&", "?k=v=w"}, {"plain", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CUrlComponents url;
        ASSERT_TRUE(url.SetUrl("http://h/p"));
        url.SetArgs(c.args);
        EXPECT_EQ(url.GetArgText(), c.composed);
        EXPECT_EQ(url.GetObjectName(), std::string("/p") + c.composed);
    }
    CUrlComponents url;
    ASSERT_TRUE(url.SetUrl("http://h/p?z=1"));
    EXPECT_FALSE(url.SetArg("", "x"));
    EXPECT_TRUE(url.SetArg("a", nullptr));
    EXPECT_EQ(url.GetUrl(), "http://h/p?a&z=1");
}

TEST(UrlComponents, RelativeUrlMergedIntoAnHttpsBase) {
    CUrlComponents base;
    ASSERT_TRUE(base.SetUrl("https://user:secret@cdn.example:8443/base?lang=en&v=1"));
    CUrlComponents request;
    ASSERT_TRUE(request.SetUrl("/client/license?v=2"));
    EXPECT_EQ(request.GetUrl(), "/client/license?v=2");
    ASSERT_TRUE(request.MergeFrom(base, true));
    EXPECT_TRUE(request.IsSecure());
    EXPECT_EQ(request.GetPath(), "/base/client/license");
    EXPECT_EQ(request.GetUrl(),
              "https://user:secret@cdn.example:8443/base/client/license?lang=en&v=2");
    EXPECT_EQ(request.GetServerUrl(), "https://user:secret@cdn.example:8443");
    // Logs never see the credentials.
    EXPECT_EQ(request.GetUrlForLog(), "https://cdn.example:8443/base/client/license?lang=en&v=2");

    CUrlComponents unmerged;
    ASSERT_TRUE(unmerged.SetUrl("/x"));
    ASSERT_TRUE(unmerged.MergeFrom(base, false));
    EXPECT_EQ(unmerged.GetArgText(), "");
    CUrlComponents hostless;
    EXPECT_FALSE(unmerged.MergeFrom(hostless, true));
}

TEST(UrlComponents, ServerUrlWithoutSchemeHasNoPrefix) {
    CUrlComponents url;
    ASSERT_TRUE(url.SetUrl("example.com:81/path"));
    EXPECT_EQ(url.GetServerUrl(), "example.com:81");
    ASSERT_TRUE(url.SetUrl("/only/path"));
    EXPECT_EQ(url.GetServerUrl(), "");
}

}  // namespace
