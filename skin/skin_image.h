#pragma once
// The one way skin code loads an image named in the theme configuration: a localized file first
// (the language's image prefix in front of the file name), then the plain one, with an optional
// alpha mask named by the attribute plus "_a".
#include <string>

#include "skin/bitmap.h"

namespace tinyxml2 {
class XMLElement;
}
class CArchiveHelperRar;

struct SkinImageSource {
    std::string themeFolder;  // archive path of the selected theme, ending in a backslash
    std::string imagePrefix;  // language code and "_" ("en_"); empty before a language is chosen
};

// The localized form of a theme-relative name: buttons\checkbox.png -> buttons\en_checkbox.png.
std::string LocalizedImageName(const std::string& name, const std::string& imagePrefix);

// Loads the image named by `attribute` of `element` into `bitmap`.
// - Missing or empty attribute, or no such file in the archive: false, `bitmap` untouched.
// - A file that does not decode: false and `bitmap` emptied.
// - With a mask attribute: its file must exist, decode and match the image's size, else false
//   (the image stays loaded without the mask).
bool LoadSkinImage(const CArchiveHelperRar& archive, const SkinImageSource& source,
                   const tinyxml2::XMLElement* element, const char* attribute, BitmapPtr& bitmap);
// Same, reading the process-wide archive map.
bool LoadSkinImage(const SkinImageSource& source, const tinyxml2::XMLElement* element,
                   const char* attribute, BitmapPtr& bitmap);
