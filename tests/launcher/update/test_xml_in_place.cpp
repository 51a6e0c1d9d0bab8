// XML read in place must accept what tinyxml2 accepts and give the same values: the manifest
// reader moved from a tree to it, and a manifest read differently would install other files.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <functional>
#include <string>
#include <string_view>

#include "launcher/update/xml_in_place.h"

namespace {

// Every element of both readings, in document order, with the attributes and text asked for.
std::string Walk(const tinyxml2::XMLElement* element) {
    // Recurses into the first child and closes each element with "</>", so the string records
    // nesting too: a child read one level off gives a different string even when the names and
    // values match.
    std::string out;
    for (; element; element = element->NextSiblingElement()) {
        out += std::string("<") + element->Name();
        // Only these four attribute names are compared; any other attribute in a document never
        // reaches the output, so the two readings may differ there unnoticed.
        for (const char* name : {"a", "b", "file", "x"})
            if (const char* value = element->Attribute(name))
                out += std::string(" ") + name + "=[" + value + "]";
        // tinyxml2 gives text only when an element's first child is text, CDATA included, so
        // "<n>text<b/>tail</n>" yields "text" and "<m><!-- first -->text</m>" yields none.
        if (const char* text = element->GetText())
            out += " text=[" + std::string(text) + "]";
        out += ">" + Walk(element->FirstChildElement()) + "</>";
    }
    return out;
}

std::string Walk(XmlElementAt element) {
    std::string out;
    // An empty name takes the next sibling of any name, as with NextSiblingElement;
    // SourceIsTheWholeElement shows that a named search finds nothing when no later sibling has
    // that name.
    for (; element; element = element.NextSibling({})) {
        out += "<" + std::string(element.Name());
        for (const char* name : {"a", "b", "file", "x"})
            if (const std::optional<std::string> value = element.Attribute(name))
                out += std::string(" ") + name + "=[" + *value + "]";
        // A missing value or text comes back as nullopt, which plays the part of tinyxml2's null
        // pointer so that both walks append the same pieces.
        if (const std::optional<std::string> text = element.Text())
            out += " text=[" + *text + "]";
        out += ">" + Walk(element.FirstChild({})) + "</>";
    }
    return out;
}

TEST(XmlInPlace, AcceptsAndReadsAsTinyxml2Does) {
    using namespace std::string_view_literals;
    // Held as string_view so that the one literal with the "sv" suffix keeps its bytes after the
    // embedded zero; the others end at their terminator.
    const std::string_view documents[] = {
        // Accepted.
        "<r/>",
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<r a='1' b=\"2\"/>",
        "<?xml version=\"1.0\"?><?other?><!-- c --><!DOCTYPE r><r/><!-- after -->",
        "<r><p file=\"d\\x.bin\" a=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#x20AC;\"/></r>",
        // Character references as tinyxml2 reads them: digits back from the semicolon, none is
        // character 0 (the value ends), a bare "&#" at the end loses its '&'.
        "<r><p a=\"a&#x4x1;b\" b=\"a&#xx;b\" x=\"v&#\">a&#;b</p><p a=\"&#99999999999;z\"/></r>",
        "<r a=\"x > y\" b='say \"hi\"'><c/></r>",
        "<r a=\"&unknown; &#xZZ; & &#;\"/>",
        "<r a=\"line\r\nbreak\rlone\n\rpair\"/>",
        "<r><n>  spaced &amp; kept  </n><m>\r\n</m><e></e><c><![CDATA[<raw & kept>]]></c></r>",
        "<r><n>text<b/>tail</n><m><!-- first -->text</m><o>  <![CDATA[x]]></o><p> <q/></p></r>",
        "<r><p a='1'><f file='1'/><INFO/><f file='2'>t</f></p><p a='2'/></r>",
        "< r a = '1' ><x/></ r >",
        "<r a=\"1\"b=\"2\"/>",
        "<r/><s/>",
        "<r/></stray>garbage <<<",
        "<r>1 &gt; 0</r>  \n",
        "<r:x a.b-c='1' _d='2'><x>\xC3\xA9</x></r:x>",
        "<!-- only a comment -->",
        "<r a=\"cut&#0;here\"><n>cut&#x0;here</n></r>",
        "<r a=\"1\"/>\0<unclosed>"sv,
        // Refused.
        "",
        "   \n",
        "not xml",
        "<r>",
        "<r></s>",
        "<update><PACK></update>",
        "<r a=\"1\" a=\"2\"/>",
        "<r a=1/>",
        "<r a/>",
        "<r a=\"1/>",
        "<r><!-- open",
        "<r><![CDATA[open</r>",
        "<r/><?xml version=\"1.0\"?>",
        "<r><?pi?></r>",
        "<1r/>",
        "<r / >",
        "<r/>trailing text",
        "<r>text",
    };
    for (const std::string_view text : documents) {
        const std::string xml(text);
        SCOPED_TRACE("document: " + xml);
        tinyxml2::XMLDocument document;
        // The size is passed so tinyxml2 sees the same bytes, including anything after a zero
        // byte, as CheckXmlText does.
        const bool parsed = document.Parse(xml.data(), xml.size()) == tinyxml2::XML_SUCCESS;
        std::string why;
        const bool checked = CheckXmlText(xml, why);
        // Acceptance must agree in both directions; on a mismatch the in-place reader's reason is
        // printed.
        ASSERT_EQ(checked, parsed) << why;
        if (!parsed) {
            // A refusal must always carry a reason.
            EXPECT_FALSE(why.empty());
            continue;
        }
        // Walk compares every element from the root down, so values that decode differently, such
        // as character references, show up here.
        EXPECT_EQ(Walk(XmlElementAt::Root(xml)), Walk(document.RootElement()));
    }
}

TEST(XmlInPlace, SourceIsTheWholeElement) {
    // The '>' inside the attribute value checks that Source finds the element's end by parsing
    // rather than at the first '>'.
    const std::string xml = "<r><a x='>'><b>t</b><c/></a><d/></r>";
    const XmlElementAt a = XmlElementAt::Root(xml).FirstChild("a");
    EXPECT_EQ(a.Source(), "<a x='>'><b>t</b><c/></a>");
    EXPECT_EQ(a.NextSibling({}).Source(), "<d/>");
    // Elements named b exist only inside a, never after it, so a named sibling search from a finds
    // nothing.
    EXPECT_FALSE(a.NextSibling("b"));
    EXPECT_FALSE(XmlElementAt::Root(xml).FirstChild("missing"));
}

TEST(XmlInPlace, NestingIsBounded) {
    // Builds depth opening tags and then as many closing ones: depth 2 gives "<e><e></e></e>".
    const auto nested = [](size_t depth) {
        std::string xml;
        for (size_t i = 0; i < depth; ++i)
            xml += "<e>";
        for (size_t i = 0; i < depth; ++i)
            xml += "</e>";
        return xml;
    };
    std::string why;
    // Exactly kMaxXmlDepth levels pass and one more fails, and the reason has to mention "deep".
    EXPECT_TRUE(CheckXmlText(nested(kMaxXmlDepth), why)) << why;
    EXPECT_FALSE(CheckXmlText(nested(kMaxXmlDepth + 1), why));
    EXPECT_NE(why.find("deep"), std::string::npos) << why;
    // The same bound as the tree reader's: what it refused stays refused.
    tinyxml2::XMLDocument deepest, deeper;
    const std::string atLimit = nested(kMaxXmlDepth), overLimit = nested(kMaxXmlDepth + 1);
    // tinyxml2 parses the same two texts with the same result, so the shared limit is checked here
    // and not assumed.
    EXPECT_EQ(deepest.Parse(atLimit.data(), atLimit.size()), tinyxml2::XML_SUCCESS);
    EXPECT_NE(deeper.Parse(overLimit.data(), overLimit.size()), tinyxml2::XML_SUCCESS);
}

TEST(XmlInPlace, FailureNamesTheLine) {
    std::string why;
    EXPECT_FALSE(CheckXmlText("<r>\n<a>\n</b>\n</r>", why));
    EXPECT_NE(why.find("line 3"), std::string::npos) << why;
}

}  // namespace
