/*
 * Finds the largest number of attributes in any one tag, in a single forward scan. From each '<'
 * it decides the construct's kind: comments, CDATA, processing instructions and declarations are
 * skipped to their terminator, while a tag is read to its '>', counting each '=' outside quotes.
 * Only the running maximum is kept.
 */
#include "common/xml_attribute_count.h"

#include <algorithm>

namespace {

// The position after `end` searched from `from`, or the text's end.
size_t After(std::string_view xml, size_t from, std::string_view end) {
    const size_t found = xml.find(end, from);
    // A missing terminator jumps to the end, which stops the scan.
    return found == std::string_view::npos ? xml.size() : found + end.size();
}

}  // namespace

size_t MostAttributesInOneTag(std::string_view xml) {
    size_t most = 0;
    size_t at = xml.find('<');
    // Text without '<' gives npos, so the loop is skipped and 0 is returned.
    while (at < xml.size()) {
        const std::string_view rest = xml.substr(at);
        if (rest.starts_with("<!--")) {
            at = After(xml, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = After(xml, at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = After(xml, at + 2, "?>");
        } else if (rest.starts_with("<!")) {
            // This test must come after the comment and CDATA ones; otherwise "<!--a>b-->" would
            // end at its first '>'.
            at = After(xml, at + 2, ">");
        } else {
            // A start or end tag: '=' outside quotes separates a name from its value.
            size_t count = 0;
            // Inside quotes neither '=' nor '>' counts: <a x="1>2" y='3'> gives 2.
            char quote = 0;
            ++at;
            for (; at < xml.size(); ++at) {
                const char c = xml[at];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++count;
                } else if (c == '>') {
                    ++at;
                    break;
                }
            }
            most = std::max(most, count);
        }
        at = at < xml.size() ? xml.find('<', at) : std::string_view::npos;
    }
    return most;
}
