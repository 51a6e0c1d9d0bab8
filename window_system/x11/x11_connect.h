#pragma once
// Connecting to an X server with a bound on the wait for its greeting. Only the *_x11.cpp files
// see it.
#include <X11/Xlib.h>

#include <chrono>

namespace plat {

// Connects to the named X server (DISPLAY when null); null when it refuses or has not answered
// within `limit`, which also sets *timedOut.
Display* ConnectWithin(const char* name, std::chrono::milliseconds limit, bool* timedOut);

}  // namespace plat
