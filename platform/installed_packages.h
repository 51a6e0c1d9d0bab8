#pragma once
// Which of some named packages the system's package database (the dpkg status file) lists as
// installed. The database is only read; nothing is run.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// Debian package-name syntax: lowercase letters, digits, '+', '-' and '.', at least two
// characters, starting with a letter or digit; optionally ":" and an architecture name.
bool IsValidPackageName(const std::string& name);

enum class PackageDatabase {
    Read,
    Missing,   // no database: the system does not keep one of this kind
    TooLarge,  // larger than any real one: not read
    Unreadable,
};

struct PackageQuery {
    PackageDatabase database = PackageDatabase::Read;
    std::vector<std::string> notInstalled;  // in the order asked
};

inline constexpr size_t kMaxPackageDatabaseBytes = 64u << 20;

// The names not installed according to the status text (stanzas of "Field: value" lines
// separated by blank lines). A name with ":arch" matches that architecture only. Names must be
// valid; invalid ones count as not installed.
std::vector<std::string> PackagesNotInstalled(const std::string& statusText,
                                              const std::vector<std::string>& names);

// The same from the system's status file ("/var/lib/dpkg/status", below the sandbox root when
// one is set).
PackageQuery QueryInstalledPackages(const std::vector<std::string>& names);
std::filesystem::path PackageStatusPath();

}  // namespace plat
