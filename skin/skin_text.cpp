/*
 * Loads a one-line label's font, text, colours, alignment and optional background image, each
 * attribute read from the element with the profile as fallback. It paints the label in the font of
 * the context's language. Text from SetText or WM_SETTEXT is put into the label's letter case
 * before it is stored. WM_GETTEXT copies it into a std::wstring passed in lParam. Painting draws
 * the background image unstretched, fills the background unless it is transparent, then places the
 * text by its alignment, with every rect clamped to int32.
 */
#include "skin/skin_text.h"

#include <tinyxml2.h>

#include "gfx/clamped_int.h"
#include "gfx/text.h"
#include "platform/text/text.h"
#include "skin/label_case.h"
#include "window_system/message.h"

namespace {

// A text control's font is described by attributes of its own element, each falling back to the
// profile; they are gathered on one element so that the font-entry reader sees them together.
SkinFontEntryResult ParseTextFont(const ThemeAttributeSource& source) {
    // The element lives only as long as this scratch document; a font attribute that neither the
    // element nor the profile gives is simply left off.
    tinyxml2::XMLDocument scratch;
    tinyxml2::XMLElement* entry = scratch.NewElement("font");
    for (const char* name : {"fontName", "fontSize", "fontBold", "fontItalic", "fontUnderline"}) {
        if (const char* value = ThemeAttribute(source, name))
            entry->SetAttribute(name, value);
    }
    return ParseFontSpec(*entry);
}

}  // namespace

CSkinText::CSkinText(const SkinContext& context)
    : CSkinWindowControl<ISkinText>(SkinKind::kText, context) {}

bool CSkinText::Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) {
    LoadCommonAttributes(element);
    const ThemeAttributeSource source = ThemeSourceOf(element, profiles);
    SkinFontEntryResult font = ParseTextFont(source);
    // Without a font nothing could be drawn, so the control fails to load.
    if (!font.entry)
        return false;
    fonts_ = std::move(font.entry->fonts);

    const char* upCase = ThemeAttribute(source, "fontUpCase");
    caseMode_ = upCase ? ParseCaseMode(upCase) : ThemeCaseMode::kNone;
    const char* text = ThemeAttribute(source, "text");
    // A missing "text" gives an empty label; the case mode applies at load as well as on every
    // later SetText.
    text_ = ApplyCaseMode(text ? plat::FromUtf8(text) : std::wstring(), caseMode_);

    transparentBg_ = ThemeBoolean(source, "transparentBg").value_or(false);
    const char* align = ThemeAttribute(source, "align");
    align_ = ParseTextAlign(align ? align : "");
    const char* alignVertical = ThemeAttribute(source, "alignVertical");
    alignVertical_ = ParseVerticalAlign(alignVertical ? alignVertical : "");
    fontColor_ = ThemeColor(source, "fontColor").value_or(0xFFFFFF);
    bgColor_ = ThemeColor(source, "bgColor").value_or(0);
    borderLR_ = ThemePairValue(source, "borderLR").value_or(ThemePair{});
    bgClip_ = ThemeBoolean(source, "bgClip").value_or(false);
    // The element's own imgBg is tried first and the profile's only when that fails. Either one
    // sizes the control to the image; without one the rect keeps its loaded size.
    if (LoadContextImage(context_, &element, "imgBg", imgBg_) ||
        LoadContextImage(context_, source.profile, "imgBg", imgBg_)) {
        SizeToImage(*imgBg_);
    }
    return true;
}

void CSkinText::SetText(std::wstring text) {
    text_ = ApplyCaseMode(std::move(text), caseMode_);
    Repaint();
}

intptr_t CSkinText::HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam) {
    switch (message) {
        case plat::WM_SETTEXT: {
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            SetText(text ? std::wstring(text) : std::wstring());
            return 1;
        }
        case plat::WM_GETTEXT:
            // Here lParam carries a std::wstring* rather than a character buffer; the return value
            // is the length in wchar_t even when no out pointer is given.
            if (auto* out = reinterpret_cast<std::wstring*>(lParam))
                *out = text_;
            return intptr_t(text_.size());
        default:
            return CSkinWindowControl::HandleMessage(window, message, wParam, lParam);
    }
}

void CSkinText::Paint(gfx::CPainter& painter) {
    // Nothing is painted, not even the background, when the language has no font.
    gfx::CFont* font = FontForIndex(fonts_, context_.fontIndex);
    if (!font)
        return;
    const int64_t width = std::max<int64_t>(0, int64_t(rect.right) - rect.left);
    const int64_t height = std::max<int64_t>(0, int64_t(rect.bottom) - rect.top);
    const RegionRect control{0, 0, ClampToInt32(width), ClampToInt32(height)};
    const int64_t textWidth = gfx::MeasureText(*font, text_, true).width;
    const int64_t textHeight = font->Height();

    if (imgBg_) {
        RegionRect area = control;
        if (bgClip_)
            area.right = ClampToInt32(int64_t(borderLR_.x) + borderLR_.y + textWidth);
        // The image is copied as it is, never stretched: at most its own size shows.
        const RegionRect shown = Intersect(area, imgBg_->Bounds());
        if (!shown.IsEmpty())
            (void)painter.Blend(shown, *imgBg_, shown, {255, false});
    }
    // Only what can show is handed to the painter: a theme may give sizes and margins near the
    // int32 limits, which the painter's translation must never see.
    const RegionRect visible = Intersect(control, painter.ClipBounds());
    if (!transparentBg_)
        painter.Fill(visible, gfx::Color::FromColorRef(bgColor_));

    int64_t x = borderLR_.x;
    if (align_ == ThemeTextAlign::kCenter)
        x = width / 2 - textWidth / 2;
    else if (align_ == ThemeTextAlign::kRight)
        x = width - textWidth;  // flush with the edge: the right margin does not apply
    const int64_t y =
        alignVertical_ == ThemeVerticalAlign::kCenter ? (height - textHeight) / 2 - 1 : 0;
    const RegionRect textRect{ClampToInt32(x), ClampToInt32(y), ClampToInt32(x + textWidth),
                              ClampToInt32(y + textHeight)};
    if (Intersect(textRect, visible).IsEmpty())
        return;
    gfx::TextFormat format;
    format.singleLine = true;
    format.clipToRect = false;  // the control's own area clips
    painter.DrawText(*font, text_, textRect, gfx::Color::FromColorRef(fontColor_), format);
}
