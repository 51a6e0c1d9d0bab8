#pragma once
// The Debian 12 package that provides a shared library games commonly need, so that the player
// can be told what to install when the library is missing.
#include <optional>
#include <string>

// The package for a library name as a program names it (its soname), with ":i386" for a 32-bit
// x86 program; nothing for a library the table does not know.
std::optional<std::string> DebianPackageForLibrary(const std::string& soname, bool is64Bit,
                                                   bool x86);
