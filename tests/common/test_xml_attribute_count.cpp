// Counting attributes per tag without parsing, around the places where '=', '<' and '>' are text.
#include <gtest/gtest.h>

#include <string>

#include "common/xml_attribute_count.h"

namespace {

TEST(XmlAttributeCount, CountsOnlyAttributesOfTags) {
    struct Case {
        const char* name;
        std::string xml;
        size_t most;
    };
    const Case cases[] = {
        {"no tags", "a=b=c", 0},
        {"largest tag wins", "<a x=\"1\"><b x=\"1\" y=\"2\" z=\"3\"/></a>", 3},
        {"signs inside values", "<a x=\"1=2>3\" y='a\"=b'/>", 2},
        {"signs in text", "<a x=\"1\">p=q=r=s</a>", 1},
        {"comment", "<!-- <a b=1 c=2 d=3> --><e f=\"1\"/>", 1},
        {"cdata", "<a><![CDATA[<b c=1 d=2 e=3>]]></a>", 0},
        {"declaration and instruction",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><!DOCTYPE a><a/>", 0},
        {"tag cut off", "<a x=\"1\" y=\"2", 2},
        {"comment cut off", "<a x=\"1\"/><!-- <b c=1 d=2>", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MostAttributesInOneTag(c.xml), c.most) << c.name;
}

}  // namespace
