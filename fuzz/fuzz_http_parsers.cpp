// Feeds one input to the response head parser, the maintenance answer parser and the URL class.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/net/http_head_parser.h"
#include "launcher/net/maintenance_answer.h"
#include "launcher/net/url_components.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    NetEx::CPicoHttpParser parser;
    // A positive result is the length of the parsed head, which can never exceed the input.
    const int length = parser.Parse(text.data(), text.size());
    if (length > 0) {
        if (static_cast<size_t>(length) > text.size())
            __builtin_trap();
        parser.GetContentLength();
    }

    std::string title;
    std::string body;
    bool hasTime = false;
    NetEx::ParseHttx503Answer(
        text, "en", title, body, hasTime,
        [](int64_t ms, std::string& out) {
            out = std::to_string(ms);
            return true;
        },
        0);

    NetEx::CUrlComponents url;
    // Only a URL that parses is read back in each form and merged with a fixed base that has a
    // user, password, port and query.
    if (url.SetUrl(text)) {
        url.GetUrl();
        url.GetServerUrl();
        url.GetUrlForLog();
        NetEx::CUrlComponents base;
        if (base.SetUrl("https://u:p@h.example:8443/base?a=1"))
            url.MergeFrom(base, true);
        url.GetObjectName();
    }
    return 0;
}
