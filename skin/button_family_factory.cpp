/*
 * Maps a theme element name to the maker of its button class by a linear search of a fixed table,
 * so each call builds a new control.
 */
#include "skin/button_common.h"
#include "skin/skin_factory.h"

SkinablePtr CreateButtonFamilyControl(std::string_view elementName, const SkinContext& context) {
    static constexpr struct {
        std::string_view name;
        SkinablePtr (*make)(const SkinContext&);
    } kMakers[] = {
        {"button", MakeSkinButton},
        {"buttontext", MakeSkinButtonText},
        {"buttoncheck", MakeSkinButtonCheck},
        {"checkbox", MakeSkinCheckBox},
        {"buttonicontext", MakeSkinIconButtonText},
    };
    for (const auto& maker : kMakers) {
        if (maker.name == elementName)
            return maker.make(context);
    }
    // A name matching no table entry yields null.
    return nullptr;
}
