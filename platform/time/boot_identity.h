#pragma once
// Which start of the operating system this is: a text that differs after every reboot, so that
// something written before a crash or power loss can be told from something written since.
#include <string>

namespace plat {

// The kernel's random identity of this boot (at most 64 bytes); empty when it cannot be read,
// which callers must treat as a boot other than any recorded one.
std::string BootIdentity();

}  // namespace plat
