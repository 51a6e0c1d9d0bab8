#pragma once
// The object model shared by every page and control of a theme: the kinds, the data every object
// keeps, and the operations the dialog and the logic call on any of them.
#include <cstdint>
#include <memory>
#include <string>

#include "gfx/region.h"
#include "skin/theme_values.h"
#include "window_system/window.h"

namespace tinyxml2 {
class XMLElement;
}

// The kind of a skin object; it decides the window class and style of a control.
enum class SkinKind : int32_t {
    kForm = 0,
    kButton = 1,
    kSprite = 2,
    kProgress = 3,
    kStaticUnused = 4,
    kScrollBar = 5,
    kEdit = 6,
    kListBox = 7,
    kText = 8,
    kSpriteRange = 9,
    kComboBox = 10,
};

class IUnk {
public:
    virtual ~IUnk() = default;
};

class ISkinable : public IUnk {
public:
    // Reads the object's element (and the profile it names); false rejects the object.
    virtual bool Load(const tinyxml2::XMLElement& element,
                      const tinyxml2::XMLElement* profiles) = 0;
    // Called once after the message loop ended; a page forwards it to its controls.
    virtual void OnRelease() = 0;
    virtual ThemeRect GetRect() const = 0;
    // The control's window; kNoWindow for a page (which has none) and before creation.
    virtual plat::WindowHandle* GetWindowHandle() = 0;
    virtual SkinKind GetType() const = 0;
    // The shape (pages) or clickable area (buttons); null when the object has none.
    virtual CRegion* GetRegion() = 0;
    // Sets the constant opacity; when it changed, repaints the control and returns true.
    virtual bool SetAlpha(uint8_t alpha) = 0;
    virtual const std::string& GetName() const = 0;
    virtual bool IsVisible() const = 0;
    // Stores the flag only: the next page switch or dialog paint shows or hides the window.
    virtual void SetVisible(bool visible) = 0;
    // Loads the images again after a language change (localized image names).
    virtual bool ReloadImages() = 0;
    // Creates the control's window as a child of the dialog with the given identifier; false
    // when it cannot be made. Pages have no window and answer false.
    virtual bool CreateControlWindow(plat::WindowHandle dialog, int32_t id) = 0;
};

using SkinablePtr = std::unique_ptr<ISkinable>;

// The data every skin object keeps.
struct CSkinCommon {
    ThemeRect rect;                   // in the dialog's client coordinates
    std::unique_ptr<CRegion> region;  // shape (pages) or clickable area; null when none
    SkinKind type = SkinKind::kForm;
    std::string name;  // "func": selects the control identifier
    bool visible = true;
    uint8_t alpha = 255;  // constant opacity of the object's images
};
