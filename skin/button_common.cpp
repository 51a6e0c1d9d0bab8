/*
 * Shared behaviour of skinned push buttons. Load reads fonts, keyboard attributes and text from
 * the theme, then pictures: a texture sliced into 4 state frames or 36 nine-slice frames, or
 * separate imgN/imgP/imgH images. With no region from either, the button falls back to a text-only
 * face sized from its text, and the clickable region otherwise comes from fully opaque pixels.
 * HandleMessage routes window messages. Mouse and Space-key input drive pressed_, pushed_ and
 * hover_; mouse capture decides whether a button-up counts, and a click goes to the parent as
 * WM_COMMAND with BN_CLICKED. Painting runs Paint → OnDrawItem → DrawState → DrawLabel, and
 * subclasses may override the last two.
 */
#include "skin/button_common.h"

#include <algorithm>

#include "gfx/text.h"
#include "platform/text/text.h"
#include "skin/focus_cue.h"
#include "skin/texture_slices.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"

namespace {

// Four states of nine cells each. A state's cells start at its index times 9.
constexpr size_t kNineSliceFrames = 36;
// One frame per state.
constexpr size_t kStateFrames = 4;

// Input a disabled control swallows, so that it can never be clicked; hit testing and the loss
// of the focus still run.
bool IsUserInput(uint32_t message) {
    // Hit testing, focus and capture messages are not in this list, so a disabled button still
    // passes them through.
    return message == plat::WM_LBUTTONDOWN || message == plat::WM_LBUTTONUP ||
           message == plat::WM_MOUSEMOVE || message == plat::WM_KEYDOWN ||
           message == plat::WM_KEYUP;
}

}  // namespace

void BlendButtonImage(gfx::CPainter& painter, const RegionRect& rect, const CBitmap& image,
                      const gfx::BlendOptions& options) {
    // A picture that cannot be drawn leaves its area showing the page behind it.
    static_cast<void>(painter.Blend(rect, image, image.Bounds(), options));
}

CSkinButtonTextCommon::CSkinButtonTextCommon(const SkinContext& context)
    : CSkinBase<ISkinButton>(SkinKind::kButton), context_(context) {}

CSkinButtonTextCommon::~CSkinButtonTextCommon() {
    // Destroys the window only while it still exists, and then forgets the handle.
    if (window_ != plat::kNoWindow && plat::IsWindow(window_))
        plat::DestroyWindow(window_);
    window_ = plat::kNoWindow;
}

bool CSkinButtonTextCommon::Load(const tinyxml2::XMLElement& element,
                                 const tinyxml2::XMLElement* profiles) {
    // Fonts load first because LoadText applies their case mode and FitToText measures with them.
    // A font failure fails the whole Load.
    LoadCommonAttributes(element);
    const ThemeAttributeSource source = ThemeSourceOf(element, profiles);
    if (!LoadFonts(source))
        return false;
    LoadKeyboardAttributes(element, source);
    ignoreText_ = ThemeBoolean(source, "ignoreText").value_or(false);
    LoadText(source);
    // A picture failure is not fatal; the region check below picks the fallback.
    static_cast<void>(LoadImages(source));
    // With no region from the pictures, the button becomes text-only and FitToText gives it a
    // rectangular region.
    if (!region) {
        textOnly_ = true;
        FitToText();
    }
    return true;
}

bool CSkinButtonTextCommon::CreateControlWindow(plat::WindowHandle dialog, int32_t id) {
    window_ = CreateSkinControlWindow(dialog, type, rect, id, visible, *this);
    // A button created disabled starts outside the Tab order.
    if (window_ != plat::kNoWindow && !enabled_)
        plat::SetWindowTabStop(window_, false);
    return window_ != plat::kNoWindow;
}

void CSkinButtonTextCommon::LoadKeyboardAttributes(const tinyxml2::XMLElement& element,
                                                   const ThemeAttributeSource& source) {
    // "default" is read from this element alone, never from the profiles.
    default_ = ThemeBoolean({&element, nullptr}, "default").value_or(false);
    focusColor_ = ReadFocusColor(source);
}

intptr_t CSkinButtonTextCommon::DialogCode() const {
    return default_ ? plat::DLGC_DEFPUSHBUTTON : plat::DLGC_UNDEFPUSHBUTTON;
}

void CSkinButtonTextCommon::Paint(gfx::CPainter& painter) {
    OnDrawItem(painter);
    // The cue is drawn over the finished face and shaped by the button's region.
    if (ShowsFocusCue(window_))
        DrawFocusCue(painter, rect.right - rect.left, rect.bottom - rect.top, region.get(),
                     focusColor_);
}

bool CSkinButtonTextCommon::LoadFonts(const ThemeAttributeSource& source) {
    std::string error;
    // The error text is dropped; only success counts.
    return LoadButtonFonts(source, fonts_, error);
}

void CSkinButtonTextCommon::LoadText(const ThemeAttributeSource& source) {
    const char* text = ThemeAttribute(source, "text");
    text_ = ApplyCaseMode(plat::FromUtf8(text ? text : ""), fonts_.caseMode);
}

bool CSkinButtonTextCommon::LoadImages(const ThemeAttributeSource& source) {
    BitmapPtr texture;
    // A texture that loads wins; otherwise the separate images are tried.
    if (LoadSourceImage(context_, source, "texture", texture) && texture)
        return LoadTextureMode(*texture, source);
    return LoadImageMode(source);
}

bool CSkinButtonTextCommon::LoadTextureMode(const CBitmap& texture,
                                            const ThemeAttributeSource& source) {
    images_.frames = SliceTexture(texture);
    images_.textureWidth = texture.Width();
    images_.textureHeight = texture.Height();
    std::optional<ThemePair> size = ThemePairValue(source, "size");
    // Without a positive "size", only a four-frame texture is usable, taking frame 0's size. A
    // nine-slice texture then fails.
    if (!size || size->x <= 0 || size->y <= 0) {
        if (images_.frames.size() != kStateFrames)
            return false;
        size = ThemePair{images_.frames[0]->Width(), images_.frames[0]->Height()};
    }
    width_ = size->x;
    height_ = size->y;
    rect = RectFromPointAndSize({rect.left, rect.top}, *size);
    // Only fully opaque pixels of the normal look are clickable.
    BitmapPtr normal = CBitmap::Create(width_, height_);
    if (!normal)
        return false;
    gfx::CPainter painter(*normal);
    DrawState(0, painter, normal->Bounds(), true);
    region.reset();
    // Fails too when no region object was produced.
    return RegionFromAlpha(normal.get(), 255, &region) && region;
}

bool CSkinButtonTextCommon::LoadImageMode(const ThemeAttributeSource& source) {
    // imgN is required; imgP and imgH are optional.
    if (!LoadSourceImage(context_, source, "imgN", images_.normal) || !images_.normal)
        return false;
    static_cast<void>(LoadSourceImage(context_, source, "imgP", images_.pressed));
    static_cast<void>(LoadSourceImage(context_, source, "imgH", images_.hover));
    // The rectangle keeps its top-left corner and takes the normal image's size.
    rect = RectFromPointAndSize({rect.left, rect.top},
                                {images_.normal->Width(), images_.normal->Height()});
    region.reset();
    return RegionFromAlpha(images_.normal.get(), 255, &region) && region;
}

void CSkinButtonTextCommon::FitToText() {
    // Takes the widest state, each capped at width_. Example: width_ 200, text 120 wide,
    // textureWidth 0, textOffset.x 4 gives 127. With empty text every candidate is width_.
    int64_t fitted = 0;
    for (ButtonState state : {ButtonState::kNormal, ButtonState::kPressed, ButtonState::kHover,
                              ButtonState::kDisabled}) {
        int64_t candidate = width_;
        if (!text_.empty()) {
            gfx::CFont* font = FontForIndex(fonts_.Of(state).fonts, context_.fontIndex);
            const int64_t textWidth = font ? gfx::MeasureText(*font, text_, true).width : 0;
            candidate = std::min<int64_t>(
                width_, textWidth + images_.textureWidth + fonts_.textOffset.x + 3);
        }
        fitted = std::max(fitted, candidate);
    }
    const ThemePair size{int32_t(fitted), height_};
    rect = RectFromPointAndSize({rect.left, rect.top}, size);
    // The whole rectangle becomes clickable.
    region = std::make_unique<CRegion>(RegionRect{0, 0, size.x, size.y});
    // Before the window exists, only the stored rectangle changes.
    if (window_ != plat::kNoWindow)
        plat::MoveWindow(window_, ToRegionRect(rect));
}

// Disabled outranks pushed, pushed outranks hover, and hover outranks normal.
ButtonState CSkinButtonTextCommon::CurrentState() const {
    if (!enabled_)
        return ButtonState::kDisabled;
    if (pushed_)
        return ButtonState::kPressed;
    if (hover_)
        return ButtonState::kHover;
    return ButtonState::kNormal;
}

int32_t CSkinButtonTextCommon::FrameForState(ButtonState state) const {
    const int32_t index = int32_t(state);
    // With 36 frames, state index 2 maps to frame 18; with 4 frames it maps to frame 2.
    return images_.frames.size() == kNineSliceFrames ? index * 9 : index;
}

gfx::BlendOptions CSkinButtonTextCommon::ImageBlend() const {
    gfx::BlendOptions options;
    options.alpha = alpha;
    return options;
}

void CSkinButtonTextCommon::OnDrawItem(gfx::CPainter& painter) {
    const RegionRect client{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    const ButtonState state = CurrentState();
    if (!images_.normal || textOnly_) {
        DrawState(FrameForState(state), painter, client, false);
        return;
    }
    // Image mode draws no label; a missing pressed picture shows white.
    const CBitmap* image = images_.normal.get();
    // The disabled state shows the normal picture, and a missing hover picture falls back to it
    // too.
    if (state == ButtonState::kPressed)
        image = images_.pressed.get();
    else if (state == ButtonState::kHover && images_.hover)
        image = images_.hover.get();
    if (image)
        BlendButtonImage(painter, client, *image, ImageBlend());
    else
        painter.Fill(client, {255, 255, 255, 255});
}

void CSkinButtonTextCommon::DrawState(int32_t frame, gfx::CPainter& painter, const RegionRect& rect,
                                      bool skipLabel) {
    const bool nineSlice = images_.frames.size() == kNineSliceFrames;
    // A nine-slice draw needs nine frames starting at frame within the 36. Otherwise only the
    // four-frame case draws, and any other count draws no picture, only the label.
    if (!textOnly_ && nineSlice && frame >= 0 && frame + 9 <= int32_t(kNineSliceFrames)) {
        std::array<const CBitmap*, 9> cells{};
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = images_.Frame(frame + int32_t(i));
        static_cast<void>(painter.BlendNineFrames(rect, cells, ImageBlend()));
    } else if (!textOnly_ && images_.frames.size() == kStateFrames) {
        if (const CBitmap* image = images_.Frame(frame))
            BlendButtonImage(painter, rect, *image, ImageBlend());
    }
    if (skipLabel || ignoreText_)
        return;
    // Maps a frame back to its state (frame 18 → 2). The clamp keeps odd frame numbers inside the
    // valid state range.
    const int32_t state = nineSlice ? frame / 9 : frame;
    DrawLabel(ButtonState(std::clamp(state, 0, int32_t(kButtonStateCount) - 1)), painter, rect);
}

void CSkinButtonTextCommon::DrawLabel(ButtonState state, gfx::CPainter& painter,
                                      const RegionRect& rect) {
    DrawTextLabel(state, painter, rect, gfx::HAlign::kCenter);
}

void CSkinButtonTextCommon::DrawTextLabel(ButtonState fontState, gfx::CPainter& painter,
                                          const RegionRect& rect, gfx::HAlign align) {
    const ButtonLabelFont label = SelectStateFont(fontState);
    if (!label.font || text_.empty())
        return;
    // Both corners shift by the offset, so the label box keeps its size.
    const RegionRect shifted{rect.left + fonts_.textOffset.x, rect.top + fonts_.textOffset.y,
                             rect.right + fonts_.textOffset.x, rect.bottom + fonts_.textOffset.y};
    gfx::TextFormat format;
    format.horizontal = align;
    format.vertical = gfx::VAlign::kMiddle;
    format.singleLine = true;
    painter.DrawText(*label.font, text_, shifted, gfx::Color::FromColorRef(label.color), format);
}

ButtonLabelFont CSkinButtonTextCommon::SelectStateFont(ButtonState state) {
    const ButtonStateFonts& fonts = fonts_.Of(state);
    return {FontForIndex(fonts.fonts, context_.fontIndex), fonts.color};
}

void CSkinButtonTextCommon::Repaint() {
    if (window_ != plat::kNoWindow)
        plat::InvalidateRect(window_, nullptr);
}

bool CSkinButtonTextCommon::IsOver(int32_t x, int32_t y) const {
    // Without a region, no point counts as over the button.
    return region && region->Contains(x, y);
}

intptr_t CSkinButtonTextCommon::OnNcHitTest(int32_t x, int32_t y) {
    // Outside the shape, the mouse goes to whatever lies beneath.
    return IsOver(x, y) ? plat::HTCLIENT : plat::HTTRANSPARENT;
}

void CSkinButtonTextCommon::OnLButtonDown() {
    // pressed_ records that the mouse went down here; pushed_ is the pressed look drawn by
    // CurrentState.
    pressed_ = true;
    Repaint();
}

void CSkinButtonTextCommon::OnLButtonUp() {
    pressed_ = false;
    Repaint();
}

void CSkinButtonTextCommon::OnMouseMove(int32_t x, int32_t y) {
    // While a press holds the capture, moving out of and back into the region toggles the pressed
    // look, and hover is not tracked.
    if (pressed_ && plat::GetCapture() == window_) {
        const bool over = IsOver(x, y);
        if (over != pushed_) {
            pushed_ = over;
            Repaint();
        }
        return;
    }
    // Only the first move arms leave tracking; OnMouseLeave clears hover_ so the next move can arm
    // it again.
    if (!hover_) {
        plat::TrackMouseLeave(window_);
        hover_ = true;
        Repaint();
    }
}

void CSkinButtonTextCommon::OnMouseLeave() {
    hover_ = false;
    Repaint();
}

void CSkinButtonTextCommon::OnKillFocus() {
    // Also drops a held Space, so its key-up later sends no click.
    CancelPress();
    Repaint();
}

bool CSkinButtonTextCommon::OnSetFocus() {
    Repaint();
    return true;
}

bool CSkinButtonTextCommon::OnSetText(const std::wstring& text) {
    text_ = ApplyCaseMode(text, fonts_.caseMode);
    Repaint();
    return true;
}

void CSkinButtonTextCommon::SetEnabled(bool enabled) {
    enabled_ = enabled;
    // Mouse moves are swallowed while disabled, so hover_ is cleared here rather than left stale.
    hover_ = false;
    // The window stays enabled so that it swallows the mouse; Tab passes it by.
    if (window_ != plat::kNoWindow)
        plat::SetWindowTabStop(window_, enabled);
    // A press in progress ends here: its button-up will be swallowed, and the capture must not
    // stay with a control that no longer takes input.
    if (!enabled)
        CancelPress();
    Repaint();
}

void CSkinButtonTextCommon::SetChecked(bool checked) {
    checked_ = checked;
    Repaint();
}

bool CSkinButtonTextCommon::ToggleChecked() {
    checked_ = !checked_;
    Repaint();
    return checked_;
}

void CSkinButtonTextCommon::CancelPress() {
    pressed_ = false;
    pushed_ = false;
    spaceDown_ = false;
    // Releases the capture only when this window holds it.
    if (window_ != plat::kNoWindow && plat::GetCapture() == window_)
        plat::ReleaseCapture();
}

void CSkinButtonTextCommon::DispatchButtonDown() {
    // Takes the focus and captures the mouse, so the button-up arrives even when released outside.
    plat::SetFocus(window_);
    pushed_ = true;
    plat::SetCapture(window_);
    Repaint();
}

void CSkinButtonTextCommon::DispatchButtonUp(bool wasPressed, int32_t x, int32_t y) {
    pushed_ = false;
    if (plat::GetCapture() == window_)
        plat::ReleaseCapture();
    // A click needs the press to have started here with the capture and the release to land inside
    // the region; dragging out and releasing sends none.
    if (wasPressed && IsOver(x, y))
        SendClick();
}

void CSkinButtonTextCommon::DispatchKey(uint32_t key, bool down) {
    // Only Space clicks here; Enter goes through the dialog code.
    if (key != plat::VK_SPACE)
        return;
    if (down) {
        spaceDown_ = true;
        pushed_ = true;
        Repaint();
        return;
    }
    // A key-up without its key-down is ignored, for example after CancelPress.
    if (!spaceDown_)
        return;
    // A capture change in between clears pushed_, which cancels the click.
    const bool click = pushed_;
    spaceDown_ = false;
    pushed_ = false;
    Repaint();
    if (click)
        SendClick();
}

void CSkinButtonTextCommon::SendClick() {
    const plat::WindowHandle window = window_;
    const plat::WindowHandle parent = plat::GetParent(window);
    // Without a parent the click is dropped.
    if (parent == plat::kNoWindow)
        return;
    // The control ID is cut to 16 bits for the command word, and the button's handle goes in
    // lParam.
    plat::SendMessage(
        parent, plat::WM_COMMAND,
        plat::MakeCommandParam(uint16_t(plat::GetDlgCtrlID(window)), plat::BN_CLICKED),
        intptr_t(window));
}

intptr_t CSkinButtonTextCommon::HandleMessage(plat::WindowHandle window, uint32_t message,
                                              uintptr_t wParam, intptr_t lParam) {
    // Swallowed input returns 0 and never reaches default processing.
    if (!enabled_ && IsUserInput(message))
        return 0;
    // Decoded for every message, but only the mouse cases use it.
    const int32_t x = plat::PointXFromParam(lParam);
    const int32_t y = plat::PointYFromParam(lParam);
    switch (message) {
        case plat::WM_NCHITTEST:
            return OnNcHitTest(x, y);
        case plat::WM_GETDLGCODE:
            // A disabled button keeps Enter to itself, so that it neither clicks nor lets Enter
            // become the dialog's default action.
            if (!enabled_ && wParam == plat::VK_RETURN)
                return plat::DLGC_WANTALLKEYS;
            return DialogCode();
        case plat::WM_LBUTTONDOWN:
            // pressed_ is set before the capture is taken.
            OnLButtonDown();
            DispatchButtonDown();
            return 0;
        case plat::WM_LBUTTONUP: {
            // Read before OnLButtonUp clears pressed_.
            const bool wasPressed = pressed_ && plat::GetCapture() == window;
            OnLButtonUp();
            DispatchButtonUp(wasPressed, x, y);
            return 0;
        }
        case plat::WM_MOUSEMOVE:
            OnMouseMove(x, y);
            return 0;
        case plat::WM_MOUSELEAVE:
            OnMouseLeave();
            return 0;
        case plat::WM_CAPTURECHANGED:
            // Someone else took the mouse: the press ends without a click.
            if (pressed_ && plat::WindowHandle(lParam) != window) {
                pressed_ = false;
                pushed_ = false;
                Repaint();
            }
            return 0;
        case plat::WM_KILLFOCUS:
            OnKillFocus();
            return 0;
        case plat::WM_SETFOCUS:
            // Every class shows the focus cue, also those that draw no focus of their own.
            if (plat::FocusCuesShown())
                Repaint();
            if (OnSetFocus())
                return 0;
            break;
        case plat::WM_KEYDOWN:
        case plat::WM_KEYUP:
            DispatchKey(uint32_t(wParam), message == plat::WM_KEYDOWN);
            return 0;
        case plat::WM_SETTEXT:
            // A null text pointer sets empty text.
            if (OnSetText(lParam ? reinterpret_cast<const wchar_t*>(lParam) : L""))
                return 1;
            break;
        case plat::WM_GETTEXT:
            // lParam is taken as a std::wstring to fill, and the result is the length in wide
            // characters.
            if (lParam)
                *reinterpret_cast<std::wstring*>(lParam) = text_;
            return intptr_t(text_.size());
        default:
            break;
    }
    // Unhandled messages, and cases that break out, get default processing.
    return plat::DefWindowProc(window, message, wParam, lParam);
}
