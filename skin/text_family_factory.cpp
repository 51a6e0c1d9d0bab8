/*
 * Creates a new, still unloaded control for a text-family element name: "text", "sprite",
 * "spriteRange", "progress" or "edit". Names are matched exactly, including case, and any other
 * name gives nullptr.
 */
#include <memory>

#include "skin/skin_edit.h"
#include "skin/skin_factory.h"
#include "skin/skin_progress.h"
#include "skin/skin_sprite.h"
#include "skin/skin_sprite_range_control.h"
#include "skin/skin_text.h"

SkinablePtr CreateTextFamilyControl(std::string_view elementName, const SkinContext& context) {
    if (elementName == "text")
        return std::make_unique<CSkinText>(context);
    if (elementName == "sprite")
        return std::make_unique<CSkinSprite>(context);
    if (elementName == "spriteRange")
        return std::make_unique<CSkinSpriteRange>(context);
    if (elementName == "progress")
        return std::make_unique<CSkinProgress>(context);
    if (elementName == "edit")
        return std::make_unique<CSkinEdit>(context);
    return nullptr;
}
