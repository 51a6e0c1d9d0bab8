/*
 * Builds the log header's operating-system line on Linux from two sources: the kernel's release
 * and machine name, taken from uname, and the distribution's name, taken from an os-release file.
 * DescribeOs picks the first os-release path that opens, reads it whole, and passes its text (or
 * null) with the uname fields to DescribeOsFrom. DescribeOsFrom does all the parsing, so it can
 * also be fed given facts. OsReleaseValue finds a key's line, Unquote strips its quoting, and
 * OneLine removes control characters before anything reaches the description.
 */
#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/os_info.h"
#include "platform/text/text.h"

namespace plat {

namespace {

// DescribeOs tries these in this order, and the first that opens is used.
const char* const kOsReleasePaths[] = {"/etc/os-release", "/usr/lib/os-release"};

bool ReadText(const std::string& path, std::string& out) {
    if (path.empty())
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// Values may be bare, or in single or double quotes; inside double quotes a backslash escapes
// the next character.
std::string Unquote(const std::string& raw) {
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'')
        return raw.substr(1, raw.size() - 2);
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        std::string out;
        // A backslash escapes only when a character other than the closing quote follows it. So
        // "a\"b" gives a"b, while "a\" keeps its backslash and gives a\.
        for (size_t i = 1; i + 1 < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 2 < raw.size())
                ++i;
            out += raw[i];
        }
        return out;
    }
    return raw;
}

// The description is one log line: control characters would break it.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            out += c;
    return out;
}

bool Is64BitMachine(const std::string& m) {
    for (const char* name : {"x86_64", "aarch64", "arm64", "ppc64", "ppc64le", "s390x", "riscv64",
                             "mips64", "sparc64", "loongarch64", "alpha", "ia64"})
        if (m == name)
            return true;
    return false;
}

bool Is32BitMachine(const std::string& m) {
    // Any character may stand at index 1, so i386 and i686 both match.
    if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86")
        return true;  // i386 .. i686
    // rfind at position 0 is a prefix test. DescribeOsFrom checks Is64BitMachine first, so arm64
    // is reported as 64-bit before it would reach this test.
    if (m.rfind("arm", 0) == 0)
        return true;  // armv6l, armv7l, ...
    for (const char* name : {"ppc", "s390", "mips", "riscv32", "sparc", "m68k"})
        if (m == name)
            return true;
    return false;
}

}  // namespace

std::string OsReleaseValue(const std::string& osRelease, const std::string& key) {
    std::istringstream lines(osRelease);
    std::string line;
    const std::string prefix = key + "=";
    // The first matching line wins. Because the prefix includes '=', the key NAME does not match a
    // PRETTY_NAME line, and VERSION does not match VERSION_ID.
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(prefix, 0) == 0)
            return Unquote(line.substr(prefix.size()));
    }
    return std::string();
}

bool DescribeOsFrom(OsInfo& info, const std::string* osRelease, const std::string& kernelRelease,
                    const std::string& machine) {
    // The reset comes first, so a false return leaves the defaults in info.
    info = OsInfo();
    if (kernelRelease.empty())
        return false;

    // The distribution's name; os-release documents "Linux" as the default.
    std::string name;
    if (osRelease) {
        name = OsReleaseValue(*osRelease, "PRETTY_NAME");
        // Without PRETTY_NAME, the name is NAME with VERSION appended only when both are present.
        // For example, NAME=Example and VERSION=2 give "Example 2".
        if (name.empty()) {
            name = OsReleaseValue(*osRelease, "NAME");
            const std::string version = OsReleaseValue(*osRelease, "VERSION");
            if (!name.empty() && !version.empty())
                name += " " + version;
        }
    }
    name = OneLine(name);
    // OneLine runs before this test, so a name made only of control characters also falls back to
    // "Linux".
    if (name.empty())
        name = "Linux";

    std::string text = name + " (Linux " + OneLine(kernelRelease) + ")";
    if (Is64BitMachine(machine)) {
        text += ", 64-bit";
        info.is64Bit = true;
    } else if (Is32BitMachine(machine)) {
        text += ", 32-bit";
    }
    unsigned major = 0, minor = 0;
    // A release of "5.15.0-generic" gives major 5 and minor 15. A release of "5" gives major 5 and
    // leaves minor 0. A release with no leading digits leaves both at 0.
    if (std::sscanf(kernelRelease.c_str(), "%u.%u", &major, &minor) >= 1) {
        info.majorVersion = major;
        info.minorVersion = minor;
    }
    info.description = FromUtf8(text);
    return true;
}

bool DescribeOs(OsInfo& info, const std::string& osReleasePath) {
    struct utsname system {};
    // When uname fails, os-release is never read.
    if (::uname(&system) != 0) {
        info = OsInfo();
        return false;
    }
    std::string osRelease;
    // An empty path or an unreadable file yields null, which makes the distribution name "Linux".
    const bool haveOsRelease = ReadText(osReleasePath, osRelease);
    return DescribeOsFrom(info, haveOsRelease ? &osRelease : nullptr, system.release,
                          system.machine);
}

bool DescribeOs(OsInfo& info) {
    for (const char* path : kOsReleasePaths) {
        std::ifstream probe(path);
        if (probe)
            return DescribeOs(info, path);
    }
    // When no path opens, the empty path makes ReadText fail, so only the kernel facts describe
    // the system.
    return DescribeOs(info, std::string());
}

}  // namespace plat
