#pragma once
// The common operations of every skin object over CSkinCommon; a page or control derives from
// CSkinBase of its interface and adds its own.
#include <tinyxml2.h>

#include "skin/skin_control_window.h"
#include "skin/skin_object.h"
#include "skin/theme_attributes.h"
#include "window_system/window_tree.h"

template <class I>
class CSkinBase : public I, public CSkinCommon {
public:
    explicit CSkinBase(SkinKind kind) { type = kind; }
    // A control's window goes with it (a page has none). The derived control is already gone
    // here: its window is disconnected from it first.
    ~CSkinBase() override {
        if (window_ != plat::kNoWindow && plat::IsWindow(window_))
            DisconnectSkinControlWindow(window_);
        DestroyControlWindow();
    }
    CSkinBase(const CSkinBase&) = delete;
    CSkinBase& operator=(const CSkinBase&) = delete;

    void OnRelease() override {}
    ThemeRect GetRect() const override { return rect; }
    plat::WindowHandle* GetWindowHandle() override { return &window_; }
    SkinKind GetType() const override { return type; }
    CRegion* GetRegion() override { return region.get(); }
    bool SetAlpha(uint8_t value) override {
        if (value == alpha)
            return false;
        alpha = value;
        if (window_ != plat::kNoWindow)
            plat::InvalidateRect(window_, nullptr);
        return true;
    }
    const std::string& GetName() const override { return name; }
    bool IsVisible() const override { return visible; }
    void SetVisible(bool value) override { visible = value; }
    bool ReloadImages() override { return true; }
    bool CreateControlWindow(plat::WindowHandle, int32_t) override { return false; }

protected:
    // Reads pt, size, func and visible, the attributes every element starts with.
    void LoadCommonAttributes(const tinyxml2::XMLElement& element) {
        ThemeCommonAttributes common = ReadThemeCommonAttributes(element);
        rect = common.rect;
        name = std::move(common.name);
        visible = common.visible;
    }

    // Destroys the control's window now. A control that handles its own window's messages calls
    // it from its destructor, so that WM_DESTROY still reaches a whole object.
    void DestroyControlWindow() {
        if (window_ != plat::kNoWindow && plat::IsWindow(window_))
            plat::DestroyWindow(window_);
        window_ = plat::kNoWindow;
    }

    plat::WindowHandle window_ = plat::kNoWindow;
};
