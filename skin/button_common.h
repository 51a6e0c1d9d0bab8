#pragma once
// The button family: image buttons, text buttons, two-state buttons, check boxes and buttons with
// an icon. One implementation draws them from theme images (state frames or state images), takes
// the clickable shape from the opaque pixels, and behaves as a push button: a press captures the
// mouse, and a release over the shape sends BN_CLICKED to the parent.
#include <cstdint>
#include <optional>
#include <string>

#include "gfx/painter.h"
#include "skin/button_fonts.h"
#include "skin/button_images.h"
#include "skin/skin_base.h"
#include "skin/skin_context.h"
#include "skin/skin_control_window.h"

// The font and colour of a label state.
struct ButtonLabelFont {
    gfx::CFont* font = nullptr;  // null when the state has no fonts
    uint32_t color = 0;
};

class ISkinButton : public ISkinable {
public:
    // Reads the per-state fonts; false rejects the control.
    virtual bool LoadFonts(const ThemeAttributeSource& source) = 0;
    // Reads the texture or the state images and makes the clickable shape; false when none made.
    virtual bool LoadImages(const ThemeAttributeSource& source) = 0;
    // Draws the control as it looks now, in its own coordinates.
    virtual void OnDrawItem(gfx::CPainter& painter) = 0;
    virtual void OnLButtonDown() = 0;
    virtual void OnLButtonUp() = 0;
    virtual void OnMouseMove(int32_t x, int32_t y) = 0;
    virtual void OnMouseLeave() = 0;
    virtual void OnKillFocus() = 0;
    // False when the class leaves the message to the default procedure.
    virtual bool OnSetFocus() = 0;
    // HTCLIENT inside the shape, HTTRANSPARENT outside.
    virtual intptr_t OnNcHitTest(int32_t x, int32_t y) = 0;
    virtual bool OnSetText(const std::wstring& text) = 0;
    // Draws texture frame `frame` into rect, then the label unless skipped.
    virtual void DrawState(int32_t frame, gfx::CPainter& painter, const RegionRect& rect,
                           bool skipLabel) = 0;
    virtual void DrawLabel(ButtonState state, gfx::CPainter& painter, const RegionRect& rect) = 0;
    // The state's font by the language's font index, and its colour.
    virtual ButtonLabelFont SelectStateFont(ButtonState state) = 0;

    // For the logic: a disabled control draws its disabled state and never sends a click.
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
    // The two-state classes draw the checked flag; the logic flips it when they are clicked.
    virtual void SetChecked(bool checked) = 0;
    virtual bool ToggleChecked() = 0;
    virtual bool IsChecked() const = 0;
    virtual const std::wstring& GetText() const = 0;
};

class CSkinButtonTextCommon : public CSkinBase<ISkinButton>, public ISkinWindowHandler {
public:
    explicit CSkinButtonTextCommon(const SkinContext& context);
    // The window's messages come to this object, so the window goes while the object is whole.
    ~CSkinButtonTextCommon() override;

    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override;
    bool CreateControlWindow(plat::WindowHandle dialog, int32_t id) override;

    bool LoadFonts(const ThemeAttributeSource& source) override;
    bool LoadImages(const ThemeAttributeSource& source) override;
    void OnDrawItem(gfx::CPainter& painter) override;
    void OnLButtonDown() override;
    void OnLButtonUp() override;
    void OnMouseMove(int32_t x, int32_t y) override;
    void OnMouseLeave() override;
    void OnKillFocus() override;
    bool OnSetFocus() override;
    intptr_t OnNcHitTest(int32_t x, int32_t y) override;
    bool OnSetText(const std::wstring& text) override;
    void DrawState(int32_t frame, gfx::CPainter& painter, const RegionRect& rect,
                   bool skipLabel) override;
    void DrawLabel(ButtonState state, gfx::CPainter& painter, const RegionRect& rect) override;
    ButtonLabelFont SelectStateFont(ButtonState state) override;

    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override { return enabled_; }
    void SetChecked(bool checked) override;
    bool ToggleChecked() override;
    bool IsChecked() const override { return checked_; }
    const std::wstring& GetText() const override { return text_; }

    // ISkinWindowHandler
    intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
    // The control, then its focus cue when it shows.
    void Paint(gfx::CPainter& painter) override;

protected:
    // The state the control shows now: disabled, pushed, hover, normal in that priority.
    ButtonState CurrentState() const;
    // The texture frame of a state.
    virtual int32_t FrameForState(ButtonState state) const;
    // Texture mode: frames, the size and the shape from the normal state's opaque pixels.
    bool LoadTextureMode(const CBitmap& texture, const ThemeAttributeSource& source);
    // Image mode: imgN (required), imgP, imgH; the shape from imgN's opaque pixels.
    bool LoadImageMode(const ThemeAttributeSource& source);
    // Sizes the control from its label: the widest state's text plus the texture, at most the
    // "size" width; the shape becomes the whole rectangle.
    void FitToText();
    // The label of the theme's "text" in the letter case of the fonts.
    void LoadText(const ThemeAttributeSource& source);
    // The label as one line in the state's font and colour, shifted by the offset.
    void DrawTextLabel(ButtonState fontState, gfx::CPainter& painter, const RegionRect& rect,
                       gfx::HAlign align);
    gfx::BlendOptions ImageBlend() const;
    // Asks the dialog to redraw the control (its background first).
    void Repaint();
    // Reads what the keyboard needs: "default" (from the element alone, since a profile is
    // shared by many buttons) and the focus cue's colour. Every Load calls it.
    void LoadKeyboardAttributes(const tinyxml2::XMLElement& element,
                                const ThemeAttributeSource& source);
    // The answer to WM_GETDLGCODE for an enabled control: a push button, so that Enter clicks it
    // when it has the focus; a check box answers 0 and leaves Enter to the page's default button.
    virtual intptr_t DialogCode() const;

    const SkinContext& context_;
    bool pressed_ = false;  // the left button went down here and has not come up
    bool hover_ = false;    // the mouse is over the control and its leave is tracked
    bool enabled_ = true;
    bool checked_ = false;
    bool ignoreText_ = false;
    bool textOnly_ = false;  // no image shape: sized from the label, images not drawn
    std::wstring text_;
    ButtonFonts fonts_;
    ButtonImages images_;
    int32_t width_ = 0;  // "size" of texture and check box modes
    int32_t height_ = 0;

private:
    // The standard push button behind the On* hooks.
    void DispatchButtonDown();
    void DispatchButtonUp(bool wasPressed, int32_t x, int32_t y);
    void DispatchKey(uint32_t key, bool down);
    // Ends a press without a click: the pushed look goes and the capture is given back.
    void CancelPress();
    bool IsOver(int32_t x, int32_t y) const;
    // Sends BN_CLICKED to the parent. The receiver may hide or destroy this control, so nothing
    // may touch the object after it.
    void SendClick();

    bool pushed_ = false;     // drawn pressed: the press is on and the mouse over the shape
    bool spaceDown_ = false;  // Space went down on the focused control
    bool default_ = false;    // the theme's default="1": Enter anywhere on the page presses it
    uint32_t focusColor_ = 0;
};

// Blends a picture stretched over rect with the control's options.
void BlendButtonImage(gfx::CPainter& painter, const RegionRect& rect, const CBitmap& image,
                      const gfx::BlendOptions& options);

// The makers of the five classes (theme elements "button", "buttontext", "buttoncheck",
// "checkbox" and "buttonicontext").
SkinablePtr MakeSkinButton(const SkinContext& context);
SkinablePtr MakeSkinButtonText(const SkinContext& context);
SkinablePtr MakeSkinButtonCheck(const SkinContext& context);
SkinablePtr MakeSkinCheckBox(const SkinContext& context);
SkinablePtr MakeSkinIconButtonText(const SkinContext& context);
