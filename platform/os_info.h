#pragma once
// A readable description of the operating system for the log header, whether it is 64-bit, and
// its version numbers (the kernel's on Linux).
#include <string>

namespace plat {

struct OsInfo {
    std::wstring description = L"Unknown operating system";
    bool is64Bit = false;
    unsigned majorVersion = 0;
    unsigned minorVersion = 0;
};

// Fills info from the distribution's os-release file and the running kernel, e.g.
// "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64), 64-bit". False (info reset to
// "Unknown operating system") when the kernel cannot be asked.
bool DescribeOs(OsInfo& info);
// The same with another os-release file (an empty path means none can be read).
bool DescribeOs(OsInfo& info, const std::string& osReleasePath);

// The description from given facts; osRelease is the file's text or null when it is missing.
bool DescribeOsFrom(OsInfo& info, const std::string* osRelease, const std::string& kernelRelease,
                    const std::string& machine);

// The value of one key of an os-release text, unquoted; empty when absent.
std::string OsReleaseValue(const std::string& osRelease, const std::string& key);

}  // namespace plat
