#pragma once
// Theme fonts: unpacked from the resource archive into a private temporary folder, registered for
// this process only in a face registry the skin draws with, unregistered and deleted at shutdown.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CArchiveHelperRar;

// Faces registered privately by this process, by family name. Thread-safe.
class CFontFaceRegistry {
public:
    struct Face {
        std::string file;
        long index = 0;  // face index inside the file (collections hold several)
        std::string style;
    };

    static CFontFaceRegistry& Instance();

    // Registers every face of a font file; returns how many (0 when the file is not a font).
    int Add(const std::string& file);
    // Forgets every face of that file; false when none was registered from it.
    bool Remove(const std::string& file);
    // The first registered face of a family (exact name), or null.
    bool Find(const std::string& family, Face* face) const;
    std::vector<std::string> Families() const;

private:
    mutable std::mutex lock_;
    std::multimap<std::string, Face> faces_;
};

// The font file to draw a family with: a privately registered face first, else the system's best
// match through fontconfig. Empty when neither has one.
std::string ResolveFontFile(const std::string& family);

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
