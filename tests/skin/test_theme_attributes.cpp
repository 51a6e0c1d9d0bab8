/*
 * Checks how a control's theme attributes are read from parsed XML. The control's own attribute is
 * taken first, and the profile it names under config/profiles supplies what it lacks. The file
 * also covers the common point, size, func and visible attributes, the size variants of a step,
 * and the dialog settings under config/common. The fixture parses one fixed theme in SetUp and
 * finds elements in it by name or by step number, while the dialog table parses a small document
 * for each row. Every table row runs under SCOPED_TRACE, so a failure names its row.
 */
#include "skin/theme_attributes.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

namespace {

// A theme with one profile and controls that use it, lack it or name a missing one.
constexpr const char* kTheme = R"(<config>
  <profiles>
    <blue fontColor="0,0,255" offset="1,2" checked="1" ignoreText="nonsense">
      <fontD fontName="Sans" fontSize="12"/>
    </blue>
  </profiles>
  <forms>
    <step num="1" size0="800,600" size1="600,400" size2="10;20" size3="300,200"/>
    <step num="2" size0="0,400" size1="700,501" size2="700,500"/>
    <step num="3" size1="600,400"/>
    <button name="own" profile="blue" fontColor="255,0,0" offset="bad" ignoreText="tr"/>
    <button name="fallback" profile="blue"/>
    <button name="nowhere" profile="green" fontColor="1,1,1"/>
    <button name="plain"/>
    <text name="common" pt="10,20" size="30,40" func="next" visible="0"/>
    <text name="broken" pt="10;20" size="30,40" visible="maybe"/>
    <text name="huge" pt="2147483647,-2147483648" size="2147483647,2147483647"
          offset="-2147483648,5"/>
  </forms>
</config>)";

class ThemeAttributes : public testing::Test {
protected:
    // ASSERT_EQ in SetUp ends the test on a parse failure, so the lookups below never walk an
    // empty document with a null root.
    void SetUp() override { ASSERT_EQ(document_.Parse(kTheme), tinyxml2::XML_SUCCESS); }

    const tinyxml2::XMLElement* Profiles() {
        return document_.RootElement()->FirstChildElement("profiles");
    }
    // Scans the children of forms in order and returns the first whose name attribute equals the
    // argument, since Attribute with a value is non-null only on a match. On a miss it records a
    // failure and returns forms itself, so the caller still gets a reference, which has none of
    // the control attributes.
    const tinyxml2::XMLElement& Named(const char* name) {
        const tinyxml2::XMLElement* forms = document_.RootElement()->FirstChildElement("forms");
        for (auto* e = forms->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (e->Attribute("name", name))
                return *e;
        }
        ADD_FAILURE() << "no element " << name;
        return *forms;
    }
    // IntAttribute gives 0 for a step without num, so such a step never matches the positive
    // numbers the tests ask for. Like Named, a miss records a failure and returns forms.
    const tinyxml2::XMLElement& Step(int num) {
        const tinyxml2::XMLElement* forms = document_.RootElement()->FirstChildElement("forms");
        for (auto* e = forms->FirstChildElement("step"); e; e = e->NextSiblingElement("step")) {
            if (e->IntAttribute("num") == num)
                return *e;
        }
        ADD_FAILURE() << "no step " << num;
        return *forms;
    }

    tinyxml2::XMLDocument document_;
};

// "own" keeps its fontColor "255,0,0", which packs to 255. Its malformed offset "bad" falls back
// to the profile's 1,2. Its "tr" counts as true, while "fallback" gets nullopt from the profile's
// "nonsense". fontD is only found through the blue profile, so "nowhere" and "plain" report none.
TEST_F(ThemeAttributes, ElementThenProfile) {
    const struct {
        const char* control;
        std::optional<uint32_t> color;
        std::optional<ThemePair> offset;
        std::optional<bool> checked;
        std::optional<bool> ignoreText;
        bool hasFontD;
    } cases[] = {
        // Its own values win; a malformed own value falls back to the profile's.
        {"own", 255u, ThemePair{1, 2}, true, true, true},
        {"fallback", 255u * 65536, ThemePair{1, 2}, true, std::nullopt, true},
        // A profile that does not exist adds nothing.
        {"nowhere", 1u + 256 + 65536, std::nullopt, std::nullopt, std::nullopt, false},
        {"plain", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        const ThemeAttributeSource source = ThemeSourceOf(Named(c.control), Profiles());
        EXPECT_EQ(ThemeColor(source, "fontColor"), c.color);
        EXPECT_EQ(ThemePairValue(source, "offset"), c.offset);
        EXPECT_EQ(ThemeBoolean(source, "checked"), c.checked);
        EXPECT_EQ(ThemeBoolean(source, "ignoreText"), c.ignoreText);
        // ThemeChild is compared with nullptr only, so the row checks that a child exists, not its
        // attributes.
        EXPECT_EQ(ThemeChild(source, "fontD") != nullptr, c.hasFontD);
    }
}

// With a null profiles element the source has no profile, so the malformed offset yields nullopt,
// yet ThemeAttribute still returns the raw text.
TEST_F(ThemeAttributes, NoProfilesElement) {
    const ThemeAttributeSource source = ThemeSourceOf(Named("own"), nullptr);
    EXPECT_EQ(source.profile, nullptr);
    EXPECT_EQ(ThemePairValue(source, "offset"), std::nullopt);
    EXPECT_STREQ(ThemeAttribute(source, "offset"), "bad");
}

// The rect runs from pt to pt plus size: 10+30 = 40 and 20+40 = 60. In "broken" the malformed pt
// "10;20" leaves the point at 0,0 while size 30,40 is kept. The missing func gives an empty name,
// and "maybe" leaves visible at true.
TEST_F(ThemeAttributes, CommonAttributes) {
    const ThemeCommonAttributes common = ReadThemeCommonAttributes(Named("common"));
    EXPECT_EQ(common.rect, (ThemeRect{10, 20, 40, 60}));
    EXPECT_EQ(common.name, "next");
    EXPECT_FALSE(common.visible);

    const ThemeCommonAttributes broken = ReadThemeCommonAttributes(Named("broken"));
    EXPECT_EQ(broken.rect, (ThemeRect{0, 0, 30, 40}));
    EXPECT_EQ(broken.name, "");
    EXPECT_TRUE(broken.visible);
}

// Each coordinate is held to kMaxThemeCoordinate (kFar) on either side. The point becomes
// kFar,-kFar and the size kFar,kFar, so right = kFar+kFar and bottom = -kFar+kFar = 0, sums the
// test expects to fit in int32_t.
TEST_F(ThemeAttributes, HugePointsSizesAndOffsetsAreHeldWhereTheirSumsCannotOverflow) {
    constexpr int32_t kFar = kMaxThemeCoordinate;
    const ThemeCommonAttributes huge = ReadThemeCommonAttributes(Named("huge"));
    EXPECT_EQ(huge.rect, (ThemeRect{kFar, -kFar, 2 * kFar, 0}));
    const ThemeAttributeSource source = ThemeSourceOf(Named("huge"), nullptr);
    EXPECT_EQ(ThemePairValue(source, "offset"), (ThemePair{-kFar, 5}));
}

// The background is 700x500, and variants are read from size0 upward. Step 1 skips 800,600 as
// larger than the background, keeps 600,400 and stops at the malformed "10;20", so size3 is never
// read. Step 2 skips "0,400" and 700,501 and keeps 700,500. Step 3 has only size1, and no size0
// means no list.
TEST_F(ThemeAttributes, SizeVariants) {
    const struct {
        int num;
        std::vector<ThemePair> variants;
    } cases[] = {
        // Too large is skipped, the list goes on, and a malformed one ends it.
        {1, {{600, 400}}},
        // A non-positive side is skipped; a variant as large as the background is kept.
        {2, {{700, 500}}},
        // Without size0 there are none.
        {3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.num);
        EXPECT_EQ(ReadSizeVariants(Step(c.num), 700, 500), c.variants);
    }
}

}  // namespace

namespace {

// Each row parses its own document. Empty region and animation elements give
// ThemeDialogSettings{}. alphaSense 0x80 reads as 128, while 300 and "12px" give 50. timerElapse 3
// gives 10 and 60000 gives 5000. useAlpha "yes" stays true and an empty use gives false. A missing
// common or region yields no settings and an error naming the missing path.
TEST(ThemeDialogSettings, Table) {
    const struct {
        const char* name;
        const char* xml;
        std::optional<ThemeDialogSettings> settings;
        const char* error;
    } cases[] = {
        {"defaults", "<config><common><region/></common></config>", ThemeDialogSettings{}, ""},
        {"all_set",
         "<config><common><region useAlpha='0' alphaSense='0x80'/>"
         "<animation use='tr' timerElapse='40'/></common></config>",
         ThemeDialogSettings{false, 128, true, 40}, ""},
        {"out_of_range",
         "<config><common><region alphaSense='300'/>"
         "<animation use='1' timerElapse='3'/></common></config>",
         ThemeDialogSettings{true, 50, true, 10}, ""},
        {"malformed_values_use_defaults",
         "<config><common><region useAlpha='yes' alphaSense='12px'/>"
         "<animation use='' timerElapse='60000'/></common></config>",
         ThemeDialogSettings{true, 50, false, 5000}, ""},
        {"no_common", "<config><forms/></config>", std::nullopt, "theme: config/common"},
        {"no_region", "<config><common><animation use='1'/></common></config>", std::nullopt,
         "theme: config/common/region"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(c.xml), tinyxml2::XML_SUCCESS);
        const ThemeDialogSettingsResult result = ReadThemeDialogSettings(*document.RootElement());
        EXPECT_EQ(result.error, c.error);
        // ASSERT rather than EXPECT, so the fields below are only dereferenced when settings exist
        // as expected.
        ASSERT_EQ(result.settings.has_value(), c.settings.has_value());
        if (!c.settings)
            continue;
        EXPECT_EQ(result.settings->useAlpha, c.settings->useAlpha);
        EXPECT_EQ(result.settings->alphaSense, c.settings->alphaSense);
        EXPECT_EQ(result.settings->animation, c.settings->animation);
        EXPECT_EQ(result.settings->timerElapse, c.settings->timerElapse);
    }
}

}  // namespace
