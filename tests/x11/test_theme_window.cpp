// The default theme as the launcher ships it: every page holds the controls the wizard drives,
// the screenshot tool captures every page from a real X window, and a click on a theme button in
// that window reaches the listener with the button's identifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "skin/bitmap.h"
#include "skin/control_ids.h"
#include "skin/png_image.h"
#include "skin/texture_slices.h"
#include "skin/theme_values.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"
#include "tests/support/xvfb_test.h"
#include "tools/skin-screens/theme_window.h"
#include "window_system/offscreen/offscreen_backend.h"
#include "window_system/x11/x11_display.h"

namespace {

[[maybe_unused]] auto* const sandbox = testenv::SandboxEnvironment::Register();

// The staged archive: the repository's resources plus the fonts copied in by the build.
std::filesystem::path ArchiveFolder() {
    return testenv::BinaryDir() / "resources" / "archive";
}

struct Clicks : ISkinFormNotify {
    void OnBtnClicked(int32_t id) override { ids.push_back(id); }
    void OnCBNSelChange(uintptr_t) override {}
    std::vector<int32_t> ids;
};

// Names of the controls each page of a multi-page wizard must have, by page id.
const std::vector<std::pair<int32_t, std::vector<const char*>>> kRequiredControls = {
    {1, {"terms", "agree", "disagree", "language", "close", "headline_terms_info"}},
    {2,
     {"folder", "change_folder", "checkbox_guest", "portable_help", "back", "next",
      "cancel_destfolder", "text_programwill", "headline_dest_info"}},
    {3, {"download_info", "download_progress", "cancel_download", "headline_download_info"}},
    {4, {"launch", "text_clicklaunch", "text_downloadcompleted", "headline_download_launch_info"}},
    {5,
     {"mblistbox", "mblistbox_error", "mblistbox_sprite_error", "mbox_yes", "mbox_no", "mbox_ok",
      "mbox_retry", "mbox_cancel", "mbox_edit", "mbox_link", "mbox_text_edit_caption"}},
    {6,
     {"text_wantuninstall", "text_wantuninstall_path", "uninstall", "cancelUninstall",
      "headline_uninstall_info"}},
    {7, {"errors", "close_uninstall", "headline_uninstall_close_info"}},
    {8,
     {"checkbox_icon_desktop", "checkbox_icon_programs", "checkbox_icon_startmenu", "back_icons",
      "next_icons", "cancel_icons", "headline_icons_info"}},
    {9, {"progress_info", "progress_progress", "cancel_progress", "headline_progress_info"}},
    {10,
     {"checkbox_extapp_1", "checkbox_extapp_2", "checkbox_extapp_3", "button_extapp_help_1",
      "button_extapp_help_2", "button_extapp_help_3", "back_extapp", "next_extapp", "cancel_extapp",
      "headline_extapp_info"}},
    {11, {"firstpage_info", "cancel_firstpage", "headline_firstpage_info"}},
};

bool PageHolds(ISkinForm& page, ISkinable* control) {
    for (uint32_t i = 0; i < page.GetControlCount(); ++i) {
        if (page.GetControl(i) == control)
            return true;
    }
    return false;
}

TEST(DefaultTheme, EveryPageLoadsWithEveryControlTheWizardDrives) {
    plat::COffscreenBackend backend;
    CThemeWindow window;
    std::string error;
    ASSERT_TRUE(window.Create(ArchiveFolder(), nullptr, &error)) << error;
    CDialog& dialog = window.Dialog();
    std::set<int32_t> ids;
    for (int32_t id : window.PageIds())
        ids.insert(id);
    for (const auto& [pageId, names] : kRequiredControls) {
        ASSERT_TRUE(ids.count(pageId)) << "no page " << pageId;
        ISkinForm* page = nullptr;
        for (size_t i = 0; i < dialog.FormCount(); ++i) {
            if (dialog.Form(i)->GetId() == pageId)
                page = dialog.Form(i);
        }
        ASSERT_NE(page, nullptr);
        EXPECT_NE(page->GetBackground(), nullptr) << "page " << pageId << " has no picture";
        for (const char* name : names) {
            ISkinable* control = dialog.FindControl(ControlIdFromName(name));
            EXPECT_TRUE(control && PageHolds(*page, control))
                << name << " is missing from page " << pageId << " (dropped at load?)";
        }
    }
    // The dialog-level labels load too.
    EXPECT_NE(dialog.CaptionLabel(), nullptr);
    EXPECT_NE(dialog.StepLabel(), nullptr);
    EXPECT_NE(dialog.VersionLabel(), nullptr);
    EXPECT_NE(dialog.StepBackground(), nullptr);
}

// A texture that comes apart into the wrong number of frames draws nothing or the wrong state,
// and the controls still load: the frame counts are checked here.
TEST(DefaultTheme, TexturesComeApartIntoTheirFrames) {
    // sameSize: every frame is a state of one control, so a state change never moves it.
    const struct {
        const char* file;
        size_t frames;
        bool sameSize;
    } kTextures[] = {
        {"button_primary.png", 4, true},
        {"button_secondary.png", 4, true},
        {"button_round.png", 4, true},
        {"button_close.png", 4, true},
        {"checkbox.png", 8, true},
        {"combobox.png", 6, false},
        {"scrollbar.png", 8, false},
        // One badge per language the theme's config.xml lists; letters must not split a badge.
        {"language_icons.png", 16, true},
    };
    for (const auto& texture : kTextures) {
        const auto bytes = testenv::ReadFileBytes(testenv::SourceDir() / "resources" / "archive" /
                                                  "theme_plumo" / "images" / texture.file);
        BitmapPtr bitmap = LoadBitmapFromMemory(bytes.data(), bytes.size());
        ASSERT_TRUE(bitmap) << texture.file;
        const std::vector<BitmapPtr> frames = SliceTexture(*bitmap);
        ASSERT_EQ(frames.size(), texture.frames) << texture.file;
        if (texture.sameSize) {
            for (const BitmapPtr& frame : frames) {
                EXPECT_EQ(frame->Width(), frames[0]->Width()) << texture.file;
                EXPECT_EQ(frame->Height(), frames[0]->Height()) << texture.file;
            }
        }
    }
}

BitmapPtr KeptPicture(const char* file) {
    const auto bytes = testenv::ReadFileBytes(testenv::SourceDir() / "resources" / "archive" /
                                              "theme_plumo" / "images" / file);
    return LoadBitmapFromMemory(bytes.data(), bytes.size());
}

// The scroll bar copies its track, down arrow and thumb without blending: a transparent pixel
// there shows as black on the page.
TEST(DefaultTheme, ScrollBarPicturesTheSkinCopiesAreOpaque) {
    BitmapPtr texture = KeptPicture("scrollbar.png");
    ASSERT_TRUE(texture);
    const std::vector<BitmapPtr> frames = SliceTexture(*texture);
    ASSERT_EQ(frames.size(), 8u);
    // Frames: up normal, hover, pressed; down normal, hover, pressed; track; thumb.
    for (size_t index : {3, 4, 5, 6, 7}) {
        const CBitmap& frame = *frames[index];
        int transparent = 0;
        for (int32_t y = 0; y < frame.Height(); ++y) {
            for (int32_t x = 0; x < frame.Width(); ++x)
                transparent += frame.Pixel(x, y)[3] != 255;
        }
        EXPECT_EQ(transparent, 0) << "frame " << index << " has see-through pixels";
    }
}

// Relative luminance of an sRGB colour, for contrast ratios.
double Luminance(uint32_t colorRef) {
    auto linear = [](uint32_t channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colorRef & 0xFF) + 0.7152 * linear((colorRef >> 8) & 0xFF) +
           0.0722 * linear((colorRef >> 16) & 0xFF);
}

// Text of the language list is read against the row frames it is drawn on: normal rows in the D
// colour on frame 4, the highlighted row in H on frame 5, the field in P on frame 0.
TEST(DefaultTheme, LanguageListTextStandsOutFromItsRows) {
    tinyxml2::XMLDocument theme;
    const auto text = testenv::ReadFileBytes(testenv::SourceDir() / "resources" / "archive" /
                                             "theme_plumo" / "config.xml");
    ASSERT_EQ(theme.Parse(reinterpret_cast<const char*>(text.data()), text.size()),
              tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* combo =
        theme.RootElement()->FirstChildElement("profiles")->FirstChildElement("combo");
    ASSERT_NE(combo, nullptr);
    BitmapPtr texture = KeptPicture("combobox.png");
    ASSERT_TRUE(texture);
    const std::vector<BitmapPtr> frames = SliceTexture(*texture);
    ASSERT_EQ(frames.size(), 6u);
    const struct {
        const char* font;
        size_t frame;
    } kCases[] = {{"fontD", 4}, {"fontH", 5}, {"fontP", 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.font);
        const tinyxml2::XMLElement* font = combo->FirstChildElement(c.font);
        ASSERT_NE(font, nullptr);
        const std::optional<uint32_t> ink = ParseThemeColor(font->Attribute("fontColor"));
        ASSERT_TRUE(ink);
        const CBitmap& frame = *frames[c.frame];
        const uint8_t* p = frame.Pixel(frame.Width() / 2, frame.Height() / 2);
        ASSERT_EQ(p[3], 255);
        const double row = Luminance(p[2] | p[1] << 8 | uint32_t(p[0]) << 16);
        const double lighter = std::max(row, Luminance(*ink));
        const double darker = std::min(row, Luminance(*ink));
        // 4.5:1, the usual floor for body text.
        EXPECT_GE((lighter + 0.05) / (darker + 0.05), 4.5);
    }
}

// The pictures are kept in the repository; a change to their generator must come with them.
TEST(DefaultTheme, KeptPicturesAreWhatTheGeneratorDraws) {
    for (const char* theme : {"plumo", "sola"}) {
        SCOPED_TRACE(theme);
        testenv::TempDir out;
        const auto run = testenv::RunBuiltTool("theme-images", {out.path().string(), theme});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto kept = testenv::SourceDir() / "resources" / "archive" /
                          (std::string("theme_") + theme) / "images";
        std::set<std::string> drawn;
        for (const auto& entry : std::filesystem::directory_iterator(out / "images")) {
            const std::string name = entry.path().filename().string();
            drawn.insert(name);
            // Pixels, not bytes: another zlib may pack the same picture differently.
            PngImage now;
            PngImage stored;
            ASSERT_TRUE(now.Decode(testenv::ReadFileBytes(entry.path()))) << name;
            ASSERT_TRUE(stored.Decode(testenv::ReadFileBytes(kept / name)))
                << name << " is missing";
            EXPECT_TRUE(now.width == stored.width && now.height == stored.height &&
                        now.pixels == stored.pixels)
                << name << " differs from what theme-images draws now";
        }
        for (const auto& entry : std::filesystem::directory_iterator(kept))
            EXPECT_TRUE(drawn.count(entry.path().filename().string()))
                << entry.path() << " is stale";
    }
}

using ThemeOnX11 = testenv::XvfbTest;

TEST_F(ThemeOnX11, TheToolSavesEveryPageAsShown) {
    testenv::TempDir out;
    const auto run = server_->RunClient({testenv::BuiltProgram("skin-screens").string(),
                                         ArchiveFolder().string(), out.path().string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    PngImage page;
    ASSERT_TRUE(page.Decode(
        testenv::ReadFileBytes(ArchiveFolder() / "theme_plumo" / "images" / "page.png")));
    for (const auto& [pageId, names] : kRequiredControls) {
        char name[32];
        std::snprintf(name, sizeof name, "page_%02d.png", int(pageId));
        PngImage shot;
        ASSERT_TRUE(shot.Decode(testenv::ReadFileBytes(out.path() / name))) << name;
        EXPECT_EQ(shot.width, page.width) << name;
        EXPECT_EQ(shot.height, page.height) << name;
        // Controls and labels were drawn over the background: the shot differs from it.
        EXPECT_NE(shot.pixels, page.pixels) << name << " shows the bare background";
        std::set<uint32_t> colours;
        for (size_t i = 0; i + 3 < shot.pixels.size(); i += 4)
            colours.insert(shot.pixels[i] | shot.pixels[i + 1] << 8 | shot.pixels[i + 2] << 16);
        EXPECT_GT(colours.size(), 16u) << name << " is (nearly) one colour";
    }
}

TEST_F(ThemeOnX11, AClickOnAThemeButtonReachesTheListener) {
    std::string error;
    auto display = plat::CX11Display::Open(&error, server_->Name().c_str());
    ASSERT_TRUE(display) << error;
    Clicks clicks;
    CThemeWindow window;
    ASSERT_TRUE(window.Create(ArchiveFolder(), &clicks, &error)) << error;
    auto pumpUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            (void)display->Pump(20);
        return done();
    };
    const struct {
        int32_t page;
        const char* button;
    } kCases[] = {
        {2, "next"}, {2, "portable_help"}, {1, "agree"}, {8, "cancel_icons"}, {4, "close"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(window.Show(c.page));
        const int32_t id = ControlIdFromName(c.button);
        ISkinable* button = window.Dialog().FindControl(id);
        ASSERT_NE(button, nullptr);
        const ThemeRect rect = button->GetRect();
        // Wait until the X server shows the page, then click the button's centre.
        ASSERT_TRUE(pumpUntil([&] {
            BitmapPtr shot = display->Capture(window.Dialog().Window());
            return shot && shot->Width() > rect.right;
        }));
        clicks.ids.clear();
        const auto run =
            server_->RunClient({"xdotool", "mousemove", "--window",
                                std::to_string(display->NativeWindow(window.Dialog().Window())),
                                std::to_string((rect.left + rect.right) / 2),
                                std::to_string((rect.top + rect.bottom) / 2), "click", "1"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_TRUE(pumpUntil([&] { return !clicks.ids.empty(); })) << "no click arrived";
        EXPECT_EQ(clicks.ids, std::vector<int32_t>{id});
    }
}

}  // namespace
