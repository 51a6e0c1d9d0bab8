/*
 * Implements the skinned combo box. Load reads offsets, colours, four state fonts and three
 * textures sliced into frames, then trims the field to frame 0's height. Items are a vector of
 * strings with a separate map from string to look, and the selection is an index into that vector,
 * -1 for none. HandleMessage passes mouse and keys to HandleMouse and HandleKey, which open the
 * CListPopup. The popup calls back DrawListItem, OnListShown, OnListHidden and OnListChosen. Paint
 * picks the field frame from FieldState, or frame 3 when disabled.
 */
#include "skin/skin_combo_box.h"

#include <algorithm>

#include "skin/focus_cue.h"
#include "skin/texture_slices.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"

namespace {

// Frames of the texture: the field's four looks, then the list row's two.
constexpr size_t kFrameDisabled = 3;
constexpr size_t kFrameItem = 4;
constexpr size_t kFrameItemHighlighted = 5;

// Moves all four edges by the offset, so width and height stay the same; e.g. {0,0,100,24} with
// {5,0} gives {5,0,105,24}.
RegionRect Shifted(const RegionRect& rect, ThemePair offset) {
    return {rect.left + offset.x, rect.top + offset.y, rect.right + offset.x,
            rect.bottom + offset.y};
}

// A negative or past-the-end index yields null, so a missing frame or an icon of -1 draws nothing.
// The signed 64-bit index holds both size_t frame numbers and negative int32 icon indexes.
const CBitmap* FrameAt(const std::vector<BitmapPtr>& frames, int64_t index) {
    return index >= 0 && size_t(index) < frames.size() ? frames[size_t(index)].get() : nullptr;
}

}  // namespace

CSkinComboBox::CSkinComboBox(const SkinContext& context)
    : CSkinBase(SkinKind::kComboBox), context_(context) {}

// Destroys the window while the whole object still exists, so WM_DESTROY reaches HandleMessage and
// closes the popup.
CSkinComboBox::~CSkinComboBox() {
    DestroyControlWindow();
}

// Fails when neither the element nor its profile has the child, or when its spec does not parse;
// `out` is left unchanged then.
bool CSkinComboBox::LoadFont(const ThemeAttributeSource& source, const char* name,
                             StateFonts& out) {
    const tinyxml2::XMLElement* entry = ThemeChild(source, name);
    if (!entry)
        return false;
    SkinFontEntryResult parsed = ParseFontSpec(*entry);
    if (!parsed.entry)
        return false;
    out.fonts = std::move(parsed.entry->fonts);
    out.color = parsed.entry->color;
    return true;
}

// Looks in the element first, then in the profile. When neither has the image, the vector keeps
// what it held.
void CSkinComboBox::LoadFrames(const ThemeAttributeSource& source, const char* name,
                               std::vector<BitmapPtr>& frames) {
    BitmapPtr texture;
    if (!LoadContextImage(context_, source.element, name, texture) &&
        !(source.profile && LoadContextImage(context_, source.profile, name, texture)))
        return;
    if (texture)
        frames = SliceTexture(*texture);
}

bool CSkinComboBox::Load(const tinyxml2::XMLElement& element,
                         const tinyxml2::XMLElement* profiles) {
    LoadCommonAttributes(element);
    const ThemeAttributeSource source = ThemeSourceOf(element, profiles);
    // Defaults apply when neither the element nor the profile gives a value: text 5 pixels right,
    // icons at the corner, colours 0.
    textOffset_ = ThemePairValue(source, "textOffset").value_or(ThemePair{5, 0});
    iconOffsetItem_ = ThemePairValue(source, "iconOffsetItem").value_or(ThemePair{});
    iconOffsetMain_ = ThemePairValue(source, "iconOffsetMain").value_or(ThemePair{});
    borderColor_ = ThemeColor(source, "borderColor").value_or(0);
    focusColor_ = ReadFocusColor(source);
    // Fonts load in the order D, H, N, P, and the first missing one fails Load. The fields set
    // before it keep their values.
    if (!LoadFont(source, "fontD", fontsD_) || !LoadFont(source, "fontH", fontsH_) ||
        !LoadFont(source, "fontN", fontsN_) || !LoadFont(source, "fontP", fontsP_))
        return false;
    // Textures are optional: without one the field draws no frame and the icons are skipped.
    LoadFrames(source, "textureIconItem", itemIcons_);
    LoadFrames(source, "textureIconMain", mainIcons_);
    LoadFrames(source, "texture", frames_);
    // Keeps the theme's rect from before the height is trimmed.
    originalRect_ = rect;
    // The field is as high as its frames; the list hangs below it in a window of its own.
    if (!frames_.empty())
        rect.bottom = rect.top + frames_[0]->Height();
    return true;
}

bool CSkinComboBox::CreateControlWindow(plat::WindowHandle dialog, int32_t id) {
    window_ = CreateSkinControlWindow(dialog, type, rect, id, visible, *this);
    // SetEnabled(false) called before the window existed could not clear the tab stop, so it is
    // cleared here.
    if (window_ != plat::kNoWindow && !enabled_)
        plat::SetWindowTabStop(window_, false);
    return window_ != plat::kNoWindow;
}

// The string goes to the end of the vector even if it is already there. The map holds one look per
// string, so duplicate strings share the latest look. The result is the new index, size - 1.
int32_t CSkinComboBox::AddItem(const std::wstring& text, const ComboItemLook& look) {
    looks_[text] = look;
    strings_.push_back(text);
    return int32_t(strings_.size() - 1);
}

// No item is added here; a string not yet in the list just has its look ready.
void CSkinComboBox::SetItemLook(const std::wstring& text, const ComboItemLook& look) {
    looks_[text] = look;
    Invalidate();
}

void CSkinComboBox::SetEnabled(bool enabled) {
    // Disabling drops hover, press and the dropped state, so the field comes back normal when
    // enabled again.
    if (!enabled) {
        popup_.Close();
        pressed_ = false;
        hover_ = false;
        state_ = kNormal;
    }
    if (enabled_ != enabled) {
        enabled_ = enabled;
        Invalidate();
    }
    // The window stays enabled so that it swallows the mouse; Tab passes it by.
    if (window_ != plat::kNoWindow)
        plat::SetWindowTabStop(window_, enabled);
}

CSkinComboBox::State CSkinComboBox::FieldState() const {
    // An open popup shows as dropped even when state_ says otherwise, e.g. after CB_SHOWDROPDOWN,
    // which does not set state_.
    if (state_ == kDropped || popup_.IsOpen())
        return kDropped;
    return hover_ ? kHover : kNormal;
}

void CSkinComboBox::SetState(State state) {
    if (state_ != state) {
        state_ = state;
        Invalidate();
    }
}

void CSkinComboBox::Invalidate() {
    if (window_ != plat::kNoWindow)
        plat::InvalidateRect(window_, nullptr);
}

int32_t CSkinComboBox::FieldHeight() const {
    // Without frames, the field is the whole rect.
    return frames_.empty() ? rect.bottom - rect.top : frames_[0]->Height();
}

int32_t CSkinComboBox::ItemHeight() const {
    // Rows are as tall as frame 4. Without that frame a row is the first D font's height plus 2
    // (e.g. 14 gives 16), and 1 with no font.
    if (const CBitmap* frame = FrameAt(frames_, kFrameItem))
        return frame->Height();
    gfx::CFont* font = FontForIndex(fontsD_.fonts, 0);
    return std::max(1, font ? font->Height() + 2 : 1);
}

void CSkinComboBox::OpenList() {
    // The popup gets the row count, the row height, the border colour and the row to highlight
    // first: the selection, or -1 for none.
    plat::ListPopupLayout layout;
    layout.itemCount = int32_t(strings_.size());
    layout.itemHeight = ItemHeight();
    layout.borderColor = gfx::Color::FromColorRef(borderColor_);
    layout.highlighted = selected_;
    // A list that fails to open leaves the field normal.
    if (!popup_.Open(window_, layout))
        SetState(kNormal);
}

void CSkinComboBox::Select(int32_t index, bool notify) {
    // The same index means no repaint and no notification.
    if (index == selected_)
        return;
    selected_ = index;
    Invalidate();
    if (!notify)
        return;
    // Last: the parent's answer may change anything, this control included.
    const plat::WindowHandle self = window_;
    // The parent gets WM_COMMAND with the control id in the low word, CBN_SELCHANGE in the high
    // word and this window as lParam.
    plat::SendMessage(plat::GetParent(self), plat::WM_COMMAND,
                      plat::MakeCommandParam(uint16_t(plat::GetDlgCtrlID(self)), CBN_SELCHANGE),
                      intptr_t(self));
}

void CSkinComboBox::OnListShown() {
    // Posted rather than handled here, so the state is read again later in the window's own
    // WM_COMMAND handling. Shown and hidden post the same wParam because that handler checks
    // IsOpen.
    plat::PostMessage(window_, plat::WM_COMMAND, kComboListShownOrHidden, 0);
}

void CSkinComboBox::OnListHidden() {
    plat::PostMessage(window_, plat::WM_COMMAND, kComboListShownOrHidden, 0);
}

void CSkinComboBox::OnListChosen(int32_t index) {
    // A choice made in the list notifies the parent, unlike CB_SETCURSEL.
    Select(index, true);
}

intptr_t CSkinComboBox::HandleMouse(uint32_t message, uintptr_t) {
    switch (message) {
        case plat::WM_LBUTTONDOWN:
            // Takes the focus first, then shows the field as dropped and opens the list. OpenList
            // sets the field back to normal if the list fails to open.
            plat::SetFocus(window_);
            hover_ = false;
            pressed_ = true;
            state_ = kDropped;
            Invalidate();
            OpenList();
            return 0;
        case plat::WM_LBUTTONUP:
            pressed_ = false;
            return 0;
        case plat::WM_MOUSEMOVE:
            if (!hover_) {
                // Asks for WM_MOUSELEAVE once per entry; that message clears hover.
                plat::TrackMouseLeave(window_);
                hover_ = true;
                Invalidate();
            }
            return 0;
        case plat::WM_MOUSELEAVE:
            hover_ = false;
            Invalidate();
            return 0;
        default:
            return 0;
    }
}

intptr_t CSkinComboBox::HandleKey(uint32_t key, intptr_t modifiers) {
    // While the list is open, every key goes to it.
    if (popup_.IsOpen()) {
        popup_.HandleKey(key);
        return 0;
    }
    const int32_t last = int32_t(strings_.size()) - 1;
    // An empty list ignores every key, including Alt+Down.
    if (last < 0)
        return 0;
    switch (key) {
        case plat::VK_DOWN:
            if (modifiers & plat::kKeyAlt) {
                state_ = kDropped;
                OpenList();
                return 0;
            }
            // Clamped at the end: with 3 items, Down on index 2 gives min(3, 2) = 2, so Select
            // does nothing.
            Select(std::min(selected_ + 1, last), true);
            return 0;
        case plat::VK_UP:
            // From no selection, Up gives max(-2, 0) = 0 and selects the first item.
            Select(std::max(selected_ - 1, 0), true);
            return 0;
        case plat::VK_HOME:
            Select(0, true);
            return 0;
        case plat::VK_END:
            Select(last, true);
            return 0;
        default:
            return 0;
    }
}

intptr_t CSkinComboBox::HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                                      intptr_t lParam) {
    switch (message) {
        case plat::WM_NCHITTEST:
            // The whole window counts as client area, so every part of it takes the mouse.
            return plat::HTCLIENT;
        case plat::WM_GETDLGCODE:
            // Enter and Escape choose in or close the open list instead of the dialog's actions.
            return popup_.IsOpen() ? plat::DLGC_WANTALLKEYS : 0;
        case plat::WM_LBUTTONDOWN:
        case plat::WM_LBUTTONUP:
        case plat::WM_MOUSEMOVE:
        case plat::WM_MOUSELEAVE:
            // A disabled box eats the mouse so that nothing opens or highlights.
            return enabled_ ? HandleMouse(message, wParam) : 0;
        case plat::WM_LBUTTONDBLCLK:
            // The quick second press neither opens the list again nor reaches anything else.
            return 0;
        case plat::WM_KEYDOWN:
            return enabled_ ? HandleKey(uint32_t(wParam), lParam) : 0;
        case plat::WM_SETFOCUS:
            // The focus cue.
            Invalidate();
            return 0;
        case plat::WM_KILLFOCUS:
            // Losing the focus ends any capture, closes the list and shows the field as normal.
            if (plat::GetCapture() == window)
                plat::ReleaseCapture();
            popup_.Close();
            pressed_ = false;
            SetState(kNormal);
            Invalidate();
            return 0;
        case plat::WM_COMMAND:
            // Other WM_COMMANDs are ignored. pressed_ is cleared only once the list has closed.
            if (wParam == kComboListShownOrHidden) {
                if (!popup_.IsOpen())
                    pressed_ = false;
                SetState(popup_.IsOpen() ? kDropped : kNormal);
                Invalidate();
            }
            return 0;
        case plat::WM_GETTEXT: {
            // lParam is a std::wstring* of this process. The result is its length, which is 0 with
            // no selection.
            auto* out = reinterpret_cast<std::wstring*>(lParam);
            if (!out)
                return 0;
            *out = selected_ >= 0 ? strings_[size_t(selected_)] : std::wstring();
            return intptr_t(out->size());
        }
        case plat::WM_DESTROY:
            popup_.Close();
            return 0;
        case CB_ADDSTRING: {
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            if (!text)
                return CB_ERR;
            // The item is added without a look: the list shows the string, but the field shows
            // nothing while it is selected.
            strings_.emplace_back(text);
            return intptr_t(strings_.size() - 1);
        }
        case CB_GETCOUNT:
            return intptr_t(strings_.size());
        case CB_GETCURSEL:
            return selected_;
        case CB_GETLBTEXT: {
            auto* out = reinterpret_cast<std::wstring*>(lParam);
            if (!out || wParam >= strings_.size())
                return CB_ERR;
            *out = strings_[wParam];
            return intptr_t(out->size());
        }
        // The looks stay in the map, so adding a string again brings its look back.
        case CB_RESETCONTENT:
            popup_.Close();
            strings_.clear();
            selected_ = -1;
            Invalidate();
            return 0;
        case CB_SETCURSEL: {
            // wParam -1 becomes index -1, which is out of range. The selection clears and the
            // result is CB_ERR, which is also -1.
            const auto index = intptr_t(wParam);
            const bool valid = index >= 0 && size_t(index) < strings_.size();
            Select(valid ? int32_t(index) : -1, false);
            return valid ? index : CB_ERR;
        }
        case CB_SHOWDROPDOWN:
            // Any nonzero wParam opens the list, but only when the box is enabled and the list is
            // closed. 0 closes it, and the result is 1 either way.
            if (wParam != 0 && enabled_ && !popup_.IsOpen())
                OpenList();
            else if (wParam == 0)
                popup_.Close();
            return 1;
        case CB_GETDROPPEDSTATE:
            return popup_.IsOpen() ? 1 : 0;
        default:
            return plat::DefWindowProc(window, message, wParam, lParam);
    }
}

void CSkinComboBox::DrawItemLook(gfx::CPainter& painter, const ComboItemLook& look,
                                 const RegionRect& area, const std::vector<BitmapPtr>& icons,
                                 ThemePair iconOffset, gfx::CFont* font, uint32_t color) {
    // The icon sits at the area's top-left plus the offset, drawn at the control's alpha.
    if (const CBitmap* icon = FrameAt(icons, look.icon))
        (void)painter.BlendAt(area.left + iconOffset.x, area.top + iconOffset.y, *icon,
                              {alpha, true});
    if (!font)
        return;
    gfx::TextFormat format;
    format.vertical = gfx::VAlign::kMiddle;
    format.singleLine = true;
    // The text shifts by textOffset_ in both the field and the list, centred vertically on one
    // line.
    painter.DrawText(*font, look.displayText, Shifted(area, textOffset_),
                     gfx::Color::FromColorRef(color), format);
}

void CSkinComboBox::Paint(gfx::CPainter& painter) {
    // FieldState's values 0 to 2 are also the frame numbers for normal, hover and dropped.
    const size_t frame = enabled_ ? size_t(FieldState()) : kFrameDisabled;
    if (const CBitmap* image = FrameAt(frames_, int64_t(frame)))
        (void)painter.BlendAt(0, 0, *image, {alpha, true});
    const RegionRect field{0, 0, rect.right - rect.left, FieldHeight()};
    // A string the item map does not know is not shown in the field.
    auto look = selected_ >= 0 ? looks_.find(strings_[size_t(selected_)]) : looks_.end();
    if (look != looks_.end()) {
        // The field uses font P when enabled and font N when disabled. The font is picked by the
        // context's language index, not by the item's fontIndex.
        const StateFonts& fonts = enabled_ ? fontsP_ : fontsN_;
        DrawItemLook(painter, look->second, field, mainIcons_, iconOffsetMain_,
                     FontForIndex(fonts.fonts, context_.fontIndex), fonts.color);
    }
    // The focus cue covers only the field, not the list.
    if (ShowsFocusCue(window_))
        DrawFocusCue(painter, field.Width(), field.Height(), nullptr, focusColor_);
}

void CSkinComboBox::DrawListItem(gfx::CPainter& painter, int32_t index, const RegionRect& area,
                                 bool highlighted) {
    // An index outside the items draws nothing.
    if (index < 0 || size_t(index) >= strings_.size())
        return;
    const CBitmap* frame =
        FrameAt(frames_, int64_t(highlighted ? kFrameItemHighlighted : kFrameItem));
    if (frame)
        (void)painter.Blend(area, *frame, frame->Bounds(), {alpha, true});
    const std::wstring& text = strings_[size_t(index)];
    auto found = looks_.find(text);
    // A row without a look still shows its string, so that the list never has blank rows.
    const ComboItemLook look = found != looks_.end() ? found->second : ComboItemLook{text};
    // Highlighted rows use font H; the others use font D.
    const StateFonts& fonts = highlighted ? fontsH_ : fontsD_;
    DrawItemLook(painter, look, area, itemIcons_, iconOffsetItem_,
                 FontForIndex(fonts.fonts, look.fontIndex), fonts.color);
}
