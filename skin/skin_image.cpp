/*
 * Loads theme images from the archive. FetchThemeFile looks under the theme folder for the
 * localized name first and then for the plain one. LoadSkinImage decodes the file into the
 * caller's bitmap and, when the element also has the attribute with "_a" appended, applies that
 * file as a mask. The shorter overload does the same with the process-wide archive singleton.
 */
#include "skin/skin_image.h"

#include <tinyxml2.h>

#include <vector>

#include "skin/archive_helper.h"

namespace {

// Localized name first, then the plain one; both relative to the theme folder.
bool FetchThemeFile(const CArchiveHelperRar& archive, const SkinImageSource& source,
                    const std::string& name, std::vector<uint8_t>& bytes) {
    return archive.GetFile(source.themeFolder + LocalizedImageName(name, source.imagePrefix),
                           bytes) ||
           archive.GetFile(source.themeFolder + name, bytes);
}

}  // namespace

std::string LocalizedImageName(const std::string& name, const std::string& imagePrefix) {
    // Example: "buttons\checkbox.png" with prefix "en_" has its last backslash at 7, so fileStart
    // is 8 and the result is "buttons\en_checkbox.png". A name without a backslash gets the prefix
    // at its front.
    const size_t slash = name.rfind('\\');
    const size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    return name.substr(0, fileStart) + imagePrefix + name.substr(fileStart);
}

bool LoadSkinImage(const CArchiveHelperRar& archive, const SkinImageSource& source,
                   const tinyxml2::XMLElement* element, const char* attribute, BitmapPtr& bitmap) {
    if (!element || !attribute)
        return false;
    const char* value = element->Attribute(attribute);
    if (!value || !*value)
        return false;
    // For attribute "img" this reads "img_a".
    const char* maskValue = element->Attribute((std::string(attribute) + "_a").c_str());

    std::vector<uint8_t> bytes;
    if (!FetchThemeFile(archive, source, value, bytes))
        return false;
    // The bitmap is overwritten here, so a file that does not decode leaves it emptied.
    bitmap = LoadBitmapFromMemory(bytes.data(), bytes.size());
    if (!bitmap)
        return false;
    if (!maskValue)
        return true;

    std::vector<uint8_t> maskBytes;
    // A missing mask file returns false, but the decoded image stays in `bitmap`.
    if (!FetchThemeFile(archive, source, maskValue, maskBytes))
        return false;
    BitmapPtr mask = LoadBitmapFromMemory(maskBytes.data(), maskBytes.size());
    // Whatever the mask step returns becomes the result; the image stays in `bitmap` either way.
    return ApplyAlphaMask(bitmap.get(), mask.get());
}

bool LoadSkinImage(const SkinImageSource& source, const tinyxml2::XMLElement* element,
                   const char* attribute, BitmapPtr& bitmap) {
    singleton_ptr<CArchiveHelperRar> archive;
    return LoadSkinImage(*archive, source, element, attribute, bitmap);
}
