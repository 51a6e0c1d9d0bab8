#pragma once
// The two lists the install folder keeps about what was installed with the client: the selected
// additional packages ("addpkg.dat") and the applications ("applist.dat").
#include <set>
#include <string>
#include <vector>

inline constexpr const char* kAddPkgFileName = "addpkg.dat";
inline constexpr const char* kAppListFileName = "applist.dat";

// The package names of "addpkg.dat" in the install folder (UTF-8); a missing file gives an empty
// set. A file that cannot be read, is not a whole number of records or is too large gives false,
// with the reason in *why.
bool LoadAdditionalPackages(const std::string& installFolder, std::set<std::string>& names,
                            std::string* why = nullptr);
// Adds names to "addpkg.dat" (UTF-8 in, kept as an ordered set). A name longer than a record
// holds is left out and named in `why`; a file that cannot be read or is not a whole number of
// records is left as it is (false). False as well when the file cannot be written.
bool AddAdditionalPackages(const std::string& installFolder, const std::set<std::string>& names,
                           std::string& why);

struct AppListRecord {
    std::wstring name;
    std::wstring path;
};

// The records of "applist.dat" in the install folder. A file whose size is not a whole number of
// records is deleted and read as empty.
std::vector<AppListRecord> LoadAppList(const std::string& installFolder);

// Replaces "applist.dat" with the records, in order: names cut to 64 UTF-16 units, paths to 260,
// a later record with the path of an earlier one left out. An empty list removes the file. False
// when the file cannot be written or removed.
bool SaveAppList(const std::string& installFolder, const std::vector<AppListRecord>& records);
