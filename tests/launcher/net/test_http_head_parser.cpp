// The response head parser: accepted heads, malformed and incomplete ones, header lookup.
#include <gtest/gtest.h>

#include <string>

#include "launcher/net/http_head_parser.h"

namespace {

using NetEx::CPicoHttpParser;

TEST(HttpHeadParser, HeadsAndTheirResults) {
    // A result of -2 marks a head cut short and -1 a rejected one. A continuation line counts as a
    // header of its own, which gives two headers in "continuation".
    struct Case {
        const char* name;
        std::string head;
        int result;  // -3: the head's full length
        int status;
        size_t headers;
    } cases[] = {
        {"simple", "HTTP/1.1 200 OK\r\ncontent-length: 1234\r\n\r\n", -3, 200, 1},
        {"bare LF and no reason", "HTTP/1.0 404 \nA: b\n\n", -3, 404, 1},
        {"continuation", "HTTP/1.1 200 OK\r\nX: a\r\n  b\r\n\r\n", -3, 200, 2},
        {"blank value", "HTTP/1.1 204 No Content\r\nX:\r\n\r\n", -3, 204, 1},
        {"incomplete status line", "HTTP/1.1 20", -2, 0, 0},
        {"incomplete head", "HTTP/1.1 200 OK\r\nA: b\r\n", -2, 0, 0},
        {"CR at the end", "HTTP/1.1 200 OK\r", -2, 0, 0},
        {"HTTP/2", "HTTP/2 200 OK\r\n\r\n", -1, 0, 0},
        {"not HTTP", "GET / HTTP/1.1\r\n\r\n", -1, 0, 0},
        {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", -1, 0, 0},
        {"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n", -1, 0, 0},
        {"no colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", -1, 0, 0},
        {"space in name", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", -1, 0, 0},
        {"continuation first", "HTTP/1.1 200 OK\r\n x\r\n\r\n", -1, 0, 0},
        {"control byte", std::string("HTTP/1.1 200 OK\r\nA: \x01\r\n\r\n"), -1, 0, 0},
        {"bare CR", "HTTP/1.1 200 OK\rA: b\r\n\r\n", -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPicoHttpParser parser;
        // Maps the -3 sentinel to the head's length: for "simple" that is 17 + 22 + 2 = 41.
        const int expected = c.result == -3 ? static_cast<int>(c.head.size()) : c.result;
        EXPECT_EQ(parser.Parse(c.head.data(), c.head.size()), expected);
        // Status and header count are checked only for accepted heads.
        if (expected > 0) {
            EXPECT_EQ(parser.GetStatus(), c.status);
            EXPECT_EQ(parser.GetHeaderCount(), c.headers);
        }
    }
}

TEST(HttpHeadParser, HeadEndsAtItsEmptyLineAndHeadersAreCapped) {
    const std::string head = "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody bytes";
    CPicoHttpParser parser;
    // Parsing stops after the empty line: 17 + 6 + 2 = 25 bytes, the full 35 less the 10 body
    // bytes.
    EXPECT_EQ(parser.Parse(head.data(), head.size()), static_cast<int>(head.size() - 10));

    std::string many = "HTTP/1.1 200 OK\r\n";
    // Thirty-two headers are accepted; the thirty-third added below makes the head malformed. The
    // same parser object is reused for all three parses.
    for (int i = 0; i < 32; ++i)
        many += "H" + std::to_string(i) + ": v\r\n";
    EXPECT_GT(parser.Parse((many + "\r\n").data(), many.size() + 2), 0);
    many += "One-More: v\r\n\r\n";
    EXPECT_EQ(parser.Parse(many.data(), many.size()), CPicoHttpParser::kMalformed);
}

TEST(HttpHeadParser, ContentLengthLookup) {
    struct Case {
        const char* head;
        // Cases cover a name in any case, a tab before and a space after the value, a value past
        // 32 bits, and rejection of trailing letters, a sign, a number above the 64-bit range and
        // a longer name.
        std::optional<uint64_t> size;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\ncontent-length: 1234\r\n\r\n", 1234},
        {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:\t5000000000 \r\n\r\n", 5000000000ull},
        {"HTTP/1.1 200 OK\r\nX: 1\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12ab\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Lengthy: 1\r\n\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        CPicoHttpParser parser;
        // Every head here is complete, so a failed parse stops the case before the lookup.
        ASSERT_GT(parser.Parse(c.head, std::char_traits<char>::length(c.head)), 0);
        EXPECT_EQ(parser.GetContentLength(), c.size);
    }
}

}  // namespace
