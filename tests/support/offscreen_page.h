#pragma once
// A top-level window on the offscreen backend whose windows each paint one letter's colour, so
// that a test can read the composed frame back as text art and see which window shows where.
// Every window records the messages it receives, and a test may answer or react to them.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "window_system/offscreen/offscreen_backend.h"
#include "window_system/window_tree.h"

namespace testenv {

struct WindowEvent {
    plat::WindowHandle window = plat::kNoWindow;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

struct ChildLayout {
    ChildLayout(char letter_, const RegionRect& rect_) : letter(letter_), rect(rect_) {}
    ChildLayout& Id(int32_t value) {
        id = value;
        return *this;
    }
    ChildLayout& Parent(plat::WindowHandle value) {
        parent = value;
        return *this;
    }
    ChildLayout& Hidden() {
        visible = false;
        return *this;
    }
    ChildLayout& Disabled() {
        enabled = false;
        return *this;
    }
    ChildLayout& TabStop() {
        tabStop = true;
        return *this;
    }
    ChildLayout& DoubleClicks() {
        doubleClicks = true;
        return *this;
    }
    ChildLayout& DialogCode(intptr_t value) {
        dialogCode = value;
        return *this;
    }
    ChildLayout& Shape(std::vector<std::string> rows) {
        shape = std::move(rows);
        return *this;
    }

    char letter = 'A';
    int32_t id = 0;
    RegionRect rect;
    plat::WindowHandle parent = plat::kNoWindow;  // the top level when none
    bool visible = true;
    bool enabled = true;
    bool tabStop = false;
    bool doubleClicks = false;
    intptr_t dialogCode = 0;  // answer to WM_GETDLGCODE
    // Rows of the window's own pixels: a space is transparent (drawn as nothing and answering
    // HTTRANSPARENT to hit tests); empty means opaque everywhere.
    std::vector<std::string> shape;
};

class OffscreenPage {
public:
    // The top level paints '.'; the size is that of `bounds`.
    explicit OffscreenPage(const RegionRect& bounds);
    ~OffscreenPage();
    OffscreenPage(const OffscreenPage&) = delete;
    OffscreenPage& operator=(const OffscreenPage&) = delete;

    plat::COffscreenBackend& Backend() { return backend_; }
    plat::WindowHandle Top() const { return top_; }
    plat::WindowHandle Add(const ChildLayout& child);
    plat::WindowHandle Window(char letter) const;

    // Changes the colour a window paints from now on (without invalidating it).
    void Repaint(char from, char to);
    // Repaints what is dirty and returns the frame as rows of letters: '.' the top level, ' '
    // transparent, '?' a colour no window paints.
    std::vector<std::string> Frame();
    int PaintCount(char letter) const;
    void ResetPaintCounts();

    const std::vector<WindowEvent>& Events() const { return events_; }
    // The recorded messages with one of these numbers, in order.
    std::vector<WindowEvent> EventsOf(std::initializer_list<uint32_t> messages) const;
    void ClearEvents() { events_.clear(); }
    // Called for every message after it is recorded; a non-null answer replaces the default.
    std::function<std::optional<intptr_t>(const WindowEvent&)> onMessage;
    // The letter of a window, '?' when unknown.
    char LetterOf(plat::WindowHandle window) const;

private:
    struct Painted {
        char letter;
        ChildLayout child;
        int paints = 0;
    };
    intptr_t Proc(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void AttachPainter(plat::WindowHandle window);

    plat::COffscreenBackend backend_;
    plat::WindowHandle top_ = plat::kNoWindow;
    std::map<plat::WindowHandle, Painted> windows_;
    std::vector<WindowEvent> events_;
    std::set<char> lettersUsed_;
};

// The opaque colour a letter paints.
gfx::Color LetterColor(char letter);
// A pixel of a frame as a colour (alpha as stored; the colour is what shows when it is opaque).
gfx::Color ColorAt(const CBitmap& frame, int32_t x, int32_t y);

}  // namespace testenv
