// The manifest reader reads XML in place; what it reads, tinyxml2 must read alike (the same
// elements, attributes and texts), or a manifest would install other files than it names.
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/update/xml_in_place.h"

namespace {

// Both readings of every element below `element` must agree, compared as they are walked.
// tinyxml2 garbles a value where a '&' that starts no entity follows an entity it replaced (it
// skips the '&' without copying it back); the reader keeps such text as it stands.
bool HasBareAmpersand(std::string_view text) {
    for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        bool entity = rest.starts_with('#');
        for (const char* name : {"amp;", "lt;", "gt;", "quot;", "apos;"})
            entity = entity || rest.starts_with(name);
        if (!entity)
            return true;
    }
    return false;
}

void Compare(const tinyxml2::XMLElement* theirs, XmlElementAt ours, bool values, int depth) {
    for (; theirs || ours; theirs = theirs->NextSiblingElement(), ours = ours.NextSibling({})) {
        if (!theirs || !ours || ours.Name() != theirs->Name())
            std::abort();
        for (const tinyxml2::XMLAttribute* a = theirs->FirstAttribute(); a; a = a->Next()) {
            const std::optional<std::string> value = ours.Attribute(a->Name());
            if (!value || (values && *value != a->Value())) {
                std::fprintf(stderr, "attribute %s: tinyxml2 [%s], in place [%s]\n", a->Name(),
                             a->Value(), value ? value->c_str() : "(none)");
                std::abort();
            }
        }
        const char* text = theirs->GetText();
        const std::optional<std::string> ourText = ours.Text();
        if (text ? !ourText || (values && *ourText != text) : ourText.has_value()) {
            std::fprintf(stderr, "text: tinyxml2 [%s], in place [%s]\n", text ? text : "(none)",
                         ourText ? ourText->c_str() : "(none)");
            std::abort();
        }
        if (depth < 64)
            Compare(theirs->FirstChildElement(), ours.FirstChild({}), values, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tinyxml2::XMLDocument document;
    const bool theyAccept = document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
    std::string why;
    const bool weAccept = CheckXmlText(text, why);
    // Whatever the reader reads, tinyxml2 reads alike. The reader may refuse more: tinyxml2 also
    // takes some malformed documents (a slash at the end of an end tag makes it an element).
    if (!weAccept || !XmlElementAt::Root(text))
        return 0;
    if (!theyAccept || !document.RootElement()) {
        std::fprintf(stderr, "the reader reads a root, tinyxml2 does not (%s)\n",
                     document.ErrorStr());
        std::abort();
    }
    Compare(document.RootElement(), XmlElementAt::Root(text), !HasBareAmpersand(text), 0);
    return 0;
}
