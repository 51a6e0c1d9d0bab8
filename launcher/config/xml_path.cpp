/*
 * Resolves slash-separated paths below an element. Walk follows element steps with
 * FirstChildElement. XmlPathString stops the walk one step early when the last step is text() or
 * @name, then reads that node, and XmlPathBool parses what XmlPathString returns. XmlPathElement
 * treats every step as an element name.
 */
#include "launcher/config/xml_path.h"

#include <tinyxml2.h>

namespace {

// Walks element steps; returns the element and leaves in `last` the final step when it is not an
// element step (text() or @name).
const tinyxml2::XMLElement* Walk(const tinyxml2::XMLElement* from, std::string_view path,
                                 std::string_view* last) {
    const tinyxml2::XMLElement* element = from;
    while (element && !path.empty()) {
        const size_t slash = path.find('/');
        std::string_view step = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        // Only the final step can be a value step, and only when the caller asks for one. For
        // "launch/Process/text()" the walk stops at Process with last set to "text()". Without
        // `last`, "text()" is looked up as an element name.
        if (last && path.empty() && (step == "text()" || step.starts_with('@'))) {
            *last = step;
            return element;
        }
        // An empty step, as in "a//b" or "/a", fails the whole path rather than being skipped.
        if (step.empty())
            return nullptr;
        element = element->FirstChildElement(std::string(step).c_str());
    }
    return element;
}

}  // namespace

const tinyxml2::XMLElement* XmlPathElement(const tinyxml2::XMLElement* from,
                                           std::string_view path) {
    return Walk(from, path, nullptr);
}

std::optional<std::string> XmlPathString(const tinyxml2::XMLElement* from, std::string_view path) {
    std::string_view last;
    const tinyxml2::XMLElement* element = Walk(from, path, &last);
    // A path whose last step is an element step names no value, so it counts as missing.
    if (!element || last.empty())
        return std::nullopt;
    if (last == "text()") {
        const tinyxml2::XMLNode* child = element->FirstChild();
        const tinyxml2::XMLText* text = child ? child->ToText() : nullptr;
        if (!text || !text->Value())
            return std::nullopt;
        return std::string(text->Value());
    }
    const char* value = element->Attribute(std::string(last.substr(1)).c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool XmlPathBool(const tinyxml2::XMLElement* from, std::string_view path, bool fallback) {
    std::optional<std::string> text = XmlPathString(from, path);
    bool value = fallback;
    // Both a missing value and one ToBool rejects, such as "yes", give the fallback.
    if (!text || !tinyxml2::XMLUtil::ToBool(text->c_str(), &value))
        return fallback;
    return value;
}
