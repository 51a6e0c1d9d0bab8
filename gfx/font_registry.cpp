/*
 * Keeps the font faces this process registered privately in a multimap keyed by family name and
 * resolves a family, weight and slant to a face file, trying that registry first and the system's
 * fonts through fontconfig second. Add parses a file with a FreeType library that lives only for
 * that call, and takes the mutex only to insert what it found; every reader takes the same mutex.
 * ResolveFace asks FindStyled for the registered face that fits best and turns to fontconfig only
 * when the family has no registered face at all.
 */
#include "gfx/font_registry.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

namespace {

// Owns one FreeType library for a scope; library stays null when initialisation fails, and the
// destructor frees it only when it was made.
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

// A function-local static, so it is built once on first call, and the language makes that first
// construction thread-safe.
CFontFaceRegistry& CFontFaceRegistry::Instance() {
    static CFontFaceRegistry registry;
    return registry;
}

// faceCount starts at 1 so index 0 is always tried, then takes the file's real count; a collection
// of three faces opens indices 0, 1 and 2. A failing index stops the loop but keeps the faces
// found before it, and a face without a family name is neither stored nor counted. Adding the same
// file twice inserts its faces twice.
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
                {face->family_name, Face{file, index, face->style_name ? face->style_name : "",
                                         (face->style_flags & FT_STYLE_FLAG_BOLD) != 0,
                                         (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0}});
        FT_Done_Face(face);
    }
    // Only the insertion is locked, so the slower FreeType parsing above never blocks readers.
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& entry : found)
        faces_.insert(std::move(entry));
    return int(found.size());
}

// Entries are keyed by family, not file, so every entry must be scanned; erase returns the next
// iterator, which keeps the loop valid.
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

// face may be null when only the presence of the family matters.
bool CFontFaceRegistry::Find(const std::string& family, Face* face) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = faces_.find(family);
    if (it == faces_.end())
        return false;
    if (face)
        *face = it->second;
    return true;
}

// A multimap keeps equal keys next to each other in sorted order, so comparing with the last name
// pushed is enough to list each family once.
std::vector<std::string> CFontFaceRegistry::Families() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> names;
    for (const auto& [family, face] : faces_)
        if (names.empty() || names.back() != family)
            names.push_back(family);
    return names;
}

bool CFontFaceRegistry::FindStyled(const std::string& family, bool bold, bool italic,
                                   Face* face) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto [first, last] = faces_.equal_range(family);
    if (first == last)
        return false;
    // Weight matters more than slant; among equals the first registered wins.
    auto best = first;
    int bestScore = -1;
    // Weight counts 2 and slant 1, so a bold italic request picks bold upright (2) over regular
    // italic (1). The strict comparison keeps the earliest face among equal scores, and a multimap
    // keeps equal keys in insertion order.
    for (auto it = first; it != last; ++it) {
        const int score = (it->second.bold == bold ? 2 : 0) + (it->second.italic == italic ? 1 : 0);
        if (score > bestScore) {
            best = it;
            bestScore = score;
        }
    }
    if (face)
        *face = best->second;
    return true;
}

bool ResolveFace(const std::string& family, int weight, bool italic, ResolvedFace* face) {
    // Weight 600 and above counts as bold: 500 asks for regular, 600 for bold.
    const bool bold = weight >= kBoldFromWeight;
    CFontFaceRegistry::Face registered;
    if (CFontFaceRegistry::Instance().FindStyled(family, bold, italic, &registered)) {
        *face = {registered.file, registered.index, registered.bold, registered.italic};
        return true;
    }
    // One configuration for the process, loaded on first use and released at exit.
    static std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(),
                                                                        FcConfigDestroy);
    // A failed load leaves the static null for good, so every later fallback returns false.
    if (!config)
        return false;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                    FcPatternDestroy);
    if (!pattern)
        return false;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Config substitution and then default substitution fill in the fields fontconfig needs before
    // matching, and this order is the one fontconfig expects.
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
        FcFontMatch(config.get(), pattern.get(), &result), FcPatternDestroy);
    FcChar8* file = nullptr;
    // The match may name another family; file points into the match pattern, and the assignment
    // below copies it into a std::string before match is destroyed.
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        return false;
    int index = 0, matchedWeight = FC_WEIGHT_REGULAR, matchedSlant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &matchedWeight);
    FcPatternGetInteger(match.get(), FC_SLANT, 0, &matchedSlant);
    *face = {reinterpret_cast<const char*>(file), index, matchedWeight >= FC_WEIGHT_DEMIBOLD,
             matchedSlant != FC_SLANT_ROMAN};
    return true;
}

std::string ResolveFontFile(const std::string& family) {
    ResolvedFace face;
    // Weight 400 and upright; a failed resolve gives an empty string.
    return ResolveFace(family, 400, false, &face) ? face.file : std::string();
}
