#pragma once
// Theme fonts: unpacked from the resource archive into a private temporary folder, registered for
// this process only in a face registry the skin draws with, unregistered and deleted at shutdown.
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/font_registry.h"

class CArchiveHelperRar;

// The font state the logic object keeps.
struct CThemeFonts {
    std::string folder;  // the private folder, ending in '/'; empty before UnpackFonts
    bool folderCreated = false;
    std::vector<std::string> unpacked;
    std::vector<std::string> registered;
};

// Writes the archive's files below "<themeFolder>fonts\" (themeFolder ends in a backslash) to a
// new folder "FNT<pid in hex>.tmp" (mode 0700) below tempRoot, after removing the fonts folders
// that killed runs left there. True when at least one font was listed.
bool UnpackFonts(CThemeFonts& fonts, const CArchiveHelperRar& archive,
                 const std::string& themeFolder, const std::filesystem::path& tempRoot);
// Same below the user's temporary folder.
bool UnpackFonts(CThemeFonts& fonts, const CArchiveHelperRar& archive,
                 const std::string& themeFolder);
// Registers every unpacked font privately; always true (failures are logged and skipped).
bool InitFonts(CThemeFonts& fonts);
void UninitFonts(CThemeFonts& fonts);
// Removes the fonts folders below tempRoot that belong to this user and whose process no longer
// runs (left by a run that was killed). Returns how many were removed.
int RemoveStaleFontFolders(const std::filesystem::path& tempRoot);
// Logs "Delete fonts from temp" and removes the fonts folder with everything in it, only when
// this process created it.
void DeleteFontsFolder(CThemeFonts& fonts);
