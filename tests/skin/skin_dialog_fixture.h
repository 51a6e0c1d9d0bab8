#pragma once
// A dialog on the offscreen backend built from a theme text that a test writes, with images
// generated into an in-memory archive and stand-in controls.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <string>
#include <vector>

#include "skin/skin_dialog.h"
#include "tests/skin/skin_test_controls.h"
#include "window_system/offscreen/offscreen_backend.h"

namespace skintest {

struct RecordingListener : ISkinFormNotify {
    void OnBtnClicked(int32_t id) override { clicks.push_back(id); }
    void OnCBNSelChange(uintptr_t wParam) override { selections.push_back(wParam); }
    std::vector<int32_t> clicks;
    std::vector<uintptr_t> selections;
};

// "<config>" with "common" (region and optional animation) and "forms".
inline std::string Theme(const std::string& forms,
                         const std::string& region = R"(<region useAlpha="1"/>)",
                         const std::string& animation = "") {
    return "<config><common>" + region + animation + "</common><forms>" + forms +
           "</forms></config>";
}

class SkinDialogFixture : public testing::Test {
protected:
    SkinDialogFixture() {
        context_.archive = &archive_;
        context_.images.themeFolder = "theme\\";
        context_.languageString = [](int32_t id) -> std::wstring {
            if (id == kStepLabelStringId)
                return L"STEP %d/%d";
            if (id == kCaptionStringId)
                return L"Setup";
            return L"";
        };
    }

    // Parses the theme and creates the dialog (hidden); false with the reason in `error`.
    bool Create(const std::string& theme, std::string* error = nullptr) {
        // The old dialog goes before the document its pages point into.
        dialog_.reset();
        document_ = std::make_unique<tinyxml2::XMLDocument>();
        EXPECT_EQ(document_->Parse(theme.c_str()), tinyxml2::XML_SUCCESS) << theme;
        dialog_ = std::make_unique<CDialog>(context_, maker_);
        dialog_->SetNotify(&listener_);
        dialog_->SetTitle(L"Demo Game");
        dialog_->SetProductName("Demo");
        dialog_->SetVersionText(version_);
        dialog_->SetIconImage(icon_);
        plat::WindowOptions options;
        options.className = L"SkinDialogTest";
        options.topLevel = false;
        std::string reason;
        const bool created = dialog_->Create(*document_->RootElement(), options, &reason);
        if (error)
            *error = reason;
        EXPECT_TRUE(created || !reason.empty()) << "a failure must say why";
        return created;
    }

    plat::WindowHandle Window() const { return dialog_->Window(); }
    TestControl* Control(int32_t id) { return AsTest(dialog_->FindControl(id)); }
    plat::WindowHandle WindowOf(ISkinable* object) { return *object->GetWindowHandle(); }

    RegionRect WindowRect() const { return plat::GetWindowRect(Window()).value_or(RegionRect{}); }
    std::vector<RegionRect> Shape() const {
        return plat::GetWindowShape(Window()).value_or(CRegion()).Rects();
    }
    // The presented pixel (B, G, R, A bytes) after a repaint.
    const uint8_t* FramePixel(int32_t x, int32_t y) {
        backend_.Update(Window());
        const CBitmap* frame = backend_.Frame(Window());
        EXPECT_NE(frame, nullptr);
        return frame->Pixel(x, y);
    }

    plat::COffscreenBackend backend_;
    CArchiveHelperRar archive_;
    SkinContext context_;
    RecordingListener listener_;
    std::wstring version_;
    std::vector<uint8_t> icon_;  // the window icon's PNG; none by default
    // The stand-ins by default; null makes the theme's real controls.
    SkinControlMaker maker_ = MakeTestControl;
    std::unique_ptr<tinyxml2::XMLDocument> document_;
    std::unique_ptr<CDialog> dialog_;
};

}  // namespace skintest
