/*
 * Tries each control family in turn and returns the first object made. The first family that
 * claims a name wins; the result is null when none do.
 */
#include "skin/skin_factory.h"

SkinablePtr CreateSkinControl(std::string_view elementName, const SkinContext& context) {
    using Maker = SkinablePtr (*)(std::string_view, const SkinContext&);
    static constexpr Maker kFamilies[] = {CreateButtonFamilyControl, CreateTextFamilyControl,
                                          CreateListFamilyControl};
    for (Maker make : kFamilies) {
        if (SkinablePtr control = make(elementName, context))
            return control;
    }
    return nullptr;
}
