// A redirect's Location is resolved against the whole URL it came for, as RFC 3986 does it.
#include <gtest/gtest.h>

#include "launcher/net/url_reference.h"

namespace {

TEST(UrlReference, ResolvesEveryFormAgainstTheWholeBase) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;  // null: refused
    };
    const char* const rfc = "http://a/b/c/d;p?q";
    const Case cases[] = {
        // The normal and abnormal examples of RFC 3986 section 5.4.
        {rfc, "g", "http://a/b/c/g"},
        {rfc, "./g", "http://a/b/c/g"},
        {rfc, "g/", "http://a/b/c/g/"},
        {rfc, "/g", "http://a/g"},
        {rfc, "//g", "http://g/"},
        {rfc, "?y", "http://a/b/c/d;p?y"},
        {rfc, "g?y", "http://a/b/c/g?y"},
        {rfc, "#s", "http://a/b/c/d;p?q"},
        {rfc, "", "http://a/b/c/d;p?q"},
        {rfc, ".", "http://a/b/c/"},
        {rfc, "..", "http://a/b/"},
        {rfc, "../g", "http://a/b/g"},
        {rfc, "../../g", "http://a/g"},
        {rfc, "../../../../g", "http://a/g"},
        {rfc, "/./g", "http://a/g"},
        {rfc, "g..", "http://a/b/c/g.."},
        {rfc, "./g/.", "http://a/b/c/g/"},
        {rfc, "g/../h", "http://a/b/c/h"},
        {rfc, "g;x=1/../y", "http://a/b/c/y"},
        // What servers under a path send.
        {"http://127.0.0.1:8080/base/upd/cud.xml?LANG=de", "cud2.xml",
         "http://127.0.0.1:8080/base/upd/cud2.xml"},
        {"http://127.0.0.1:8080/base/upd/cud.xml", "/base/upd/cud2.xml",
         "http://127.0.0.1:8080/base/upd/cud2.xml"},
        {"https://cdn.example/base/x", "//other.example/y?b=2&a=1",
         "https://other.example/y?b=2&a=1"},
        {"https://cdn.example/base/x", "HTTP://Other.example/y", "HTTP://Other.example/y"},
        {"http://user:pw@h/base/x", "y", "http://user:pw@h/base/y"},
        // Refused: a base that is not absolute, blanks or control characters, no host.
        {"/base/x", "y", nullptr},
        {"http://h/x", "a b", nullptr},
        {"http://h/x", "a\r\nSet-Cookie: x", nullptr},
        {"http://h/x", "http:///nohost", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        const std::optional<std::string> resolved = NetEx::ResolveUrlReference(c.base, c.reference);
        if (c.expected) {
            ASSERT_TRUE(resolved);
            EXPECT_EQ(*resolved, c.expected);
        } else {
            EXPECT_FALSE(resolved) << *resolved;
        }
    }
}

}  // namespace
