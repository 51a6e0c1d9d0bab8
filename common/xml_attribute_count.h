#pragma once
// A quick look at XML text before it is parsed: tinyxml2 checks each new attribute against all
// earlier ones of its element, so one start tag with a hundred thousand attributes keeps it busy
// for minutes. Texts from outside are refused when a tag holds more than a sane number.
#include <cstddef>
#include <string_view>

// The most attributes one start tag of `xml` holds (its '=' signs outside quoted values). Comments,
// CDATA sections, processing instructions and declarations count as none.
size_t MostAttributesInOneTag(std::string_view xml);
