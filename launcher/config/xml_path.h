#pragma once
// The launcher's XPath-like reader: "a/b/text()" names the text of element b under a, "a/b/@x"
// names attribute x of b. Each step takes the first child element of that name. A text value must
// be a text node and an attribute value an attribute; anything else counts as missing.
#include <optional>
#include <string>
#include <string_view>

namespace tinyxml2 {
class XMLElement;
}

// The element at `path` below `from` (`from` itself for an empty path), or nullptr.
const tinyxml2::XMLElement* XmlPathElement(const tinyxml2::XMLElement* from, std::string_view path);

// The text or attribute at `path`, or nullopt when missing.
std::optional<std::string> XmlPathString(const tinyxml2::XMLElement* from, std::string_view path);

// A boolean in the XML library's notation ("true", "false", or a number, non-zero meaning true);
// missing or unparsable values give the default.
bool XmlPathBool(const tinyxml2::XMLElement* from, std::string_view path, bool fallback);
