#pragma once
// The top-level windows of the desktop's display (not the launcher's own window list): how a
// program written for another launcher is seen coming up. The display library registers the
// finder; without one (no display library in the program) nothing is found.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

// Ids of the display's top-level windows whose class hint names `className` (its instance or its
// class part, exactly); empty without a display.
using DesktopWindowFinder = std::function<std::vector<uint64_t>(const std::string& className)>;

// Any thread; the finder must be callable from any thread.
void SetDesktopWindowFinder(DesktopWindowFinder finder);
std::vector<uint64_t> FindDesktopWindowsOfClass(const std::string& className);

// Registers the X11 finder (the display named by DISPLAY, connected for each search).
void UseX11DesktopWindowFinder();

}  // namespace plat
