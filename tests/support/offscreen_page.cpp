/*
 * Builds windows on the offscreen backend that each paint the colour of their letter, and turns
 * the composed frame back into rows of letters. Every window, the top level included, uses Proc as
 * its procedure. Proc records each message, lets onMessage answer first, then answers
 * WM_GETDLGCODE and shaped hit tests from the window's ChildLayout. windows_ maps each handle to
 * its letter, layout and paint count, and both the paint handler and Frame read it. lettersUsed_
 * keeps every letter ever assigned, so Frame can still decode pixels painted before a Repaint.
 */
#include "tests/support/offscreen_page.h"

#include <gtest/gtest.h>

#include "window_system/input_messages.h"
#include "window_system/message.h"

namespace testenv {

// Each channel is derived from the letter's byte, and blue is the byte itself, so different
// letters give different opaque colours: 'A' (65) gives red 195, green 190, blue 65.
gfx::Color LetterColor(char letter) {
    const auto v = uint8_t(letter);
    return {uint8_t(v * 3), uint8_t(255 - v), v, 255};
}

gfx::Color ColorAt(const CBitmap& frame, int32_t x, int32_t y) {
    // The frame stores each pixel as blue, green, red, alpha; this reorders the bytes into the
    // colour's red, green, blue, alpha.
    const uint8_t* p = frame.Pixel(x, y);
    return {p[2], p[1], p[0], p[3]};
}

OffscreenPage::OffscreenPage(const RegionRect& bounds) {
    plat::WindowOptions options;
    options.className = L"OffscreenPage";
    options.topLevel = false;
    // The procedure and painter capture this, so the page must stay where it is while its windows
    // exist.
    top_ = backend_.CreateTopLevel(
        options,
        [this](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
            return Proc(w, m, wp, lp);
        },
        bounds);
    EXPECT_NE(top_, plat::kNoWindow);
    // A layout with no shape makes the top level fill its whole client area with '.' and leaves
    // its hit tests to the default handling.
    windows_.insert_or_assign(top_, Painted{'.', ChildLayout('.', bounds), 0});
    lettersUsed_.insert('.');
    AttachPainter(top_);
}

OffscreenPage::~OffscreenPage() {
    // Cleared first so that messages sent while the window is destroyed get only the default
    // handling.
    onMessage = nullptr;
    plat::DestroyWindow(top_);
}

// The parent is child.parent, or the top level when none is set. The whole layout is stored
// because the painter and Proc read its shape and dialog code later.
plat::WindowHandle OffscreenPage::Add(const ChildLayout& child) {
    plat::ChildWindowOptions options;
    options.className = L"Letter";
    options.id = child.id;
    options.rect = child.rect;
    options.visible = child.visible;
    options.enabled = child.enabled;
    options.tabStop = child.tabStop;
    options.doubleClicks = child.doubleClicks;
    const plat::WindowHandle window =
        plat::CreateChildWindow(child.parent == plat::kNoWindow ? top_ : child.parent, options,
                                [this](plat::WindowHandle w, uint32_t m, uintptr_t wp,
                                       intptr_t lp) { return Proc(w, m, wp, lp); });
    EXPECT_NE(window, plat::kNoWindow) << child.letter;
    // insert_or_assign replaces any entry already held under the same handle.
    windows_.insert_or_assign(window, Painted{child.letter, child, 0});
    lettersUsed_.insert(child.letter);
    AttachPainter(window);
    return window;
}

// A linear search in handle order, so with two windows of one letter the first in the map wins. It
// returns kNoWindow when no window paints the letter.
plat::WindowHandle OffscreenPage::Window(char letter) const {
    for (const auto& [handle, painted] : windows_) {
        if (painted.letter == letter)
            return handle;
    }
    return plat::kNoWindow;
}

char OffscreenPage::LetterOf(plat::WindowHandle window) const {
    auto it = windows_.find(window);
    return it == windows_.end() ? '?' : it->second.letter;
}

// `from` stays in lettersUsed_ while `to` joins it. Nothing is invalidated, so the frame changes
// only where a window is next repainted.
void OffscreenPage::Repaint(char from, char to) {
    for (auto& [handle, painted] : windows_) {
        if (painted.letter == from)
            painted.letter = to;
    }
    lettersUsed_.insert(to);
}

void OffscreenPage::AttachPainter(plat::WindowHandle window) {
    // The entry is looked up at each paint rather than captured, so a later Repaint changes the
    // colour used. Each paint is also counted for PaintCount.
    plat::SetWindowPaintHandler(window, [this, window](gfx::CPainter& painter) {
        Painted& painted = windows_.at(window);
        ++painted.paints;
        const RegionRect client = *plat::GetClientRect(window);
        const gfx::Color color = LetterColor(painted.letter);
        const std::vector<std::string>& rows = painted.child.shape;
        if (rows.empty()) {
            painter.Fill(client, color);
            return;
        }
        // Each non-space character fills one pixel at its column and row. Rows may differ in
        // length, and pixels beyond the shape stay unpainted. For shape {"AA", " A"} the handler
        // fills (0,0), (1,0) and (1,1).
        for (int32_t y = 0; y < int32_t(rows.size()); ++y) {
            for (int32_t x = 0; x < int32_t(rows[size_t(y)].size()); ++x) {
                if (rows[size_t(y)][size_t(x)] != ' ')
                    painter.Fill({x, y, x + 1, y + 1}, color);
            }
        }
    });
}

intptr_t OffscreenPage::Proc(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) {
    // The message is recorded before onMessage runs, so Events() also holds messages that the test
    // answered itself.
    const WindowEvent event{window, message, wParam, lParam};
    events_.push_back(event);
    if (onMessage) {
        if (std::optional<intptr_t> answer = onMessage(event))
            return *answer;
    }
    auto it = windows_.find(window);
    if (it == windows_.end())
        return plat::DefWindowProc(window, message, wParam, lParam);
    const ChildLayout& child = it->second.child;
    // The layout's dialogCode is 0 unless the test set one.
    if (message == plat::WM_GETDLGCODE)
        return child.dialogCode;
    // The point from lParam is compared directly with the shape's row and column indices. A space,
    // or a point outside every row, answers HTTRANSPARENT. With shape {"A "}, point (0,0) is
    // HTCLIENT and (1,0) is transparent.
    if (message == plat::WM_NCHITTEST && !child.shape.empty()) {
        const int32_t x = plat::PointXFromParam(lParam);
        const int32_t y = plat::PointYFromParam(lParam);
        const bool inside = y >= 0 && y < int32_t(child.shape.size()) && x >= 0 &&
                            x < int32_t(child.shape[size_t(y)].size()) &&
                            child.shape[size_t(y)][size_t(x)] != ' ';
        return inside ? plat::HTCLIENT : plat::HTTRANSPARENT;
    }
    return plat::DefWindowProc(window, message, wParam, lParam);
}

std::vector<std::string> OffscreenPage::Frame() {
    // Update repaints whatever is dirty before the frame is read; with no frame the result is
    // empty.
    backend_.Update(top_);
    const CBitmap* frame = backend_.Frame(top_);
    if (!frame)
        return {};
    // Letters a window painted before a Repaint still count.
    std::map<uint32_t, char> byColor;
    for (char letter : lettersUsed_) {
        const gfx::Color c = LetterColor(letter);
        // The key packs blue | green<<8 | red<<16, the same packing used for pixels below. 'A'
        // keys as 65 | 190<<8 | 195<<16.
        byColor[uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16] = letter;
    }
    std::vector<std::string> rows;
    for (int32_t y = 0; y < frame->Height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < frame->Width(); ++x) {
            const uint8_t* p = frame->Pixel(x, y);
            // A pixel with zero alpha becomes a space whatever its colour bytes hold.
            if (p[3] == 0) {
                row += ' ';
                continue;
            }
            auto it = byColor.find(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
            // A colour that no used letter produces, or a pixel that is not fully opaque even in a
            // known colour, shows as '?'.
            row += it == byColor.end() || p[3] != 255 ? '?' : it->second;
        }
        rows.push_back(row);
    }
    return rows;
}

int OffscreenPage::PaintCount(char letter) const {
    // Goes through Window, so with duplicate letters only the first window's count is given; 0
    // when no window paints the letter.
    auto it = windows_.find(Window(letter));
    return it == windows_.end() ? 0 : it->second.paints;
}

void OffscreenPage::ResetPaintCounts() {
    for (auto& [handle, painted] : windows_)
        painted.paints = 0;
}

// Keeps the order of events_. A number listed twice in `messages` adds each matching event twice.
std::vector<WindowEvent> OffscreenPage::EventsOf(std::initializer_list<uint32_t> messages) const {
    std::vector<WindowEvent> out;
    for (const WindowEvent& event : events_) {
        for (uint32_t m : messages) {
            if (event.message == m)
                out.push_back(event);
        }
    }
    return out;
}

}  // namespace testenv
