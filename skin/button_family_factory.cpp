#include "skin/skin_factory.h"

SkinablePtr CreateButtonFamilyControl(std::string_view, const SkinContext&) {
    return nullptr;
}
