#include "skin/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

#include "common/log.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"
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

struct FtLibrary {
    FT_Library library = nullptr;
    FtLibrary() {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~FtLibrary() {
        if (library)
            FT_Done_FreeType(library);
    }
};

}  // namespace

CFontFaceRegistry& CFontFaceRegistry::Instance() {
    static CFontFaceRegistry registry;
    return registry;
}

int CFontFaceRegistry::Add(const std::string& file) {
    FtLibrary ft;
    if (!ft.library)
        return 0;
    std::vector<std::pair<std::string, Face>> found;
    long faceCount = 1;
    for (long index = 0; index < faceCount; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Face(ft.library, file.c_str(), index, &face) != 0)
            break;
        faceCount = face->num_faces;
        if (face->family_name)
            found.push_back(
                {face->family_name, Face{file, index, face->style_name ? face->style_name : ""}});
        FT_Done_Face(face);
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& entry : found)
        faces_.insert(std::move(entry));
    return int(found.size());
}

bool CFontFaceRegistry::Remove(const std::string& file) {
    std::lock_guard<std::mutex> guard(lock_);
    bool removed = false;
    for (auto it = faces_.begin(); it != faces_.end();) {
        if (it->second.file == file) {
            it = faces_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

bool CFontFaceRegistry::Find(const std::string& family, Face* face) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = faces_.find(family);
    if (it == faces_.end())
        return false;
    if (face)
        *face = it->second;
    return true;
}

std::vector<std::string> CFontFaceRegistry::Families() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> names;
    for (const auto& [family, face] : faces_)
        if (names.empty() || names.back() != family)
            names.push_back(family);
    return names;
}

std::string ResolveFontFile(const std::string& family) {
    CFontFaceRegistry::Face face;
    if (CFontFaceRegistry::Instance().Find(family, &face))
        return face.file;
    // One configuration for the process, loaded on first use and released at exit.
    static std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(),
                                                                        FcConfigDestroy);
    if (!config)
        return std::string();
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                    FcPatternDestroy);
    if (!pattern)
        return std::string();
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
        FcFontMatch(config.get(), pattern.get(), &result), FcPatternDestroy);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        return std::string();
    return reinterpret_cast<const char*>(file);
}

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
