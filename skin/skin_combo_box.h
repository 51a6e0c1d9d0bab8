#pragma once
// The language drop-down list with flag icons (element "combobox"): a selection field drawn from
// texture frames 0 to 3 (normal, hover, dropped, disabled) and a drop-down list whose rows use
// frames 4 (normal) and 5 (highlighted), each item shown with its own display text, icon and
// font as the item map says.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plain_controls/list_popup.h"
#include "skin/font_entry.h"
#include "skin/skin_base.h"
#include "skin/skin_context.h"
#include "skin/skin_control_window.h"

class ISkinComboBox : public ISkinable {};

// Messages of the combo box. Strings travel as pointers of this process only.
// CB_ADDSTRING: lParam `const wchar_t*`; returns the new item's index, or CB_ERR.
constexpr uint32_t CB_ADDSTRING = 0x0143;
// CB_GETCOUNT: the number of items.
constexpr uint32_t CB_GETCOUNT = 0x0146;
// CB_GETCURSEL: the selected index, CB_ERR when none.
constexpr uint32_t CB_GETCURSEL = 0x0147;
// CB_GETLBTEXT: wParam index, lParam `std::wstring*` to fill; returns the length, or CB_ERR for an
// index out of range (the string is left alone).
constexpr uint32_t CB_GETLBTEXT = 0x0148;
// CB_RESETCONTENT: removes every item (the selection goes with them).
constexpr uint32_t CB_RESETCONTENT = 0x014B;
// CB_SETCURSEL: wParam index (-1 clears); returns it, or CB_ERR for an index out of range, which
// clears the selection. It never notifies the parent.
constexpr uint32_t CB_SETCURSEL = 0x014E;
// CB_SHOWDROPDOWN: wParam 1 opens the list, 0 closes it.
constexpr uint32_t CB_SHOWDROPDOWN = 0x014F;
// CB_GETDROPPEDSTATE: 1 while the list is open.
constexpr uint32_t CB_GETDROPPEDSTATE = 0x0157;
constexpr intptr_t CB_ERR = -1;
// Notification (high word of WM_COMMAND's wParam to the parent) when the user changed the choice.
constexpr uint16_t CBN_SELCHANGE = 1;
// wParam of the WM_COMMAND the combo box posts itself when its list opened or closed.
constexpr uintptr_t kComboListShownOrHidden = 0x80000;

// What the field and the list draw for one item string.
struct ComboItemLook {
    std::wstring displayText;
    int32_t icon = -1;      // index into the icon frames; out of range draws none
    int32_t fontIndex = 0;  // picks the list row's font
};

class CSkinComboBox final : public CSkinBase<ISkinComboBox>,
                            public ISkinWindowHandler,
                            public plat::IListPopupOwner {
public:
    // Field states; the disabled look is apart from them.
    enum State : int32_t { kNormal = 0, kHover = 1, kDropped = 2 };

    explicit CSkinComboBox(const SkinContext& context);
    ~CSkinComboBox() override;

    // Fonts D, H, N and P are required, each in the element or in its profile.
    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override;
    bool CreateControlWindow(plat::WindowHandle dialog, int32_t id) override;

    // Adds an item string with what to show for it; the index, or CB_ERR.
    int32_t AddItem(const std::wstring& text, const ComboItemLook& look);
    // Adds or replaces what to show for an item string.
    void SetItemLook(const std::wstring& text, const ComboItemLook& look);
    // Disabling closes the list, draws frame 3 with the N font and colour and ignores the mouse.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_; }
    // What the field shows now: dropped while pressed or open, else hover or normal.
    State FieldState() const;
    bool IsDropped() const { return popup_.IsOpen(); }
    plat::WindowHandle ListWindow() const { return popup_.Window(); }
    // The drop-down list: its window, highlight and rows.
    const plat::CListPopup& List() const { return popup_; }

    // ISkinWindowHandler
    intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
    void Paint(gfx::CPainter& painter) override;

    // IListPopupOwner
    void DrawListItem(gfx::CPainter& painter, int32_t index, const RegionRect& rect,
                      bool highlighted) override;
    void OnListShown() override;
    void OnListHidden() override;
    void OnListChosen(int32_t index) override;

private:
    struct StateFonts {
        std::vector<SharedFont> fonts;
        uint32_t color = 0;
    };
    bool LoadFont(const ThemeAttributeSource& source, const char* name, StateFonts& out);
    void LoadFrames(const ThemeAttributeSource& source, const char* name,
                    std::vector<BitmapPtr>& frames);
    intptr_t HandleMouse(uint32_t message, uintptr_t wParam);
    intptr_t HandleKey(uint32_t key, intptr_t modifiers);
    void OpenList();
    // Selects an index; when it changed and `notify`, tells the parent with CBN_SELCHANGE.
    void Select(int32_t index, bool notify);
    void SetState(State state);
    void Invalidate();
    int32_t FieldHeight() const;
    int32_t ItemHeight() const;
    // Draws an item's icon and display text into rect with the font and colour given.
    void DrawItemLook(gfx::CPainter& painter, const ComboItemLook& look, const RegionRect& rect,
                      const std::vector<BitmapPtr>& icons, ThemePair iconOffset, gfx::CFont* font,
                      uint32_t color);

    const SkinContext& context_;
    std::map<std::wstring, ComboItemLook> looks_;
    std::vector<std::wstring> strings_;
    int32_t selected_ = -1;
    std::vector<BitmapPtr> frames_;
    std::vector<BitmapPtr> itemIcons_;
    std::vector<BitmapPtr> mainIcons_;
    ThemeRect originalRect_;
    StateFonts fontsD_, fontsH_, fontsN_, fontsP_;
    uint32_t borderColor_ = 0;
    uint32_t focusColor_ = 0;
    ThemePair textOffset_{5, 0};
    ThemePair iconOffsetItem_{0, 0};
    ThemePair iconOffsetMain_{0, 0};
    State state_ = kNormal;
    bool hover_ = false;
    bool pressed_ = false;
    bool enabled_ = true;
    plat::CListPopup popup_{*this};
};
