#include "skin/fonts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

#include "common/log.h"
#include "platform/files/file.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "skin/archive_helper.h"

namespace {

void Log(const std::string& text, bool lineEnd = true) {
    if (g_pLog)
        g_pLog->WriteLine(plat::FromUtf8(text), lineEnd);
}

constexpr char kFolderPrefix[] = "FNT";
constexpr char kFolderSuffix[] = ".tmp";

// "FNT<pid>.tmp", the pid in hexadecimal; a retry adds "_<4 random hex digits>" after the pid. The
// pid lets a later start tell the folder of a killed run (its owner is gone) from a live one.
std::string NewFolderName(bool retry) {
    static std::mt19937 random{std::random_device{}()};
    char name[48];
    if (retry)
        std::snprintf(name, sizeof name, "%s%X_%04X%s", kFolderPrefix,
                      unsigned(plat::OwnProcessId()), unsigned(random() & 0xFFFF), kFolderSuffix);
    else
        std::snprintf(name, sizeof name, "%s%X%s", kFolderPrefix, unsigned(plat::OwnProcessId()),
                      kFolderSuffix);
    return name;
}

// The owner pid of a fonts folder name, or 0 when the name is not one.
int FolderOwner(const std::string& name) {
    const size_t prefix = sizeof kFolderPrefix - 1;
    const size_t suffix = sizeof kFolderSuffix - 1;
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kFolderPrefix) != 0 ||
        !name.ends_with(kFolderSuffix))
        return 0;
    std::string middle = name.substr(prefix, name.size() - prefix - suffix);
    const size_t underscore = middle.find('_');
    if (underscore != std::string::npos) {
        const std::string tail = middle.substr(underscore + 1);
        if (tail.size() != 4 || !std::all_of(tail.begin(), tail.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c));
            }))
            return 0;
        middle.resize(underscore);
    }
    if (middle.empty() || middle.size() > 8 ||
        !std::all_of(middle.begin(), middle.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return 0;
    const unsigned long pid = std::stoul(middle, nullptr, 16);
    return pid > 0 && pid <= 0x7FFFFFFF ? int(pid) : 0;
}

// Creates the folder itself (never reusing one that exists, so nobody else's folder or link is
// written into) with access for this user only.
bool CreatePrivateFolder(CThemeFonts& fonts, const std::filesystem::path& tempRoot) {
    std::error_code error;
    std::filesystem::create_directories(tempRoot, error);
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (attempt > 0)
            fonts.folder = (tempRoot / NewFolderName(true)).string() + "/";
        const std::string folder = std::filesystem::path(fonts.folder).parent_path().string();
        if (plat::CreatePrivateFolder(folder)) {
            fonts.folderCreated = true;
            return true;
        }
        if (plat::LastSystemError() != EEXIST)
            return false;
    }
    return false;
}

// A plain file name: fonts go into one flat folder and never anywhere else.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/") == std::string::npos;
}

bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // "x": create only; an existing file (or link) is left alone.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

}  // namespace

bool UnpackFonts(CThemeFonts& fonts, const CArchiveHelperRar& archive,
                 const std::string& themeFolder, const std::filesystem::path& tempRoot) {
    Log("");
    Log("Unpack fonts to temp");
    RemoveStaleFontFolders(tempRoot);
    fonts.folder = (tempRoot / NewFolderName(false)).string() + "/";
    fonts.folderCreated = false;
    fonts.unpacked.clear();

    const std::string prefix = themeFolder + "fonts\\";
    bool folderReady = false;
    for (const auto& [name, bytes] : archive.Files()) {
        if (name.find('\\', 1) == std::string::npos || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (fonts.unpacked.empty())
            folderReady = CreatePrivateFolder(fonts, tempRoot);
        const std::string rest = name.substr(prefix.size());
        const std::string target = fonts.folder + rest;
        Log("  " + name + " to ", false);
        fonts.unpacked.push_back(target);
        Log(target);
        // A file in a subfolder (or any name that is not plain) cannot go into the flat folder;
        // its registration then fails and is logged.
        if (folderReady && IsPlainFileName(rest))
            WriteNewFile(target, bytes);
    }
    Log("");
    if (fonts.unpacked.empty())
        Log(" .. no new fonts");
    return !fonts.unpacked.empty();
}

bool UnpackFonts(CThemeFonts& fonts, const CArchiveHelperRar& archive,
                 const std::string& themeFolder) {
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error)
        temp = "/tmp";
    return UnpackFonts(fonts, archive, themeFolder, temp);
}

bool InitFonts(CThemeFonts& fonts) {
    Log("Init fonts");
    fonts.registered.clear();
    for (const std::string& path : fonts.unpacked) {
        Log("  " + path, false);
        // Only files this process wrote into its own folder are registered.
        bool ok = fonts.folderCreated && CFontFaceRegistry::Instance().Add(path) > 0;
        if (ok)
            fonts.registered.push_back(path);
        Log(ok ? " .. OK" : " .. Fail");
    }
    Log("");
    return true;
}

void UninitFonts(CThemeFonts& fonts) {
    Log("Uninit fonts");
    if (fonts.registered.empty())
        return;
    for (const std::string& path : fonts.registered) {
        Log("  " + path, false);
        Log(CFontFaceRegistry::Instance().Remove(path) ? " .. OK" : " .. Fail");
    }
    fonts.registered.clear();
}

int RemoveStaleFontFolders(const std::filesystem::path& tempRoot) {
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(tempRoot, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string path = it->path().string();
        const int owner = FolderOwner(it->path().filename().string());
        // Only our own folders (never a link, never another user's) of runs that ended.
        if (owner <= 0 || owner == plat::OwnProcessId() || plat::IsProcessRunning(owner) ||
            !plat::IsOwnFolder(path))
            continue;
        std::error_code removeError;
        if (std::filesystem::remove_all(path, removeError) != static_cast<std::uintmax_t>(-1) &&
            !removeError)
            ++removed;
    }
    return removed;
}

void DeleteFontsFolder(CThemeFonts& fonts) {
    Log("Delete fonts from temp");
    if (fonts.folder.size() > 3 && fonts.folderCreated) {
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(fonts.folder).parent_path(), error);
    }
    fonts.folderCreated = false;
}
