// A page on its own: what it loads, its size variants, and reloading and releasing.
#include "skin/skin_form.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "tests/skin/skin_test_controls.h"

namespace skintest {
namespace {

// Each test gets a fresh context whose archive holds a 40 x 30 page picture and a 4 x 3 strip
// picture under the theme folder, so a page's size can be told apart from any size attribute.
class SkinForm : public testing::Test {
protected:
    SkinForm() {
        context_.archive = &archive_;
        context_.images.themeFolder = "theme\\";
        archive_.Put("theme\\page.png", SolidPng(40, 30, {100, 0, 0, 255}));
        archive_.Put("theme\\down.png", SolidPng(4, 3, {0, 100, 0, 255}));
    }

    // Loads the page of a "step" element; the document stays for ReloadImages.
    std::unique_ptr<CSkinForm> Load(const std::string& step, SkinFormSettings settings = {}) {
        // The step is wrapped in a config with a profiles element holding one empty profile, so
        // the page's controls receive a profiles element; the document is a member because
        // ReloadImages reads the same elements again later.
        const std::string text = "<config><profiles><p/></profiles>" + step + "</config>";
        EXPECT_EQ(document_.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
        auto form = std::make_unique<CSkinForm>(context_, settings, MakeTestControl);
        const tinyxml2::XMLElement* root = document_.RootElement();
        // The result goes to loaded_ instead of failing here, and the page is returned either way,
        // so a test can check what a failed load leaves.
        loaded_ = form->Load(*root->FirstChildElement("step"), root->FirstChildElement("profiles"));
        return form;
    }

    CArchiveHelperRar archive_;
    SkinContext context_;
    tinyxml2::XMLDocument document_;
    bool loaded_ = false;
};

// num is read as hex here (0x7 gives 7), and the 40 x 30 background wins over size="5,5". Only the
// text and the sprite become controls: the comment, the unknown element and the button with fail
// set leave no entry, so index 2 is already past the end.
TEST_F(SkinForm, LoadsBackgroundStripAndControlsInDocumentOrder) {
    auto form = Load(R"(<step num="0x7" pt="0,0" size="5,5" img="page.png" imgDown="down.png"
                              down="6" func="page">
                          <text func="a"/><!-- note --><unknown/><button func="b" fail="1"/>
                          <sprite func="c"/></step>)");
    ASSERT_TRUE(loaded_);
    EXPECT_EQ(form->GetId(), 7);
    EXPECT_EQ(form->GetType(), SkinKind::kForm);
    EXPECT_EQ(form->GetName(), "page");
    EXPECT_EQ(form->GetSize(), (ThemePair{40, 30}));
    EXPECT_EQ(form->GetRect(), (ThemeRect{0, 0, 40, 30}));
    ASSERT_NE(form->GetDownImage(), nullptr);
    EXPECT_EQ(form->GetDownImage()->Width(), 4);
    EXPECT_EQ(form->GetDownHeight(), 6);
    ASSERT_EQ(form->GetControlCount(), 2u);
    EXPECT_EQ(form->GetControl(0)->GetName(), "a");
    EXPECT_EQ(form->GetControl(1)->GetName(), "c");
    EXPECT_EQ(form->GetControl(2), nullptr);
    EXPECT_TRUE(AsTest(form->GetControl(0))->profileSeen);
    // An opaque background gives a rectangular shape.
    ASSERT_NE(form->GetRegion(), nullptr);
    EXPECT_EQ(form->GetRegion()->Rects(), (std::vector<RegionRect>{{0, 0, 40, 30}}));
}

TEST_F(SkinForm, ShapeFollowsTheAlphaMaskUnlessAlphaIsOff) {
    // The mask's blue byte becomes the alpha: the left half is cut away.
    archive_.Put("theme\\mask.png", MakePng(40, 30, [](uint32_t x, uint32_t) {
                     return Rgba{0, 0, uint8_t(x < 20 ? 0 : 255), 255};
                 }));
    auto form = Load(R"(<step num="1" img="page.png" img_a="mask.png"/>)");
    ASSERT_TRUE(loaded_);
    ASSERT_NE(form->GetRegion(), nullptr);
    EXPECT_EQ(form->GetRegion()->Rects(), (std::vector<RegionRect>{{20, 0, 40, 30}}));
    // With the first setting false, the same step with the same mask gives no shape at all.
    form = Load(R"(<step num="1" img="page.png" img_a="mask.png"/>)", {false, 50});
    EXPECT_EQ(form->GetRegion(), nullptr);
}

// Without a readable background the rectangle comes from pt and size: 3,4 plus 20 x 10 gives
// 3,4,23,14. down="5" without a strip picture still gives a strip height of 0.
TEST_F(SkinForm, PageWithoutBackgroundKeepsItsRectangleAndHasNoShape) {
    for (const char* step : {R"(<step num="2" pt="3,4" size="20,10" down="5"/>)",
                             R"(<step num="2" pt="3,4" size="20,10" img="missing.png"/>)"}) {
        auto form = Load(step);
        ASSERT_TRUE(loaded_) << step;
        EXPECT_EQ(form->GetBackground(), nullptr);
        EXPECT_EQ(form->GetRegion(), nullptr);
        EXPECT_EQ(form->GetRect(), (ThemeRect{3, 4, 23, 14}));
        EXPECT_EQ(form->GetSize(), (ThemePair{20, 10}));
        EXPECT_EQ(form->GetDownHeight(), 0);
    }
    // A step without num fails to load.
    Load(R"(<step img="page.png"/>)");
    EXPECT_FALSE(loaded_);
}

// Indexes -1 and 2 are outside the two variants and leave the background's 40 x 30. Variant 0
// moves the right and bottom edges to 22 and 13 from pt 2,3, and it rebuilds the shape at the
// smaller size.
TEST_F(SkinForm, SelectSizeTakesAVariantOrChangesNothing) {
    auto form =
        Load(R"(<step num="1" pt="2,3" img="page.png" size0="20,10" size1="40,30"/>)", {true, 50});
    ASSERT_TRUE(loaded_);
    form->SelectSize(-1);
    form->SelectSize(2);
    EXPECT_EQ(form->GetSize(), (ThemePair{40, 30}));
    EXPECT_EQ(form->GetRect(), (ThemeRect{2, 3, 42, 33}));
    form->SelectSize(0);
    EXPECT_EQ(form->GetSize(), (ThemePair{20, 10}));
    EXPECT_EQ(form->GetRect(), (ThemeRect{2, 3, 22, 13}));
    EXPECT_EQ(form->GetRegion()->Rects(), (std::vector<RegionRect>{{0, 0, 20, 10}}));
    form->SelectSize(1);
    EXPECT_EQ(form->GetSize(), (ThemePair{40, 30}));
}

// The chosen variant survives ReloadImages: the shape is rebuilt at 20 x 10, not at the new
// picture's 40 x 30.
TEST_F(SkinForm, ReloadTakesTheNewImagesKeepsTheVariantAndReachesTheControls) {
    auto form = Load(R"(<step num="1" img="page.png" size0="20,10"><text/><sprite/></step>)");
    ASSERT_TRUE(loaded_);
    form->SelectSize(0);
    // A localized background appears after a language change.
    archive_.Put("theme\\en_page.png", SolidPng(40, 30, {0, 0, 250, 255}));
    // Setting the prefix after loading makes ReloadImages find en_page.png; byte 0 of a pixel is
    // blue, hence the 250 read below.
    context_.images.imagePrefix = "en_";
    EXPECT_TRUE(form->ReloadImages());
    EXPECT_EQ(form->GetBackground()->Pixel(0, 0)[0], 250);
    EXPECT_EQ(form->GetSize(), (ThemePair{20, 10}));
    EXPECT_EQ(form->GetRegion()->Rects(), (std::vector<RegionRect>{{0, 0, 20, 10}}));
    for (uint32_t i = 0; i < form->GetControlCount(); ++i)
        EXPECT_EQ(AsTest(form->GetControl(i))->reloads, 1);

    // OnRelease is passed on to each control once.
    form->OnRelease();
    for (uint32_t i = 0; i < form->GetControlCount(); ++i)
        EXPECT_EQ(AsTest(form->GetControl(i))->releases, 1);
}

}  // namespace
}  // namespace skintest
