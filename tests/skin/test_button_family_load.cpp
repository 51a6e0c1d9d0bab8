// What the button family accepts from the theme: which elements are rejected, where sizes come
// from, and how the state fonts fall back on each other and on the profile.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/skin/button_page.h"
#include "tests/support/sandbox_environment.h"

namespace {

// Only the call's side effect of registering the environment is wanted; the pointer is unused.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using buttontest::ButtonPage;
using buttontest::Opaque;
using buttontest::SolidFrame;
using buttontest::Strip;

class ButtonLoad : public testing::Test {
protected:
    void SetUp() override {
        // Skips rather than fails when the font file is absent, since most cases load a DejaVu
        // font entry.
        if (!std::filesystem::exists(buttontest::kDejaVu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        // Every frame is 20 x 10 and gets its own red level, 30 + 20 * i, from 30 to 170. The
        // three strips differ only in frame count: four, three and eight.
        std::vector<BitmapPtr> four, three, eight;
        for (int i = 0; i < 8; ++i) {
            const buttontest::Pixel p = Opaque(uint8_t(30 + 20 * i), 0, 0);
            if (i < 4)
                four.push_back(SolidFrame(20, 10, p));
            if (i < 3)
                three.push_back(SolidFrame(20, 10, p));
            eight.push_back(SolidFrame(20, 10, p));
        }
        page_.PutImage("four.png", *Strip(four));
        page_.PutImage("three.png", *Strip(three));
        page_.PutImage("eight.png", *Strip(eight));
        // n.png is a single 16 x 8 image, smaller than the frames, so cases that use it show which
        // source set the size.
        page_.PutImage("n.png", *SolidFrame(16, 8, Opaque(1, 2, 3)));
    }

    ButtonPage page_;
};

constexpr const char* kFont = R"(<fontD fontName="DejaVu Sans" fontSize="-12"/>)";

TEST_F(ButtonLoad, ElementsAreRejectedOrSizedAsTheirAttributesSay) {
    struct Case {
        const char* name;
        std::string xml;
        std::string profiles;
        bool loads;
        // Left, top, right, bottom. For pt 5,6 and a 20 x 10 frame that is {5, 6, 25, 16}, and a
        // size of 30,12 gives {5, 6, 35, 18}.
        ThemeRect rect;
    };
    const std::string font = kFont;
    const Case cases[] = {
        {"texture of four frames: frame 0's size",
         R"(<buttontext pt="5,6" texture="four.png">)" + font + "</buttontext>",
         "",
         true,
         {5, 6, 25, 16}},
        {"size wins over the frame",
         R"(<buttontext pt="5,6" size="30,12" texture="four.png">)" + font + "</buttontext>",
         "",
         true,
         {5, 6, 35, 18}},
        {"state images: imgN's size",
         R"(<buttontext pt="5,6" size="30,12" imgN="n.png">)" + font + "</buttontext>",
         "",
         true,
         {5, 6, 21, 14}},
        {"texture and size from the profile",
         R"(<button pt="5,6" profile="p"/>)",
         R"(<p texture="four.png" size="40,10"/>)",
         true,
         {5, 6, 45, 16}},
        {"no fontD and no profile", R"(<buttontext texture="four.png"/>)", "", false, {}},
        {"a profile named but missing",
         R"(<buttontext profile="q" texture="four.png"/>)",
         "<p/>",
         false,
         {}},
        {"a profile without fonts",
         R"(<buttontext profile="p" texture="four.png"/>)",
         "<p/>",
         true,
         {0, 0, 20, 10}},
        {"a font entry without faces",
         R"(<buttoncheck texture="four.png"><fontD fontName="" fontSize="12"/></buttoncheck>)",
         "",
         false,
         {}},
        {"an image button without pictures", R"(<button pt="1,1"/>)", "", false, {}},
        {"an image button whose texture lacks a size",
         R"(<button texture="three.png"/>)",
         "",
         false,
         {}},
        {"a text button without pictures has no size",
         R"(<buttontext pt="5,6" size="30,12">)" + font + "</buttontext>",
         "",
         true,
         {5, 6, 5, 6}},
        {"a check box needs a size",
         R"(<checkbox texture="eight.png">)" + font + "</checkbox>",
         "",
         false,
         {}},
        {"a check box takes its size's width",
         R"(<checkbox pt="2,3" size="70,20" texture="eight.png">)" + font + "</checkbox>",
         "",
         true,
         {2, 3, 72, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ISkinButton* button = page_.Create(c.xml, c.profiles);
        EXPECT_EQ(button != nullptr, c.loads);
        // The rectangle is only compared when the element both loaded and was expected to.
        if (button && c.loads) {
            EXPECT_EQ(button->GetRect(), c.rect);
        }
    }
}

TEST_F(ButtonLoad, StateFontsFallBackOnEachOtherOrOnTheProfile) {
    // Each entry gets its own colour; 0 in the table means the state has no font.
    auto entry = [](const char* name, int red) {
        return std::string("<") + name + R"( fontName="DejaVu Sans" fontSize="-12" fontColor=")" +
               std::to_string(red) + R"(,0,0"/>)";
    };
    struct Case {
        const char* name;
        std::string element;
        std::string profile;  // empty: no profile
        // Index i is passed as ButtonState(i), so the array order must match the state order.
        int colors[4];        // normal, hover, pressed, disabled
    };
    // For "pressed copies hover", fontH fills both hover and pressed while fontD serves normal and
    // disabled. In the last case, the element's own fontD, red 4, wins over the profile's 9, and
    // the profile adds hover and pressed but not normal.
    const Case cases[] = {
        {"only fontD", entry("fontD", 4), "", {4, 4, 4, 4}},
        {"pressed copies hover", entry("fontD", 4) + entry("fontH", 2), "", {4, 2, 2, 4}},
        {"each state its own",
         entry("fontD", 4) + entry("fontH", 2) + entry("fontN", 1) + entry("fontP", 3),
         "",
         {1, 2, 3, 4}},
        {"with a profile, missing states stay empty",
         entry("fontN", 1),
         entry("fontD", 4),
         {1, 0, 0, 4}},
        {"the profile's entries fill in",
         entry("fontD", 4),
         entry("fontD", 9) + entry("fontH", 2) + entry("fontP", 3),
         {0, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-empty profile both adds profile="p" to the element and wraps the entries in a <p>
        // profile.
        const bool profiled = !c.profile.empty();
        ISkinButton* button =
            page_.Create(std::string("<buttontext") + (profiled ? R"( profile="p">)" : ">") +
                             c.element + "</buttontext>",
                         profiled ? "<p>" + c.profile + "</p>" : "");
        ASSERT_NE(button, nullptr);
        for (int state = 0; state < 4; ++state) {
            const ButtonLabelFont font = button->SelectStateFont(ButtonState(state));
            // Whether a font is present is checked for every state; the colour is checked only
            // where a font exists.
            EXPECT_EQ(font.font != nullptr, c.colors[state] != 0) << "state " << state;
            if (font.font) {
                EXPECT_EQ(font.color, uint32_t(c.colors[state])) << "state " << state;
            }
        }
    }
}

}  // namespace
