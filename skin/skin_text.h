#pragma once
// A text label ("text"): one line in the language's font, aligned in the control, over an
// optional background image or a filled background.
#include <string>
#include <vector>

#include "skin/font_entry.h"
#include "skin/skin_window_control.h"

class ISkinText : public ISkinable {};

class CSkinText final : public CSkinWindowControl<ISkinText> {
public:
    explicit CSkinText(const SkinContext& context);

    // Fails when the font attributes (element, then profile) give no font.
    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override;

    // Stores the text in the label's letter case and repaints; WM_SETTEXT does the same.
    void SetText(std::wstring text);
    const std::wstring& Text() const { return text_; }

    intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
    void Paint(gfx::CPainter& painter) override;

private:
    std::vector<SharedFont> fonts_;
    std::wstring text_;
    ThemeCaseMode caseMode_ = ThemeCaseMode::kNone;
    bool transparentBg_ = false;
    ThemeTextAlign align_ = ThemeTextAlign::kLeft;
    ThemeVerticalAlign alignVertical_ = ThemeVerticalAlign::kTop;
    uint32_t fontColor_ = 0xFFFFFF;
    uint32_t bgColor_ = 0;
    ThemePair borderLR_;
    bool bgClip_ = false;
    BitmapPtr imgBg_;
};
