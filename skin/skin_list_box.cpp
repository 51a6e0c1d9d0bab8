/*
 * Shows read-only text lines in a vector, with top_ as the first visible line and selected_ as the
 * highlighted one. Load reads the colors, alignment, font and optional scroll bar from the element
 * or its profile. CreateControlWindow makes the list's window, then the bar's, and points the bar
 * at the list so that its WM_VSCROLL requests arrive in HandleMessage. Each change to the lines
 * goes through RefreshScrollBar, which resets the bar's range, its visibility and top_. Clicks,
 * wheel, keys and scroll requests change top_ or selected_, and Paint draws only the rows from
 * top_ that fit.
 */
#include "skin/skin_list_box.h"

#include <algorithm>

#include "skin/focus_cue.h"
#include "skin/scroll_arithmetic.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"

namespace {

// Half opacity of the picture behind the selected line.
constexpr uint8_t kSelectedPictureAlpha = 128;

// The font attributes of the list, each from the element or else from its profile, gathered on
// one element so that they read as one font entry.
SkinFontEntryResult ParseListFont(const ThemeAttributeSource& source) {
    // The temporary document owns the gathered element, so all six attributes can mix element and
    // profile values one by one.
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* entry = document.NewElement("font");
    for (const char* name :
         {"fontName", "fontSize", "fontBold", "fontItalic", "fontUnderline", "fontUpCase"}) {
        if (const char* value = ThemeAttribute(source, name))
            entry->SetAttribute(name, value);
    }
    return ParseFontSpec(*entry);
}

// The first child element when it is named "scroll".
const tinyxml2::XMLElement* ScrollElementOf(const tinyxml2::XMLElement* parent) {
    const tinyxml2::XMLElement* first = parent ? parent->FirstChildElement() : nullptr;
    // Only the first child element is examined; a "scroll" that follows another child is not
    // found.
    return first && std::string_view(first->Name()) == "scroll" ? first : nullptr;
}

gfx::HAlign ToHAlign(ThemeTextAlign align) {
    switch (align) {
        case ThemeTextAlign::kCenter:
            return gfx::HAlign::kCenter;
        case ThemeTextAlign::kRight:
            return gfx::HAlign::kRight;
        case ThemeTextAlign::kLeft:
            break;
    }
    // Left is also the result for any value outside the listed cases.
    return gfx::HAlign::kLeft;
}

}  // namespace

CSkinListBox::CSkinListBox(const SkinContext& context)
    : CSkinBase(SkinKind::kListBox), context_(context) {}

CSkinListBox::~CSkinListBox() {
    DestroyControlWindow();
}

bool CSkinListBox::LoadScrollBar(const tinyxml2::XMLElement& element,
                                 const tinyxml2::XMLElement* profile) {
    // Reset first so that a failed load leaves no bar from an earlier Load.
    scrollBar_.reset();
    const tinyxml2::XMLElement* candidates[] = {ScrollElementOf(&element),
                                                ScrollElementOf(profile)};
    bool given = false;
    // The element's own "scroll" is tried before the profile's, and the first that loads wins.
    // False comes only when some "scroll" was given and none loaded; without one the list loads
    // with no bar.
    for (const tinyxml2::XMLElement* scroll : candidates) {
        if (!scroll)
            continue;
        given = true;
        auto bar = std::make_unique<CSkinScrollBar>(context_);
        if (bar->Load(*scroll, nullptr)) {
            scrollBar_ = std::move(bar);
            return true;
        }
    }
    return !given;
}

bool CSkinListBox::Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) {
    LoadCommonAttributes(element);
    const ThemeAttributeSource source = ThemeSourceOf(element, profiles);
    imgItemH_.reset();
    // The highlight picture comes from the element, else from the profile.
    if (!LoadContextImage(context_, source.element, "imgItemH", imgItemH_) && source.profile)
        LoadContextImage(context_, source.profile, "imgItemH", imgItemH_);
    fontColor_ = ThemeColor(source, "fontColor").value_or(0xFFFFFF);
    fontColorH_ = ThemeColor(source, "fontColorH").value_or(0);
    focusColor_ = ReadFocusColor(source);
    const char* align = ThemeAttribute(source, "align");
    align_ = ParseTextAlign(align ? align : "");
    SkinFontEntryResult font = ParseListFont(source);
    if (!font.entry)
        return false;
    fonts_ = std::move(font.entry->fonts);
    const int32_t size = fonts_.front()->Description().height;
    // A positive height is used as is; otherwise 5 - size gives the line height. For example, -12
    // gives 17 and 0 gives 5.
    lineHeight_ = size >= 1 ? size : 5 - size;
    // Read from the list's own element only.
    maxCharsInLine_ = ThemeInteger({&element, nullptr}, "maxCharsInLine").value_or(0);
    return LoadScrollBar(element, source.profile);
}

bool CSkinListBox::CreateControlWindow(plat::WindowHandle dialog, int32_t id) {
    window_ = CreateSkinControlWindow(dialog, type, rect, id, visible, *this);
    if (window_ == plat::kNoWindow)
        return false;
    // A bar whose window cannot be made is dropped, and the list works without it.
    if (scrollBar_ && !scrollBar_->CreateControlWindow(dialog, 0))
        scrollBar_.reset();
    RefreshScrollBar();
    if (scrollBar_)
        scrollBar_->SetList(window_);
    return true;
}

void CSkinListBox::InsertRow(int32_t index, const std::wstring& text) {
    // Negative indices insert at the front and larger ones append. For example, with 5 lines,
    // index 9 becomes 5.
    const size_t at = std::clamp<int64_t>(index, 0, int64_t(lines_.size()));
    lines_.insert(lines_.begin() + ptrdiff_t(at), text);
    // An insertion at or before the selection moves selected_ along, so it stays on the same line.
    if (selected_ >= int32_t(at))
        ++selected_;
    // Each insertion scrolls back to the first line through RefreshScrollBar.
    RefreshScrollBar();
    Invalidate();
}

void CSkinListBox::DeleteAllRows() {
    lines_.clear();
    selected_ = -1;
    RefreshScrollBar();
    Invalidate();
}

int32_t CSkinListBox::RowHeight() const {
    // Without a highlight picture a row is lineHeight_ tall. With one, a row is the taller of the
    // font and the picture so that the picture fits. The floor of 1 keeps the division in the
    // click handler safe.
    if (!imgItemH_)
        return std::max(1, lineHeight_);
    gfx::CFont* font = FontForIndex(fonts_, context_.fontIndex);
    return std::max({1, font ? font->Height() : 1, imgItemH_->Height()});
}

int32_t CSkinListBox::RowsPerPage() const {
    return ::RowsPerPage(rect.bottom - rect.top, RowHeight());
}

void CSkinListBox::SetTop(int32_t index, bool updateScroll) {
    // Only held within the lines, not to the last full page. An empty list gives 0.
    const int32_t held = std::clamp(index, 0, std::max(0, RowCount() - 1));
    if (held != top_) {
        top_ = held;
        Invalidate();
    }
    // The bar is moved even when top_ did not change.
    if (updateScroll && scrollBar_)
        scrollBar_->SetPosition(top_);
}

void CSkinListBox::RefreshScrollBar() {
    // The range is set only while the lines overflow one page; otherwise the old range stays and
    // the bar is hidden below.
    if (scrollBar_ && RowsPerPage() < RowCount())
        scrollBar_->SetRange(0, MaxTopLine(RowCount(), RowsPerPage()));
    ShowScrollBarAsNeeded();
    // Every refresh starts the list at its first line again.
    SetTop(0, true);
}

void CSkinListBox::ShowScrollBarAsNeeded() {
    if (!scrollBar_)
        return;
    plat::WindowHandle bar = *scrollBar_->GetWindowHandle();
    if (bar == plat::kNoWindow)
        return;
    // A list on a page not shown keeps its bar hidden too: the bar is the dialog's child.
    const bool listShown = window_ != plat::kNoWindow && plat::IsWindowVisible(window_);
    plat::ShowWindow(bar, listShown && RowsPerPage() < RowCount());
}

void CSkinListBox::Invalidate() {
    if (window_ != plat::kNoWindow)
        plat::InvalidateRect(window_, nullptr);
}

intptr_t CSkinListBox::HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam) {
    switch (message) {
        case plat::WM_NCHITTEST:
            return plat::HTCLIENT;
        case plat::WM_LBUTTONDOWN:
        case plat::WM_LBUTTONDBLCLK: {
            plat::SetFocus(window);
            const int32_t y = plat::PointYFromParam(lParam);
            const int32_t row = y >= 0 ? y / RowHeight() : -1;
            const int32_t visibleRows = std::min(RowsPerPage(), RowCount() - top_);
            if (row >= 0 && row < visibleRows && top_ + row != selected_) {
                selected_ = top_ + row;
                Invalidate();
            }
            return 0;
        }
        case plat::WM_MOUSEWHEEL: {
            // The wheel distance is the signed high word of wParam; 0xFF88 in that word is -120.
            const int32_t delta = int16_t(uint16_t(wParam >> 16));
            // Repaints even when the top line does not change.
            Invalidate();
            SetTop(TopLineAfterWheel(delta, top_, RowCount(), RowsPerPage()), true);
            return 0;
        }
        case plat::WM_KEYDOWN:
            SetTop(TopLineAfterKey(uint32_t(wParam), top_, RowCount(), RowsPerPage()), true);
            return 0;
        case WM_VSCROLL: {
            const uint16_t request = ScrollRequestFromParam(wParam);
            // The end of a scroll carries no position, so it changes nothing.
            if (request == uint16_t(ScrollRequest::kEndScroll))
                return 0;
            const int32_t next = TopLineAfterScroll(request, ScrollPositionFromParam(wParam), top_,
                                                    RowCount(), RowsPerPage());
            // While the thumb is dragged it shows where it is; the position follows at the end.
            SetTop(next, request != uint16_t(ScrollRequest::kThumbTrack));
            return 0;
        }
        case plat::WM_SHOWWINDOW:
            ShowScrollBarAsNeeded();
            return 0;
        case plat::WM_SETFOCUS:
        case plat::WM_KILLFOCUS:
            // The focus cue.
            Invalidate();
            return 0;
        case LVM_GETITEMCOUNT:
            return RowCount();
        case LVM_DELETEALLITEMS:
            DeleteAllRows();
            return 1;
        case LVM_INSERTITEMW: {
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            if (!text)
                return -1;
            // An index past the end becomes the line count, so the line is appended; the returned
            // value is where it went.
            const int32_t index = int32_t(std::min<uintptr_t>(wParam, uintptr_t(RowCount())));
            InsertRow(index, text);
            return index;
        }
        case LVM_GETITEMTEXTW: {
            auto* out = reinterpret_cast<std::wstring*>(lParam);
            // Out-of-range indices leave *out untouched.
            if (!out || wParam >= lines_.size())
                return -1;
            *out = lines_[wParam];
            // Length in wide characters.
            return intptr_t(out->size());
        }
        default:
            return plat::DefWindowProc(window, message, wParam, lParam);
    }
}

void CSkinListBox::Paint(gfx::CPainter& painter) {
    gfx::CFont* font = FontForIndex(fonts_, context_.fontIndex);
    if (!font)
        return;
    const int32_t width = rect.right - rect.left;
    const int32_t rowHeight = RowHeight();
    // Example: 10 lines, top_ 8 and 5 rows per page give 2 rows to draw.
    const int32_t visibleRows = std::min(RowsPerPage(), RowCount() - top_);
    const RegionRect clip = painter.ClipBounds();
    gfx::TextFormat format;
    format.horizontal = ToHAlign(align_);
    format.vertical = gfx::VAlign::kMiddle;
    format.singleLine = true;
    for (int32_t r = 0; r < visibleRows; ++r) {
        const RegionRect row{0, r * rowHeight, width, (r + 1) * rowHeight};
        // Rows entirely outside the clip bounds are skipped.
        if (row.bottom <= clip.top || row.top >= clip.bottom)
            continue;
        const int32_t line = top_ + r;
        uint32_t color = fontColor_;
        // The selected line gets the half-opacity picture and the highlight color only when a
        // picture exists; otherwise it looks like any other line.
        if (line == selected_ && imgItemH_) {
            (void)painter.BlendAt(0, row.top, *imgItemH_, {kSelectedPictureAlpha, false});
            color = fontColorH_;
        }
        painter.DrawText(*font, lines_[size_t(line)], row, gfx::Color::FromColorRef(color), format);
    }
    if (ShowsFocusCue(window_))
        DrawFocusCue(painter, width, rect.bottom - rect.top, nullptr, focusColor_);
}
