/*
 * Turns the server's license answer into the terms text. tinyxml2 parses the answer and the
 * LICENSE element's text is taken. ReplaceAll then rewrites the two markup strings still left in
 * that text, and the UTF-8 result is widened.
 */
#include "skin/license_terms.h"

#include <tinyxml2.h>

#include "platform/text/text.h"

namespace {

// Builds the result in a new string in one pass from left to right, so text that was just inserted
// is never searched again; for example "a<br/>b<br/>" becomes "a\nb\n".
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::optional<std::wstring> TermsFromLicenseAnswer(std::string_view answer) {
    tinyxml2::XMLDocument document;
    if (document.Parse(answer.data(), answer.size()) != tinyxml2::XML_SUCCESS)
        return std::nullopt;
    const tinyxml2::XMLElement* license = document.FirstChildElement("LICENSE");
    const char* body = license ? license->GetText() : nullptr;
    // A null body means the element has no text; an empty text also counts as no terms.
    if (!body || !*body)
        return std::nullopt;
    std::string text = body;
    ReplaceAll(text, "<br/>", "\n");
    ReplaceAll(text, "&nbsp;", " ");
    return plat::FromUtf8(text);
}
