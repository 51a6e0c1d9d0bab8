#pragma once
// The skinned vertical scroll bar of a list box (the list element's child "scroll"): an up
// button, a track with a thumb and a down button, drawn from eight pictures. It sends the list
// WM_VSCROLL requests and shows the position the list gives it.
#include <array>
#include <cstdint>

#include "skin/scroll_arithmetic.h"
#include "skin/skin_base.h"
#include "skin/skin_context.h"
#include "skin/skin_control_window.h"

class ISkinScrollBar : public ISkinable {};

// A scroll request to the list: the ScrollRequest in the low word of wParam, the position in the
// bits above it (all 32 bits, so that no position is cut short), the scroll bar's window in
// lParam.
constexpr uint32_t WM_VSCROLL = 0x0115;
constexpr uintptr_t MakeScrollParam(ScrollRequest request, int32_t position) {
    return uintptr_t(uint16_t(request)) | (uintptr_t(uint32_t(position)) << 16);
}
constexpr uint16_t ScrollRequestFromParam(uintptr_t wParam) {
    return uint16_t(wParam & 0xFFFF);
}
constexpr int32_t ScrollPositionFromParam(uintptr_t wParam) {
    return int32_t(uint32_t(wParam >> 16));
}

// Holding a button or the track repeats its action on this timer of the scroll bar's window.
constexpr uintptr_t kScrollRepeatTimer = 1000;
constexpr uint32_t kScrollRepeatMs = 100;

class CSkinScrollBar final : public CSkinBase<ISkinScrollBar>, public ISkinWindowHandler {
public:
    enum Part : int32_t {
        kNoPart = -1,
        kUpButton = 1,
        kDownButton = 2,
        kThumbDrag = 3,
        kPageUp = 4,
        kPageDown = 5,
    };
    // The pictures, in the order a texture holds them.
    enum Picture : size_t {
        kUpNormal,
        kUpHover,
        kUpPressed,
        kDownNormal,
        kDownHover,
        kDownPressed,
        kTrack,
        kThumb,
        kPictureCount,
    };

    explicit CSkinScrollBar(const SkinContext& context);
    ~CSkinScrollBar() override;

    // Reads "texture" (exactly eight frames) or the separate pictures; a profile is never used.
    // The bar is as wide as its track and as high as both buttons and the track together.
    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override;
    // The bar's window starts hidden: the list shows it when its lines do not fit.
    bool CreateControlWindow(plat::WindowHandle dialog, int32_t id) override;

    // Requests go to this window (the bar's parent without one).
    void SetList(plat::WindowHandle list) { list_ = list; }
    // Sets the range (a reversed one counts as empty) and holds the position within it.
    void SetRange(int32_t minimum, int32_t maximum);
    void SetPosition(int32_t position);
    int32_t Position() const { return position_; }
    ScrollTrack Track() const;
    Part ActivePart() const { return active_; }
    // Where the thumb is drawn: following the mouse while dragged, else at the position.
    int32_t ThumbTop() const;

    // ISkinWindowHandler
    intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
    void Paint(gfx::CPainter& painter) override;

private:
    // A picture; a missing hover or pressed one gives the normal one.
    const CBitmap& Image(Picture which) const;
    int32_t UpHeight() const;
    int32_t TrackHeight() const;
    Part PartAt(int32_t x, int32_t y) const;
    // Whether a point still lies on a held part (the track parts measure from the thumb).
    bool StillOn(Part part, int32_t x, int32_t y) const;
    // Sends the request a held part repeats.
    void Repeat(Part part);
    void Send(ScrollRequest request, int32_t position);
    void PressAt(int32_t x, int32_t y);
    void ReleaseAt();
    void DragTo(int32_t y);
    void Invalidate();

    const SkinContext& context_;
    std::array<BitmapPtr, kPictureCount> pictures_;
    plat::WindowHandle list_ = plat::kNoWindow;
    int32_t minimum_ = 0;
    int32_t maximum_ = 0;
    int32_t position_ = 0;
    Part active_ = kNoPart;
    int32_t grabOffset_ = 0;
    int32_t dragTop_ = 0;
    int32_t dragPosition_ = 0;  // last position a drag reported
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    bool repeating_ = false;
};
