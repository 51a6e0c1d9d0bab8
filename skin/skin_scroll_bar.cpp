/*
 * Draws a vertical scroll bar as an up button, a track, a down button and a thumb drawn over the
 * track. Load takes the pictures from one "texture" sliced into frames, or else from one attribute
 * each, and sizes the bar to the stack of pictures. PressAt picks the part under the pointer,
 * sends the first request, starts the repeat timer for buttons and paging, and captures the mouse.
 * Moves drag the thumb, and release or lost capture end the hold. Requests go as WM_VSCROLL to the
 * list set by SetList, else to the parent. The position stays within the range Track describes.
 */
#include "skin/skin_scroll_bar.h"

#include <algorithm>

#include "skin/texture_slices.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/timer.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"

namespace {

// Attributes of the separate pictures, in Picture order; the required ones have no fallback.
struct PictureAttribute {
    const char* name;
    bool required;
};
// The order must match the Picture values, because Load indexes both this table and pictures_ with
// the same i.
constexpr PictureAttribute kPictureAttributes[CSkinScrollBar::kPictureCount] = {
    {"imgBtnUpN", true},  {"imgBtnUpH", false}, {"imgBtnUpP", false}, {"imgBtnDnN", true},
    {"imgBtnDnH", false}, {"imgBtnDnP", false}, {"imgBg", true},      {"imgThumb", true},
};

}  // namespace

CSkinScrollBar::CSkinScrollBar(const SkinContext& context)
    : CSkinBase(SkinKind::kScrollBar), context_(context) {}

CSkinScrollBar::~CSkinScrollBar() {
    DestroyControlWindow();
}

bool CSkinScrollBar::Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement*) {
    LoadCommonAttributes(element);
    for (BitmapPtr& picture : pictures_)
        picture.reset();
    BitmapPtr texture;
    if (LoadContextImage(context_, &element, "texture", texture) && texture) {
        std::vector<BitmapPtr> frames = SliceTexture(*texture);
        // The texture must slice into exactly one frame per picture, or the bar is rejected.
        if (frames.size() != kPictureCount)
            return false;
        std::move(frames.begin(), frames.end(), pictures_.begin());
    } else {
        for (size_t i = 0; i < kPictureCount; ++i) {
            // An optional picture that fails leaves its slot null; Image then shows the button's
            // normal picture in its place.
            if (!LoadContextImage(context_, &element, kPictureAttributes[i].name, pictures_[i]) &&
                kPictureAttributes[i].required)
                return false;
        }
    }
    // Checked after both paths, so a texture frame or attribute that leaves a required slot empty
    // rejects the bar.
    for (size_t i = 0; i < kPictureCount; ++i) {
        if (kPictureAttributes[i].required && !pictures_[i])
            return false;
    }
    // Summed in 64 bits. For example, 16 + 100 + 16 gives 132, and the bottom is capped at
    // INT32_MAX.
    const int64_t height = int64_t(UpHeight()) + TrackHeight() + Image(kDownNormal).Height();
    // The width comes from the track picture.
    rect.right = rect.left + Image(kTrack).Width();
    rect.bottom = int32_t(std::min<int64_t>(int64_t(rect.top) + height, INT32_MAX));
    return true;
}

bool CSkinScrollBar::CreateControlWindow(plat::WindowHandle dialog, int32_t id) {
    // Created hidden; the list shows it only when its lines overflow.
    window_ = CreateSkinControlWindow(dialog, type, rect, id, false, *this);
    return window_ != plat::kNoWindow;
}

const CBitmap& CSkinScrollBar::Image(Picture which) const {
    // A missing hover or pressed picture shows the button's normal one.
    switch (which) {
        case kUpHover:
        case kUpPressed:
            return pictures_[which] ? *pictures_[which] : *pictures_[kUpNormal];
        case kDownHover:
        case kDownPressed:
            return pictures_[which] ? *pictures_[which] : *pictures_[kDownNormal];
        case kUpNormal:
        case kDownNormal:
        case kTrack:
        case kThumb:
        case kPictureCount:
            break;
    }
    return *pictures_[which];
}

int32_t CSkinScrollBar::UpHeight() const {
    return Image(kUpNormal).Height();
}

int32_t CSkinScrollBar::TrackHeight() const {
    return Image(kTrack).Height();
}

ScrollTrack CSkinScrollBar::Track() const {
    return {UpHeight(), TrackHeight(), Image(kThumb).Height(), minimum_, maximum_};
}

int32_t CSkinScrollBar::ThumbTop() const {
    // During a drag the thumb follows the pointer through dragTop_ rather than position_.
    return active_ == kThumbDrag ? dragTop_ : ThumbTopForPosition(Track(), position_);
}

void CSkinScrollBar::SetRange(int32_t minimum, int32_t maximum) {
    minimum_ = minimum;
    // An inverted range collapses to the single value minimum.
    maximum_ = std::max(minimum, maximum);
    // The current position is held within the new range.
    position_ = ClampScrollPosition(Track(), position_);
    Invalidate();
}

void CSkinScrollBar::SetPosition(int32_t position) {
    const int32_t held = ClampScrollPosition(Track(), position);
    if (held != position_) {
        position_ = held;
        Invalidate();
    }
}

void CSkinScrollBar::Invalidate() {
    if (window_ != plat::kNoWindow)
        plat::InvalidateRect(window_, nullptr);
}

CSkinScrollBar::Part CSkinScrollBar::PartAt(int32_t x, int32_t y) const {
    const int32_t width = rect.right - rect.left;
    const int32_t trackTop = UpHeight();
    const int32_t trackBottom = trackTop + TrackHeight();
    // Parts from the top: up button, track, down button; anything beside the bar, above it or
    // below the down button is no part. Example: up 16 and track 100 put y 10 on the up button and
    // y 120 on the down button if it is at least 5 high.
    if (x < 0 || x >= width || y < 0)
        return kNoPart;
    if (y < trackTop)
        return kUpButton;
    if (y >= trackBottom)
        return y < trackBottom + Image(kDownNormal).Height() ? kDownButton : kNoPart;
    const int32_t thumbTop = ThumbTop();
    if (y < thumbTop)
        return kPageUp;
    if (y >= thumbTop + Image(kThumb).Height())
        return kPageDown;
    return kThumbDrag;
}

// Lets the repeat timer stop paging once the thumb reaches the pointer, because page parts also
// require the pointer to stay on the same side of the thumb. The thumb and no part never repeat.
bool CSkinScrollBar::StillOn(Part part, int32_t x, int32_t y) const {
    switch (part) {
        case kUpButton:
        case kDownButton:
            return PartAt(x, y) == part;
        case kPageUp:
        case kPageDown: {
            const int32_t width = rect.right - rect.left;
            const int32_t trackTop = UpHeight();
            if (x < 0 || x >= width || y < trackTop || y >= trackTop + TrackHeight())
                return false;
            const int32_t thumbTop = ThumbTop();
            return part == kPageUp ? y < thumbTop : y >= thumbTop + Image(kThumb).Height();
        }
        case kNoPart:
        case kThumbDrag:
            break;
    }
    return false;
}

void CSkinScrollBar::Send(ScrollRequest request, int32_t position) {
    // Requests go to the list when one is set, else to the bar's parent window.
    const plat::WindowHandle target = list_ != plat::kNoWindow ? list_ : plat::GetParent(window_);
    plat::SendMessage(target, WM_VSCROLL, MakeScrollParam(request, position), intptr_t(window_));
}

void CSkinScrollBar::Repeat(Part part) {
    switch (part) {
        case kUpButton:
            Send(ScrollRequest::kLineUp, 0);
            break;
        case kDownButton:
            Send(ScrollRequest::kLineDown, 0);
            break;
        case kPageUp:
            Send(ScrollRequest::kPageUp, 0);
            break;
        case kPageDown:
            Send(ScrollRequest::kPageDown, 0);
            break;
        case kNoPart:
        case kThumbDrag:
            break;
    }
}

void CSkinScrollBar::PressAt(int32_t x, int32_t y) {
    // Focus moves to the list, so keys and the wheel act on it after a click on the bar.
    if (list_ != plat::kNoWindow)
        plat::SetFocus(list_);
    lastX_ = x;
    lastY_ = y;
    active_ = PartAt(x, y);
    if (active_ == kThumbDrag) {
        // grabOffset_ keeps the grabbed point under the pointer. Example: a thumb at 40 pressed at
        // y 47 gives 7, so the thumb's top then follows y - 7.
        dragTop_ = ThumbTopForPosition(Track(), position_);
        grabOffset_ = y - dragTop_;
        dragPosition_ = position_;
    }
    Invalidate();
    // The first step goes out at once, and the timer sends the rest.
    Repeat(active_);
    if (active_ != kThumbDrag)
        repeating_ = plat::SetTimer(window_, kScrollRepeatTimer, kScrollRepeatMs);
    plat::SetCapture(window_);
}

void CSkinScrollBar::DragTo(int32_t y) {
    const ScrollTrack track = Track();
    // A pointer above or below the track leaves the thumb where it is.
    if (y < track.trackTop || y >= track.trackTop + track.trackHeight)
        return;
    dragTop_ = ClampThumbTop(track, y - grabOffset_);
    const int32_t position = PositionForThumbTop(track, dragTop_);
    // A thumb-track request goes out only when the position changes.
    if (position != dragPosition_) {
        dragPosition_ = position;
        Send(ScrollRequest::kThumbTrack, position);
    }
    Invalidate();
}

void CSkinScrollBar::ReleaseAt() {
    // A drag ends with the final position, then the end-of-scroll request.
    if (active_ == kThumbDrag)
        Send(ScrollRequest::kThumbPosition, PositionForThumbTop(Track(), dragTop_));
    if (active_ != kNoPart) {
        Send(ScrollRequest::kEndScroll, 0);
        active_ = kNoPart;
        Invalidate();
    }
    if (repeating_)
        plat::KillTimer(window_, kScrollRepeatTimer);
    repeating_ = false;
    // Releases the capture only while this bar holds it.
    if (plat::GetCapture() == window_)
        plat::ReleaseCapture();
}

intptr_t CSkinScrollBar::HandleMessage(plat::WindowHandle window, uint32_t message,
                                       uintptr_t wParam, intptr_t lParam) {
    const int32_t x = plat::PointXFromParam(lParam);
    const int32_t y = plat::PointYFromParam(lParam);
    switch (message) {
        case plat::WM_NCHITTEST:
            return plat::HTCLIENT;
        case plat::WM_LBUTTONDOWN:
        case plat::WM_LBUTTONDBLCLK:
            PressAt(x, y);
            return 0;
        case plat::WM_MOUSEMOVE:
            lastX_ = x;
            lastY_ = y;
            if (active_ == kThumbDrag)
                DragTo(y);
            return 0;
        case plat::WM_LBUTTONUP:
            ReleaseAt();
            return 0;
        case plat::WM_CAPTURECHANGED:
            // Hidden or overruled while held: the hold ends without a final request.
            if (plat::WindowHandle(lParam) != window && active_ != kNoPart) {
                if (repeating_)
                    plat::KillTimer(window, kScrollRepeatTimer);
                repeating_ = false;
                active_ = kNoPart;
                Invalidate();
            }
            return 0;
        case plat::WM_TIMER:
            // The timer keeps running while the pointer is off the part, but a request is sent
            // only while it is back on.
            if (wParam == kScrollRepeatTimer && StillOn(active_, lastX_, lastY_))
                Repeat(active_);
            return 0;
        default:
            return plat::DefWindowProc(window, message, wParam, lParam);
    }
}

void CSkinScrollBar::Paint(gfx::CPainter& painter) {
    // Nothing is drawn until the pictures have loaded.
    if (!pictures_[kUpNormal])
        return;
    const CBitmap& up = Image(active_ == kUpButton ? kUpPressed : kUpNormal);
    const CBitmap& track = Image(kTrack);
    const CBitmap& down = Image(active_ == kDownButton ? kDownPressed : kDownNormal);
    const CBitmap& thumb = Image(kThumb);
    const int32_t trackTop = UpHeight();
    const int32_t downTop = trackTop + track.Height();
    (void)painter.BlendAt(0, 0, up, {alpha, true});
    (void)painter.Copy({0, trackTop, track.Width(), downTop}, track, track.Bounds());
    (void)painter.Copy({0, downTop, down.Width(), downTop + down.Height()}, down, down.Bounds());
    // The thumb is drawn last, so it lies over the track.
    const int32_t thumbTop = ThumbTop();
    (void)painter.Copy({0, thumbTop, thumb.Width(), thumbTop + thumb.Height()}, thumb,
                       thumb.Bounds());
}
