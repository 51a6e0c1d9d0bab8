/*
 * Turns the server's license answer into the text the terms page shows. It parses the answer with
 * tinyxml2, takes the text of its top-level LICENSE element, and replaces the server's line-break
 * and blank marks.
 */
#include "launcher/core/license_text.h"

#include <string_view>

#include <tinyxml2.h>
#include <utility>

std::string LicenseTextOf(std::string text) {
    const std::pair<std::string_view, std::string_view> replacements[] = {{"<br/>", "\n"},
                                                                          {"&nbsp;", " "}};
    for (const auto& [from, to] : replacements) {
        // The search resumes after the inserted text, so that text is never scanned again. For
        // example, "a<br/>b" becomes "a\nb", and the next search starts at index 2.
        for (size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

std::optional<std::string> LicenseTextFromDocument(const std::string& document) {
    tinyxml2::XMLDocument parsed;
    const tinyxml2::XMLElement* license = nullptr;
    // A failed parse leaves license null. Both "not XML" and "no LICENSE" then end as nullopt
    // below, as does an element with empty text.
    if (parsed.Parse(document.c_str()) == tinyxml2::XML_SUCCESS)
        license = parsed.FirstChildElement("LICENSE");
    const char* body = license ? license->GetText() : nullptr;
    if (!body || !*body)
        return std::nullopt;
    return LicenseTextOf(body);
}
